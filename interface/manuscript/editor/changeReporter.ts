/**
 * Reports the editor's HTML after a change, once the frame that shows the change is painted.
 * Serialising a long section takes longer than a frame, so doing it inside the keystroke would
 * hold back the letter on screen; here it runs right after the paint, once for all the changes
 * of that frame. Whatever may act on the text next flushes first, so nothing is ever reported
 * late to the wrong listener: a press of the pointer or a key outside the text, the text losing
 * the focus, the page being hidden or left, a new document, and the editor going away.
 */
export interface ChangeReporter {
  /** A change was made; report it after the next frame. */
  changed(): void;
  /** Reports a pending change now (nothing when none is pending). */
  flush(): void;
  /** Stops listening; a pending change is reported first. */
  dispose(): void;
}

/** A hidden page paints no frames, so a report never waits longer than this. */
const LONGEST_WAIT_MS = 100;

export function createChangeReporter<T>(
  read: () => T | null,
  report: (value: T) => void,
  text: () => HTMLElement | null,
): ChangeReporter {
  let pending = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame: number | undefined;

  const flush = () => {
    if (timer !== undefined) clearTimeout(timer);
    if (frame !== undefined) cancelAnimationFrame(frame);
    timer = frame = undefined;
    if (!pending) return;
    pending = false;
    const value = read();
    if (value !== null) report(value);
  };

  const afterPaint = () => {
    // Animation callbacks run before the paint; a task queued from one runs after it.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      flush();
    };
    channel.port2.postMessage(null);
  };

  const changed = () => {
    pending = true;
    if (timer !== undefined) return;
    timer = setTimeout(flush, LONGEST_WAIT_MS);
    if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(afterPaint);
  };

  const outsideText = (event: Event) => {
    const element = text();
    if (!element || !(event.target instanceof Node) || !element.contains(event.target)) flush();
  };
  const listeners = new AbortController();
  const options = { capture: true, signal: listeners.signal };
  // Capture on the window runs before any listener of the page's own on these events.
  window.addEventListener("pointerdown", flush, options);
  window.addEventListener("mousedown", flush, options);
  window.addEventListener("keydown", outsideText, options);
  window.addEventListener("focusout", flush, options);
  window.addEventListener("visibilitychange", flush, options);
  window.addEventListener("pagehide", flush, options);
  window.addEventListener("beforeunload", flush, options);

  return {
    changed,
    flush,
    dispose: () => {
      flush();
      listeners.abort();
    },
  };
}
