// Cutting a model's reply into suggestion texts, one parser per kind of reply. Every parser
// splits the reply at line breaks and trims each line; phrase tests are plain substring tests on
// the lower-cased line. Pure functions.
import type { SuggestionType } from "./types";

const NUMBERED = /^\d+\.\s*(.+)$/;
const STARTS_NUMBERED = /^\d+\./;
const BULLET = /^[*-]\s*(.+)$/;
const BOLD = /^\*\*(.+?)\*\*(.*)$/;

const linesOf = (reply: string) => reply.split(/\r\n|\r|\n/).map((line) => line.trim());
const containsAny = (lower: string, phrases: readonly string[]) =>
  phrases.some((p) => lower.includes(p));
const beginsHere = (lower: string) => lower.startsWith("here are") || lower.startsWith("here is");
const forYourBook = (lower: string) =>
  lower.includes("for your") && (lower.includes("book") || lower.includes("nonfiction"));
/** Less one leading and one trailing quotation mark (straight double or single). */
const unquote = (text: string) => text.replace(/^["']/, "").replace(/["']$/, "");

const LINE_LIST_DROP = [
  "here are",
  "here's",
  "suggested",
  "which one",
  "resonates",
  "consider",
  "provide",
  "return as",
  "simple list",
  "one per line",
  "meaningful and",
  "not clichéd",
  "balanced with",
  "relevant to",
  "specific and",
  "motivating and",
  "appropriate for",
  "create narrative",
];

/** One suggestion per remaining line (character types, location details). */
export function parseLineList(reply: string): string[] {
  return linesOf(reply)
    .filter((line) => line !== "" && !/^\d+\.?$/.test(line))
    .filter((line) => !containsAny(line.toLowerCase(), LINE_LIST_DROP))
    .map((line) => line.replace(/^\d+\.?\s*/, "").replace(/^[*-]\s*/, ""));
}

const BEAT_SKIP = ["here's", "suggested outline", "each beat", "follow a logical", "return as"];
const EVENT_SKIP = [
  "here are",
  "here's",
  "additional significant",
  "help fill gaps",
  "connect to your",
  "existing events",
  "return as",
];

/** Items with an optional bold title and a body (plot beats, timeline events). */
export function parseTitledItems(reply: string, kind: "beats" | "events"): string[] {
  const skip = kind === "beats" ? BEAT_SKIP : EVENT_SKIP;
  const out: string[] = [];
  let open: { title?: string; body: string } | null = null;
  const close = () => {
    if (!open) return;
    const text = (open.title ? `${open.title}: ${open.body}` : open.body).trim();
    if (text.length > 10) out.push(text);
    open = null;
  };
  const afterRun = (rest: string) => rest.replace(/^:?\s*/, "");
  for (const line of linesOf(reply)) {
    const lower = line.toLowerCase();
    if (containsAny(lower, skip) || (line.length < 5 && !STARTS_NUMBERED.test(line))) continue;
    const numbered = NUMBERED.exec(line);
    const bold = BOLD.exec(line);
    const bullet = BULLET.exec(line);
    if (numbered) {
      close();
      const content = numbered[1]!;
      const run = BOLD.exec(content);
      open = run ? { title: run[1], body: afterRun(run[2]!) } : { body: content };
    } else if (bold) {
      close();
      open = { title: bold[1], body: afterRun(bold[2]!) };
    } else if (bullet) {
      close();
      open = { body: bullet[1]! };
    } else if (line !== "" && line !== "-" && line !== "*" && open) {
      const current: { title?: string; body: string } = open;
      current.body += line.startsWith("- ") ? ` ${line.slice(2)}` : ` ${line.replaceAll("**", "")}`;
    }
  }
  close();
  return out;
}

/** Numbered claims (claim generation). */
export function parseNumberedItems(reply: string): string[] {
  const retained: string[] = [];
  let open: string | null = null;
  const closeIfLong = () => {
    if (open !== null && open.length > 10) retained.push(open);
    open = null;
  };
  for (const line of linesOf(reply)) {
    const lower = line.toLowerCase();
    const skipped =
      containsAny(lower, ["here are", "here's", "provide", "return as", "numbered list"]) ||
      forYourBook(lower) ||
      beginsHere(lower) ||
      (line.length < 5 && !STARTS_NUMBERED.test(line));
    if (skipped) {
      // A long item is closed here; a shorter one stays open.
      if (open !== null && (open as string).length > 10) closeIfLong();
      continue;
    }
    const numbered = NUMBERED.exec(line);
    if (numbered) {
      closeIfLong();
      open = unquote(numbered[1]!);
    } else if (open !== null) {
      if (line !== "" && !containsAny(lower, ["provide", "return as", "suggestions"])) {
        open = `${open} ${unquote(line)}`;
      } else {
        closeIfLong();
      }
    } else {
      const bullet = BULLET.exec(line);
      if (bullet) open = unquote(bullet[1]!);
    }
  }
  closeIfLong();
  return retained.filter((item) => !containsAny(item, ["here are", "for your", "provide:"]));
}

/** Refined thesis statements: at most 3, each over 20 characters. */
export function parseThesisItems(reply: string): string[] {
  const retained: string[] = [];
  let open: string | null = null;
  const closeIfLong = () => {
    if (open !== null && open.length > 10) retained.push(open);
    open = null;
  };
  for (const line of linesOf(reply)) {
    const lower = line.toLowerCase();
    const skipped =
      containsAny(lower, [
        "here are",
        "here's",
        "for your nonfiction book",
        "for your book",
        "provide:",
        "return as",
      ]) ||
      (lower.includes("thesis statements") && (lower.includes("for") || lower.includes(":"))) ||
      beginsHere(lower) ||
      (line.length < 10 && !STARTS_NUMBERED.test(line));
    if (skipped) continue;
    const numbered = NUMBERED.exec(line);
    if (numbered) {
      closeIfLong();
      open = unquote(numbered[1]!);
    } else if (open !== null) {
      if (line !== "" && !containsAny(lower, ["provide", "return as", "suggestions"])) {
        open = `${open} ${unquote(line)}`;
      } else {
        closeIfLong();
      }
    } else if (line.length >= 2 && /^["']/.test(line) && /["']$/.test(line)) {
      retained.push(line.slice(1, -1));
    }
  }
  closeIfLong();
  return retained
    .filter(
      (item) =>
        !containsAny(item, ["here are", "for your nonfiction book", "provide:"]) &&
        item.length > 20,
    )
    .slice(0, 3);
}

/** Paragraphs of structured advice (argument development, chapter planning): at most 3. */
export function parseParagraphs(reply: string): string[] {
  const paragraphs: string[] = [];
  let gathered = "";
  for (const line of linesOf(reply)) {
    const lower = line.toLowerCase();
    const ends =
      containsAny(lower, ["here are", "here's", "provide:", "return as"]) ||
      (lower.includes("suggestions") && lower.includes("for")) ||
      forYourBook(lower) ||
      line.length < 5;
    if (ends) {
      // A short gathered text is carried on into the next paragraph.
      if (gathered.length > 20) {
        paragraphs.push(gathered);
        gathered = "";
      }
      continue;
    }
    gathered = gathered === "" ? line : `${gathered} ${line}`;
  }
  if (gathered !== "") paragraphs.push(gathered);
  return paragraphs
    .filter((p) => {
      const lower = p.toLowerCase();
      return (
        !containsAny(lower, ["provide:", "return as", "suggestions for"]) &&
        !beginsHere(lower) &&
        p.length > 30
      );
    })
    .slice(0, 3);
}

/** The suggestion texts of a reply, by the parser of its type. */
export function parseReply(type: SuggestionType, reply: string): string[] {
  switch (type) {
    case "beat-generation":
      return parseTitledItems(reply, "beats");
    case "timeline-events":
      return parseTitledItems(reply, "events");
    case "claim-generation":
      return parseNumberedItems(reply);
    case "thesis-refinement":
      return parseThesisItems(reply);
    case "argument-development":
    case "chapter-planning":
      return parseParagraphs(reply);
    default:
      return parseLineList(reply);
  }
}

/**
 * A beat's or event's text as a title and a description: split at the first colon that is
 * neither the first nor the last character, else after the first ".", "!" or "?" followed by
 * white space, else all title.
 */
export function splitTitle(text: string): { title: string; description?: string } {
  const colon = text.indexOf(":");
  if (colon > 0 && colon < text.length - 1) {
    return { title: text.slice(0, colon).trim(), description: text.slice(colon + 1).trim() };
  }
  const mark = /[.!?]\s/.exec(text);
  if (mark) {
    return {
      title: text.slice(0, mark.index + 1).trim(),
      description: text.slice(mark.index + 1).trim(),
    };
  }
  return { title: text };
}
