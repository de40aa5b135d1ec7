import { announceFirstScreen } from "@/core/routes/afterFirstScreen";

/**
 * Marks the first painted frame that shows a screen rather than the loading spinner: the
 * performance mark "calamo:first-screen" and one console.debug line, which the desktop program
 * writes to its output when its debug messages are on (bench/host/run.mjs reads it there). Then
 * lets the work that waits for the first screen start.
 */
export const FIRST_SCREEN_MARK = "calamo:first-screen";

/**
 * Whether the root shows a screen: an element other than a script (the theme's provider puts
 * one there before any screen) and no loading screen (`data-loading-screen`).
 */
export function showsScreen(root: HTMLElement): boolean {
  if (root.querySelector("[data-loading-screen]")) return false;
  return Array.from(root.children).some((child) => child.localName !== "script");
}

export function markFirstScreen(root: HTMLElement, win: Window = window): void {
  const check = () => {
    if (!showsScreen(root)) {
      win.requestAnimationFrame(check);
      return;
    }
    // The frame that shows the screen is painted after this frame's callbacks; a timer set here
    // runs after that paint.
    win.setTimeout(() => {
      win.performance.mark(FIRST_SCREEN_MARK);
      console.debug(`${FIRST_SCREEN_MARK} ${Math.round(win.performance.now())}`);
      announceFirstScreen();
    }, 0);
  };
  win.requestAnimationFrame(check);
}
