// The support dialog opens from the header, the menus and the host's "open-support" event. The
// dialog itself registers its opener here, so callers need not know where it is mounted.

export type SupportCategory = "bug" | "feature" | "question" | string;

type Opener = (category: SupportCategory) => void;
let opener: Opener | null = null;

export function registerSupportDialog(open: Opener): () => void {
  opener = open;
  return () => {
    if (opener === open) opener = null;
  };
}

export function openSupportDialog(category: SupportCategory = "feature"): void {
  opener?.(category);
}
