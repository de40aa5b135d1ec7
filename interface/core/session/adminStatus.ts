import { useQuery } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { userKey } from "@/shared/data/keys";
import { useAuth } from "./AuthProvider";

export const adminStatusKey = (userId: string) => [...userKey(userId), "admin"] as const;

async function fetchIsAdmin(userId: string, signal: AbortSignal): Promise<boolean> {
  const { data, error } = await getBackendClient()
    .from("user_roles")
    .select("role")
    .eq("user_id", userId)
    .eq("role", "admin")
    .abortSignal(signal)
    .maybeSingle();
  if (error) {
    logger.error("Error checking admin status:", error);
    return false;
  }
  return data !== null;
}

/** True when the signed-in user holds the admin role. */
export function useAdminStatus() {
  const { user } = useAuth();
  const userId = user?.id ?? "";
  return useQuery({
    queryKey: adminStatusKey(userId),
    queryFn: ({ signal }) => fetchIsAdmin(userId, signal),
    enabled: userId !== "",
  });
}
