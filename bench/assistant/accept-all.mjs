#!/usr/bin/env node
// "Accept All" of 50 suggestions on a 20,000-word section in Debian's Chromium through
// Playwright, against calamo-backend and an instant stand-in language model service (a test
// fixture): the time from the click to the section's text saved (the answer to the save's
// request), against one save of the same text (the same request made from the same page,
// as the editor's saveSection sends it), measured in the same run. Goal: at most 2x.
// Usage: node --experimental-websocket bench/assistant/accept-all.mjs [--rounds 5]
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../../backend/tests/protocol/test/server.mjs";
import { startStandInModel } from "../../backend/tests/protocol/test/stand-in-model.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const rounds = Number(process.argv[process.argv.indexOf("--rounds") + 1]) || 5;
const WORDS = "the harbour lay quiet under a grey sky while gulls wheeled above the masts".split(" ");

function sectionHtml() {
  const paragraphs = [];
  for (let p = 0; p < 200; p++) {
    const out = [];
    for (let i = 0; i < 94; i++) out.push(WORDS[(i * 7 + p) % WORDS.length]);
    paragraphs.push(`<p>${out.join(" ")}. Passage ${p} ends here.</p>`);
  }
  return paragraphs.join("");
}

const ok = ({ data, error }) => {
  if (error) throw new Error(error.message);
  return data;
};
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const model = await startStandInModel();
model.script = "suggestions";
model.suggest = () =>
  Array.from({ length: 50 }, (_, i) => ({
    original_text: `Passage ${i * 4} ends here.`,
    suggested_text: `Passage ${i * 4} closes here.`,
    reason: "Word choice.",
    category: "style",
  }));
const server = await startServer({
  args: ["--interface-dir", join(root, "interface/dist")],
  // The section is longer than the default cap of one review (12,000 words).
  env: {
    CALAMO_LLM_BASE_URL: model.url,
    CALAMO_LLM_MODEL: "bench",
    CALAMO_LLM_API_KEY: "sk-bench",
    CALAMO_LLM_MAX_INPUT_WORDS: "25000",
  },
});
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const { client, user, session } = await server.user("bench");
  ok(await client.from("user_onboarding").update({ onboarding_complete: true }).eq("user_id", user.id));
  const [book] = ok(await client.from("books").insert({ title: "Bench", user_id: user.id }).select());
  const [chapter] = ok(await client.from("chapters").insert({ book_id: book.id, title: "One", order_index: 0 }).select());
  const html = sectionHtml();
  const words = html.replace(/<[^>]*>/g, " ").trim().split(/\s+/).length;
  const [section] = ok(await client.from("sections").insert({
    chapter_id: chapter.id, title: "Long", order_index: 0, content: { html }, word_count: words,
  }).select());

  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  await page.addInitScript(
    ([s, bookId, sectionId]) => {
      localStorage.setItem("sb-127-auth-token", s);
      localStorage.setItem("calamo_tour_completed_editor", "1");
      localStorage.setItem(`last_section_${bookId}`, JSON.stringify(sectionId));
    },
    [JSON.stringify(session), book.id, section.id],
  );

  const accept = [];
  const save = [];
  const saveChanged = [];
  const applied = [];
  for (let round = 0; round < rounds; round++) {
    ok(await client.from("sections").update({ content: { html }, word_count: words }).eq("id", section.id));
    ok(await server.admin().from("ai_suggestions").update({ status: "dismissed" }).eq("section_id", section.id).eq("status", "pending"));
    await page.goto(`${server.url}/app/book/${book.id}`);
    await page.getByTestId("section-editor").getByText("Passage 199 ends here.").waitFor();
    await page.getByRole("button", { name: "AI Review" }).click();
    const button = page.getByRole("button", { name: "Accept All (50)" });
    await button.waitFor({ timeout: 30_000 });
    const saved = page.waitForResponse(
      (r) => r.request().method() === "PATCH" && r.url().includes("/rest/v1/sections"),
      { timeout: 60_000 },
    );
    // From the click event in the page to the end of the save's answer (resource timing), so
    // that the driver's own waiting is not counted.
    await page.evaluate(() => {
      performance.clearResourceTimings();
      document.addEventListener("click", () => (window.clickedAt = performance.now()), { capture: true, once: true });
    });
    await button.click();
    await saved;
    accept.push(
      await page.evaluate(() => {
        const entries = performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/rest/v1/sections") && e.responseEnd > window.clickedAt);
        return entries[0].responseEnd - window.clickedAt;
      }),
    );

    const stored = ok(await client.from("sections").select("content").eq("id", section.id))[0].content.html;
    applied.push((stored.match(/closes here\./g) ?? []).length);

    // One save of the same text from the same page, as the editor sends it: first over the
    // identical stored text (the row rewritten as it is), then over the text as it was before
    // the Accept All, which is what the Accept All's save changes (the database's work for a
    // changed text is larger: the old and new row differ).
    const body = await page.evaluate(() => document.querySelector('[data-testid="section-editor"]').innerHTML);
    const saveOnce = () =>
      page.evaluate(
        async ({ url, key, token, id, text }) => {
          const start = performance.now();
          const answer = await fetch(`${url}/rest/v1/sections?id=eq.${id}&select=id`, {
            method: "PATCH",
            headers: { apikey: key, Authorization: `Bearer ${token}`, "Content-Type": "application/json", Prefer: "return=representation" },
            body: JSON.stringify({ content: { html: text }, word_count: 20000, updated_at: new Date().toISOString() }),
          });
          await answer.json();
          return performance.now() - start;
        },
        { url: server.url, key: server.publishableKey, token: session.access_token, id: section.id, text: body },
      );
    save.push(await saveOnce());
    ok(await client.from("sections").update({ content: { html }, word_count: words }).eq("id", section.id));
    saveChanged.push(await saveOnce());
  }
  console.log(`Accept All of 50 suggestions on ${words} words (${html.length} bytes), ${rounds} rounds; changes in the stored text after each: ${applied.join(", ")}`);
  console.log(`  one save of the same text over itself (floor):       p50 ${median(save).toFixed(1)} ms`);
  console.log(`  one save of the same text over the text before it:  p50 ${median(saveChanged).toFixed(1)} ms`);
  console.log(`  click to saved text:                                p50 ${median(accept).toFixed(1)} ms`);
  console.log(`  ratio ${(median(accept) / median(save)).toFixed(2)}x to the save over itself, ${(median(accept) / median(saveChanged)).toFixed(2)}x to the save over the text before it (goal: at most 2x)`);
} finally {
  await browser.close();
  await server.stop();
  await model.close();
}
