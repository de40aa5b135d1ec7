import { X } from "lucide-react";
import { useEffect } from "react";
import { cn } from "@/shared/ui/cn";
import { dismiss, NOTICE_REMOVE_DELAY_MS, useToast, type Notice } from "./dialogNotices";
import { noticeStyle } from "./noticeStyle";

function DialogNotice({ notice }: { notice: Notice }) {
  const { id, open } = notice;
  const handleDismiss = () => dismiss(id);
  // Each notice stays in view for 3 s; closing it early is the close button's job.
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => dismiss(id), NOTICE_REMOVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [id, open]);

  if (!notice.open) return null;
  const destructive = notice.variant === "destructive";
  return (
    <li
      role={destructive ? "alert" : "status"}
      className={cn(noticeStyle.card, destructive ? noticeStyle.destructive : noticeStyle.plain)}
    >
      <div className="grid gap-1">
        {notice.title && <div className={noticeStyle.title}>{notice.title}</div>}
        {notice.description && <div className={noticeStyle.description}>{notice.description}</div>}
      </div>
      {notice.action}
      <button
        type="button"
        aria-label="Close"
        className={noticeStyle.close}
        onClick={handleDismiss}
      >
        <X className="size-4" aria-hidden="true" />
      </button>
    </li>
  );
}

/** Where dialog-style notices appear: the top of the window. */
export function DialogNoticeViewport() {
  const { toasts } = useToast();
  return (
    <ol
      aria-label="Notifications"
      className="pointer-events-none fixed top-0 z-[100] flex max-h-screen w-full flex-col p-4 sm:right-0 sm:max-w-[420px]"
    >
      {toasts.map((notice) => (
        <DialogNotice key={notice.id} notice={notice} />
      ))}
    </ol>
  );
}
