// Whether any notice has been raised in this page: the viewports that show notices, and the
// notice library behind them, load with the first one rather than with the first screen.

let raised = false;
const listeners = new Set<() => void>();

/** Called by every way of raising a notice. */
export function noticeRaised(): void {
  if (raised) return;
  raised = true;
  for (const listener of listeners) listener();
  listeners.clear();
}

export function hasRaisedNotice(): boolean {
  return raised;
}

/** For useSyncExternalStore: tells `listener` once, when the first notice is raised. */
export function subscribeNoticeRaised(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
