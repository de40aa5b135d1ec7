import { readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { backendAddress, newAuthor, rest, useSession, type Author } from "../support/accounts";

test.describe("settings", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  /** A PNG of the given size drawn in the page, as bytes. */
  async function pngOf(page: Page, width: number, height: number): Promise<Buffer> {
    const base64 = await page.evaluate(
      async ([w, h]) => {
        const canvas = new OffscreenCanvas(w, h);
        const context = canvas.getContext("2d")!;
        const gradient = context.createLinearGradient(0, 0, w, h);
        gradient.addColorStop(0, "#a33");
        gradient.addColorStop(1, "#33a");
        context.fillStyle = gradient;
        context.fillRect(0, 0, w, h);
        const blob = await canvas.convertToBlob({ type: "image/png" });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = "";
        for (const b of bytes) text += String.fromCharCode(b);
        return btoa(text);
      },
      [width, height] as const,
    );
    return Buffer.from(base64, "base64");
  }

  const profileOf = async (author: Author) =>
    ((await rest(author, `profiles?id=eq.${author.id}&select=*`)) as Record<string, unknown>[])[0];

  test("sections follow the fragment; notification switches are saved and survive a reload", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/settings#notifications");
    await expect(page.getByRole("heading", { name: "Notifications", level: 2 })).toBeVisible();
    const tips = page.getByRole("switch", { name: "Writing Tips" });
    await expect(tips).toHaveAttribute("aria-checked", "true");
    await tips.click();
    await page.getByRole("button", { name: "Save Preferences" }).click();
    await expect(page.getByText("Settings saved")).toBeVisible();
    await page.reload();
    await expect(page.getByRole("switch", { name: "Writing Tips" })).toHaveAttribute("aria-checked", "false");
    const profile = await profileOf(author);
    expect(profile.metadata).toMatchObject({
      notification_settings: { email: { writing_tips: false, community_updates: true } },
    });

    await page.goto("/app/settings#nope");
    await expect(page.getByRole("heading", { name: "Profile", level: 2 })).toBeVisible();
  });

  test("the profile's fields and a large picture are saved", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "", "Ada Lovelace");
    await useSession(page, author);
    await page.goto("/app/settings");
    await expect(page.getByRole("img", { name: "Profile picture" })).toHaveText("AL");
    await page.getByLabel("Display Name").fill("Ada King");
    await page.getByLabel("Pen Name").fill("A. Quill");
    await page.getByLabel("Timezone").selectOption("Europe/London");
    await page.getByLabel("Bio").fill("Writes engines into novels.");
    await page.getByLabel("Profile picture file").setInputFiles({
      name: "portrait.png",
      mimeType: "image/png",
      buffer: await pngOf(page, 3000, 2000),
    });
    await page.getByRole("button", { name: "Save Changes" }).click();
    await expect(page.getByText("Profile updated")).toBeVisible();
    await page.reload();
    const picture = page.getByRole("img", { name: "Profile picture" });
    await expect(picture).toHaveAttribute("src", /\/storage\/v1\/object\/public\/avatars\//);
    await expect
      .poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth))
      .toBe(3000);
    const profile = await profileOf(author);
    expect(profile).toMatchObject({ full_name: "Ada King", pen_name: "A. Quill" });
    expect(profile.metadata).toMatchObject({ timezone: "Europe/London", bio: "Writes engines into novels." });
  });

  test("a handle is stored plain and once; a cropped community avatar is uploaded small", async ({
    page,
    baseURL,
    browser,
  }) => {
    // Compressing a large PNG below half a megabyte takes several passes on a busy machine.
    test.setTimeout(120_000);
    const first = await newAuthor(baseURL ?? "");
    const second = await newAuthor(baseURL ?? "");
    const handle = `My_Name-${Date.now() % 100000}!`;
    const stored = handle.toLowerCase().replace(/[^a-z0-9_]/g, "");

    await useSession(page, first);
    await page.goto("/app/settings#community");
    await page.getByLabel("Handle").fill(handle);
    await page.getByLabel("Community avatar file").setInputFiles({
      name: "me.png",
      mimeType: "image/png",
      buffer: await pngOf(page, 2400, 1800),
    });
    const crop = page.getByRole("dialog", { name: "Crop Image" });
    await expect(crop.getByLabel("Zoom")).toHaveAttribute("max", "3");
    await crop.getByRole("button", { name: "Save & Upload" }).click();
    await expect(page.getByText("Avatar uploaded")).toBeVisible({ timeout: 90_000 });
    await page.getByRole("button", { name: "Save Community Settings" }).click();
    await expect(page.getByText("Profile updated")).toBeVisible();
    const profile = await profileOf(first);
    const metadata = profile.metadata as Record<string, string>;
    expect(metadata.handle).toBe(stored);
    expect(metadata.community_avatar_url).toContain(
      `/planner-images/${first.id}/character/community-avatar/`,
    );
    const avatar = await fetch(metadata.community_avatar_url);
    expect(avatar.status).toBe(200);
    expect((await avatar.arrayBuffer()).byteLength).toBeLessThanOrEqual(512 * 1024);

    // The second author in a browser of their own (the first one's session is in this one's
    // storage).
    const otherContext = await browser.newContext({ baseURL });
    const other = await otherContext.newPage();
    await useSession(other, second);
    await other.goto("/app/settings#community");
    await other.getByLabel("Handle").fill(stored);
    await other.getByRole("button", { name: "Save Community Settings" }).click();
    await expect(other.getByText("This handle is already taken.")).toBeVisible();
    await otherContext.close();
  });

  test("the book cover goes through the image field: refused types, crop, upload, replace", async ({
    page,
    baseURL,
  }) => {
    test.setTimeout(120_000);
    const author = await newAuthor(baseURL ?? "");
    const [book] = (await rest(author, "books", {
      method: "POST",
      body: { title: "Covered", user_id: author.id },
    })) as { id: string }[];
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
    await useSession(page, author);
    await page.goto(`/app/book/${book.id}?action=edit-metadata`);
    const settings = page.getByRole("dialog", { name: "Book Settings" });
    await expect(settings.getByText("Click to upload or drag and drop")).toBeVisible();
    await expect(settings.getByText("PNG, JPG, GIF up to 5MB")).toBeVisible();
    const input = settings.getByLabel("Book Cover");
    await input.setInputFiles({ name: "x.svg", mimeType: "image/svg+xml", buffer: Buffer.from("<svg/>") });
    await expect(settings.getByText("File must be an image")).toBeVisible();

    await input.setInputFiles({ name: "cover.png", mimeType: "image/png", buffer: await pngOf(page, 1700, 2300) });
    const crop = page.getByRole("dialog", { name: "Crop Image" });
    await crop.getByLabel("Zoom").fill("2");
    await crop.getByRole("button", { name: "Save & Upload" }).click();
    await expect(settings.getByRole("button", { name: "Replace" })).toBeVisible({ timeout: 90_000 });
    await settings.getByRole("button", { name: "Save Changes" }).click();
    await expect(page.getByText("Book metadata updated successfully")).toBeVisible();
    const [stored] = (await rest(author, `books?id=eq.${book.id}&select=cover_image_url`)) as {
      cover_image_url: string;
    }[];
    expect(stored.cover_image_url).toMatch(
      new RegExp(`/planner-images/${author.id}/work/${book.id}/\\d+\\.png$`),
    );
    const cover = await fetch(stored.cover_image_url);
    expect(cover.status).toBe(200);
    expect((await cover.arrayBuffer()).byteLength).toBeLessThanOrEqual(1024 * 1024);
  });

  test("a password change needs the current password", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/settings#security");
    await page.getByRole("button", { name: "Change Password" }).click();
    await page.getByLabel("Current Password").fill("not my password");
    await page.getByLabel("New Password").fill("Better-Secret-42");
    await expect(page.getByText("Strong")).toBeVisible();
    await page.getByLabel("Confirm Password").fill("Better-Secret-42");
    // The current password is checked by a real sign-in, so wrong guesses count toward its limit.
    const check = page.waitForResponse((r) => r.url().includes("/auth/v1/token?grant_type=password"));
    await page.getByRole("button", { name: "Update Password" }).click();
    expect((await check).status()).toBe(400);
    await expect(page.getByText("Current password is incorrect")).toBeVisible();

    await page.getByLabel("Current Password").fill(author.password);
    await page.getByRole("button", { name: "Update Password" }).click();
    await expect(page.getByText("Password updated")).toBeVisible();
    const address = await backendAddress(baseURL ?? "");
    const grant = await fetch(`${address.url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: address.publishableKey, "Content-Type": "application/json" },
      body: JSON.stringify({ email: author.email, password: "Better-Secret-42" }),
    });
    expect(grant.status).toBe(200);
  });

  test("a long stored bio, an empty handle, short or mismatched passwords and addresses are refused, never cut", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const longBio = `${"A life in lighthouses. ".repeat(13)}The end.`;
    expect(longBio.length).toBeGreaterThan(280);
    await rest(author, `profiles?id=eq.${author.id}`, {
      method: "PATCH",
      body: { metadata: { bio: longBio } },
    });
    await useSession(page, author);
    await page.goto("/app/settings#community");
    const bio = page.getByLabel("Bio");
    await expect(bio).toHaveValue(longBio);
    await expect(page.getByText(`${longBio.length}/280`)).toBeVisible();
    const save = page.getByRole("button", { name: "Save Community Settings" });
    await expect(save).toBeDisabled();
    await bio.fill(longBio.slice(0, 280));
    await expect(page.getByText("280/280")).toBeVisible();
    await expect(save).toBeEnabled();
    // A handle that keeps no character is refused with its message.
    await page.getByLabel("Handle").fill("!!!");
    await expect(page.getByText("A handle needs at least one letter, digit or underscore.")).toBeVisible();
    await expect(save).toBeDisabled();
    await page.getByLabel("Handle").fill("");
    await expect(save).toBeEnabled();
    expect(((await profileOf(author)).metadata as { bio: string }).bio).toBe(longBio);

    await page.goto("/app/settings#security");
    await page.getByRole("button", { name: "Change Password" }).click();
    const passwordForm = page.locator("form").filter({ has: page.getByLabel("New Password") });
    await passwordForm.getByLabel("Current Password").fill(author.password);
    await passwordForm.getByLabel("New Password").fill("abc12");
    await passwordForm.getByLabel("Confirm Password").fill("abc12");
    await passwordForm.getByRole("button", { name: "Update Password" }).click();
    await expect(page.getByText("Password must be at least 6 characters long")).toBeVisible();
    await passwordForm.getByLabel("Confirm Password").fill("abc13");
    await expect(passwordForm.getByText("Passwords do not match")).toBeVisible();

    await page.getByRole("button", { name: "Change Email" }).click();
    const emailForm = page.locator("form").filter({ has: page.getByLabel("New Email") });
    await emailForm.getByLabel("New Email").fill(`new-${author.email}`);
    await emailForm.getByLabel("Confirm Email").fill(`other-${author.email}`);
    await emailForm.getByLabel("Current Password").fill(author.password);
    await emailForm.getByRole("button", { name: "Change Email" }).click();
    await expect(page.getByText("Email addresses do not match")).toBeVisible();
    // Nothing was changed by any of them.
    const address = await backendAddress(baseURL ?? "");
    const grant = await fetch(`${address.url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: address.publishableKey, "Content-Type": "application/json" },
      body: JSON.stringify({ email: author.email, password: author.password }),
    });
    expect(grant.status).toBe(200);
  });

  test("theme and language apply at once", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/settings#preferences");
    await page.getByLabel("Theme").selectOption("dark");
    await expect(page.locator("html")).toHaveClass(/dark/);
    await page.getByLabel("Interface Language").selectOption({ label: "Deutsch (German)" });
    await expect(page.locator("html")).toHaveAttribute("lang", "de");
    // What is not a number (here nothing) counts as 0.
    await page.getByLabel("Daily Word Count Goal").fill("");
    await page.getByRole("button", { name: "Save Preferences" }).click();
    await expect(page.getByText("Preferences saved")).toBeVisible();
    const profile = await profileOf(author);
    expect(profile.metadata).toMatchObject({
      writing_preferences: { theme: "dark", language: "de", daily_word_count_goal: 0 },
    });
  });

  test("data export, deactivation and deletion", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const [book] = (await rest(author, "books?select=id", {
      method: "POST",
      body: { title: "Export Me" },
      prefer: "return=representation",
    })) as { id: string }[];
    const [chapter] = (await rest(author, "chapters?select=id", {
      method: "POST",
      body: { book_id: book.id, title: "One" },
      prefer: "return=representation",
    })) as { id: string }[];
    await rest(author, "sections", {
      method: "POST",
      body: { chapter_id: chapter.id, title: "Opening", content: { html: "<p>Lighthouse words</p>" } },
    });
    await useSession(page, author);
    await page.goto("/app/settings#privacy");
    const download = page.waitForEvent("download");
    await page.getByRole("button", { name: "Export Data" }).click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^user-data-export-\d+\.json$/);
    const text = readFileSync(await file.path(), "utf8");
    expect(text).toContain("Lighthouse words");
    expect(text).not.toContain("encrypted_password");

    await page.getByRole("button", { name: "Deactivate" }).click();
    await page.getByRole("dialog", { name: "Deactivate Account?" }).getByRole("button", { name: "Deactivate" }).click();
    await expect(page).toHaveURL(/\/login$/);
    expect((await profileOf(author)).is_deactivated).toBe(true);
    await page.getByLabel("Email").fill(author.email);
    await page.getByLabel("Password").fill(author.password);
    await page.getByRole("button", { name: "Sign In" }).click();
    await expect(page).toHaveURL(/\/app$/);
    expect((await profileOf(author)).is_deactivated).toBe(false);

    await page.goto("/app/settings#privacy");
    await page.getByRole("button", { name: "Delete Account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete Account?" });
    const confirm = dialog.getByRole("button", { name: "Delete Permanently" });
    await dialog.getByPlaceholder("DELETE or your email").fill("delete");
    await expect(confirm).toBeDisabled();
    await dialog.getByPlaceholder("DELETE or your email").fill(author.email);
    await expect(confirm).toBeEnabled();
    await confirm.click();
    await expect(page.getByText("Account deleted")).toBeVisible();
    await expect(page).toHaveURL(/\/login$/);
    const address = await backendAddress(baseURL ?? "");
    const grant = await fetch(`${address.url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: address.publishableKey, "Content-Type": "application/json" },
      body: JSON.stringify({ email: author.email, password: author.password }),
    });
    expect(grant.status).toBe(400);
  });
});
