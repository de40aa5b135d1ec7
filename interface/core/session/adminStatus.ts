import { skipToken, useQuery } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { userKey } from "@/shared/data/keys";
import { raise } from "@/shared/errors";
import { useSignedInUser } from "./data/user";

export const adminStatusKey = (userId: string | null) => [...userKey(userId), "admin"] as const;

async function fetchIsAdmin(userId: string, signal: AbortSignal): Promise<boolean> {
  const { data, error } = await getBackendClient()
    .from("user_roles")
    .select("role")
    .eq("user_id", userId)
    .eq("role", "admin")
    .abortSignal(signal)
    .maybeSingle();
  raise(error, "Failed to check the admin role");
  return data !== null;
}

/** Whether the signed-in user holds the admin role; not asked while nobody is signed in. */
export function useAdminStatus() {
  const userId = useSignedInUser()?.id ?? null;
  return useQuery({
    queryKey: adminStatusKey(userId),
    queryFn: userId === null ? skipToken : ({ signal }) => fetchIsAdmin(userId, signal),
  });
}
