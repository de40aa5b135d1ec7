// The screens on the desktop program's own backend (`calamo-backend serve --desktop`, started here
// beside the suite's hosted one): an account made on this computer without the human check or a
// confirmation mail, the password reset through "Messages on this computer" when no mail server
// exists, and the support request that only this computer kept. The page gets the host's bridge
// object; its "outbox.list" command reads the data folder's outbox as the host does.
import { spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import {
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test as base, expect, type Page } from "@playwright/test";
import { useAccount, type Account } from "../support/accounts";
import { backendBinary } from "../support/server";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "../../../interface/dist");

interface LocalServer {
  url: string;
  dataDir: string;
  publishableKey: string;
}

const test = base.extend<object, { local: LocalServer }>({
  local: [
    async ({}, use) => {
      const dataDir = mkdtempSync(join(tmpdir(), "calamo-e2e-desktop-"));
      const child: ChildProcess = spawn(
        backendBinary,
        [
          "serve",
          "--desktop",
          "--data-dir",
          dataDir,
          "--listen",
          "127.0.0.1:0",
          "--interface-dir",
          dist,
        ],
        {
          stdio: ["ignore", "pipe", "pipe"],
          env: { ...process.env, CALAMO_SUPPORT_EMAIL: "help@example.com" },
        },
      );
      const url = await new Promise<string>((done, fail) => {
        let out = "";
        child.stdout?.on("data", (chunk) => {
          out += chunk;
          const m = /listening on (http:\/\/\S+)/.exec(out);
          if (m) done(m[1]);
        });
        child.once("exit", (code) => fail(new Error(`backend exited ${code}`)));
      });
      const config = (await (
        await fetch(`${url}/calamo-config.json`)
      ).json()) as { publishableKey: string };
      await use({ url, dataDir, publishableKey: config.publishableKey });
      child.kill("SIGTERM");
      await new Promise((done) => child.once("exit", done));
      rmSync(dataDir, { recursive: true, force: true });
    },
    { scope: "worker" },
  ],
});

test.skip(
  process.env.CALAMO_E2E_SERVER_KIND !== "backend",
  "needs calamo-backend",
);

/** The outbox as the host's "outbox.list" answers it: newest first, the plain text of each. */
function readOutbox(dataDir: string) {
  const dir = join(dataDir, "outbox");
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((name) => name.endsWith(".eml"))
    .sort()
    .reverse()
    .map((name) => {
      const eml = readFileSync(join(dir, name), "utf8");
      const split = eml.indexOf("\r\n\r\n");
      const head = eml.slice(0, split);
      const header = (field: string) =>
        new RegExp(`^${field}: (.*)$`, "m").exec(head)?.[1]?.trim() ?? "";
      return {
        id: name.replace(/\.eml$/, ""),
        to: header("To"),
        subject: header("Subject"),
        date: "",
        text: eml.slice(split + 4).replace(/\r\n/g, "\n"),
      };
    });
}

async function openAsDesktop(page: Page, local: LocalServer, path: string) {
  await page.exposeFunction("calamoTestOutbox", () =>
    readOutbox(local.dataDir),
  );
  await page.addInitScript(
    (backend) => {
      const w = window as unknown as {
        __CALAMO__: unknown;
        calamoTestOutbox: () => Promise<unknown>;
      };
      w.__CALAMO__ = {
        backend,
        invoke: (command: string) =>
          command === "outbox.list"
            ? w.calamoTestOutbox()
            : command === "app.version"
              ? Promise.resolve("1.88.2")
              : Promise.reject(new Error(`not in this test: ${command}`)),
        listen: () => Promise.resolve(() => {}),
      };
    },
    { url: local.url, publishableKey: local.publishableKey },
  );
  await page.goto(`${local.url}${path}`);
}

const password = "first password 1";

/** An account made the way the desktop's sign-up makes it: no check, a session at once. */
async function localAccount(
  local: LocalServer,
  finished: boolean,
): Promise<Account> {
  const email = `local-${randomUUID().slice(0, 8)}@example.org`;
  const headers = {
    apikey: local.publishableKey,
    "Content-Type": "application/json",
  };
  const answer = await fetch(`${local.url}/auth/v1/signup`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, password }),
  });
  expect(answer.ok).toBe(true);
  const session = (await answer.json()) as Record<string, unknown> & {
    access_token: string;
    user: { id: string };
  };
  if (finished) {
    const done = await fetch(
      `${local.url}/rest/v1/user_onboarding?user_id=eq.${session.user.id}`,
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
  return {
    address: { url: local.url, publishableKey: local.publishableKey },
    email,
    password,
    userId: session.user.id,
    accessToken: session.access_token,
    session,
  };
}

test.describe("the desktop's own backend", () => {
  test("sign-up: an account on this computer, without the check or a mail", async ({
    page,
    local,
  }) => {
    await openAsDesktop(page, local, "/signup");
    await expect(
      page.getByText("Your account and your books stay on this computer."),
    ).toBeVisible();
    await expect(page.getByTestId("human-check")).toHaveCount(0);
    await page
      .getByLabel("Email")
      .fill(`new-${randomUUID().slice(0, 8)}@example.org`);
    await page.getByLabel("Create Password").fill(password);
    await page.getByRole("button", { name: "Create Account" }).click();
    await expect(page).toHaveURL(/\/onboarding$/);
    expect(
      readOutbox(local.dataDir).filter((m) => /confirm/i.test(m.subject)),
    ).toEqual([]);
  });

  test("a reset link read from Messages on this computer resets the password", async ({
    page,
    local,
  }) => {
    test.setTimeout(60_000);
    const { email } = await localAccount(local, true);
    await openAsDesktop(page, local, "/forgot-password");
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Send Reset Link" }).click();
    await expect(
      page.getByRole("heading", { name: "No Email Sent" }),
    ).toBeVisible();
    await expect(
      page.getByText(/no mail server, so no email was sent/),
    ).toBeVisible();
    await expect(page.getByText(/check your spam folder/)).toHaveCount(0);
    const messages = page.getByRole("region", {
      name: "Messages on this computer",
    });
    const mail = messages
      .getByRole("listitem")
      .filter({ hasText: email })
      .first();
    await expect(mail).toContainText("Reset your password");
    await mail
      .getByRole("button", { name: "Reset password in Calamo" })
      .click();

    await expect(page).toHaveURL(/\/reset-password$/);
    await page.getByLabel("New Password").fill("Brand new 2!");
    await page.getByLabel("Confirm Password").fill("Brand new 2!");
    await page.getByRole("button", { name: "Reset Password" }).click();
    await expect(
      page.getByRole("heading", { name: "Password Reset!" }),
    ).toBeVisible();
    await expect(page).toHaveURL(/\/login$/, { timeout: 10_000 });

    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill("Brand new 2!");
    await page.getByRole("button", { name: "Sign In" }).click();
    await expect(page).toHaveURL(/\/app$/);
  });

  test("support: the request is saved here, offered to copy or to mail, with no ticket number", async ({
    page,
    local,
  }) => {
    const account = await localAccount(local, true);
    await useAccount(page, account);
    await openAsDesktop(page, local, "/app");
    await page
      .getByRole("button", { name: "Get Support & Feedback" })
      .first()
      .click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Message").fill("Where did chapter two go?");
    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    await expect(
      dialog.getByRole("heading", { name: "Request Saved on This Computer" }),
    ).toBeVisible();
    await expect(
      dialog.getByText(/Ticket|SUP-|You will receive updates/),
    ).toHaveCount(0);
    const text = dialog.getByLabel("Your request with its diagnostics");
    await expect(text).toHaveValue(/Where did chapter two go\?/);
    await expect(text).toHaveValue(/Client Diagnostics/);
    await expect(
      dialog.getByRole("link", { name: "Write an Email" }),
    ).toHaveAttribute(
      "href",
      /^mailto:help@example\.com\?subject=.+&body=.*Where%20did%20chapter%20two%20go/,
    );
  });
});
