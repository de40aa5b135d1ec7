// Every route of the program, visited signed out and signed in: none may log a console error,
// fail a request or get an error answer, and none may show an error screen.
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, useSession } from "../support/accounts";

const ROUTES = [
  "/",
  "/landing",
  "/early-access",
  "/earlyaccess",
  "/auth",
  "/login",
  "/forgot-password",
  "/reset-password",
  "/signup",
  "/unsubscribe",
  "/survey",
  "/imprint/confirm",
  "/imprint/unsubscribe",
  "/onboarding",
  "/a/some-author",
  "/a/some-author/updates/first-news",
  "/a/some-author/about",
  "/app",
  "/app/books",
  "/app/planner",
  "/app/community",
  "/app/community/rooms/r1",
  "/app/community/post/p1",
  "/app/community/profile/u1",
  "/app/ideary",
  "/app/challenges",
  "/app/settings",
  "/app/imprint",
  "/app/series",
  "/app/series/s1",
  "/app/book/00000000-0000-4000-8000-000000000001",
  "/app/book/00000000-0000-4000-8000-000000000001/analytics",
  "/app/read/00000000-0000-4000-8000-000000000001",
  "/admin",
  "/admin/users",
  "/settings",
  "/no/such/page",
];

/** Collects what went wrong on the page: console errors, failed requests and error answers. */
function watch(page: Page): string[] {
  const problems: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => {
    // A request the page itself gave up on (leaving the screen) is no failure.
    if (request.failure()?.errorText === "net::ERR_ABORTED") return;
    problems.push(`failed: ${request.method()} ${request.url()} ${request.failure()?.errorText}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) {
      problems.push(`${response.status()}: ${response.request().method()} ${response.url()}`);
    }
  });
  return problems;
}

async function visitAll(page: Page): Promise<string[]> {
  const problems = watch(page);
  const found: string[] = [];
  for (const route of ROUTES) {
    problems.length = 0;
    await page.goto(route);
    await page.waitForLoadState("networkidle");
    await expect(page.getByText("Loading Calamo...")).toHaveCount(0);
    await expect(page.getByText("Something went wrong")).toHaveCount(0);
    found.push(...problems.map((p) => `${route} → ${p}`));
  }
  return found;
}

test.describe("every route", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");
  test.setTimeout(180_000);

  test("loads signed out without console errors or failed requests", async ({ page }) => {
    expect(await visitAll(page)).toEqual([]);
  });

  test("loads signed in without console errors or failed requests", async ({ page, baseURL }) => {
    await useSession(page, await newAuthor(baseURL ?? ""));
    expect(await visitAll(page)).toEqual([]);
  });
});
