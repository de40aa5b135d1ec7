// The support dialog opens from the header, the menus and the host's "open-support" event. The
// dialog itself registers its opener here, so callers need not know where it is mounted.

export type SupportCategory = "bug" | "feature" | "question" | string;

type Opener = (category: SupportCategory) => void;
let opener: Opener | null = null;
// The dialog's code loads after the first screen; a request made before it is ready waits here.
let pending: SupportCategory | null = null;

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
  if (opener) opener(category);
  else pending = category;
}
