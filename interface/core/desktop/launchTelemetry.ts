import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { getOsName } from "@/core/platform/platform";
import { getAppVersion } from "@/core/host/version";

export const DEVICE_ID_KEY = "calamo_desktop_device_id";
export const FIRST_OPEN_KEY = "calamo_desktop_first_open";
export const SESSION_TRACKED_KEY = "calamo_desktop_session_tracked";

/** The device identifier, created and kept in local storage on first use. */
export function getDeviceId(): string {
  if (typeof window === "undefined") return "server-side";
  try {
    const stored = window.localStorage.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
    const id =
      typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
        ? crypto.randomUUID()
        : `dev_${Date.now()}_${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
    window.localStorage.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return "anonymous-storage-blocked";
  }
}

async function insertEvent(row: Record<string, unknown>): Promise<boolean> {
  const { error } = await getBackendClient().from("desktop_app_events").insert(row);
  if (error) {
    logger.debug("[Telemetry] Desktop app event was not recorded:", { message: error.message });
    return false;
  }
  return true;
}

let pending: Promise<void> = Promise.resolve();

/** Records the first open of this installation and the launch of this page session, each once
 * (the storage keys are set only after the row is stored). Calls made while one runs (the
 * bridge and the heartbeat at start) wait for it, so they see its storage keys and add no second
 * row. Never throws. */
export function trackDesktopLaunch(userId: string | null): Promise<void> {
  pending = pending.then(() => recordLaunch(userId));
  return pending;
}

async function recordLaunch(userId: string | null): Promise<void> {
  try {
    const deviceId = getDeviceId();
    const platform = getOsName().toLowerCase();
    const appVersion = await getAppVersion();
    const first = window.localStorage.getItem(FIRST_OPEN_KEY) === null;
    const base = {
      platform,
      app_version: appVersion,
      device_id: deviceId,
      user_id: userId,
      source: "desktop_shell",
    };
    if (first) {
      const stored = await insertEvent({
        ...base,
        event_type: "app_first_open",
        metadata: {
          screen: `${window.screen.width}x${window.screen.height}`,
          language: navigator.language,
        },
      });
      if (stored) window.localStorage.setItem(FIRST_OPEN_KEY, new Date().toISOString());
    }
    if (window.sessionStorage.getItem(SESSION_TRACKED_KEY) === null) {
      const stored = await insertEvent({
        ...base,
        event_type: "app_launch",
        metadata: { is_first_launch: first },
      });
      if (stored) window.sessionStorage.setItem(SESSION_TRACKED_KEY, "true");
    }
  } catch (error) {
    logger.debug("[Telemetry] Failed to track desktop app launch:", { error: String(error) });
  }
}
