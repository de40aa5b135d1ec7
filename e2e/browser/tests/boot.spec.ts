import { expect, test } from "../support/fixtures";

test.describe("boot and routes", () => {
  test("a signed-out visit to / ends on /login and replaces the history entry", async ({
    page,
  }) => {
    await page.goto("/");
    await expect(page).toHaveURL(/\/login$/);
    await expect(page).toHaveTitle(
      "Calamo | The Modern Novel & Book Writing App",
    );
    // "/" left no entry of its own: going back leaves the program.
    await page.goBack();
    expect(page.url()).toBe("about:blank");
  });

  test("an unknown path shows the lost chapter", async ({ page }) => {
    await page.goto("/this/chapter/was/edited/out");
    await expect(
      page.getByRole("heading", { name: "The Lost Chapter" }),
    ).toBeVisible();
    await page.getByRole("button", { name: "Return Home" }).click();
    await expect(page).toHaveURL(/\/login$/);
  });

  test("the signed-in area sends a signed-out visitor to /login", async ({
    page,
  }) => {
    await page.goto("/app/books");
    await expect(page).toHaveURL(/\/login$/);
  });

  test("loads no style sheet or font from another host", async ({
    page,
    baseURL,
  }) => {
    const foreign: string[] = [];
    page.on("request", (request) => {
      const type = request.resourceType();
      if (
        (type === "stylesheet" || type === "font") &&
        !request.url().startsWith(baseURL ?? "")
      ) {
        foreign.push(request.url());
      }
    });
    await page.goto("/login");
    await page.waitForLoadState("networkidle");
    expect(foreign).toEqual([]);
    // The heading's serif comes from this host, and only its basic cut is fetched.
    const serif = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts]
        .filter((face) => face.status === "loaded")
        .map((face) => `${face.family} ${face.weight} ${face.unicodeRange}`);
    });
    expect(serif).toEqual([expect.stringMatching(/^"?Merriweather"? 700 U\+20-7E/i)]);
  });
});

test.describe("languages", () => {
  test("choosing Arabic turns the page right-to-left", async ({ page }) => {
    await page.goto("/login");
    await expect(page.locator("html")).toHaveAttribute("dir", "ltr");
    await page.evaluate(() => localStorage.setItem("calamo_language", "ar"));
    await page.reload();
    await expect(page.locator("html")).toHaveAttribute("dir", "rtl");
    await expect(page.locator("html")).toHaveAttribute("lang", "ar");
  });

  test("a Brazilian Portuguese browser gets Portuguese", async ({
    browser,
    baseURL,
  }) => {
    const context = await browser.newContext({ locale: "pt-BR", baseURL });
    const page = await context.newPage();
    await page.goto("/login");
    await expect(page.locator("html")).toHaveAttribute("lang", "pt");
    expect(
      await page.evaluate(() => localStorage.getItem("calamo_language")),
    ).toBe("pt-BR");
    await context.close();
  });
});

test.describe("layout", () => {
  test("below 768 px the header swaps its menu for the mobile menu", async ({
    page,
    signIn,
  }) => {
    await signIn();
    await page.setViewportSize({ width: 1024, height: 800 });
    await page.goto("/app/ideary");
    await expect(page.getByRole("heading", { name: "Ideary" })).toBeVisible();
    await expect(page.getByTestId("menu-button")).toBeVisible();
    await expect(page.getByTestId("mobile-menu-button")).toHaveCount(0);

    await page.setViewportSize({ width: 700, height: 800 });
    await expect(page.getByTestId("mobile-menu-button")).toBeVisible();
    await expect(page.getByTestId("menu-button")).toHaveCount(0);

    await page.getByTestId("mobile-menu-button").click();
    const menu = page.getByRole("dialog");
    await expect(menu.getByRole("button", { name: "Ideary" })).toHaveAttribute(
      "aria-current",
      "page",
    );
    await menu.getByRole("button", { name: "Manuscript" }).click();
    await expect(page).toHaveURL(/\/app\/books$/);
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });

  test("the side menu navigates and the theme toggle switches to dark", async ({
    page,
    signIn,
  }) => {
    await signIn();
    await page.goto("/app");
    await expect(
      page.getByRole("heading", { name: "Dashboard" }),
    ).toBeVisible();
    await page.getByTestId("theme-toggle").click();
    await expect(page.locator("html")).toHaveClass(/dark/);
    expect(
      await page.evaluate(() => localStorage.getItem("vozodezavu-theme")),
    ).toBe("dark");

    await page.getByTestId("menu-button").click();
    const menu = page.getByRole("dialog", { name: "Menu" });
    await expect(
      menu.getByRole("button", { name: "Dashboard" }),
    ).toHaveAttribute("aria-current", "page");
    await menu.getByRole("button", { name: "Settings" }).click();
    await expect(page).toHaveURL(/\/app\/settings$/);
  });

  test("the footer shows the service status", async ({ page, signIn }) => {
    await signIn();
    await page.goto("/app");
    // The stand-in server names a backend that refuses connections.
    const expected =
      process.env.CALAMO_E2E_SERVER_KIND === "backend" ? "Online" : "Offline";
    await expect(page.getByTestId("service-status")).toHaveText(expected);
  });
});

test.describe("unsubscribe link", () => {
  test("a link without its token is refused without asking the backend", async ({
    page,
  }) => {
    let asked = false;
    page.on("request", (request) => {
      if (request.url().includes("/functions/v1/unsubscribe")) asked = true;
    });
    await page.goto("/unsubscribe?email=author%40example.org");
    await expect(
      page.getByText(
        "Invalid unsubscribe link. Please contact support if you need help.",
      ),
    ).toBeVisible();
    await page.getByRole("button", { name: "Go to Home" }).click();
    await expect(page).toHaveURL(/\/login$/);
    expect(asked).toBe(false);
  });
});

test.describe("missing code files", () => {
  test("a third failed screen load within a minute does not reload again", async ({
    page,
  }) => {
    await page.route(/\/assets\/SignUpScreen-[^/]+\.js$/, (route) =>
      route.fulfill({
        status: 404,
        contentType: "text/html",
        body: "<!doctype html>",
      }),
    );
    let loads = 0;
    page.on("load", () => loads++);
    await page.goto("/signup");
    await expect(
      page.getByRole("heading", { name: "Something went wrong" }),
    ).toBeVisible();
    // Let any further reload start before counting.
    await page.waitForTimeout(1_000);
    await expect(
      page.getByRole("heading", { name: "Something went wrong" }),
    ).toBeVisible();
    expect(loads).toBe(3);
    expect(
      await page.evaluate(() => sessionStorage.getItem("chunk_reload_count")),
    ).toBe("2");
  });
});

test.describe("backend address", () => {
  test("without the address file the page says the program cannot start", async ({
    page,
  }) => {
    await page.route("**/calamo-config.json", (route) =>
      route.fulfill({ status: 404, body: "" }),
    );
    await page.goto("/login");
    await expect(
      page.getByRole("heading", { name: "Calamo could not start" }),
    ).toBeVisible();
    await expect(
      page.getByText("The server did not give the backend address (HTTP 404)."),
    ).toBeVisible();
  });

  test("inside the desktop program the bridge names the backend", async ({
    page,
  }) => {
    let askedServer = false;
    await page.route("**/calamo-config.json", (route) => {
      askedServer = true;
      return route.fulfill({ status: 404, body: "" });
    });
    await page.addInitScript(() => {
      (window as unknown as { __CALAMO__: unknown }).__CALAMO__ = {
        invoke: async (command: string) =>
          command === "app.version" ? "1.88.2" : null,
        listen: async () => () => {},
        backend: { url: "http://127.0.0.1:9", publishableKey: "desktop-key" },
      };
    });
    await page.goto("/");
    await expect(page).toHaveURL(/\/login$/);
    expect(askedServer).toBe(false);
  });
});
