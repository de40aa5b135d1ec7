// Accounts end to end against calamo-backend: sign-up through the real proof-of-work widget,
// sign-in and sign-out, the password reset through the e-mailed link, and the desktop program's
// offline start (the bridge object is injected and the backend made unreachable).
import { randomUUID } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { expect, solveChallenge, test } from "../support/fixtures";

test.skip(
  process.env.CALAMO_E2E_SERVER_KIND !== "backend",
  "needs calamo-backend",
);

interface Address {
  url: string;
  publishableKey: string;
}

async function backendAddress(baseURL: string): Promise<Address> {
  return (await (
    await fetch(`${baseURL}/calamo-config.json`)
  ).json()) as Address;
}

const newEmail = () => `writer-${randomUUID().slice(0, 8)}@example.org`;

/** An account made through the API; with `finished`, its onboarding is done. */
async function makeAccount(address: Address, finished: boolean) {
  const email = newEmail();
  const password = "first password 1";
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
  expect(signUp.ok).toBe(true);
  const session = (await signUp.json()) as {
    access_token: string;
    refresh_token: string;
    user: { id: string };
  };
  if (finished) {
    const done = await fetch(
      `${address.url}/rest/v1/user_onboarding?user_id=eq.${session.user.id}`,
      {
        method: "PATCH",
        headers: {
          ...headers,
          Authorization: `Bearer ${session.access_token}`,
        },
        body: JSON.stringify({ onboarding_complete: true }),
      },
    );
    expect(done.ok).toBe(true);
  }
  return { email, password, session };
}

function lastMailTo(email: string): string {
  const outbox = join(process.env.CALAMO_E2E_DATA_DIR ?? "", "outbox");
  if (!existsSync(outbox)) return "";
  const mails = readdirSync(outbox)
    .sort()
    .map((name) => readFileSync(join(outbox, name), "utf8"))
    .filter(
      (mail) => mail.includes(`To: ${email}`) || mail.includes(`<${email}>`),
    );
  return mails.at(-1) ?? "";
}

async function signInWith(page: Page, email: string, password: string) {
  await page.goto("/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign In" }).click();
}

test.describe("accounts", () => {
  test("sign up through the security check lands on onboarding", async ({
    page,
  }) => {
    test.setTimeout(60_000);
    const email = newEmail();
    await page.goto("/signup");
    await expect(
      page.getByRole("heading", { name: "Welcome to Calamo" }),
    ).toBeVisible();
    // A hosted service: no promise that the account stays on this computer.
    await expect(
      page.getByText("Your account and your books stay on this computer."),
    ).toHaveCount(0);
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Create Password").fill("a good password 1");
    const create = page.getByRole("button", { name: "Create Account" });
    await expect(create).toBeDisabled();
    await page.getByText("I'm not a robot").click();
    await expect(create).toBeEnabled({ timeout: 30_000 });
    await create.click();
    await expect(page).toHaveURL(/\/onboarding$/, { timeout: 20_000 });
    await expect.poll(() => lastMailTo(email)).toContain("Welcome to Calamo");

    // The same address again ends on the sign-in screen with the address filled in.
    await page.evaluate(() => localStorage.clear());
    await page.goto("/signup");
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Create Password").fill("a good password 1");
    await page.getByText("I'm not a robot").click();
    await expect(create).toBeEnabled({ timeout: 30_000 });
    await create.click();
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByLabel("Email")).toHaveValue(email);
  });

  test("wrong password, then right; sign out", async ({ page, baseURL }) => {
    const { email, password } = await makeAccount(
      await backendAddress(baseURL ?? ""),
      true,
    );
    await signInWith(page, email, "not my password");
    const alert = page
      .getByRole("alert")
      .filter({ hasText: "Unable to sign in" });
    await expect(alert).toContainText(
      "Check your email and password. If you're new to Calamo, create an account to get started.",
    );
    await page.getByLabel("Password").fill(password);
    await expect(alert).toHaveCount(0);
    await page.getByRole("button", { name: "Sign In" }).click();
    await expect(page).toHaveURL(/\/app$/);
    await expect(
      page.getByRole("heading", { name: "Dashboard" }),
    ).toBeVisible();

    await page.getByTestId("menu-button").click();
    await page.getByRole("button", { name: "Log Out" }).click();
    await expect(page).toHaveURL(/\/login$/);
    await page.goto("/app");
    await expect(page).toHaveURL(/\/login$/);
  });

  test("an unfinished author is kept on onboarding; a finished one is sent on", async ({
    page,
    baseURL,
  }) => {
    const address = await backendAddress(baseURL ?? "");
    const unfinished = await makeAccount(address, false);
    await signInWith(page, unfinished.email, unfinished.password);
    await expect(page).toHaveURL(/\/onboarding$/);
    await page.evaluate(() => localStorage.clear());

    const finished = await makeAccount(address, true);
    await signInWith(page, finished.email, finished.password);
    await expect(page).toHaveURL(/\/app$/);
    await page.goto("/onboarding");
    await expect(page).toHaveURL(/\/app$/);
  });

  test("reset a forgotten password through the e-mailed link", async ({
    page,
    baseURL,
  }) => {
    test.setTimeout(60_000);
    const { email } = await makeAccount(
      await backendAddress(baseURL ?? ""),
      true,
    );
    await page.goto("/forgot-password");
    await page.getByLabel("Email").fill(`  ${email.toUpperCase()} `);
    await page.getByRole("button", { name: "Send Reset Link" }).click();
    // This service has no mail server: the screen says so instead of "check your email".
    await expect(
      page.getByRole("heading", { name: "No Email Sent" }),
    ).toBeVisible();
    await expect(
      page.getByText(/Ask the person who runs this Calamo service/),
    ).toBeVisible();
    await expect(page.getByText(/check your spam folder/)).toHaveCount(0);

    let link = "";
    await expect
      .poll(() => {
        link =
          /(http:\/\/\S+\/auth\/v1\/verify\?\S+)/.exec(
            lastMailTo(email),
          )?.[1] ?? "";
        return link;
      })
      .not.toBe("");
    await page.goto(link);
    await expect(page).toHaveURL(/\/reset-password/);
    await expect(
      page.getByRole("heading", { name: "Set New Password" }),
    ).toBeVisible();
    await page.getByLabel("New Password").fill("Brand new 2!");
    await expect(page.getByText("Strong")).toBeVisible();
    await page.getByLabel("Confirm Password").fill("Brand new 3!");
    await expect(page.getByText("Passwords do not match")).toBeVisible();
    await expect(
      page.getByRole("button", { name: "Reset Password" }),
    ).toBeDisabled();
    await page.getByLabel("Confirm Password").fill("Brand new 2!");
    await page.getByRole("button", { name: "Reset Password" }).click();
    await expect(
      page.getByRole("heading", { name: "Password Reset!" }),
    ).toBeVisible();
    await expect(page).toHaveURL(/\/login$/, { timeout: 10_000 });

    await signInWith(page, email, "Brand new 2!");
    await expect(page).toHaveURL(/\/app$/);

    // The link worked once; followed again it shows the expired state.
    await page.evaluate(() => localStorage.clear());
    await page.goto(link);
    await expect(
      page.getByRole("heading", {
        name: "This reset link has expired or is invalid.",
      }),
    ).toBeVisible();
    await expect(
      page.getByRole("link", { name: "Request New Reset Link" }),
    ).toBeVisible();
  });
});

test.describe("desktop offline start", () => {
  async function startOffline(
    page: Page,
    address: Address,
    userId: string,
    session: object,
    cache: boolean,
  ) {
    const storageKey = `sb-${new URL(address.url).hostname.split(".")[0]}-auth-token`;
    await page.addInitScript(
      ([bridgeBackend, key, value, accessKey, withCache]) => {
        // What the desktop host injects before the page's scripts run.
        (window as unknown as { __CALAMO__: unknown }).__CALAMO__ = {
          backend: JSON.parse(bridgeBackend),
          invoke: () => Promise.reject(new Error("no host here")),
          listen: () => Promise.resolve(() => {}),
        };
        if (!sessionStorage.getItem("seeded")) {
          sessionStorage.setItem("seeded", "1");
          localStorage.setItem(key, value);
          if (withCache)
            localStorage.setItem(
              accessKey,
              JSON.stringify({ onboardingComplete: true }),
            );
        }
      },
      [
        JSON.stringify(address),
        storageKey,
        JSON.stringify(session),
        `calamo_access_status_${userId}`,
        cache,
      ] as const,
    );
    // The backend cannot be reached: sign-in and table requests fail as without a network.
    await page.route(/\/(auth|rest)\/v1\//, (route) =>
      route.abort("internetdisconnected"),
    );
  }

  function expiredSession(session: {
    access_token: string;
    refresh_token: string;
    user: object;
  }) {
    const past = Math.floor(Date.now() / 1000) - 60;
    return {
      ...session,
      token_type: "bearer",
      expires_in: 3600,
      expires_at: past,
    };
  }

  // A finished author with a cached access entry starts the desktop program offline and reaches
  // the dashboard.
  async function reachDashboardOffline(page: Page, baseURL: string) {
    const address = await backendAddress(baseURL);
    const { session } = await makeAccount(address, true);
    await startOffline(
      page,
      address,
      session.user.id,
      expiredSession(session),
      true,
    );
    await page.goto("/app");
    await expect(page.getByRole("heading", { name: "Dashboard" })).toBeVisible({
      timeout: 20_000,
    });
  }

  test("with a cached access entry the author reaches the app", async ({
    page,
    baseURL,
  }) => {
    await reachDashboardOffline(page, baseURL ?? "");
    await expect(page).toHaveURL(/\/app$/);
  });

  test("signing out offline signs this device out", async ({
    page,
    baseURL,
  }) => {
    // Sign-out waits for the client's background refresh, which retries for about 30 s.
    test.setTimeout(120_000);
    await reachDashboardOffline(page, baseURL ?? "");
    await page.getByTestId("menu-button").click();
    await page.getByRole("button", { name: "Log Out" }).click();
    await expect(
      page.getByRole("heading", { name: "Welcome Back" }),
    ).toBeVisible({ timeout: 60_000 });
    await expect(page).toHaveURL(/\/login$/);
    // The persisted session is gone: a reload does not sign the author back in.
    await page.goto("/app");
    await expect(page).toHaveURL(/\/login$/);
  });

  test("without one the connection screen shows, also after Try again", async ({
    page,
    baseURL,
  }) => {
    // The client keeps retrying the token refresh for about 30 s in the background.
    test.setTimeout(180_000);
    const address = await backendAddress(baseURL ?? "");
    const { session } = await makeAccount(address, true);
    await startOffline(
      page,
      address,
      session.user.id,
      expiredSession(session),
      false,
    );
    await page.goto("/app");
    await expect(
      page.getByRole("heading", { name: "Can't reach Calamo right now" }),
    ).toBeVisible({
      timeout: 60_000,
    });
    // Offline, "Try again" keeps the connection screen.
    await page.getByRole("button", { name: "Try again" }).click();
    await expect(
      page.getByRole("heading", { name: "Can't reach Calamo right now" }),
    ).toBeVisible({ timeout: 60_000 });
    // Back online, "Try again" refreshes the session and leads into the app, still signed in.
    await page.unrouteAll();
    await page.getByRole("button", { name: "Try again" }).click();
    await expect(page.getByRole("heading", { name: "Dashboard" })).toBeVisible({
      timeout: 60_000,
    });
    await expect(page).toHaveURL(/\/app$/);
  });
});
