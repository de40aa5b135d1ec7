import { useEffect } from "react";
import { useSignedInUser } from "@/core/session";
import { sendPlatformHeartbeat } from "./heartbeat";

/** Records, at most once per two hours per page session, that the signed-in user is active on
 * this platform. Runs in every kind of program. */
export default function PlatformHeartbeat() {
  const userId = useSignedInUser()?.id;
  useEffect(() => {
    if (userId) void sendPlatformHeartbeat(userId);
  }, [userId]);
  return null;
}
