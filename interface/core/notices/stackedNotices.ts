// Stacked notices: the outcome of an action, shown in the corner list. Each kind takes a text
// and options; an `id` replaces the notice that has it (a loading notice becomes its result).

import { toast as sonner } from "sonner";

export const STACKED_NOTICE_DURATION_MS = 3000;

export interface StackedNoticeOptions {
  description?: string;
  duration?: number;
  action?: { label: string; onClick: () => void };
  id?: string | number;
}

type Kind = "success" | "info" | "warning" | "error";

function show(kind: Kind, text: string, options: StackedNoticeOptions = {}): string | number {
  return sonner[kind](text, {
    description: options.description,
    duration: options.duration ?? STACKED_NOTICE_DURATION_MS,
    action: options.action,
    id: options.id,
  });
}

export const notify = {
  success: (text: string, options?: StackedNoticeOptions) => show("success", text, options),
  info: (text: string, options?: StackedNoticeOptions) => show("info", text, options),
  warning: (text: string, options?: StackedNoticeOptions) => show("warning", text, options),
  error: (text: string, options?: StackedNoticeOptions) => show("error", text, options),
  /** Stays until replaced (pass its id to a later notice) or dismissed. */
  loading: (text: string, options: StackedNoticeOptions = {}): string | number =>
    sonner.loading(text, {
      description: options.description,
      duration: options.duration,
      action: options.action,
      id: options.id,
    }),
  dismiss: (id?: string | number) => {
    sonner.dismiss(id);
  },
};
