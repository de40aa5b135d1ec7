// Field suggestions against a stand-in language model service (a test fixture): for every
// suggestion type the interface's prompt goes from the signed-in page to calamo-ai, and the
// reply comes back through the interface's parser as the expected list. Without a model, the
// function says that none is connected. (No planner form carries the button yet.)
import { expect, test } from "../support/fixtures";
import { newAuthor, useSession } from "../support/accounts";
import { startBackendWith, startStandInModel, type OwnBackend, type StandInModel } from "../support/stand-in-model";
import { parseReply } from "../../../interface/assistant/suggestions/parsers";
import { buildPrompt } from "../../../interface/assistant/suggestions/prompts";
import { modeOf, type SuggestionType } from "../../../interface/assistant/suggestions/types";

const CASES: { type: SuggestionType; data: Record<string, unknown>; reply: string; expected: string[] }[] = [
  { type: "character-personality", data: { name: "Mara", role: "thief" }, reply: "Here are some traits:\n1. Brave\n2. Stubborn\n- Loyal", expected: ["Brave", "Stubborn", "Loyal"] },
  { type: "character-flaws", data: { name: "Mara" }, reply: "* Proud to a fault\n* Distrusts help", expected: ["Proud to a fault", "Distrusts help"] },
  { type: "character-goals", data: { name: "Mara" }, reply: "1. Find her brother\n2. Repay the debt", expected: ["Find her brother", "Repay the debt"] },
  { type: "character-motivations", data: { name: "Mara", goals: "find him" }, reply: "Guilt over the fire\nFear of being alone", expected: ["Guilt over the fire", "Fear of being alone"] },
  { type: "location-details", data: { name: "Saltmarsh", location_type: "village" }, reply: "Salt crusts every doorstep.\nGulls cry over the flats.", expected: ["Salt crusts every doorstep.", "Gulls cry over the flats."] },
  { type: "beat-generation", data: { name: "The Fall" }, reply: "Here's an outline:\n1. **The Call**: Mara finds the map.\n2. **The Road**: She leaves at dawn.", expected: ["The Call: Mara finds the map.", "The Road: She leaves at dawn."] },
  { type: "timeline-events", data: { existingEvents: [{ title: "Flood" }] }, reply: "Here are events:\n- The mill burns down in spring\n- A stranger arrives with news", expected: ["The mill burns down in spring", "A stranger arrives with news"] },
  { type: "claim-generation", data: { argumentTitle: "Cities" }, reply: "1. \"Density lowers emissions per person\"\n2. Transit pays for itself over time", expected: ["Density lowers emissions per person", "Transit pays for itself over time"] },
  { type: "thesis-refinement", data: {}, reply: "\"Sleep is the foundation of health.\"\n1. Good sleep is a public health priority.\n2. Schools should start later.\n3. Employers gain when workers rest.", expected: ["Sleep is the foundation of health.", "Good sleep is a public health priority.", "Schools should start later."] },
  { type: "argument-development", data: { title: "Cities" }, reply: "The argument holds that cities are greener per person.\n\nEvidence needed: emissions per household across cities.", expected: ["The argument holds that cities are greener per person.", "Evidence needed: emissions per household across cities."] },
  { type: "chapter-planning", data: { title: "Density" }, reply: "Key points: what density is and how it is measured.\n\nStructure: start with a city walk, then the data.", expected: ["Key points: what density is and how it is measured.", "Structure: start with a city walk, then the data."] },
];

test.describe("field suggestions", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");
  let model: StandInModel;
  let server: OwnBackend;
  test.beforeAll(async () => {
    model = await startStandInModel();
    server = await startBackendWith({
      CALAMO_LLM_BASE_URL: model.url,
      CALAMO_LLM_MODEL: "stand-in-planner",
      CALAMO_LLM_API_KEY: "sk-e2e-planner",
    });
  });
  test.afterAll(async () => {
    await server?.stop();
    await model?.close();
  });

  test("calamo-ai with the stand-in gives the expected list for every suggestion type", async ({ page }) => {
    const author = await newAuthor(server.base);
    await useSession(page, author);
    await page.goto(`${server.base}/app`);
    for (const c of CASES) {
      const message = buildPrompt(c.type, c.data, { bookId: "b1", bookTitle: "Salt", bookGenre: "Fantasy" });
      model.reply = () => c.reply;
      const reply = await page.evaluate(
        async ({ url, key, token, body }) => {
          const answer = await fetch(`${url}/functions/v1/calamo-ai`, {
            method: "POST",
            headers: { apikey: key, Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
            body: JSON.stringify(body),
          });
          return { status: answer.status, body: (await answer.json()) as { reply?: string } };
        },
        {
          url: author.address.url,
          key: author.address.publishableKey,
          token: author.accessToken,
          body: { message, mode: modeOf(c.type), location: "PLANNER", bookId: null },
        },
      );
      expect(reply.status, c.type).toBe(200);
      expect(reply.body.reply).toBe(c.reply);
      const last = model.requests.at(-1)!;
      expect(last.prompt).toContain(message);
      expect(last.authorization).toBe("Bearer sk-e2e-planner");
      expect(parseReply(c.type, reply.body.reply ?? ""), c.type).toEqual(c.expected);
    }
  });
});
