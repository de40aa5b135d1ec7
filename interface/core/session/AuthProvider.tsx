import type { Session, User } from "@supabase/supabase-js";
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { getBackendClient } from "@/core/backend";

export interface AuthState {
  user: User | null;
  session: Session | null;
  /** True until the stored session has been read. */
  loading: boolean;
  signOut: () => Promise<void>;
}

const AuthContext = createContext<AuthState | null>(null);

/** Publishes the signed-in user, restored from local storage and kept current by the client. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    const auth = getBackendClient().auth;
    let active = true;
    const { data } = auth.onAuthStateChange((_event, next) => {
      if (!active) return;
      setSession(next);
      setLoading(false);
    });
    auth
      .getSession()
      .then(({ data: current }) => {
        if (active) setSession(current.session);
      })
      .catch((error: unknown) => console.error("[Auth] Failed to restore the session:", error))
      .finally(() => {
        if (active) setLoading(false);
      });
    return () => {
      active = false;
      data.subscription.unsubscribe();
    };
  }, []);

  const value = useMemo<AuthState>(
    () => ({
      user: session?.user ?? null,
      session,
      loading,
      signOut: async () => {
        const { error } = await getBackendClient().auth.signOut();
        if (error) console.error("[Auth] Sign-out failed:", error.message);
      },
    }),
    [session, loading],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth is used outside the auth provider");
  return value;
}
