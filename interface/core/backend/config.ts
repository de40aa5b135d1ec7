import type { BackendAddress } from "@/core/host/host";
import { getBridge } from "@/core/host/host";
import { parseServiceSettings, type ServiceSettings } from "@/core/telemetry/settings";

export interface BackendSettings extends BackendAddress {
  /** Address the footer's status indicator asks whether the backend is reachable. */
  healthUrl: string;
  /** A page about the service's status for people, when one is configured; the indicator links
   * to it. */
  statusUrl: string | null;
  /** Error reporting and analytics services; each is off unless configured. */
  services: ServiceSettings;
}

export class BackendConfigError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BackendConfigError";
  }
}

/** The file `calamo-backend` serves beside the interface on the web. */
export const CONFIG_PATH = "/calamo-config.json";

function httpUrl(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  try {
    const url = new URL(value);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    return url.href.replace(/\/+$/, "");
  } catch {
    return null;
  }
}

function validKey(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" && value.length <= 4096
    ? value.trim()
    : null;
}

export function parseBackendSettings(raw: unknown, source: string): BackendSettings {
  const record = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const url = httpUrl(record.url);
  const publishableKey = validKey(record.publishableKey);
  if (!url || !publishableKey) {
    throw new BackendConfigError(`The backend address from ${source} is missing or not valid.`);
  }
  const statusUrl =
    httpUrl(record.statusUrl) ?? httpUrl(import.meta.env.VITE_CALAMO_STATUS_URL) ?? null;
  return {
    url,
    publishableKey,
    healthUrl: `${url}/auth/v1/health`,
    statusUrl,
    services: parseServiceSettings(record),
  };
}

/**
 * Where the backend is: the desktop host says so through its bridge; in a browser the development
 * server may name it in its environment, else the server that served the page answers it in a
 * small JSON file.
 */
export async function loadBackendSettings(
  fetchImpl: typeof fetch = fetch,
): Promise<BackendSettings> {
  const bridge = getBridge();
  if (bridge) return parseBackendSettings(bridge.backend, "the desktop program");

  const envUrl = import.meta.env.VITE_CALAMO_BACKEND_URL;
  const envKey = import.meta.env.VITE_CALAMO_PUBLISHABLE_KEY;
  if (envUrl && envKey) {
    return parseBackendSettings({ url: envUrl, publishableKey: envKey }, "the environment");
  }

  let response: Response;
  try {
    response = await fetchImpl(CONFIG_PATH, { cache: "no-store", credentials: "same-origin" });
  } catch {
    throw new BackendConfigError(
      "Calamo could not reach its server. Check your connection and reload.",
    );
  }
  if (!response.ok) {
    throw new BackendConfigError(
      `The server did not give the backend address (HTTP ${response.status}).`,
    );
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new BackendConfigError("The server's backend address file is not valid JSON.");
  }
  return parseBackendSettings(body, "the server");
}
