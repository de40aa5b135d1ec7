import { Toaster } from "sonner";
import { useTheme } from "next-themes";
import { useIsMobileWidth } from "@/core/platform";
import { cn } from "@/shared/ui/cn";
import { DialogNoticeViewport } from "./DialogNoticeViewport";
import { noticeStyle } from "./noticeStyle";
import { STACKED_NOTICE_DURATION_MS } from "./stackedNotices";

// The stacked list wears the dialog-style notice's look, so the program has one style of notice.
const STACKED_LOOK = {
  unstyled: true,
  classNames: {
    toast: cn(noticeStyle.card, "w-[356px]"),
    default: noticeStyle.plain,
    success: noticeStyle.plain,
    info: noticeStyle.plain,
    warning: noticeStyle.plain,
    loading: noticeStyle.plain,
    error: noticeStyle.destructive,
    title: noticeStyle.title,
    description: noticeStyle.description,
    closeButton: noticeStyle.close,
    actionButton: "ml-auto rounded-md border border-current px-2 py-1 text-xs font-medium",
  },
};

/**
 * Where notices appear: the dialog-style viewport first, then the stacked list. Both stay hidden
 * at mobile width; the desktop program's minimum window width keeps them visible there.
 */
export function NoticeViewports() {
  const isMobile = useIsMobileWidth();
  const { resolvedTheme } = useTheme();
  if (isMobile) return null;
  return (
    <>
      <DialogNoticeViewport />
      <Toaster
        theme={resolvedTheme === "dark" ? "dark" : "light"}
        position="bottom-right"
        duration={STACKED_NOTICE_DURATION_MS}
        closeButton
        toastOptions={STACKED_LOOK}
      />
    </>
  );
}
