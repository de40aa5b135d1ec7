import type { AuthChangeEvent, Session, User } from "@supabase/auth-js";
import { useQueryClient } from "@tanstack/react-query";
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { isNative } from "@/core/platform";
import { identify, resetAnalytics } from "@/core/telemetry";
import { readSession, signOut as endSession, storedSessionKey, watchSession } from "./data/session";
import { CACHED_USER_PUBLISH_MS, isSessionNetworkError, readCachedUser } from "./sessionRestore";

export interface AuthState {
  /** The signed-in user; offline in a native program, the user of the persisted session. */
  user: User | null;
  /** The service's session; null while a native program runs on the persisted user alone. */
  session: Session | null;
  /** True until the stored session has been read. */
  loading: boolean;
  signOut: () => Promise<void>;
}

const AuthContext = createContext<AuthState | null>(null);

interface Published {
  id: string;
  email: string;
}

/**
 * Publishes the signed-in user, restored from local storage and kept current by the client.
 * `signedOutAtStart`: the boot found no session kept and none arriving in the address (see
 * `startsSignedOut`), so nobody is signed in from the first render on, and the first screen
 * need not wait for the client's read of the storage (which then only confirms it).
 */
export function AuthProvider({
  children,
  signedOutAtStart = false,
}: {
  children: ReactNode;
  signedOutAtStart?: boolean;
}) {
  const [user, setUser] = useState<User | null>(null);
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(!signedOutAtStart);
  const published = useRef<Published | null>(null);
  const queryClient = useQueryClient();

  const publish = useCallback(
    (next: User | null, nextSession: Session | null) => {
      const previous = published.current;
      // Cached rows belong to the user who read them (the profile's key does not even name
      // the user): another user, or nobody, must not be shown them.
      if (previous && previous.id !== next?.id) queryClient.clear();
      if (next) {
        const email = (next.email ?? "").trim().toLowerCase();
        if (previous && previous.id !== next.id) resetAnalytics();
        if (!previous || previous.id !== next.id || previous.email !== email) {
          identify(next.id, { email });
        }
        published.current = { id: next.id, email };
      } else {
        if (previous) resetAnalytics();
        published.current = null;
      }
      setUser(next);
      setSession(nextSession);
      setLoading(false);
    },
    [queryClient],
  );

  useEffect(() => {
    const native = isNative();
    const cached = readCachedUser(storedSessionKey());
    let active = true;
    let restored = false;

    const stopWatching = watchSession((event: AuthChangeEvent, next: Session | null) => {
      if (!active) return;
      // Offline, the client reports no session at start although one is kept: ignoring that one
      // event keeps the author signed in.
      if (event === "INITIAL_SESSION" && !next && native && cached) return;
      publish(next?.user ?? null, next);
    });

    const early = native
      ? setTimeout(() => {
          if (active && !restored && cached) publish(cached, null);
        }, CACHED_USER_PUBLISH_MS)
      : undefined;

    const finish = (next: Session | null, error: unknown) => {
      restored = true;
      if (!active) return;
      if (next) publish(next.user, next);
      else if (native && cached && isSessionNetworkError(error)) publish(cached, null);
      else publish(null, null);
    };
    readSession()
      .then(({ session: current, error }) => finish(current, error))
      .catch((error: unknown) => finish(null, error));

    return () => {
      active = false;
      clearTimeout(early);
      stopWatching();
    };
  }, [publish]);

  const signOut = useCallback(() => endSession(), []);

  const value = useMemo<AuthState>(
    () => ({ user, session, loading, signOut }),
    [user, session, loading, signOut],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth is used outside the auth provider");
  return value;
}
