import { Navigate } from "react-router";
import { useAuth } from "@/core/session";
import { FullScreenSpinner } from "@/shared/ui/spinner";

/** "/": waits for the stored session, then replaces itself with the signed-in area or sign-in. */
export function RootRedirect({ signedInPath = "/app" }: { signedInPath?: string }) {
  const { user, loading } = useAuth();
  if (loading) return <FullScreenSpinner label="Loading..." />;
  return <Navigate to={user ? signedInPath : "/login"} replace />;
}
