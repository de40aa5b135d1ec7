import { expect, test } from "../support/fixtures";
import { finishedAccount, newAccount, readAs, useAccount } from "../support/accounts";

test.skip(
  process.env.CALAMO_E2E_SERVER_KIND !== "backend",
  "needs calamo-backend",
);

test.describe("onboarding", () => {
  test("a new account completes the five steps and lands on /app", async ({
    page,
    baseURL,
  }) => {
    const account = await newAccount(baseURL ?? "");
    await useAccount(page, account);
    await page.goto("/onboarding");

    await expect(page.getByText("Step 1 of 5")).toBeVisible();
    await expect(page.getByRole("button", { name: "Back" })).toBeDisabled();
    const next = page.getByRole("button", { name: "Next" });
    await expect(next).toBeDisabled();
    await expect(page.getByLabel("Your Name")).toBeFocused();
    await page.getByLabel("Your Name").fill("   ");
    await expect(next).toBeDisabled();
    await page.getByLabel("Your Name").fill("Ada Quill");
    await next.click();

    await expect(page.getByText("Step 2 of 5")).toBeVisible();
    await expect(next).toBeDisabled();
    await page.getByRole("radio", { name: "I'm continuing a work in progress" }).click();
    await next.click();
    await page.getByRole("radio", { name: "Sci-Fi" }).click();
    await next.click();
    await expect(page.getByText("Where are you in the process?")).toBeVisible();
    await page.getByRole("radio", { name: "Revising / editing" }).click();
    await next.click();

    // The language picker turns the whole screen German, answers included.
    await page.getByLabel("Language").selectOption("de");
    await expect(page.getByText("Schritt 5 von 5")).toBeVisible();
    await page.getByRole("checkbox", { name: "Hilf mir, meine Texte zu verfeinern" }).click();
    await page.getByRole("checkbox", { name: "Hilf mir, motiviert zu bleiben" }).click();
    await page.getByRole("button", { name: "Einrichtung abschließen" }).click();

    await expect(page).toHaveURL(/\/app$/);
    await expect(page.getByText("Willkommen bei Calamo!")).toBeVisible();

    const [onboarding] = (await readAs(
      account,
      `user_onboarding?user_id=eq.${account.userId}&select=*`,
    )) as Record<string, unknown>[];
    expect(onboarding).toMatchObject({
      onboarding_complete: true,
      writing_goal: "finish_wip",
      genre: "Sci-Fi",
      stage: "revising",
      support_needs: ["editing", "motivation"],
    });
    expect(onboarding.completed_at).toBeTruthy();
    const [profile] = (await readAs(
      account,
      `profiles?id=eq.${account.userId}&select=pen_name,full_name,metadata`,
    )) as Record<string, unknown>[];
    expect(profile).toMatchObject({
      pen_name: "Ada Quill",
      full_name: "Ada Quill",
      metadata: { writing_preferences: { language: "de" } },
    });
    // Back does not return to the finished onboarding.
    await page.goBack();
    await expect(page).not.toHaveURL(/\/onboarding/);
  });
});

test.describe("feedback survey", () => {
  test("shows its closed state after the closing time", async ({ page }) => {
    await page.clock.install({ time: new Date("2026-12-14T12:00:00Z") });
    await page.goto("/survey");
    await expect(
      page.getByRole("heading", { name: "The Fall 2026 Survey is Closed" }),
    ).toBeVisible();
    await page.getByRole("button", { name: "Back to Writing" }).click();
    await expect(page).toHaveURL(/\/login$/);
  });

  test("before the close, a signed-in author's answers are stored", async ({
    page,
    baseURL,
  }) => {
    const account = await newAccount(baseURL ?? "");
    await useAccount(page, account);
    await page.clock.install({ time: new Date("2026-10-20T12:00:00Z") });
    await page.goto("/survey?email=reader%40example.org");

    await expect(page.getByText("Step 1 of 5")).toBeVisible();
    await page.getByRole("radio", { name: "9" }).click();
    await expect(page.getByText("That means a lot — thank you! 🙌")).toBeVisible();
    await page.getByRole("button", { name: "Next →" }).click();
    await page.getByRole("checkbox", { name: "Series Manager & Timelines" }).click();
    await page.getByRole("checkbox", { name: "Ideary (Idea Storage & Scratchpad)" }).click();
    await page.getByRole("button", { name: "Next →" }).click();
    await page.getByRole("checkbox", { name: /EPUB & Kindle/ }).click();
    await page.getByRole("radio", { name: "Maybe / Considering it" }).click();
    await page.getByRole("button", { name: "Next →" }).click();
    const almostDone = page.getByRole("button", { name: "Almost done →" });
    await expect(almostDone).toBeDisabled();
    await page.getByRole("checkbox", { name: /Tablet/ }).click();
    await page.getByRole("checkbox", { name: /Desktop \/ Laptop/ }).click();
    await page.getByRole("checkbox", { name: "Linux", exact: true }).click();
    await page.getByRole("checkbox", { name: "iPad", exact: true }).click();
    await almostDone.click();
    await page
      .getByLabel("What's your biggest challenge as a writer right now?")
      .fill("Finding time");
    await page.getByRole("button", { name: "Submit Feedback" }).click();
    await expect(page.getByRole("heading", { name: "Thank you! 🙏" })).toBeVisible();

    const rows = (await readAs(account, "survey_responses?select=*")) as Record<
      string,
      unknown
    >[];
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      email: "reader@example.org",
      user_id: account.userId,
      nps_score: 9,
      favorite_features: ["series", "ideary"],
      wanted_features: ["epub-export", "nanowrimo:maybe"],
      mobile_app_interest:
        "Devices: Tablet, Desktop / Laptop | Desktop OS: Linux | Mobile hardware: iPad",
      biggest_challenge: "Finding time",
      additional_feedback: "[NaNoWriMo 2026 Plan: maybe]",
      survey_slug: "august-2026-feedback",
      source: "email",
    });
    const dismissals = (await readAs(account, "survey_dismissals?select=survey_slug")) as unknown[];
    expect(dismissals).toEqual([{ survey_slug: "august-2026-feedback" }]);
    expect(
      await page.evaluate(() => localStorage.getItem("calamo_survey_dismissed_august_2026")),
    ).toBe("true");
  });
});

test.describe("support dialog", () => {
  test("a bug report without a subject files a bug ticket for the route", async ({
    page,
    baseURL,
  }) => {
    const account = await finishedAccount(baseURL ?? "");
    await useAccount(page, account);
    await page.goto("/app");
    await page.getByRole("button", { name: "Get Support & Feedback" }).first().click();
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByText("Get Support & Feedback")).toBeVisible();
    await expect(dialog.getByLabel("Request Type")).toHaveValue("feature");

    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    await expect(page.getByText("Message Required")).toBeVisible();

    await dialog.getByLabel("Request Type").selectOption("bug");
    await dialog.getByLabel("Message").fill("The editor froze.");
    const request = page.waitForRequest((r) => r.url().endsWith("/api/ticket"));
    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    const body = (await request).postDataJSON() as Record<string, unknown>;
    expect(body).toMatchObject({
      title: "Bug report on /app",
      category: "bug",
      priority: 2,
      product: "calamo",
      user: { email: account.email, id: account.userId },
    });
    expect(String(body.description)).toContain("- **Reported Route:** `/app`");

    await expect(dialog.getByRole("heading", { name: /^Ticket SUP-\d+ Logged$/ })).toBeVisible();
    await expect(dialog.getByText(account.email)).toBeVisible();
    await dialog.getByRole("button", { name: "Submit Another Request" }).click();
    await expect(dialog.getByLabel("Message")).toHaveValue("");
    await expect(dialog.getByLabel("Request Type")).toHaveValue("feature");
  });

  test("with the help desk unreachable the message is kept as feedback", async ({
    page,
    baseURL,
  }) => {
    const account = await finishedAccount(baseURL ?? "");
    await useAccount(page, account);
    await page.route("**/api/ticket", (route) => route.abort("connectionrefused"));
    await page.goto("/app");
    await page.getByRole("button", { name: "Get Support & Feedback" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Subject (Optional)").fill("Dark theme");
    await dialog.getByLabel("Message").fill("Please add a sepia theme.");
    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    // No help desk answered: no ticket number is made up.
    await expect(dialog.getByRole("heading", { name: "Request Received" })).toBeVisible();
    await expect(dialog.getByText(/CALAMO-\d{4}/)).toHaveCount(0);
    await expect(dialog.getByText("View ticket in Linear")).toHaveCount(0);

    const rows = (await readAs(
      account,
      "feedback?select=feedback_type,subject,message,metadata",
    )) as Record<string, unknown>[];
    expect(rows).toEqual([
      expect.objectContaining({
        feedback_type: "suggestion",
        subject: "Dark theme",
        message: "Please add a sepia theme.",
        metadata: expect.objectContaining({ url: "/app", platform: "web", appVersion: "1.1.17" }),
      }),
    ]);
  });

  test("when both channels fail the dialog stays open with the text", async ({
    page,
    baseURL,
  }) => {
    const account = await finishedAccount(baseURL ?? "");
    await useAccount(page, account);
    await page.route("**/api/ticket", (route) => route.abort("connectionrefused"));
    await page.route("**/functions/v1/send-feedback", (route) =>
      route.abort("connectionrefused"),
    );
    await page.goto("/app");
    await page.getByRole("button", { name: "Get Support & Feedback" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Message").fill("Nothing saves.");
    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    await expect(page.getByText("Error sending request")).toBeVisible();
    await expect(dialog.getByLabel("Message")).toHaveValue("Nothing saves.");
    await expect(dialog.getByRole("heading", { name: /Logged$/ })).toHaveCount(0);
  });
});
