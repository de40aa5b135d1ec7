import { Navigate } from "react-router";
import { useSignedInUser } from "@/core/session";
import { FullScreenSpinner } from "@/shared/ui/spinner";

/** "/": waits for the stored session, then replaces itself with the signed-in area or sign-in. */
export function RootRedirect({ signedInPath = "/app" }: { signedInPath?: string }) {
  const user = useSignedInUser();
  if (user === undefined) return <FullScreenSpinner label="Loading..." />;
  return <Navigate to={user ? signedInPath : "/login"} replace />;
}
