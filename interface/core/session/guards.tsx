import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { getBackendClient } from "@/core/backend";
import { FullScreenSpinner } from "@/shared/ui/spinner";
import { useAuth } from "./AuthProvider";

function LoadingScreen() {
  return <FullScreenSpinner label="Loading..." />;
}

/**
 * Lets a signed-in user through; everyone else goes to the sign-in screen, which can send them
 * back afterwards. The onboarding check joins this guard with the sign-in screens.
 */
export function AccessGuard({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  const location = useLocation();
  if (loading) return <LoadingScreen />;
  if (!user) return <Navigate to="/login" replace state={{ from: location }} />;
  return <>{children}</>;
}

export const adminStatusKey = (userId: string) => ["admin-status", userId] as const;

async function fetchIsAdmin(userId: string, signal: AbortSignal): Promise<boolean> {
  const { data, error } = await getBackendClient()
    .from("user_roles")
    .select("role")
    .eq("user_id", userId)
    .eq("role", "admin")
    .abortSignal(signal)
    .maybeSingle();
  if (error) {
    console.error("Error checking admin status:", error.message);
    return false;
  }
  return data !== null;
}

/** Lets only a signed-in user with the admin role through. */
export function AdminGuard({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  const userId = user?.id ?? "";
  const admin = useQuery({
    queryKey: adminStatusKey(userId),
    queryFn: ({ signal }) => fetchIsAdmin(userId, signal),
    enabled: userId !== "",
  });
  if (loading) return <LoadingScreen />;
  if (!user) return <Navigate to="/login" replace />;
  if (admin.isPending) return <LoadingScreen />;
  if (admin.data !== true) return <Navigate to="/app" replace />;
  return <>{children}</>;
}
