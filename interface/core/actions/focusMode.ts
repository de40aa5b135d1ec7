// The editor workspace registers its focus-mode switch here while it is shown, so the command
// (its header button, its shortcut) reaches it without knowing where it is mounted.

let toggler: (() => void) | null = null;

export function registerFocusModeToggle(toggle: () => void): () => void {
  toggler = toggle;
  return () => {
    if (toggler === toggle) toggler = null;
  };
}

/** Whether a screen with focus mode is shown. */
export function hasFocusMode(): boolean {
  return toggler !== null;
}

/** Switches focus mode on or off; does nothing where no screen has one. */
export function requestFocusModeToggle(): void {
  toggler?.();
}

/** Whether a key press is the command's shortcut, "Mod+Shift+F" (Ctrl, or Cmd on macOS). */
export function isFocusModeShortcut(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">,
): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    event.shiftKey &&
    !event.altKey &&
    event.key.toLowerCase() === "f"
  );
}
