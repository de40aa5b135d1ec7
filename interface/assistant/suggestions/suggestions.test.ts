import { describe, expect, test } from "vitest";
import {
  parseLineList,
  parseNumberedItems,
  parseParagraphs,
  parseReply,
  parseThesisItems,
  parseTitledItems,
  splitTitle,
} from "./parsers";
import { buildPrompt } from "./prompts";
import { SUGGESTION_TYPES, modeOf, type SuggestionType } from "./types";
import { toSuggestions } from "./useFieldSuggestions";

const context = { bookId: "b1" };
const tail = (heading: string, requirements: string[], closing: string) =>
  "\n" + ["", heading, ...requirements.map((r) => `- ${r}`), "", closing].join("\n");

describe("prompts", () => {
  test("character-personality in full, with the book context last", () => {
    expect(
      buildPrompt(
        "character-personality",
        { name: "Mara", role: "protagonist", archetype: "the rebel" },
        { bookId: "b", bookTitle: "Salt", bookGenre: "Fantasy" },
      ),
    ).toBe(
      'Generate 3-5 personality traits for a character named "Mara" who is a protagonist with the archetype of the rebel.\n\nBook context: Salt (Fantasy)' +
        tail(
          "Provide traits that are:",
          [
            "Specific and actionable (not generic)",
            "Balanced (mix of positive and negative)",
            "Memorable and distinctive",
            "Appropriate for the character's role and archetype",
          ],
          "Return as a simple list, one trait per line.",
        ),
    );
  });

  test.each<[SuggestionType, Record<string, unknown>, string]>([
    [
      "character-personality",
      {},
      'Generate 3-5 personality traits for a character named "Character".',
    ],
    [
      "character-personality",
      { name: " ", role: "" },
      'Generate 3-5 personality traits for a character named "Character".',
    ],
    [
      "character-flaws",
      { name: "Mara", role: "thief" },
      'Generate 2-3 compelling flaws for a character named "Mara" who is a thief.',
    ],
    [
      "character-goals",
      { name: "Mara" },
      'Generate 2-3 clear, actionable goals for a character named "Mara".',
    ],
    [
      "character-motivations",
      { role: "ignored" },
      'Generate 2-3 deep motivations for a character named "Character".',
    ],
    ["beat-generation", {}, 'Generate 5-8 plot beats for a story arc titled "Arc".'],
    [
      "beat-generation",
      { name: "Fall", arc_type: "tragedy", central_question: "Will she?" },
      'Generate 5-8 plot beats for a story arc titled "Fall" (Type: tragedy, Central Question: Will she?).',
    ],
    ["timeline-events", {}, "Generate 3-5 important timeline events for this story."],
    [
      "location-details",
      { location_type: "port" },
      'Generate detailed description and atmosphere for a location named "Location" (port).',
    ],
    [
      "thesis-refinement",
      { primary_thesis: "Sleep matters" },
      'Refine and strengthen this thesis statement for a non-fiction book: "Sleep matters"',
    ],
    [
      "thesis-refinement",
      { primary_thesis: "  " },
      "Generate a strong thesis statement for a non-fiction book.",
    ],
    [
      "argument-development",
      {},
      'Develop and expand this argument for a non-fiction book: "Argument"',
    ],
    [
      "claim-generation",
      { argumentTitle: "Cities" },
      'Generate 3-5 supporting claims for the argument "Cities".',
    ],
    ["chapter-planning", {}, 'Plan and develop this chapter for a non-fiction book: "Chapter"'],
  ])("%s opening from %j", (type, data, opening) => {
    expect(buildPrompt(type, data, context).split("\n")[0]).toBe(opening);
  });

  test.each<[SuggestionType, Record<string, unknown>, string[]]>([
    [
      "character-flaws",
      { personality: "x".repeat(250) },
      [`Existing personality: ${"x".repeat(200)}`],
    ],
    [
      "character-motivations",
      { goals: "win", backstory: "lost" },
      ["Character's goals: win", "Character's backstory: lost"],
    ],
    [
      "timeline-events",
      { existingEvents: [{ title: "Flood", description: "d".repeat(120) }, { title: "Fire" }] },
      [`Existing timeline events:\n1. Flood - ${"d".repeat(100)}\n2. Fire`],
    ],
    [
      "thesis-refinement",
      { problem_statement: "p".repeat(301) },
      [`Problem statement: ${"p".repeat(300)}`],
    ],
    [
      "argument-development",
      { summary: "s", importance: "i" },
      ["Current summary: s", "Current importance: i"],
    ],
    [
      "claim-generation",
      { argumentSummary: "sum", existingClaims: [{ statement: "c".repeat(160) }] },
      ["Argument summary: sum", `Existing claims:\n1. ${"c".repeat(150)}`],
    ],
    [
      "chapter-planning",
      { purpose: "why", existingChapters: [{ title: "One", purpose: "start" }, { title: "Two" }] },
      ["Chapter purpose: why", "Existing chapters:\n1. One - start\n2. Two"],
    ],
    ["timeline-events", { existingEvents: [] }, []],
  ])("%s blocks from the form's values", (type, data, blocks) => {
    const prompt = buildPrompt(type, data, context);
    const between = prompt.split("\n\nBook context: Untitled")[0]!.split("\n\n").slice(1);
    expect(between).toEqual(blocks);
  });

  test.each<[SuggestionType, string, string]>([
    ["character-flaws", "Provide flaws that are:", "Return as a simple list, one flaw per line."],
    ["character-goals", "Provide goals that are:", "Return as a simple list, one goal per line."],
    [
      "character-motivations",
      "Provide motivations that are:",
      "Return as a simple list, one motivation per line.",
    ],
    [
      "beat-generation",
      "The beats should:",
      "Return as a numbered list with brief titles (1-2 sentences each).",
    ],
    [
      "timeline-events",
      "The events should:",
      "Return as a simple list with titles and brief descriptions (1 sentence each).",
    ],
    ["location-details", "Provide:", "Return as a structured description (2-3 paragraphs)."],
    ["argument-development", "Provide:", "Return as structured suggestions (2-3 paragraphs)."],
    [
      "claim-generation",
      "Provide claims that:",
      "Return as a numbered list, one claim per line (1-2 sentences each).",
    ],
    [
      "chapter-planning",
      "Provide:",
      "Return as structured suggestions with sections for: Key Points, Structure, Learning Outcomes (2-3 paragraphs total).",
    ],
  ])("%s heading and closing", (type, heading, closing) => {
    const lines = buildPrompt(type, {}, context).split("\n");
    expect(lines).toContain(heading);
    expect(lines.at(-1)).toBe(closing);
    expect(lines.at(-2)).toBe("");
    const at = lines.indexOf(heading);
    expect(lines[at - 1]).toBe("");
    expect(lines.slice(at + 1, -2).every((l) => l.startsWith("- "))).toBe(true);
  });

  test("the blank thesis asks for three alternatives; a missing context has no context block", () => {
    const prompt = buildPrompt("thesis-refinement", {}, null);
    expect(prompt).toContain("- 2-3 alternative thesis statements that could work for this book");
    expect(prompt.split("\n").at(-1)).toBe("Return as 2-3 thesis statements, each on a new line.");
    expect(prompt).not.toContain("Book context");
  });

  test("modes", () => {
    expect(SUGGESTION_TYPES.filter((t) => modeOf(t) === "CHARACTER")).toEqual([
      "character-personality",
      "character-flaws",
      "character-goals",
      "character-motivations",
    ]);
  });
});

describe("line list", () => {
  test.each([
    [
      "numbers and bullets are removed",
      "1. Brave\n2) x\n- Stubborn\n* Loyal\n3 Kind",
      ["Brave", ") x", "Stubborn", "Loyal", "Kind"],
    ],
    ["lone numbers and empty lines go", "1.\n\n2\nCurious", ["Curious"]],
    [
      "chatter goes",
      "Here are some traits:\nConsider these\nSuggested: a\nReturn as a list\nWhich one resonates?\nWitty",
      ["Witty"],
    ],
    [
      "requirement echoes go",
      "Specific and actionable\nNot clichéd or overused\nGentle",
      ["Gentle"],
    ],
    ["a line is trimmed", "   Proud   ", ["Proud"]],
  ])("%s", (_name, reply, expected) => {
    expect(parseLineList(reply)).toEqual(expected);
  });
});

describe("titled items", () => {
  test.each<[string, "beats" | "events", string, string[]]>([
    [
      "numbered with bold titles, continued lines",
      "beats",
      "Here's an outline:\n1. **The Call**: Mara finds the map.\n   She hides it.\n2. **Refusal** - she runs\n- and keeps running",
      // A line beginning "- " is a bullet line: it opens an item of its own.
      ["The Call: Mara finds the map. She hides it.", "Refusal: - she runs", "and keeps running"],
    ],
    [
      "bold and bullet lines open items; short lines and skip phrases go",
      "events",
      "**Flood:** the river rises\nok\nExisting events are fine\n- A fire burns the mill down\n*\nThe town **rebuilds** slowly",
      ["Flood:: the river rises", "A fire burns the mill down The town rebuilds slowly"],
    ],
    [
      "items of 10 characters or fewer are dropped",
      "beats",
      "1. Too short\n2. Short but long enough",
      ["Short but long enough"],
    ],
    [
      "a numbered line without a bold run is the body",
      "beats",
      "1. Mara leaves home at dawn",
      ["Mara leaves home at dawn"],
    ],
  ])("%s", (_name, kind, reply, expected) => {
    expect(parseTitledItems(reply, kind)).toEqual(expected);
  });
});

describe("numbered items", () => {
  test.each([
    [
      "numbered claims, quotes and continuations",
      "Here are claims for your book:\n1. \"Cities cut emissions per person\"\nbecause density helps\n2. 'Transit pays'",
      ["Cities cut emissions per person because density helps", "Transit pays"],
    ],
    // While an item is open, a further bullet line continues it.
    [
      "bullets open items only when none is open",
      "- Parks raise property values\n- Noise harms sleep",
      ["Parks raise property values - Noise harms sleep"],
    ],
    [
      "a line with suggestions closes the item",
      "1. Density lowers costs\nMore suggestions below\nloose line",
      ["Density lowers costs"],
    ],
    [
      "short items stay open across a skipped line",
      "1. Short\n\nstill the same claim",
      ["Short still the same claim"],
    ],
    ["items with 'for your' are dropped", "1. This works for your city", []],
  ])("%s", (_name, reply, expected) => {
    expect(parseNumberedItems(reply)).toEqual(expected);
  });
});

describe("thesis items", () => {
  test("a blank thesis's reply: at most 3, each longer than 20 characters", () => {
    const reply = [
      "Here are three thesis statements for your book:",
      '"Sleep is the foundation of health."',
      "1. Good sleep is a public health priority.",
      "2. Short one",
      "3. Schools should start later in the day.",
      "4. Employers gain when workers sleep more.",
    ].join("\n");
    const out = parseThesisItems(reply);
    expect(out).toEqual([
      "Sleep is the foundation of health.",
      "Good sleep is a public health priority.",
      "Schools should start later in the day.",
    ]);
    expect(out.every((t) => t.length > 20)).toBe(true);
  });

  test("continuation lines join; chatter lines are skipped without closing", () => {
    expect(
      parseThesisItems("1. Sleep debt compounds\nover a lifetime of work\nReturn as text\n"),
    ).toEqual(["Sleep debt compounds over a lifetime of work"]);
  });
});

describe("paragraphs", () => {
  test("paragraphs split by short lines, chatter dropped, first 3", () => {
    const reply = [
      "Here are suggestions for your argument:",
      "The argument holds that cities are greener per person.",
      "It rests on transport data.",
      "",
      "Why it matters: policy follows perception, and perception lags data.",
      "",
      "Evidence needed: emissions per household across twenty cities.",
      "",
      "Counter-arguments: suburbs with solar roofs may beat dense cores.",
    ].join("\n");
    expect(parseParagraphs(reply)).toEqual([
      "The argument holds that cities are greener per person. It rests on transport data.",
      "Why it matters: policy follows perception, and perception lags data.",
      "Evidence needed: emissions per household across twenty cities.",
    ]);
  });

  test("a short gathered text is carried into the next paragraph", () => {
    expect(
      parseParagraphs("Key Points\n\nThe chapter explains how density works in practice."),
    ).toEqual(["Key Points The chapter explains how density works in practice."]);
  });
});

describe("suggestions from a reply", () => {
  test("ids count within the reply; empty texts never reach the list", () => {
    const out = toSuggestions("character-goals", "1. Win\n- \n2. Escape", 1000);
    expect(out).toEqual([
      { id: "suggestion-1000-0", text: "Win", type: "character-goals" },
      { id: "suggestion-1000-2", text: "Escape", type: "character-goals" },
    ]);
  });

  test.each<[SuggestionType, string, number]>([
    ["character-personality", "Brave\nKind", 2],
    ["location-details", "Salt in the air\nGulls", 2],
    ["beat-generation", "1. **Call**: the map arrives", 1],
    ["timeline-events", "1. The flood of the year 300", 1],
    ["claim-generation", "1. Density lowers costs", 1],
    ["thesis-refinement", "1. Sleep is a public health priority.", 1],
    ["argument-development", "The argument holds that cities are greener per person.", 1],
    ["chapter-planning", "The chapter explains how density works in practice.", 1],
  ])("%s uses its parser", (type, reply, count) => {
    expect(parseReply(type, reply)).toHaveLength(count);
  });
});

describe("title and description", () => {
  test.each([
    ["The Call: Mara finds the map.", { title: "The Call", description: "Mara finds the map." }],
    [":leading colon", { title: ":leading colon" }],
    ["trailing colon:", { title: "trailing colon:" }],
    ["Mara leaves. She runs far.", { title: "Mara leaves.", description: "She runs far." }],
    ["Is it over? Perhaps", { title: "Is it over?", description: "Perhaps" }],
    ["One plain title", { title: "One plain title" }],
  ])("%s", (text, expected) => {
    expect(splitTitle(text)).toEqual(expected);
  });
});
