// Who is signed in, as every screen and data module learns it: read from the auth provider's
// state, never asked of the backend again. Each resource's query keys are rooted in its id.

import { useMemo } from "react";
import { userKey } from "@/shared/data/keys";
import { useAuth } from "../AuthProvider";

export { userKey };

export interface SignedInUser {
  id: string;
  /** Lower-case, trimmed; "" when the account has none. */
  email: string;
}

/**
 * The signed-in user; `null` when nobody is signed in; `undefined` while the stored session is
 * still being read (a screen that decides on "nobody" waits for that).
 */
export function useSignedInUser(): SignedInUser | null | undefined {
  const { user, loading } = useAuth();
  const id = user?.id;
  const email = (user?.email ?? "").trim().toLowerCase();
  return useMemo(() => (id ? { id, email } : loading ? undefined : null), [id, email, loading]);
}
