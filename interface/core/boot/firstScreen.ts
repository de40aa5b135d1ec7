/**
 * Marks the first painted frame that shows a screen rather than the loading spinner: the
 * performance mark "calamo:first-screen" and one console.debug line, which the desktop program
 * writes to its output when its debug messages are on (bench/host/run.mjs reads it there).
 */
export const FIRST_SCREEN_MARK = "calamo:first-screen";

export function markFirstScreen(root: HTMLElement, win: Window = window): void {
  const check = () => {
    if (root.childElementCount === 0 || root.querySelector("[data-loading-screen]")) {
      win.requestAnimationFrame(check);
      return;
    }
    // The frame that shows the screen is painted after this frame's callbacks; a timer set here
    // runs after that paint.
    win.setTimeout(() => {
      win.performance.mark(FIRST_SCREEN_MARK);
      console.debug(`${FIRST_SCREEN_MARK} ${Math.round(win.performance.now())}`);
    }, 0);
  };
  win.requestAnimationFrame(check);
}
