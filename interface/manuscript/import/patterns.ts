// The two patterns that cut a manuscript: a chapter title, matched against the whole trimmed text
// of one block, and a scene break, matched against one line or block.

const CHAPTER_NUMBER_WORDS = [
  "one",
  "two",
  "three",
  "four",
  "five",
  "six",
  "seven",
  "eight",
  "nine",
  "ten",
  "eleven",
  "twelve",
  "thirteen",
  "fourteen",
  "fifteen",
  "sixteen",
  "seventeen",
  "eighteen",
  "nineteen",
  "twenty-one",
  "twenty-two",
  "twenty-three",
  "twenty-four",
  "twenty-five",
  "twenty",
  "thirty",
  "forty",
  "fifty",
];
const PART_NUMBER_WORDS = CHAPTER_NUMBER_WORDS.slice(0, 10);
const NAMED_CHAPTERS = [
  "prologue",
  "epilogue",
  "interlude",
  "introduction",
  "conclusion",
  "preface",
  "foreword",
  "front ?matter",
  "back ?matter",
  "acknowledgements?",
];

// A title is the heading word alone, or followed by a separator (":", "-", en or em dash) and any
// text: "Chapter 1 Home" (no separator) and "Chapter 12." are not titles.
const CHAPTER_TITLE = new RegExp(
  "^(?:" +
    `chapter\\s+(?:\\d+|[ivxlcdm]+|${CHAPTER_NUMBER_WORDS.join("|")})` +
    `|part\\s+(?:\\d+|[ivxlcdm]+|${PART_NUMBER_WORDS.join("|")})` +
    `|${NAMED_CHAPTERS.join("|")}` +
    ")(?:\\s*[:\\-\\u2013\\u2014]\\s*[\\s\\S]*)?$",
  "i",
);

const SCENE_BREAK =
  /^\s*(?:(?:\*\s*){3,}|(?:-\s*){3,}|(?:#\s*){3,}|(?:\u2022\s*){3,}|~\s*\*\s*~|<hr>|<hr\/>|<hr \/>)\s*$/i;

/** Whether a block's text is a chapter title ("Chapter 1", "CHAPTER TWELVE: Home", "Epilogue"). */
export function isChapterTitle(text: string): boolean {
  return CHAPTER_TITLE.test(text.trim());
}

/** Whether a line or block is a scene break ("***", "---", "# # #", "~*~", "<hr>"). */
export function isSceneBreak(text: string): boolean {
  return SCENE_BREAK.test(text);
}
