// Mounted beside the routes: at start and whenever the network comes back, the words of
// sections left while their saves could not go out are sent to the backend.
import { useEffect } from "react";
import { notify } from "@/core/notices";
import { useSignedInUser } from "@/core/session";

// The resend code (the draft journal, the save queue) loads when it first runs, after the first
// screen is up.
const resendNow: typeof import("../components/section/resend").resendPendingDraftsNow = (...args) =>
  import("../components/section/resend").then((m) => m.resendPendingDraftsNow(...args));

const START_DELAY_MS = 1500;

export default function PendingDraftResend() {
  const userId = useSignedInUser()?.id ?? null;
  useEffect(() => {
    if (!userId) return;
    // At start these are words typed before the program last closed: the author is told. The
    // first run waits a moment, so a section opening now recovers its own draft in its editor.
    let told = false;
    const atStart = setTimeout(() => {
      void resendNow(userId, null, () => {
        if (told) return;
        told = true;
        notify.info("Unsaved words recovered", {
          description: "Text typed before the program last closed was saved.",
          duration: 6000,
        });
      });
    }, START_DELAY_MS);
    const onOnline = () => void resendNow(userId);
    window.addEventListener("online", onOnline);
    return () => {
      clearTimeout(atStart);
      window.removeEventListener("online", onOnline);
    };
  }, [userId]);
  return null;
}
