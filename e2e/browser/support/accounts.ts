// Authors made directly through the backend's sign-in and table endpoints, for tests that need
// a known user (its id and token) besides the browser session.
import { randomUUID } from "node:crypto";
import type { Page } from "@playwright/test";

interface BackendAddress {
  url: string;
  publishableKey: string;
}

export interface Author {
  id: string;
  email: string;
  accessToken: string;
  session: Record<string, unknown>;
  address: BackendAddress;
}

export async function backendAddress(baseURL: string): Promise<BackendAddress> {
  return (await (await fetch(`${baseURL}/calamo-config.json`)).json()) as BackendAddress;
}

/** A request to /rest/v1 as the author; throws on a failure status. */
export async function rest(
  author: Author,
  path: string,
  init: { method?: string; body?: unknown; prefer?: string } = {},
): Promise<unknown> {
  const response = await fetch(`${author.address.url}/rest/v1/${path}`, {
    method: init.method ?? "GET",
    headers: {
      apikey: author.address.publishableKey,
      Authorization: `Bearer ${author.accessToken}`,
      "Content-Type": "application/json",
      Prefer: init.prefer ?? "return=representation",
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${init.method ?? "GET"} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** Signs a new author up, finishes their onboarding, and returns their session. */
export async function newAuthor(baseURL: string, fullName = "E2E Author"): Promise<Author> {
  const address = await backendAddress(baseURL);
  const email = `author-${randomUUID()}@example.org`;
  const password = `pw-${randomUUID()}`;
  const headers = { apikey: address.publishableKey, "Content-Type": "application/json" };
  const signUp = await fetch(`${address.url}/auth/v1/signup`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, password, data: { full_name: fullName } }),
  });
  if (!signUp.ok) throw new Error(`Sign-up failed: ${signUp.status} ${await signUp.text()}`);
  const grant = await fetch(`${address.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, password }),
  });
  if (!grant.ok) throw new Error(`Sign-in failed: ${grant.status} ${await grant.text()}`);
  const session = (await grant.json()) as { access_token: string; user: { id: string } };
  const author: Author = {
    id: session.user.id,
    email,
    accessToken: session.access_token,
    session,
    address,
  };
  // Signed-in screens are for authors who finished onboarding.
  await rest(author, `user_onboarding?user_id=eq.${author.id}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  return author;
}

/** Puts the author's session where the interface's client keeps it. */
export async function useSession(page: Page, author: Author): Promise<void> {
  const key = `sb-${new URL(author.address.url).hostname.split(".")[0]}-auth-token`;
  await page.addInitScript(
    ([storageKey, value]) => {
      if (!localStorage.getItem(storageKey)) localStorage.setItem(storageKey, value);
    },
    [key, JSON.stringify(author.session)] as const,
  );
}
