// Stacked notices: the outcome of an action, shown in the corner list. Each kind takes a text
// and options; an `id` replaces the notice that has it (a loading notice becomes its result).

import { noticeRaised } from "./raised";

// The notice library loads with the first notice (as do the viewports that show it), not with
// the first screen. Calls keep their order: each waits for the same load.
let library: Promise<typeof import("sonner")> | null = null;
function withLibrary(use: (sonner: (typeof import("sonner"))["toast"]) => void): void {
  library ??= import("sonner");
  library
    .then(({ toast }) => use(toast))
    .catch((error: unknown) => {
      library = null; // tried again with the next notice
      console.warn("[Notices] The notice library could not be loaded:", error);
    });
}

let counter = 0;
const newId = () => `notice-${(counter += 1)}`;

export const STACKED_NOTICE_DURATION_MS = 3000;

export interface StackedNoticeOptions {
  description?: string;
  duration?: number;
  action?: { label: string; onClick: () => void };
  id?: string | number;
}

type Kind = "success" | "info" | "warning" | "error";

function show(kind: Kind, text: string, options: StackedNoticeOptions = {}): string | number {
  noticeRaised();
  const id = options.id ?? newId();
  withLibrary((sonner) =>
    sonner[kind](text, {
      description: options.description,
      duration: options.duration ?? STACKED_NOTICE_DURATION_MS,
      action: options.action,
      id,
    }),
  );
  return id;
}

export const notify = {
  success: (text: string, options?: StackedNoticeOptions) => show("success", text, options),
  info: (text: string, options?: StackedNoticeOptions) => show("info", text, options),
  warning: (text: string, options?: StackedNoticeOptions) => show("warning", text, options),
  error: (text: string, options?: StackedNoticeOptions) => show("error", text, options),
  /** Stays until replaced (pass its id to a later notice) or dismissed. */
  loading: (text: string, options: StackedNoticeOptions = {}): string | number => {
    noticeRaised();
    const id = options.id ?? newId();
    withLibrary((sonner) =>
      sonner.loading(text, {
        description: options.description,
        duration: options.duration,
        action: options.action,
        id,
      }),
    );
    return id;
  },
  dismiss: (id?: string | number) => {
    if (library) withLibrary((sonner) => sonner.dismiss(id));
  },
};
