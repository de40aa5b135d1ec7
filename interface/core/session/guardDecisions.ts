// What each guard shows, as pure decisions over the state it has gathered.

export type GuardDecision =
  | { kind: "loading" }
  | { kind: "connection-error" }
  | { kind: "redirect"; to: string; passFrom?: boolean }
  | { kind: "render" };

export interface AccessInputs {
  authLoading: boolean;
  signedIn: boolean;
  /** Onboarding complete, or null while not yet known. */
  onboardingComplete: boolean | null;
  checking: boolean;
  connectionError: boolean;
  pathname: string;
}

export function decideAccess(input: AccessInputs): GuardDecision {
  if (input.authLoading) return { kind: "loading" };
  if (!input.signedIn) {
    // Whoever reaches the onboarding without an account is about to make one.
    if (input.pathname === "/onboarding") return { kind: "redirect", to: "/signup" };
    return { kind: "redirect", to: "/login", passFrom: true };
  }
  const known = input.onboardingComplete !== null;
  if (input.connectionError && !known) return { kind: "connection-error" };
  if (input.checking || !known) return { kind: "loading" };
  const onOnboarding = input.pathname === "/onboarding";
  if (!input.onboardingComplete && !onOnboarding) return { kind: "redirect", to: "/onboarding" };
  if (input.onboardingComplete && onOnboarding) return { kind: "redirect", to: "/app" };
  return { kind: "render" };
}

export interface AdminInputs {
  authLoading: boolean;
  signedIn: boolean;
  /** The role read: true or false, or null while being read or not yet known. */
  isAdmin: boolean | null;
}

export function decideAdmin(input: AdminInputs): GuardDecision {
  if (input.authLoading) return { kind: "loading" };
  if (!input.signedIn) return { kind: "redirect", to: "/login" };
  if (input.isAdmin === null) return { kind: "loading" };
  if (!input.isAdmin) return { kind: "redirect", to: "/app" };
  return { kind: "render" };
}
