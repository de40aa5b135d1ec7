// Work the page must finish before the program ends: the saves of text the author typed in the
// last seconds. Features register a flush; when the desktop window closes (or the program is
// asked to end), the host sends "flush-pending-saves", waits (bounded) for "process.flushed",
// and only then closes.
import { invokeHost, listenHost } from "./host";

type Flush = () => Promise<unknown>;

const flushes = new Set<Flush>();

/** Registers a flush; the returned function removes it. */
export function registerPendingWork(flush: Flush): () => void {
  flushes.add(flush);
  return () => {
    flushes.delete(flush);
  };
}

/** Runs every registered flush and waits for all of them; a failing one does not stop others. */
export async function flushPendingWork(): Promise<void> {
  await Promise.allSettled([...flushes].map((flush) => flush()));
}

/**
 * Answers the host's "flush-pending-saves": flushes, then tells the host it may close. Resolves
 * to the function that stops listening.
 */
export function answerFlushRequests(): Promise<() => void> {
  return listenHost("flush-pending-saves", () => {
    void flushPendingWork().finally(() => invokeHost("process.flushed").catch(() => {}));
  });
}
