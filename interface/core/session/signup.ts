// The sign-up operation: the security check, the account, the welcome e-mail and the way on.

import type { BackendClient } from "@/core/backend";
import { functionUrl, getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { displayName } from "./data/profile";
import { readSession } from "./data/session";
import { toast } from "@/core/notices";
import { isMobileProgram } from "@/core/platform";
import { capture, identify } from "@/core/telemetry";
import { ServiceError } from "@/shared/errors";

/** Account creation opens at 2026-01-01 00:01 at UTC-5. */
export const SIGNUP_OPENS_AT = Date.parse("2026-01-01T00:01:00-05:00");

export const SESSION_WAIT_TRIES = 10;
export const sessionWaitDelay = (attempt: number) => 300 * (attempt + 1);

export interface SignupInput {
  email: string;
  password: string;
  token: string | null;
  /** Whether this backend asks for the human check (the desktop's own does not). */
  humanCheck?: boolean;
}

/**
 * How a sign-up ended: signed in and on to onboarding, sent to sign-in with a taken address, or
 * waiting for the e-mailed confirmation (no session came).
 */
export type SignupOutcome = "signed-in" | "taken" | "confirm";

type Navigate = (to: string, options?: { replace?: boolean; state?: unknown }) => void;

const TAKEN = /already registered|already exists|user_already_exists/i;

function accountExists(email: string, navigate: Navigate) {
  toast({
    title: "Account already exists",
    description: "An account with this email already exists. Redirecting to sign in...",
  });
  navigate("/login", { state: { email } });
}

/** Asks the backend whether the security check token is good, without using it up. */
async function precheck(token: string): Promise<void> {
  let response: Response;
  try {
    response = await fetch(functionUrl("turnstile-siteverify"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ token, action: "signup" }),
    });
  } catch {
    throw new ServiceError("Security verification failed. Please try again.");
  }
  const answer = (await response.json().catch(() => ({}))) as {
    success?: unknown;
    error?: unknown;
  };
  if (!response.ok || answer.success !== true) {
    throw new ServiceError(
      typeof answer.error === "string" && answer.error !== ""
        ? answer.error
        : "Security verification failed. Please try again.",
    );
  }
}

async function waitForSession(sleep: (ms: number) => Promise<void>) {
  for (let attempt = 0; attempt < SESSION_WAIT_TRIES; attempt++) {
    await sleep(sessionWaitDelay(attempt));
    const { session } = await readSession();
    if (session) return session;
  }
  return null;
}

async function sendWelcome(
  client: BackendClient,
  userId: string,
  email: string,
  accessToken: string | null,
) {
  try {
    const setting = await client
      .from("email_flow_settings")
      .select("enabled")
      .eq("email_type", "welcome")
      .maybeSingle();
    if (setting.error) throw setting.error;
    if (setting.data && setting.data.enabled === false) return;
    const profile = await client
      .from("profiles")
      .select("pen_name, full_name")
      .eq("id", userId)
      .maybeSingle();
    const name = displayName(profile.data, "there");
    if (!accessToken) return;
    const response = await fetch(functionUrl("send-email"), {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${accessToken}` },
      body: JSON.stringify({ to: email, templateSlug: "welcome", variables: { user_name: name } }),
    });
    if (!response.ok) throw new Error(`send-email answered ${response.status}`);
  } catch (error) {
    logger.error("Error sending welcome email", error);
  }
}

export async function signup(
  { email, password, token, humanCheck = true }: SignupInput,
  navigate: Navigate,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<SignupOutcome> {
  const client = getBackendClient();
  try {
    if (humanCheck && !isMobileProgram()) {
      if (!token) throw new ServiceError("Please complete the security check.");
      await precheck(token);
    }
    const { data, error } = await client.auth.signUp({
      email,
      password,
      options: {
        emailRedirectTo: `${window.location.origin}/`,
        captchaToken: token ?? undefined,
      },
    });
    if (error) throw error;
    const user = data.user;
    if (!user) throw new ServiceError("User creation failed. Please try again.");
    if (Array.isArray(user.identities) && user.identities.length === 0) {
      accountExists(email, navigate);
      return "taken";
    }
    const session = data.session ?? (await waitForSession(sleep));
    if (user.email) await sendWelcome(client, user.id, user.email, session?.access_token ?? null);
    identify(user.id, { email: (user.email ?? email).trim().toLowerCase() });
    capture("account_created", { signup_method: "email" });
    toast({ title: "Account created!" });
    // Without a session the account waits for its e-mailed confirmation; onboarding would only
    // send the author back to sign-in.
    if (!session) return "confirm";
    navigate("/onboarding", { replace: true });
    return "signed-in";
  } catch (error) {
    const message =
      error && typeof error === "object" && "message" in error && typeof error.message === "string"
        ? error.message || null
        : null;
    if (message && TAKEN.test(message)) {
      accountExists(email, navigate);
      return "taken";
    }
    toast({
      title: "Error creating account",
      description: message ?? "Something went wrong. Please try again.",
      variant: "destructive",
    });
    throw error;
  }
}
