import { createHash, randomUUID } from "node:crypto";
import { test as base, expect, type Page } from "@playwright/test";

export { expect };

export const test = base.extend<{ signIn: () => Promise<void> }>({
  baseURL: async ({}, use) => {
    const base = process.env.CALAMO_E2E_BASE_URL;
    if (!base) throw new Error("The e2e server did not start");
    await use(base);
  },
  signIn: async ({ page, baseURL }, use) => {
    await use(() => signIn(page, baseURL ?? ""));
  },
});

interface BackendAddress {
  url: string;
  publishableKey: string;
}

function unsignedToken(claims: Record<string, unknown>): string {
  const part = (value: object) =>
    Buffer.from(JSON.stringify(value)).toString("base64url");
  return `${part({ alg: "none", typ: "JWT" })}.${part(claims)}.`;
}

/** A session the client accepts without asking the server (only for the static stand-in). */
function localSession() {
  const now = Math.floor(Date.now() / 1000);
  const id = randomUUID();
  const user = {
    id,
    aud: "authenticated",
    role: "authenticated",
    email: "author@example.org",
    app_metadata: {},
    user_metadata: {},
    created_at: new Date().toISOString(),
  };
  return {
    access_token: unsignedToken({
      sub: id,
      exp: now + 3600,
      role: "authenticated",
    }),
    refresh_token: "e2e-refresh",
    token_type: "bearer",
    expires_in: 3600,
    expires_at: now + 3600,
    user,
  };
}

/** Signs a new author up with the backend and returns the session it answers. */
async function backendSession(address: BackendAddress) {
  const email = `author-${randomUUID()}@example.org`;
  const password = `pw-${randomUUID()}`;
  const headers = {
    apikey: address.publishableKey,
    "Content-Type": "application/json",
  };
  const signUp = await fetch(`${address.url}/auth/v1/signup`, {
    method: "POST",
    headers,
    body: JSON.stringify({
      email,
      password,
      gotrue_meta_security: {
        captcha_token: await solveChallenge(address.url),
      },
    }),
  });
  if (!signUp.ok)
    throw new Error(`Sign-up failed: ${signUp.status} ${await signUp.text()}`);
  const grant = await fetch(
    `${address.url}/auth/v1/token?grant_type=password`,
    {
      method: "POST",
      headers,
      body: JSON.stringify({ email, password }),
    },
  );
  if (!grant.ok)
    throw new Error(`Sign-in failed: ${grant.status} ${await grant.text()}`);
  const session = (await grant.json()) as {
    access_token: string;
    user: { id: string };
  };
  // These authors have finished onboarding, so the signed-in area opens for them.
  const done = await fetch(
    `${address.url}/rest/v1/user_onboarding?user_id=eq.${session.user.id}`,
    {
      method: "PATCH",
      headers: { ...headers, Authorization: `Bearer ${session.access_token}` },
      body: JSON.stringify({ onboarding_complete: true }),
    },
  );
  if (!done.ok) throw new Error(`Finishing onboarding failed: ${done.status}`);
  return session;
}

/**
 * Fetches a proof-of-work challenge from the backend and solves it as the sign-up widget does:
 * the number n with SHA-256(salt + n) = challenge. Answers the widget's payload (the token).
 */
export async function solveChallenge(
  url: string,
  action = "signup",
): Promise<string> {
  const answer = await fetch(`${url}/functions/v1/captcha-challenge`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ action }),
  });
  if (!answer.ok)
    throw new Error(`captcha-challenge answered ${answer.status}`);
  const c = (await answer.json()) as {
    algorithm: string;
    challenge: string;
    maxnumber: number;
    salt: string;
    signature: string;
  };
  for (let n = 0; n <= c.maxnumber; n++) {
    if (
      createHash("sha256")
        .update(c.salt + n)
        .digest("hex") === c.challenge
    ) {
      const payload = { ...c, number: n, took: 1 };
      delete (payload as Partial<typeof payload>).maxnumber;
      return Buffer.from(JSON.stringify(payload)).toString("base64");
    }
  }
  throw new Error("The challenge has no solution");
}

/** Puts a signed-in session where the interface's client keeps it. */
export async function signIn(page: Page, baseURL: string): Promise<void> {
  const address = (await (
    await fetch(`${baseURL}/calamo-config.json`)
  ).json()) as BackendAddress;
  const session =
    process.env.CALAMO_E2E_SERVER_KIND === "backend"
      ? await backendSession(address)
      : localSession();
  const key = `sb-${new URL(address.url).hostname.split(".")[0]}-auth-token`;
  await page.addInitScript(
    ([storageKey, value, accessKey]) => {
      if (!localStorage.getItem(storageKey)) {
        localStorage.setItem(storageKey, value);
        localStorage.setItem(
          accessKey,
          JSON.stringify({ onboardingComplete: true }),
        );
      }
    },
    [
      key,
      JSON.stringify(session),
      `calamo_access_status_${(session as { user: { id: string } }).user.id}`,
    ] as const,
  );
}
