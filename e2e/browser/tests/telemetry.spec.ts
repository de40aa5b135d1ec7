import { expect, test } from "../support/fixtures";
import {
  startCaptureServer,
  type CaptureServer,
} from "../support/capture-server";

const BOOK = "3f2c1a9e-8b7d-4c6e-9f10-1a2b3c4d5e6f";

// Property names the program's events may carry besides the analytics client's own "$" names.
const ALLOWED_PLAIN = new Set([
  "product",
  "platform",
  "platform_category",
  "app_version",
  "environment",
  "route_template",
  "token",
  "distinct_id",
]);

let capture: CaptureServer;

// The analytics client drops events from browsers that name themselves headless.
test.use({
  userAgent:
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36",
});

test.describe("error reporting and usage analytics", () => {
  test.beforeEach(async ({ page }) => {
    capture = await startCaptureServer();
    // ...and from browsers driven by automation.
    await page.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, "webdriver", {
        get: () => false,
      });
    });
    // Point both services at the capture server through the served settings file.
    await page.route("**/calamo-config.json", async (route) => {
      const answer = await route.fetch();
      const settings = (await answer.json()) as Record<string, unknown>;
      const { host } = new URL(capture.origin);
      await route.fulfill({
        response: answer,
        json: {
          ...settings,
          errorReportingDsn: `http://e2epublickey@${host}/1`,
          analyticsKey: "phc_e2e",
          analyticsHost: capture.origin,
        },
      });
    });
  });

  test.afterEach(async () => {
    await capture.close();
  });

  test("page views arrive with only allowed properties and route templates", async ({
    page,
  }) => {
    await page.goto(`/app/book/${BOOK}/analytics?tab=words`);
    await expect(page).toHaveURL(/\/login$/);
    await expect
      .poll(
        () =>
          capture.analyticsEvents().filter((e) => e.event === "$pageview")
            .length,
        {
          timeout: 15_000,
        },
      )
      .toBeGreaterThan(0);
    const views = capture
      .analyticsEvents()
      .filter((e) => e.event === "$pageview");
    expect(views.map((view) => view.properties.route_template)).toContain(
      "/app/book/:bookId",
    );
    for (const { properties } of capture.analyticsEvents()) {
      for (const name of Object.keys(properties)) {
        expect(name.startsWith("$") || ALLOWED_PLAIN.has(name), name).toBe(
          true,
        );
      }
      expect(properties.product).toBe("calamo");
      expect(properties.environment).toBe("production");
    }
    const bookView = views.find(
      (v) => v.properties.route_template === "/app/book/:bookId",
    );
    expect(bookView?.properties.$current_url).toMatch(
      /^http:\/\/127\.0\.0\.1:\d+\/app\/book\/:bookId$/,
    );
    // Neither the book's id nor the query reached the analytics service in any form. (Error
    // monitoring samples a tenth of page loads as traces, which carry the address as it is.)
    const analyticsBodies = capture.received.filter(
      ({ path }) => !path.includes("/envelope/"),
    );
    expect(analyticsBodies.length).toBeGreaterThan(0);
    for (const { path, body } of analyticsBodies) {
      expect(body, path).not.toContain(BOOK);
      expect(body, path).not.toContain("tab=words");
    }
  });

  test("a real fault is reported and a network error is not", async ({
    page,
  }) => {
    await page.goto("/login");
    await page.waitForLoadState("networkidle");
    // Give the lazily loaded client time to install its handlers.
    await page.waitForTimeout(500);
    await page.evaluate(() => {
      setTimeout(() => {
        throw new TypeError("Failed to fetch");
      }, 0);
      setTimeout(() => {
        throw new Error("e2e fault in the chapter list");
      }, 50);
    });
    await expect
      .poll(
        () =>
          capture
            .errorEnvelopes()
            .some((e) => e.includes("e2e fault in the chapter list")),
        {
          timeout: 15_000,
        },
      )
      .toBe(true);
    // The network error was thrown first; by now it would have been sent.
    await page.waitForTimeout(500);
    expect(
      capture.errorEnvelopes().some((e) => e.includes("Failed to fetch")),
    ).toBe(false);
  });
});

test("with no services configured the page asks no other host", async ({
  page,
  baseURL,
}) => {
  const backend = (await (
    await fetch(`${baseURL}/calamo-config.json`)
  ).json()) as { url: string };
  const elsewhere: string[] = [];
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(baseURL ?? "") && !url.startsWith(backend.url))
      elsewhere.push(url);
  });
  await page.goto(`/app/book/${BOOK}`);
  await expect(page).toHaveURL(/\/login$/);
  await page.waitForLoadState("networkidle");
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error("nobody should hear this");
    }, 0);
  });
  await page.waitForTimeout(300);
  expect(elsewhere).toEqual([]);
});
