import { notify } from "@/core/notices";
import { invokeHost, listenChannel } from "@/core/host/host";
import { toAvailableUpdate, type UpdaterEffects } from "./updater";
import { getAppVersion } from "@/core/host/version";

export const SILENT_CHECK_DELAY_MS = 4000;

/** The host's updater behind the effects the update flow uses. */
export function hostUpdaterEffects(): UpdaterEffects {
  return {
    check: async () => toAvailableUpdate(await invokeHost("updater.check")),
    currentVersion: getAppVersion,
    downloadAndInstall: async () => {
      // Progress arrives on a channel of this download's own; the notice does not show it.
      const channel = `updater://download-progress/${crypto.randomUUID()}`;
      const stop = await listenChannel(channel, () => {}).catch(() => undefined);
      try {
        await invokeHost("updater.download_and_install", { channel });
      } finally {
        stop?.();
      }
    },
    restart: async () => {
      await invokeHost("process.restart");
    },
    notices: notify,
  };
}
