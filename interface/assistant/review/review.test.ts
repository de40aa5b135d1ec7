import { describe, expect, test } from "vitest";
import { applySuggestions, replaceInTextNode } from "./apply";
import { groupSuggestions, groupsStartOpen } from "./categories";

const row = (id: string, original: string, suggested: string | null) => ({
  id,
  original_text: original,
  suggested_text: suggested,
});

describe("grouping", () => {
  const s = (id: string, suggestion_type: string | null) => ({ id, suggestion_type });

  test.each([
    {
      name: "fixed order of the known categories, list order inside each",
      rows: [s("1", "dialogue"), s("2", "grammar"), s("3", "dialogue"), s("4", "clarity")],
      groups: [
        ["grammar", ["2"]],
        ["clarity", ["4"]],
        ["dialogue", ["1", "3"]],
      ],
    },
    {
      name: "a missing category is style",
      rows: [s("1", null), s("2", "style"), s("3", "")],
      groups: [["style", ["1", "2", "3"]]],
    },
    {
      name: "unknown keys last, in order of first appearance",
      rows: [s("1", "word_choice"), s("2", "pacing"), s("3", "tone"), s("4", "word_choice")],
      groups: [
        ["pacing", ["2"]],
        ["word_choice", ["1", "4"]],
        ["tone", ["3"]],
      ],
    },
    { name: "no suggestions, no groups", rows: [], groups: [] },
  ])("$name", ({ rows, groups }) => {
    expect(groupSuggestions(rows).map((g) => [g.category.key, g.items.map((i) => i.id)])).toEqual(
      groups,
    );
  });

  test("labels: the table's, or the raw key with a neutral badge", () => {
    const [known, other] = groupSuggestions([s("1", "grammar"), s("2", "tone")]);
    expect(known?.category.label).toBe("Grammar & Mechanics");
    expect(other?.category.label).toBe("tone");
    expect(other?.category.badge).toContain("bg-muted");
  });

  test.each([
    [1, true],
    [3, true],
    [4, false],
    [7, false],
  ])("%i groups start open: %s", (count, open) => {
    expect(groupsStartOpen(count)).toBe(open);
  });
});

describe("replacing inside one text node", () => {
  test.each([
    {
      name: "the first occurrence only",
      html: "<p>the cat and the cat</p>",
      original: "the cat",
      suggested: "a dog",
      out: "<p>a dog and the cat</p>",
    },
    {
      name: "case-sensitive and literal",
      html: "<p>The a.b (x)</p>",
      original: "a.b (x)",
      suggested: "$& $1",
      out: "<p>The $&amp; $1</p>",
    },
    {
      name: "markup in the reply stays text",
      html: "<p>He opened the door.</p>",
      original: "opened",
      suggested: '<img src=x onerror="alert(1)">',
      out: '<p>He &lt;img src=x onerror="alert(1)"&gt; the door.</p>',
    },
    {
      name: "inside a comment anchor, which stays whole",
      html: '<p>x <span class="scribe-comment" data-comment-id="c1">marked words</span> y</p>',
      original: "marked",
      suggested: "noted",
      out: '<p>x <span class="scribe-comment" data-comment-id="c1">noted words</span> y</p>',
    },
    {
      name: "decoded text is matched, not the HTML source",
      html: "<p>Tom &amp; Jerry</p>",
      original: "Tom & Jerry",
      suggested: "Tom and Jerry",
      out: "<p>Tom and Jerry</p>",
    },
    {
      name: "never across nodes",
      html: "<p>the <em>quick</em> fox</p>",
      original: "the quick",
      suggested: "a quick",
      out: null,
    },
    {
      name: "never in tags or attributes",
      html: '<p><a href="https://example.com/door">link</a></p>',
      original: "door",
      suggested: "gate",
      out: null,
    },
    { name: "an empty passage", html: "<p>text</p>", original: "", suggested: "x", out: null },
  ])("$name", ({ html, original, suggested, out }) => {
    expect(replaceInTextNode(html, original, suggested)).toBe(out);
  });
});

describe("the apply step", () => {
  test("rows in list order, each on the text the one before produced", () => {
    const result = applySuggestions("<p>one two three</p>", [
      row("a", "one", "uno"),
      row("b", "uno two", "uno dos"),
      row("c", "three", "tres"),
    ]);
    expect(result.html).toBe("<p>uno dos tres</p>");
    expect(result.applied.map((r) => r.id)).toEqual(["a", "b", "c"]);
    expect(result.notApplied).toEqual([]);
  });

  test("a passage that has gone and a note change nothing and are reported", () => {
    const result = applySuggestions("<p>He walked home.</p>", [
      row("gone", "He ran", "She ran"),
      row("note", "He walked home.", null),
      row("ok", "walked", "strolled"),
    ]);
    expect(result.html).toBe("<p>He strolled home.</p>");
    expect(result.applied.map((r) => r.id)).toEqual(["ok"]);
    expect(result.notApplied.map((r) => r.id)).toEqual(["gone", "note"]);
  });

  test("a passage that occurs twice: only the first is replaced, twice by two rows", () => {
    const result = applySuggestions("<p>the the dog saw the the cat</p>", [
      row("1", "the the", "the"),
      row("2", "the the", "the"),
    ]);
    expect(result.html).toBe("<p>the dog saw the cat</p>");
  });
});
