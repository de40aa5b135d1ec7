// New accounts for the browser tests, made through the backend's sign-up API, and reads of
// the backend with the account's own token (so the access policies apply as they do for the
// interface).
import { randomUUID } from "node:crypto";
import type { Page } from "@playwright/test";

export interface BackendAddress {
  url: string;
  publishableKey: string;
}

export interface Account {
  address: BackendAddress;
  email: string;
  userId: string;
  accessToken: string;
  session: Record<string, unknown>;
}

export async function backendAddress(baseURL: string): Promise<BackendAddress> {
  return (await (await fetch(`${baseURL}/calamo-config.json`)).json()) as BackendAddress;
}

export async function newAccount(baseURL: string): Promise<Account> {
  const address = await backendAddress(baseURL);
  const email = `author-${randomUUID()}@example.org`;
  const password = `pw-${randomUUID()}`;
  const headers = { apikey: address.publishableKey, "Content-Type": "application/json" };
  const signUp = await fetch(`${address.url}/auth/v1/signup`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, password }),
  });
  if (!signUp.ok) throw new Error(`Sign-up failed: ${signUp.status} ${await signUp.text()}`);
  const grant = await fetch(`${address.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, password }),
  });
  if (!grant.ok) throw new Error(`Sign-in failed: ${grant.status} ${await grant.text()}`);
  const session = (await grant.json()) as Record<string, unknown> & {
    access_token: string;
    user: { id: string };
  };
  return { address, email, userId: session.user.id, accessToken: session.access_token, session };
}

/** Puts the account's session where the interface's client keeps it. */
export async function useAccount(page: Page, account: Account): Promise<void> {
  const key = `sb-${new URL(account.address.url).hostname.split(".")[0]}-auth-token`;
  await page.addInitScript(
    ([storageKey, value]) => {
      if (!localStorage.getItem(storageKey)) localStorage.setItem(storageKey, value);
    },
    [key, JSON.stringify(account.session)] as const,
  );
}

/** GET /rest/v1/{path} as the account. */
export async function readAs(account: Account, path: string): Promise<unknown> {
  const res = await fetch(`${account.address.url}/rest/v1/${path}`, {
    headers: {
      apikey: account.address.publishableKey,
      Authorization: `Bearer ${account.accessToken}`,
    },
  });
  if (!res.ok) throw new Error(`GET ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}
