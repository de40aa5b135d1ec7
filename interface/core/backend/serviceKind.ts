// What kind of backend this page talks to, read once at boot from the auth settings: whether its
// mail leaves the machine or only lands in the outbox of its data folder, whether sign-up asks
// for the human check, and whether it is the desktop program's own service (accounts on this
// computer, no operator reading support requests). Screens use it so that they never promise
// what this backend does not do.
import { useSyncExternalStore } from "react";
import { getBackendSettings } from "./client";

export interface ServiceKind {
  /** The desktop program's own in-process service. */
  desktop: boolean;
  /** "smtp": mail is delivered; "outbox": it stays in the data folder. */
  mail: "smtp" | "outbox";
  /** Sign-up needs the human check. */
  humanCheck: boolean;
  /** Where to write for help when nobody reads the local help desk; null: copy only. */
  supportEmail: string | null;
}

/** What a screen assumes when the answer could not be read: the hosted service's rules. */
export const HOSTED_KIND: ServiceKind = {
  desktop: false,
  mail: "smtp",
  humanCheck: true,
  supportEmail: null,
};

const PLAIN_ADDRESS = /^[A-Za-z0-9._+-]+@[A-Za-z0-9.-]+$/;

export function parseServiceKind(raw: unknown): ServiceKind {
  const calamo = raw && typeof raw === "object" ? (raw as { calamo?: unknown }).calamo : undefined;
  if (!calamo || typeof calamo !== "object") return HOSTED_KIND;
  const record = calamo as Record<string, unknown>;
  const supportEmail =
    typeof record.support_email === "string" && PLAIN_ADDRESS.test(record.support_email)
      ? record.support_email
      : null;
  return {
    desktop: record.desktop === true,
    mail: record.mail === "outbox" ? "outbox" : "smtp",
    humanCheck: record.human_check !== false,
    supportEmail,
  };
}

let kind: ServiceKind | null = null;
let loading: Promise<ServiceKind> | null = null;
const listeners = new Set<() => void>();

function publish(next: ServiceKind) {
  kind = next;
  for (const listener of listeners) listener();
}

/** Starts the one read of the kind; later calls get the same answer. Never rejects. */
export function loadServiceKind(fetchImpl: typeof fetch = fetch): Promise<ServiceKind> {
  loading ??= (async () => {
    try {
      const { url, publishableKey } = getBackendSettings();
      const response = await fetchImpl(`${url}/auth/v1/settings`, {
        headers: { apikey: publishableKey },
      });
      publish(response.ok ? parseServiceKind(await response.json()) : HOSTED_KIND);
    } catch {
      publish(HOSTED_KIND);
    }
    return kind ?? HOSTED_KIND;
  })();
  return loading;
}

/** The kind, or null while it is being read. */
export function currentServiceKind(): ServiceKind | null {
  return kind;
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The kind for a screen: null while it is being read. */
export function useServiceKind(): ServiceKind | null {
  return useSyncExternalStore(subscribe, currentServiceKind, currentServiceKind);
}

/** For tests: sets the answer as boot would have read it (null: not read yet). */
export function TEST_setServiceKind(next: ServiceKind | null) {
  loading = next ? Promise.resolve(next) : null;
  kind = next;
  for (const listener of listeners) listener();
}
