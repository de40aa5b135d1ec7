// The support dialog opens from the header, the menus and the host's "open-support" event. The
// dialog itself registers its opener here, so callers need not know where it is mounted.

export type SupportCategory = "bug" | "feature" | "question" | string;

type Opener = (category: SupportCategory) => void;
let opener: Opener | null = null;
// The dialog's code loads on the first request to open it; the request waits here meanwhile.
let pending: SupportCategory | null = null;
let wanted: (() => void) | null = null;

/**
 * Calls `load` once the dialog is asked for while none is registered: at once when a request
 * already waits, else on the first such request. Lets the dialog's code stay out of the first
 * screen.
 */
export function loadSupportDialogWhenAsked(load: () => void): () => void {
  if (pending !== null) {
    load();
    return () => {};
  }
  wanted = load;
  return () => {
    if (wanted === load) wanted = null;
  };
}

export function registerSupportDialog(open: Opener): () => void {
  opener = open;
  if (pending !== null) {
    const category = pending;
    pending = null;
    open(category);
  }
  return () => {
    if (opener === open) opener = null;
  };
}

export function openSupportDialog(category: SupportCategory = "feature"): void {
  if (opener) {
    opener(category);
    return;
  }
  pending = category;
  const load = wanted;
  wanted = null;
  load?.();
}
