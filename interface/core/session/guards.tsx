import { useEffect, useState, type ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { logger } from "@/core/logging";
import { isNative } from "@/core/platform";
import { Button } from "@/shared/ui/button";
import { FullScreenSpinner } from "@/shared/ui/spinner";
import { readAccessCache } from "./accessCache";
import { useAuth } from "./AuthProvider";
import { decideAccess, decideAdmin, type GuardDecision } from "./guardDecisions";
import { outcomeOf, readOnboardingState } from "./onboardingStatus";
import { useAdminStatus } from "./adminStatus";
import { retryRefresh } from "./data/session";

function LoadingScreen() {
  return <FullScreenSpinner label="Loading..." />;
}

function ConnectionErrorScreen({ onRetry }: { onRetry: () => void }) {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div role="alert" className="max-w-sm space-y-4 text-center">
        <h1 className="font-serif text-2xl font-bold">Can&apos;t reach Calamo right now</h1>
        <p className="text-muted-foreground">Check your internet connection and try again.</p>
        <Button variant="outline" onClick={onRetry}>
          Try again
        </Button>
      </div>
    </div>
  );
}

interface AccessRead {
  key: string;
  userId: string;
  complete: boolean | null;
  connectionError: boolean;
}

/**
 * Lets a signed-in user with finished onboarding through, keeps an unfinished one on
 * "/onboarding", and sends everyone else to the sign-in screen, which can send them back.
 */
export function AccessGuard({ children }: { children: ReactNode }) {
  const { user, session, loading } = useAuth();
  const location = useLocation();
  const userId = user?.id ?? null;
  const [attempt, setAttempt] = useState(0);
  const [read, setRead] = useState<AccessRead | null>(null);
  // Also read again when a session arrives for a user who had only the persisted one (offline).
  const key = userId ? `${userId}#${attempt}#${String(loading)}#${session ? 1 : 0}` : null;

  useEffect(() => {
    if (loading || !userId || !key) return;
    let active = true;
    readOnboardingState(userId).then((result) => {
      if (!active) return;
      if (result.kind === "failed") logger.error("Error checking user status:", result.error);
      setRead({ key, userId, ...outcomeOf(result, userId) });
    });
    return () => {
      active = false;
    };
  }, [key, userId, loading]);

  // A native program opens at once on the cached state; the read refreshes it behind.
  const fresh = read && read.key === key ? read : null;
  const earlier = read && read.userId === userId ? read.complete : null;
  const cached = userId && isNative() ? readAccessCache(userId) : null;
  const complete = fresh ? fresh.complete : (cached ?? earlier);
  const decision = decideAccess({
    authLoading: loading,
    signedIn: userId !== null,
    onboardingComplete: complete,
    checking: !fresh && complete === null,
    connectionError: fresh?.connectionError ?? false,
    pathname: location.pathname,
  });
  return render(decision, children, location, () => {
    // The author asks for a new attempt: a refresh that failed offline must not answer for it.
    retryRefresh();
    setAttempt((n) => n + 1);
  });
}

function render(
  decision: GuardDecision,
  children: ReactNode,
  location: ReturnType<typeof useLocation>,
  onRetry: () => void,
) {
  switch (decision.kind) {
    case "loading":
      return <LoadingScreen />;
    case "connection-error":
      return <ConnectionErrorScreen onRetry={onRetry} />;
    case "redirect":
      return (
        <Navigate
          to={decision.to}
          replace
          state={decision.passFrom ? { from: location } : undefined}
        />
      );
    case "render":
      return <>{children}</>;
  }
}

/** Lets only a signed-in user with the admin role through. */
export function AdminGuard({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  const location = useLocation();
  const admin = useAdminStatus();
  // A role that cannot be read is no admin role.
  useEffect(() => {
    if (admin.error) logger.error("Error checking admin status:", admin.error);
  }, [admin.error]);
  const decision = decideAdmin({
    authLoading: loading,
    signedIn: user !== null,
    isAdmin:
      admin.isPending || admin.isFetching ? null : admin.isError ? false : (admin.data ?? null),
  });
  return render(decision, children, location, () => {});
}
