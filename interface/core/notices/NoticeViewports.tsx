import { Toaster } from "sonner";
import { useTheme } from "next-themes";
import { useIsMobileWidth } from "@/core/platform";
import { DialogNoticeViewport } from "./DialogNoticeViewport";
import { STACKED_NOTICE_DURATION_MS } from "./stackedNotices";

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
        richColors
        closeButton
      />
    </>
  );
}
