// Who is signed in, as every data module roots its query keys: read from the auth provider's
// state, never asked of the backend again.

import { useMemo } from "react";
import { userKey } from "@/shared/data/keys";
import { useAuth } from "../AuthProvider";

export { userKey };

export interface SignedInUser {
  id: string;
  /** Lower-case, trimmed; "" when the account has none. */
  email: string;
}

/** The signed-in user, or null when nobody is (or the session is still being read). */
export function useSignedInUser(): SignedInUser | null {
  const { user } = useAuth();
  const id = user?.id;
  const email = (user?.email ?? "").trim().toLowerCase();
  return useMemo(() => (id ? { id, email } : null), [id, email]);
}
