import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { getPlatformKey } from "@/core/platform/platform";
import { isDesktop } from "@/core/host/host";
import { capture } from "@/core/telemetry";
import { trackDesktopLaunch } from "./launchTelemetry";
import { getAppVersion } from "@/core/host/version";

export const HEARTBEAT_KEY = "calamo_platform_session_active";
export const HEARTBEAT_WINDOW_MS = 2 * 60 * 60 * 1000;

export function heartbeatKey(userId: string): string {
  return `${HEARTBEAT_KEY}:${userId}`;
}

/** Whether a heartbeat for this user is due: none in this page session, or the last one two
 * hours ago or more. */
export function heartbeatDue(stored: string | null, now: number): boolean {
  if (stored === null) return true;
  const last = Number(stored);
  if (!Number.isFinite(last)) return true;
  return now - last >= HEARTBEAT_WINDOW_MS;
}

/** Records that the user is active on this platform, at most once per two hours per page
 * session. Never throws. */
export async function sendPlatformHeartbeat(userId: string): Promise<void> {
  try {
    const key = heartbeatKey(userId);
    const previous = window.sessionStorage.getItem(key);
    if (!heartbeatDue(previous, Date.now())) return;

    const platform = getPlatformKey();
    const appVersion = await getAppVersion();
    const client = getBackendClient();
    const { error } = await client.rpc("record_platform_heartbeat", {
      p_platform: platform,
      p_app_version: appVersion,
    });
    if (error) {
      await client.from("user_platform_activity").upsert(
        {
          user_id: userId,
          platform,
          app_version: appVersion,
          last_active_at: new Date().toISOString(),
        },
        { onConflict: "user_id,platform" },
      );
    }
    const now = String(Date.now());
    window.sessionStorage.setItem(HEARTBEAT_KEY, now);
    window.sessionStorage.setItem(key, now);
    capture("app_session_started", { is_returning_session: previous !== null });
    if (isDesktop()) await trackDesktopLaunch(userId);
  } catch (error) {
    logger.debug("[PlatformTelemetry] Failed to track session heartbeat:", {
      error: String(error),
    });
  }
}
