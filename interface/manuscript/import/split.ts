// Cutting a manuscript's HTML into chapters and scenes.
import { countWords } from "../model/countWords";
import { isChapterTitle, isSceneBreak } from "./patterns";
import { escapeText } from "./textFormats";
import type { DetectedChapter, DetectedSection, SplitMode } from "./types";

/** A paragraph of fewer characters than this may be a chapter title in "auto" mode. */
const SHORT_PARAGRAPH = 80;
/** A leading title page shorter than this is dropped when real chapters follow. */
const TITLE_PAGE_WORDS = 60;
const TITLE_PAGE_NAMES = new Set(["manuscript", "title page", "cover"]);

function startsChapter(tag: string, text: string, mode: SplitMode): boolean {
  if (text === "" || mode === "none") return false;
  switch (mode) {
    case "heading1":
      return tag === "h1";
    case "chapter_pattern":
      return isChapterTitle(text);
    case "auto":
      return (
        tag === "h1" ||
        (tag === "h2" && isChapterTitle(text)) ||
        (tag === "p" && text.length < SHORT_PARAGRAPH && isChapterTitle(text))
      );
  }
}

interface OpenSection {
  title: string;
  parts: string[];
}
interface OpenChapter {
  title: string;
  sections: OpenSection[];
}

function emptyChapter(title = "Chapter 1"): DetectedChapter {
  return {
    id: crypto.randomUUID(),
    title,
    sections: [{ id: crypto.randomUUID(), title: "Scene 1", htmlContent: "<p></p>", wordCount: 0 }],
    totalWordCount: 0,
  };
}

function finishChapter(open: OpenChapter): DetectedChapter {
  let sections: DetectedSection[] = open.sections.map((s) => {
    const joined = s.parts.join("\n").trim();
    const htmlContent = joined === "" ? "<p></p>" : joined;
    return {
      id: crypto.randomUUID(),
      title: s.title,
      htmlContent,
      wordCount: countWords(htmlContent),
    };
  });
  // Empty scenes go (keeping the others' numbers), unless the chapter had only one.
  if (sections.length > 1) sections = sections.filter((s) => s.wordCount > 0);
  if (sections.length === 0) return emptyChapter(open.title);
  return {
    id: crypto.randomUUID(),
    title: open.title,
    sections,
    totalWordCount: sections.reduce((sum, s) => sum + s.wordCount, 0),
  };
}

/**
 * The chapters of a manuscript's HTML. Each top-level element either starts a chapter (by the
 * split mode; the element itself is the title and is not kept), is a scene break (`hr` or a
 * scene-break line; not kept), or joins the current scene. Empty scenes and chapters are dropped,
 * as is a short title page before real chapters; the result always holds at least one chapter.
 */
export function splitIntoChapters(html: string, mode: SplitMode): DetectedChapter[] {
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const elements = Array.from(body.children);
  if (elements.length === 0) {
    const text = (body.textContent ?? "").trim();
    const htmlContent = `<p>${escapeText(text)}</p>`;
    const wordCount = countWords(htmlContent);
    return [
      {
        id: crypto.randomUUID(),
        title: "Chapter 1",
        sections: [{ id: crypto.randomUUID(), title: "Scene 1", htmlContent, wordCount }],
        totalWordCount: wordCount,
      },
    ];
  }

  const open: OpenChapter[] = [];
  const current = (): OpenChapter => {
    if (open.length === 0)
      open.push({ title: "Chapter 1", sections: [{ title: "Scene 1", parts: [] }] });
    return open[open.length - 1]!;
  };
  for (const element of elements) {
    const tag = element.tagName.toLowerCase();
    const text = (element.textContent ?? "").trim();
    if (startsChapter(tag, text, mode)) {
      open.push({ title: text, sections: [{ title: "Scene 1", parts: [] }] });
    } else if (tag === "hr" || isSceneBreak(text)) {
      const chapter = current();
      chapter.sections.push({ title: `Scene ${chapter.sections.length + 1}`, parts: [] });
    } else {
      const sections = current().sections;
      sections[sections.length - 1]!.parts.push(element.outerHTML);
    }
  }

  let chapters = open.map(finishChapter);
  if (chapters.length > 1) chapters = chapters.filter((c) => c.totalWordCount > 0);
  const first = chapters[0];
  if (
    chapters.length > 1 &&
    first &&
    TITLE_PAGE_NAMES.has(first.title.toLowerCase()) &&
    first.totalWordCount < TITLE_PAGE_WORDS
  ) {
    chapters = chapters.slice(1);
  }
  return chapters.length === 0 ? [emptyChapter()] : chapters;
}
