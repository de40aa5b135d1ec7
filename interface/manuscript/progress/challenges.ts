// The one place the editor asks for the author's challenge progress to be recomputed once the
// day's total is above 0. The challenges module registers what that means (recompute the active
// challenges, reload their list); until one is registered nothing runs. Two recomputations are
// at least 30 s apart.
import { logger } from "@/core/logging";

export const CHALLENGE_REFRESH_GAP_MS = 30_000;

type Refresher = (userId: string) => unknown;

let refresher: Refresher | null = null;
let lastRun = Number.NEGATIVE_INFINITY;

/** Registers the recomputation (null removes it). */
export function setChallengeProgressRefresher(next: Refresher | null): void {
  refresher = next;
  lastRun = Number.NEGATIVE_INFINITY;
}

/** Asks for a recomputation; does nothing within 30 s of the last one. */
export function refreshChallengeProgress(userId: string, now: number = Date.now()): void {
  if (!refresher || now - lastRun < CHALLENGE_REFRESH_GAP_MS) return;
  lastRun = now;
  try {
    void Promise.resolve(refresher(userId)).catch((error: unknown) => {
      logger.error("Error refreshing challenge progress:", error);
    });
  } catch (error) {
    logger.error("Error refreshing challenge progress:", error);
  }
}
