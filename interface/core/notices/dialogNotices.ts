// Dialog-style notices: a small store outside React so that any code can raise one, and a hook
// that lets the viewport follow it. The list holds one notice; a new one replaces it.

import { useSyncExternalStore, type ReactNode } from "react";
import { noticeRaised } from "./raised";

export const NOTICE_LIMIT = 1;
export const NOTICE_REMOVE_DELAY_MS = 3000;

export type NoticeVariant = "default" | "destructive";

export interface Notice {
  id: string;
  title?: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  variant: NoticeVariant;
  open: boolean;
}

export type NoticeInput = Partial<Omit<Notice, "id" | "open">>;

let counter = 0;
function nextId(): string {
  counter = (counter + 1) % Number.MAX_SAFE_INTEGER;
  return String(counter);
}

let notices: Notice[] = [];
const listeners = new Set<() => void>();
const removalTimers = new Map<string, ReturnType<typeof setTimeout>>();

function publish(next: Notice[]) {
  notices = next;
  for (const listener of listeners) listener();
}

function scheduleRemoval(id: string) {
  if (removalTimers.has(id)) return;
  const timer = setTimeout(() => {
    removalTimers.delete(id);
    publish(notices.filter((notice) => notice.id !== id));
  }, NOTICE_REMOVE_DELAY_MS);
  removalTimers.set(id, timer);
}

/** Closes one notice, or every notice when no id is given; each is removed 3 s later. */
export function dismiss(id?: string): void {
  for (const notice of notices) {
    if (id === undefined || notice.id === id) scheduleRemoval(notice.id);
  }
  publish(
    notices.map((notice) =>
      id === undefined || notice.id === id ? { ...notice, open: false } : notice,
    ),
  );
}

export interface NoticeHandle {
  id: string;
  dismiss: () => void;
  update: (changes: NoticeInput) => void;
}

export function toast(input: NoticeInput): NoticeHandle {
  noticeRaised();
  const id = nextId();
  const notice: Notice = {
    title: input.title,
    description: input.description,
    action: input.action,
    variant: input.variant ?? "default",
    id,
    open: true,
  };
  publish([notice, ...notices].slice(0, NOTICE_LIMIT));
  return {
    id,
    dismiss: () => dismiss(id),
    update: (changes) =>
      publish(notices.map((item) => (item.id === id ? { ...item, ...changes, id } : item))),
  };
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function getNotices(): readonly Notice[] {
  return notices;
}

/** The current notices, with `toast` and `dismiss`. */
export function useToast() {
  const current = useSyncExternalStore(subscribe, getNotices, getNotices);
  return { toasts: current, toast, dismiss };
}

/** Clears the list and any pending removals (tests, sign-out). */
export function resetNotices(): void {
  for (const timer of removalTimers.values()) clearTimeout(timer);
  removalTimers.clear();
  publish([]);
}
