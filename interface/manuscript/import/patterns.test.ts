import { describe, expect, test } from "vitest";
import { isChapterTitle, isSceneBreak } from "./patterns";

describe("chapter titles", () => {
  test.each([
    "Chapter 1",
    "CHAPTER TWELVE: Home",
    "Epilogue – Ten Years Later",
    "chapter xiv",
    "Chapter twenty-three - The Fall",
    "Chapter Fifty",
    "Part 2",
    "PART IV",
    "Part ten: Endings",
    "Prologue",
    "Interlude — Elsewhere",
    "Front Matter",
    "backmatter",
    "Acknowledgement",
    "Acknowledgements",
    "Foreword:A note",
    "  Chapter 7  ",
  ])("%s is a chapter title", (text) => expect(isChapterTitle(text)).toBe(true));

  test.each([
    "Chapter 1 Home",
    "Chapter 12.",
    "Chapter Sixty",
    "Chapter",
    "Part eleven",
    "The prologue",
    "Chapters 1-3",
    "Prologues",
    "Acknowledgementss",
  ])("%s is not a chapter title", (text) => expect(isChapterTitle(text)).toBe(false));
});

describe("scene breaks", () => {
  test.each([
    "***",
    "* * *",
    "  *****",
    "---",
    "- - -",
    "###",
    "# # #",
    "•••",
    "• • •",
    "~*~",
    "~ * ~",
    "<hr>",
    "<HR/>",
    "<hr />",
  ])("%s is a scene break", (text) => expect(isSceneBreak(text)).toBe(true));

  test.each(["**", "--", "* * * and then", "***bold***", "~~", "<hr  />", "___", "Scene 2"])(
    "%s is not a scene break",
    (text) => expect(isSceneBreak(text)).toBe(false),
  );
});
