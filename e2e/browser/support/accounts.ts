// New accounts for the browser tests, made through the backend's sign-up API (with a solved
// human-verification challenge, as the sign-up screen sends it), and requests to the backend
// with the account's own token, so the access policies apply as they do for the interface.
import { execFileSync } from "node:child_process";
import { createHash, randomUUID } from "node:crypto";
import type { Page } from "@playwright/test";
import { backendBinary } from "./server";

export interface BackendAddress {
  url: string;
  publishableKey: string;
}

export interface Account {
  address: BackendAddress;
  email: string;
  password: string;
  userId: string;
  accessToken: string;
  session: Record<string, unknown>;
}

/** An account whose onboarding is finished, so the signed-in area opens for it. */
export interface Author {
  id: string;
  email: string;
  password: string;
  accessToken: string;
  session: Record<string, unknown>;
  address: BackendAddress;
}

export async function backendAddress(baseURL: string): Promise<BackendAddress> {
  return (await (await fetch(`${baseURL}/calamo-config.json`)).json()) as BackendAddress;
}

/** Signs a new account up (onboarding not finished) and signs it in. */
export async function newAccount(
  baseURL: string,
  data: Record<string, unknown> = {},
): Promise<Account> {
  const address = await backendAddress(baseURL);
  const email = `author-${randomUUID()}@example.org`;
  const password = `pw-${randomUUID()}`;
  const headers = { apikey: address.publishableKey, "Content-Type": "application/json" };
  const signUp = await fetch(`${address.url}/auth/v1/signup`, {
    method: "POST",
    headers,
    body: JSON.stringify({
      email,
      password,
      data,
      gotrue_meta_security: { captcha_token: await solveChallenge(address.url) },
    }),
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
  return {
    address,
    email,
    password,
    userId: session.user.id,
    accessToken: session.access_token,
    session,
  };
}

/** A request to /rest/v1 with the token; throws on a failure status. */
async function restAs(
  address: BackendAddress,
  accessToken: string,
  path: string,
  init: { method?: string; body?: unknown; prefer?: string } = {},
): Promise<unknown> {
  const response = await fetch(`${address.url}/rest/v1/${path}`, {
    method: init.method ?? "GET",
    headers: {
      apikey: address.publishableKey,
      Authorization: `Bearer ${accessToken}`,
      "Content-Type": "application/json",
      Prefer: init.prefer ?? "return=representation",
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${init.method ?? "GET"} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** A request to /rest/v1 as the author; throws on a failure status. */
export function rest(
  author: Author,
  path: string,
  init: { method?: string; body?: unknown; prefer?: string } = {},
): Promise<unknown> {
  return restAs(author.address, author.accessToken, path, init);
}

/**
 * Makes `userId` a collaborator on the owner's book as the server does when an invitation is
 * accepted: with the service role, because an owner may not add a stranger to a book.
 */
export async function addCollaborator(
  owner: Author,
  bookId: string,
  userId: string,
  role: string,
): Promise<void> {
  const dataDir = process.env.CALAMO_E2E_DATA_DIR;
  if (!dataDir) throw new Error("Sharing a book needs calamo-backend (CALAMO_E2E_DATA_DIR)");
  const keys = JSON.parse(
    execFileSync(backendBinary, ["keys", "--data-dir", dataDir], { encoding: "utf8" }),
  ) as { service_role_key: string };
  const response = await fetch(`${owner.address.url}/rest/v1/book_collaborators`, {
    method: "POST",
    headers: {
      apikey: keys.service_role_key,
      Authorization: `Bearer ${keys.service_role_key}`,
      "Content-Type": "application/json",
    },
    body: JSON.stringify({ book_id: bookId, user_id: userId, role }),
  });
  if (!response.ok) {
    throw new Error(`Adding a collaborator failed: ${response.status} ${await response.text()}`);
  }
}

/** GET /rest/v1/{path} as the account. */
export function readAs(account: Account, path: string): Promise<unknown> {
  return restAs(account.address, account.accessToken, path);
}

/** A new account whose onboarding is finished, so the signed-in area opens for it. */
export async function finishedAccount(baseURL: string): Promise<Account> {
  const account = await newAccount(baseURL);
  await restAs(account.address, account.accessToken, `user_onboarding?user_id=eq.${account.userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  return account;
}

/** Signs a new author up, finishes their onboarding, and returns their session. */
export async function newAuthor(baseURL: string, fullName = "E2E Author"): Promise<Author> {
  const account = await newAccount(baseURL, { full_name: fullName });
  const author: Author = {
    id: account.userId,
    email: account.email,
    password: account.password,
    accessToken: account.accessToken,
    session: account.session,
    address: account.address,
  };
  await rest(author, `user_onboarding?user_id=eq.${author.id}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  return author;
}

function storageKey(address: BackendAddress): string {
  return `sb-${new URL(address.url).hostname.split(".")[0]}-auth-token`;
}

/** Puts the session where the interface's client keeps it, before the page's scripts run. */
async function putSession(page: Page, address: BackendAddress, session: unknown): Promise<void> {
  await page.addInitScript(
    ([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    },
    [storageKey(address), JSON.stringify(session)] as const,
  );
}

export function useSession(page: Page, author: Author): Promise<void> {
  return putSession(page, author.address, author.session);
}

export function useAccount(page: Page, account: Account): Promise<void> {
  return putSession(page, account.address, account.session);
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
