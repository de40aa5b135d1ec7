// The prompt of each suggestion type, built from the form's values: an opening sentence, the
// type's optional blocks, the book context, a heading with requirement lines, and a closing
// instruction. Pure functions.
import type { ItemData, SuggestionContext, SuggestionType } from "./types";

/** The value as text when it is given (present and not blank), else undefined. */
function given(value: unknown): string | undefined {
  if (typeof value === "string") return value.trim() === "" ? undefined : value;
  if (typeof value === "number") return String(value);
  return undefined;
}

/** The first `n` characters. */
function first(value: string, n: number): string {
  return Array.from(value).slice(0, n).join("");
}

const quoted = (value: string) => `"${value}"`;
const nameOr = (value: unknown, missing: string) => quoted(given(value) ?? missing);

function list(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value)
    ? value.filter((v): v is Record<string, unknown> => Boolean(v) && typeof v === "object")
    : [];
}

interface Shape {
  opening: string;
  blocks: string[];
  heading: string;
  requirements: string[];
  closing: string;
}

function shape(type: SuggestionType, data: ItemData): Shape {
  const blocks: string[] = [];
  const block = (label: string, value: unknown, n: number) => {
    const v = given(value);
    if (v !== undefined) blocks.push(`${label}: ${first(v, n)}`);
  };
  const role = given(data.role);
  switch (type) {
    case "character-personality": {
      const archetype = given(data.archetype);
      return {
        opening: `Generate 3-5 personality traits for a character named ${nameOr(data.name, "Character")}${role ? ` who is a ${role}` : ""}${archetype ? ` with the archetype of ${archetype}` : ""}.`,
        blocks,
        heading: "Provide traits that are:",
        requirements: [
          "Specific and actionable (not generic)",
          "Balanced (mix of positive and negative)",
          "Memorable and distinctive",
          "Appropriate for the character's role and archetype",
        ],
        closing: "Return as a simple list, one trait per line.",
      };
    }
    case "character-flaws":
      block("Existing personality", data.personality, 200);
      return {
        opening: `Generate 2-3 compelling flaws for a character named ${nameOr(data.name, "Character")}${role ? ` who is a ${role}` : ""}.`,
        blocks,
        heading: "Provide flaws that are:",
        requirements: [
          "Meaningful and create conflict",
          "Not clichéd or overused",
          "Balanced with the character's strengths",
          "Relevant to the story's genre and tone",
        ],
        closing: "Return as a simple list, one flaw per line.",
      };
    case "character-goals":
      return {
        opening: `Generate 2-3 clear, actionable goals for a character named ${nameOr(data.name, "Character")}${role ? ` who is a ${role}` : ""}.`,
        blocks,
        heading: "Provide goals that are:",
        requirements: [
          "Specific and measurable",
          "Motivating and compelling",
          "Appropriate for the character's role",
          "Create narrative tension",
        ],
        closing: "Return as a simple list, one goal per line.",
      };
    case "character-motivations":
      block("Character's goals", data.goals, 200);
      block("Character's backstory", data.backstory, 200);
      return {
        opening: `Generate 2-3 deep motivations for a character named ${nameOr(data.name, "Character")}.`,
        blocks,
        heading: "Provide motivations that are:",
        requirements: [
          "Emotional and personal",
          "Rooted in the character's past or values",
          "Drive the character's actions",
          "Create internal conflict",
        ],
        closing: "Return as a simple list, one motivation per line.",
      };
    case "beat-generation": {
      const facts = [
        ["Type", data.arc_type],
        ["Theme", data.theme],
        ["Central Question", data.central_question],
      ]
        .filter(([, v]) => given(v) !== undefined)
        .map(([label, v]) => `${String(label)}: ${given(v)!}`);
      return {
        opening: `Generate 5-8 plot beats for a story arc titled ${nameOr(data.name, "Arc")}${facts.length ? ` (${facts.join(", ")})` : ""}.`,
        blocks,
        heading: "The beats should:",
        requirements: [
          "Follow a logical story progression (setup → conflict → resolution)",
          "Each beat should be a distinct story moment",
          "Build tension and advance the arc",
          "Be specific enough to guide writing",
        ],
        closing: "Return as a numbered list with brief titles (1-2 sentences each).",
      };
    }
    case "timeline-events": {
      const events = list(data.existingEvents);
      if (events.length > 0) {
        blocks.push(
          [
            "Existing timeline events:",
            ...events.map((e, i) => {
              const description = given(e.description);
              return `${i + 1}. ${given(e.title) ?? ""}${description ? ` - ${first(description, 100)}` : ""}`;
            }),
          ].join("\n"),
        );
      }
      return {
        opening: "Generate 3-5 important timeline events for this story.",
        blocks,
        heading: "The events should:",
        requirements: [
          "Fill gaps in the timeline logically",
          "Be significant story moments",
          "Connect to existing events when possible",
          "Be chronologically appropriate",
        ],
        closing: "Return as a simple list with titles and brief descriptions (1 sentence each).",
      };
    }
    case "location-details": {
      const kind = given(data.location_type);
      return {
        opening: `Generate detailed description and atmosphere for a location named ${nameOr(data.name, "Location")}${kind ? ` (${kind})` : ""}.`,
        blocks,
        heading: "Provide:",
        requirements: [
          "Physical description (sights, sounds, smells)",
          "Atmosphere and mood",
          "Important details that make it memorable",
          "How it fits the story's genre and tone",
        ],
        closing: "Return as a structured description (2-3 paragraphs).",
      };
    }
    case "thesis-refinement": {
      const thesis = given(data.primary_thesis);
      block("Problem statement", data.problem_statement, 300);
      if (thesis !== undefined) {
        return {
          opening: `Refine and strengthen this thesis statement for a non-fiction book: ${quoted(thesis)}`,
          blocks,
          heading: "Provide:",
          requirements: [
            "A more precise and compelling version of the thesis",
            "Suggestions for making it more specific and actionable",
            "Ways to strengthen the argument's clarity",
            "Alternative phrasings that might be more impactful",
          ],
          closing: "Return as 2-3 refined thesis statements, each on a new line.",
        };
      }
      return {
        opening: "Generate a strong thesis statement for a non-fiction book.",
        blocks,
        heading: "Provide:",
        requirements: [
          "A clear, compelling central argument or claim",
          "A thesis that is specific and actionable",
          "2-3 alternative thesis statements that could work for this book",
        ],
        closing: "Return as 2-3 thesis statements, each on a new line.",
      };
    }
    case "argument-development":
      block("Current summary", data.summary, 300);
      block("Current importance", data.importance, 200);
      return {
        opening: `Develop and expand this argument for a non-fiction book: ${nameOr(data.title, "Argument")}`,
        blocks,
        heading: "Provide:",
        requirements: [
          "A more detailed summary of the argument",
          "Clear explanation of why this argument matters",
          "Suggestions for supporting evidence needed",
          "Potential counter-arguments to address",
        ],
        closing: "Return as structured suggestions (2-3 paragraphs).",
      };
    case "claim-generation": {
      block("Argument summary", data.argumentSummary, 300);
      const claims = list(data.existingClaims);
      if (claims.length > 0) {
        blocks.push(
          [
            "Existing claims:",
            ...claims.map((c, i) => `${i + 1}. ${first(given(c.statement) ?? "", 150)}`),
          ].join("\n"),
        );
      }
      return {
        opening: `Generate 3-5 supporting claims for the argument ${nameOr(data.argumentTitle, "Argument")}.`,
        blocks,
        heading: "Provide claims that:",
        requirements: [
          "Directly support the argument",
          "Are specific and testable",
          "Cover different aspects of the argument",
          "Don't duplicate existing claims",
          "Are logically structured",
        ],
        closing: "Return as a numbered list, one claim per line (1-2 sentences each).",
      };
    }
    case "chapter-planning": {
      block("Chapter purpose", data.purpose, 300);
      const chapters = list(data.existingChapters);
      if (chapters.length > 0) {
        blocks.push(
          [
            "Existing chapters:",
            ...chapters.map((c, i) => {
              const purpose = given(c.purpose);
              return `${i + 1}. ${given(c.title) ?? ""}${purpose ? ` - ${first(purpose, 100)}` : ""}`;
            }),
          ].join("\n"),
        );
      }
      return {
        opening: `Plan and develop this chapter for a non-fiction book: ${nameOr(data.title, "Chapter")}`,
        blocks,
        heading: "Provide:",
        requirements: [
          "Key points that should be covered in this chapter",
          "Suggested structure and flow",
          "What the reader should learn/understand by the end",
          "How this chapter connects to the overall book",
        ],
        closing:
          "Return as structured suggestions with sections for: Key Points, Structure, Learning Outcomes (2-3 paragraphs total).",
      };
    }
  }
}

/** The prompt for a type, from the form's values and the book context. */
export function buildPrompt(
  type: SuggestionType,
  data: ItemData,
  context: SuggestionContext | null | undefined,
): string {
  const s = shape(type, data);
  const lines = [s.opening];
  for (const b of s.blocks) lines.push("", b);
  if (context) {
    const genre = given(context.bookGenre);
    lines.push(
      "",
      `Book context: ${given(context.bookTitle) ?? "Untitled"}${genre ? ` (${genre})` : ""}`,
    );
  }
  lines.push("", s.heading, ...s.requirements.map((r) => `- ${r}`), "", s.closing);
  return lines.join("\n");
}
