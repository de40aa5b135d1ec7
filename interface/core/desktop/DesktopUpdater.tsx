import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { registerUpdateChecker } from "@/core/actions/updateCheck";
import { logger } from "@/core/logging";
import { listenHost } from "@/core/host/host";
import { hostUpdaterEffects, SILENT_CHECK_DELAY_MS } from "./hostUpdater";
import { runUpdateCheck, type AvailableUpdate, type UpdaterEffects } from "./updater";

export interface DesktopUpdaterState {
  isChecking: boolean;
  update: AvailableUpdate | null;
  checkForUpdates: () => Promise<void>;
}

/** Checks for a desktop update silently 4 s after mount and on every "check-for-updates" host
 * event (interactively). */
export function useDesktopUpdater(effects?: UpdaterEffects): DesktopUpdaterState {
  const resolved = useMemo(() => effects ?? hostUpdaterEffects(), [effects]);
  const [running, setRunning] = useState(0);
  const [update, setUpdate] = useState<AvailableUpdate | null>(null);
  const mounted = useRef(true);

  const check = useCallback(
    async (interactive: boolean) => {
      // Checks are not serialised: each drives its own notices.
      setRunning((n) => n + 1);
      try {
        const found = await runUpdateCheck(resolved, interactive);
        if (found && mounted.current) setUpdate(found);
      } finally {
        if (mounted.current) setRunning((n) => n - 1);
      }
    },
    [resolved],
  );

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => void check(false), SILENT_CHECK_DELAY_MS);
    const unregister = registerUpdateChecker(() => void check(true));
    let stop: (() => void) | undefined;
    let gone = false;
    listenHost("check-for-updates", () => void check(true))
      .then((detach) => {
        if (gone) detach();
        else stop = detach;
      })
      .catch((error: unknown) =>
        logger.error("[DesktopUpdater] Failed to bind check-for-updates listener:", error),
      );
    return () => {
      gone = true;
      mounted.current = false;
      clearTimeout(timer);
      unregister();
      stop?.();
    };
  }, [check]);

  return { isChecking: running > 0, update, checkForUpdates: () => check(true) };
}

/** Mounted with the desktop bridge; renders nothing, speaks through notices. */
export function DesktopUpdater({ effects }: { effects?: UpdaterEffects }) {
  useDesktopUpdater(effects);
  return null;
}
