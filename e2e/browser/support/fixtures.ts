import { randomUUID } from "node:crypto";
import { test as base, expect, type Page } from "@playwright/test";

import { backendAddress, newAuthor } from "./accounts";

export { expect };
export { solveChallenge } from "./accounts";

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

/** Puts a signed-in session where the interface's client keeps it. */
export async function signIn(page: Page, baseURL: string): Promise<void> {
  const address = await backendAddress(baseURL);
  const session =
    process.env.CALAMO_E2E_SERVER_KIND === "backend"
      ? (await newAuthor(baseURL)).session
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
