import { useEffect, useSyncExternalStore } from "react";

/**
 * Work beside the routes that the first screen does not need (the desktop bridge, the heartbeat,
 * the resend of kept drafts) starts once the first screen has been painted, so that neither its
 * code nor its rendering is on the way to it; at the latest `FIRST_SCREEN_WAIT_MS` after it was
 * first asked for, should no screen come (the boot announces the screen; a page without the boot,
 * as in tests, relies on the wait).
 */
export const FIRST_SCREEN_WAIT_MS = 2000;

let started = false;
const listeners = new Set<() => void>();

/** Called by the boot once the first screen has been painted (and by the wait). */
export function announceFirstScreen(): void {
  if (started) return;
  started = true;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether work that waits for the first screen may start now. */
export const mayStartAfterFirstScreen = () => started;

/** Whether work that waits for the first screen may start now; re-renders when it may. */
export function useAfterFirstScreen(): boolean {
  const ready = useSyncExternalStore(subscribe, mayStartAfterFirstScreen, mayStartAfterFirstScreen);
  useEffect(() => {
    if (ready) return;
    const latest = setTimeout(announceFirstScreen, FIRST_SCREEN_WAIT_MS);
    return () => clearTimeout(latest);
  }, [ready]);
  return ready;
}

/** For tests: back to before the first screen. */
export function resetFirstScreenForTests(): void {
  started = false;
}
