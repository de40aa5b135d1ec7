import { randomUUID } from "node:crypto";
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
    body: JSON.stringify({ email, password }),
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
  return grant.json();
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
    ([storageKey, value]) => {
      if (!localStorage.getItem(storageKey))
        localStorage.setItem(storageKey, value);
    },
    [key, JSON.stringify(session)] as const,
  );
}
