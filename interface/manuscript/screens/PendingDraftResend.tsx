// Mounted beside the routes: at start and whenever the network comes back, the words of
// sections left while their saves could not go out are sent to the backend.
import { useEffect } from "react";
import { useSignedInUser } from "@/core/session";
import { resendPendingDraftsNow } from "../components/section/resend";

export default function PendingDraftResend() {
  const userId = useSignedInUser()?.id ?? null;
  useEffect(() => {
    if (!userId) return;
    void resendPendingDraftsNow(userId);
    const onOnline = () => void resendPendingDraftsNow(userId);
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, [userId]);
  return null;
}
