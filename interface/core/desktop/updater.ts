import { logger } from "@/core/logging";
import type { StackedNoticeOptions } from "@/core/notices";
import { messageOf } from "@/shared/errors/messageOf";

/** A newer release, as the host's updater check reports it. */
export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  body: string;
  date: string | null;
}

export const UPDATE_NOTICE_DURATION_MS = 20_000;

type NoticeId = string | number;
interface Notices {
  loading(text: string, options?: StackedNoticeOptions): NoticeId;
  info(text: string, options?: StackedNoticeOptions): NoticeId;
  success(text: string, options?: StackedNoticeOptions): NoticeId;
  error(text: string, options?: StackedNoticeOptions): NoticeId;
  dismiss(id?: NoticeId): void;
}

/** What the update flow needs from the host and the notice list; tests pass their own. */
export interface UpdaterEffects {
  /** The newer release, or null when the running version is the latest. */
  check(): Promise<AvailableUpdate | null>;
  /** The running version, or "" when it is not known. */
  currentVersion(): Promise<string>;
  downloadAndInstall(): Promise<void>;
  restart(): Promise<void>;
  notices: Notices;
}

/** Reads the host's answer to a check: a record with a version, or nothing. */
export function toAvailableUpdate(value: unknown): AvailableUpdate | null {
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  if (typeof record.version !== "string" || !record.version) return null;
  return {
    version: record.version,
    currentVersion: typeof record.currentVersion === "string" ? record.currentVersion : "",
    body: typeof record.body === "string" ? record.body : "",
    date: typeof record.date === "string" ? record.date : null,
  };
}

/** Downloads and installs the offered update, then restarts into it. */
export async function installUpdate(effects: UpdaterEffects): Promise<void> {
  const { notices } = effects;
  const id = notices.loading("Downloading update...");
  try {
    await effects.downloadAndInstall();
    notices.success("Update installed! Restarting...", { id });
    await effects.restart();
  } catch (error) {
    logger.error("[DesktopUpdater] Error installing update:", error);
    const message = messageOf(error);
    notices.error(message ? `Update failed: ${message}` : "Failed to install update", { id });
  }
}

/** One check. A silent check speaks only when an update exists; an interactive one always
 * answers. Resolves to the update found, if any. */
export async function runUpdateCheck(
  effects: UpdaterEffects,
  interactive: boolean,
): Promise<AvailableUpdate | null> {
  const { notices } = effects;
  const loading = interactive ? notices.loading("Checking for updates...") : undefined;
  try {
    const update = await effects.check();
    if (update) {
      if (loading !== undefined) notices.dismiss(loading);
      notices.info(`Calamo v${update.version} is available`, {
        description: "A new desktop update is ready to install.",
        duration: UPDATE_NOTICE_DURATION_MS,
        action: { label: "Update & Restart", onClick: () => void installUpdate(effects) },
      });
      return update;
    }
    if (loading !== undefined) {
      const version = await effects.currentVersion().catch(() => "");
      notices.success(
        version
          ? `You are on the latest version of Calamo (v${version}).`
          : "You are on the latest version of Calamo.",
        { id: loading },
      );
    }
    return null;
  } catch (error) {
    logger.error("[DesktopUpdater] Error checking for updates:", error);
    if (loading !== undefined) {
      const message = messageOf(error);
      notices.error(
        message
          ? `Update check failed: ${message}`
          : "Unable to check for desktop updates right now.",
        { id: loading },
      );
    }
    return null;
  }
}
