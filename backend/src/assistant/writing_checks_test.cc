/*
 * Table-driven tests for the HTML text extraction, the rule-based writing checks and the parser of
 * a language model's review reply. HTML goes through ExtractText first, and the resulting blocks
 * feed the passage search, the checks or ParseReviewReply. The tables compare complete lists, so
 * an extra finding of the filtered kind fails a case just as a missing one does. One test joins
 * the two halves: it applies the replacements the checks produce to the very blocks they came
 * from.
 */
#include "assistant/writing_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assistant/assistant_functions.h"

namespace calamo::backend::assistant {
namespace {

// Runs extraction and checks in one step. The blocks are a temporary here, which is fine because a
// Finding holds its own strings.
std::vector<Finding> Check(const std::string& html) { return RunWritingChecks(ExtractText(html)); }

// Filters by a phrase in the reason, not by the category field, so one check can be tested while
// others also fire on the same text. The phrases the tests pass in must therefore stay part of the
// reasons the checks write.
std::vector<Finding> OfCategory(const std::vector<Finding>& all, const std::string& reason_part) {
  std::vector<Finding> out;
  for (const auto& f : all) {
    if (f.reason.find(reason_part) != std::string::npos) out.push_back(f);
  }
  return out;
}

// Words(3) gives "word word word": single spaces between, none at the ends, and an empty string
// for n = 0. As the text repeats one word, tests built on it look at their own kind of finding
// through OfCategory.
std::string Words(int n, const std::string& word = "word") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// In the expected value, the outer list is the blocks and each inner list is one block's text
// nodes. Inline tags split a block into nodes, while a line break starts a new block. Spaces at
// node edges are kept ("One ", " three"), and a non-breaking space decodes to U+00A0, not to a
// plain space. An empty list means that no block had letters.
TEST(ExtractText, BlocksAndTextNodes) {
  struct Case {
    const char* html;
    std::vector<std::vector<std::string>> nodes;
  } cases[] = {
      {"<p>One <em>two</em> three</p><p>Four</p>", {{"One ", "two", " three"}, {"Four"}}},
      {"<p>Tom &amp; Jerry&nbsp;ran</p>", {{"Tom & Jerry\u00A0ran"}}},
      {"<h2>Title</h2><ul><li>a1</li><li>b2</li></ul>", {{"Title"}, {"a1"}, {"b2"}}},
      {"<p>before<br>after</p>", {{"before"}, {"after"}}},
      {"<script>alert(1)</script><style>p{}</style><p>text</p>", {{"text"}}},
      {"<p>   </p><p>\u2014</p>", {}},
      {"plain text, no tags", {{"plain text, no tags"}}},
      {"<p>x <span class=\"scribe-comment\" data-comment-id=\"c1\">marked</span> y</p>",
       {{"x ", "marked", " y"}}},
  };
  for (const auto& c : cases) {
    const auto blocks = ExtractText(c.html);
    std::vector<std::vector<std::string>> got;
    for (const auto& b : blocks) got.push_back(b.nodes);
    EXPECT_EQ(got, c.nodes) << c.html;
  }
  // Nodes are joined with nothing between them, so the space in "One two" comes from the first
  // node. The spaces around "Three" do not reach the plain text.
  EXPECT_EQ(PlainText(ExtractText("<p>One <b>two</b></p><p> Three </p>")), "One two\n\nThree");
}

// Passages are compared with decoded text, so "<jumps>" is found but "&lt;jumps" is not. The empty
// passage needs its own rule: std::string's find reports an empty string at position 0, which
// would count as a match.
TEST(OccursInOneTextNode, OnlyWithinOneNode) {
  const auto blocks = ExtractText("<p>The quick <em>brown</em> fox &lt;jumps&gt;</p>");
  struct Case {
    const char* passage;
    bool found;
  } cases[] = {
      {"The quick", true},
      {"brown", true},
      {"quick brown", false},
      {" fox <jumps>", true},
      {"&lt;jumps", false},
      {"<em>", false},
      {"", false},
      {"fox <jumps> and", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OccursInOneTextNode(blocks, c.passage), c.found) << c.passage;
}

// The editor's rule for an accepted suggestion: the first text node (in document order) holding
// the passage whole, its first occurrence there, the replacement taken as text. The backend keeps
// a suggestion only where this finds the passage, so it never stores one the editor cannot apply.
TEST(ReplaceInOneTextNode, WhatTheEditorMakesOfTheNode) {
  struct Case {
    const char* name;
    const char* html;
    const char* passage;
    const char* replacement;
    std::optional<std::string> node;  // the node's text afterwards; none: not kept
  } cases[] = {
      {"first occurrence only", "<p>the cat and the cat</p>", "cat", "dog", "the dog and the cat"},
      {"first node holding it", "<p>no match</p><p>a <em>door</em></p><p>door again</p>", "door",
       "gate", "gate"},
      {"inside inline marks", "<p>One <strong><em>bold words</em></strong> two</p>", "bold",
       "strong", "strong words"},
      {"inside a comment anchor",
       "<p>x <span class=\"scribe-comment\" data-comment-id=\"c1\">marked words</span> y</p>",
       "marked", "noted", "noted words"},
      {"decoded text, not the source", "<p>Tom &amp; Jerry&nbsp;ran</p>", "Tom & Jerry\u00A0",
       "Tom and Jerry ", "Tom and Jerry ran"},
      {"markup in the replacement stays text", "<p>He opened the door.</p>", "opened",
       "<img src=x onerror=alert(1)>", "He <img src=x onerror=alert(1)> the door."},
      {"an empty replacement deletes", "<p>the the dog</p>", "the ", "", "the dog"},
      {"never across inline tags", "<p>the <em>quick</em> fox</p>", "the quick", "a quick",
       std::nullopt},
      {"never across a line break", "<p>before<br>after</p>", "beforeafter", "x", std::nullopt},
      {"never across blocks", "<p>end.</p><p>Start</p>", "end.Start", "x", std::nullopt},
      {"never the source's entities", "<p>Tom &amp; Jerry</p>", "&amp;", "and", std::nullopt},
      {"never tags or attributes", "<p><a href=\"https://example.com/door\">link</a></p>", "door",
       "gate", std::nullopt},
      {"never script text", "<script>var door;</script><p>text</p>", "door", "gate", std::nullopt},
      {"never an empty passage", "<p>text</p>", "", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto blocks = ExtractText(c.html);
    // The result is the text of the changed node alone, not of its block: in the "first node
    // holding it" case the node is just "door", so "gate" is expected, without the "a " before it.
    EXPECT_EQ(ReplaceInOneTextNode(blocks, c.passage, c.replacement), c.node) << c.name;
    // Both functions must agree on every row: a passage occurs exactly when a replacement for it
    // is possible.
    EXPECT_EQ(OccursInOneTextNode(blocks, c.passage), c.node.has_value()) << c.name;
  }
  // The second block has the nodes "b ", "door" and " b door", so the match is block 1, node 1,
  // offset 0, and the later "door" is ignored. The match holds indices, not references, so it can
  // outlive the temporary blocks.
  const auto match =
      FindInOneTextNode(ExtractText("<p>a</p><p>b <em>door</em> b door</p>"), "door");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->block, 1u);
  EXPECT_EQ(match->node, 1u);
  EXPECT_EQ(match->offset, 0u);
}

// Every replacement the checks make is one the editor can apply where it was found, and gives
// the fixed text there.
TEST(WritingChecks, ReplacementsApplyInTheirTextNode) {
  struct Case {
    const char* html;
    std::vector<std::string> nodes_after;  // the node's text after each replacement in turn
  } cases[] = {
      {"<p>He saw the the dog.</p>", {"He saw the dog."}},
      {"<p>End.  Next <em>one</em>.</p>", {"End. Next "}},
      {"<p>\"Hello.\" she said.</p>", {"\"Hello,\" she said."}},
      {"<p>Intro.</p><p>A <b>b</b> it it was.</p>", {" it was."}},
  };
  for (const auto& c : cases) {
    const auto blocks = ExtractText(c.html);
    std::vector<std::string> got;
    for (const auto& f : Check(c.html)) {
      // Notes have no replacement to apply.
      if (!f.suggested_text) continue;
      // Each replacement is applied to the original blocks, not to the outcome of the one before,
      // so an entry in nodes_after shows the effect of a single finding.
      auto node = ReplaceInOneTextNode(blocks, f.original_text, *f.suggested_text);
      // ASSERT, not EXPECT, because the next step dereferences the optional.
      ASSERT_TRUE(node.has_value()) << c.html << ": " << f.original_text;
      got.push_back(*node);
    }
    EXPECT_EQ(got, c.nodes_after) << c.html;
  }
}

// The comparison ignores case and keeps the first word as written, so "The the" becomes "The".
// Doubles that can be good English ("had had", "that that") and repeated numbers give no finding,
// nor do words with a comma between them. Whole words are compared: the "the" inside "theme" does
// not count.
TEST(WritingChecks, RepeatedWords) {
  struct Case {
    const char* html;
    std::vector<std::pair<std::string, std::string>> expected;  // original -> suggested
  } cases[] = {
      {"<p>He saw the the dog.</p>", {{"the the", "the"}}},
      {"<p>The the dog ran.</p>", {{"The the", "The"}}},
      {"<p>She had had enough.</p>", {}},
      {"<p>He said that that was fine.</p>", {}},
      {"<p>It was 10 10 minutes.</p>", {}},
      {"<p>the <em>the</em> dog</p>", {}},  // across nodes: not a replacement the editor can make
      {"<p>the, the dog</p>", {}},
      {"<p>theme the dog</p>", {}},
      {"<p>a a b b</p>", {{"a a", "a"}, {"b b", "b"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : OfCategory(Check(c.html), "repeated")) {
      ASSERT_TRUE(f.suggested_text.has_value());
      EXPECT_EQ(f.category, "grammar");
      got.emplace_back(f.original_text, *f.suggested_text);
    }
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

// The passage includes the words on both sides of the gap, so the original is "End.  Next" and not
// just two spaces. A run of any tested length shrinks to one space, as the three in "a   b" show.
TEST(WritingChecks, DoubleSpaces) {
  struct Case {
    const char* html;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"<p>End.  Next one.</p>", {{"End.  Next", "End. Next"}}},
      {"<p>a   b</p>", {{"a   b", "a b"}}},
      {"<p>One space only.</p>", {}},
      {"<p>the  the dog</p>", {}},  // the repeated word's fix removes it
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : OfCategory(Check(c.html), "spaces"))
      got.emplace_back(f.original_text, *f.suggested_text);
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

// A full stop before the closing quote becomes a comma when a lower-case dialogue tag follows, and
// the quote mark keeps its straight or curly form. "She turned away" is a sentence of its own, so
// its full stop stays. A comma or question mark already in place is left alone.
TEST(WritingChecks, DialoguePunctuation) {
  struct Case {
    const char* html;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"<p>\"Hello.\" she said.</p>", {{"Hello.\" she", "Hello,\" she"}}},
      {"<p>\u201CCome here.\u201D he whispered.</p>", {{"here.\u201D he", "here,\u201D he"}}},
      {"<p>\"Hello.\" She turned away.</p>", {}},
      {"<p>\"Hello,\" she said.</p>", {}},
      {"<p>\"Hello?\" she asked.</p>", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : OfCategory(Check(c.html), "dialogue tag")) {
      EXPECT_EQ(f.category, "dialogue");
      got.emplace_back(f.original_text, *f.suggested_text);
    }
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

TEST(WritingChecks, LongSentences) {
  struct Case {
    // Owned strings, unlike the const char* of the other tables: these rows are built by
    // concatenation, and a pointer into such a temporary would dangle.
    std::string html;
    size_t notes;
  } cases[] = {
      {"<p>" + Words(41) + ".</p>", 1},
      {"<p>" + Words(40) + ".</p>", 0},
      {"<p>" + Words(30) + ". " + Words(30) + ".</p>", 0},
      {"<p>" + Words(20) + " <em>" + Words(25) + "</em>.</p>", 1},  // across inline marks
      {"<p>" + Words(60) + "</p>", 1},                              // no full stop at the end
  };
  for (const auto& c : cases) {
    const auto notes = OfCategory(Check(c.html), "This sentence has");
    EXPECT_EQ(notes.size(), c.notes) << c.html;
    for (const auto& n : notes) {
      EXPECT_FALSE(n.suggested_text.has_value());
      EXPECT_EQ(n.category, "clarity");
    }
  }
}

TEST(WritingChecks, Adverbs) {
  // Twenty neutral words make the paragraph long enough to be judged by density.
  const std::string filler = Words(20, "stone");
  struct Case {
    std::string html;
    size_t notes;
  } cases[] = {
      // 3 in 23 words: over 5 per 100.
      {"<p>" + filler + " quickly softly slowly</p>", 1},
      // 1 in 21 words: under.
      {"<p>" + filler + " quickly</p>", 0},
      // The stop list: not adverbs.
      {"<p>" + filler + " only family early</p>", 0},
      // A short paragraph is not judged by density.
      {"<p>She smiled sweetly and left quietly.</p>", 0},
  };
  for (const auto& c : cases) {
    // There is one note per paragraph, not one per adverb: three adverbs still expect a single
    // note. One in 21 is about 4.8 per 100, just under the limit. The short paragraph has 2 in 6,
    // far above it, yet gets none.
    const auto notes = OfCategory(Check(c.html), "adverbs ending in -ly");
    EXPECT_EQ(notes.size(), c.notes) << c.html;
    for (const auto& n : notes) EXPECT_FALSE(n.suggested_text.has_value());
  }
}

// A form of "be" followed by a participle counts, whether irregular ("written") or regular
// ("opened"), and also with "not" in between. "Tired" looks like a participle but describes a
// state, so it must give no note.
TEST(WritingChecks, PassiveVoice) {
  struct Case {
    const char* html;
    size_t notes;
  } cases[] = {
      {"<p>The letter was written by her brother.</p>", 1},
      {"<p>The doors were opened at dawn.</p>", 1},
      {"<p>The cake was not eaten.</p>", 1},
      {"<p>She was tired.</p>", 0},
      {"<p>He was in the garden.</p>", 0},
      {"<p>They were proceeding slowly.</p>", 0},
      {"<p>Her brother wrote the letter.</p>", 0},
  };
  for (const auto& c : cases) {
    const auto notes = OfCategory(Check(c.html), "Passive voice");
    EXPECT_EQ(notes.size(), c.notes) << c.html;
  }
}

// The reply may be a bare array, an array in a code fence or an object with a "suggestions" list.
// Unusable items are dropped one by one and leave a successful, possibly empty result. Only a
// reply with no such list is an error.
TEST(ParseReviewReply, KeepsOnlyApplicableSuggestions) {
  const auto blocks = ExtractText("<p>He walked slow to the door. <em>Rain</em> fell.</p>");
  struct Case {
    std::string reply;
    std::vector<std::string> originals;  // empty with ok=false: an error
    bool ok = true;
  } cases[] = {
      {R"([{"original_text":"walked slow","suggested_text":"walked slowly","reason":"adverb","category":"grammar"}])",
       {"walked slow"}},
      {"```json\n[{\"original_text\":\"the door\",\"suggested_text\":\"the "
       "gate\",\"reason\":\"r\",\"category\":\"style\"}]\n```",
       {"the door"}},
      {R"({"suggestions":[{"original_text":"Rain","suggested_text":"Snow","reason":"r","category":"continuity"}]})",
       {"Rain"}},
      // Not in the text, the same text, across nodes, missing fields, not objects.
      {R"([{"original_text":"flew","suggested_text":"ran"},{"original_text":"door","suggested_text":"door"},
          {"original_text":"door. Rain","suggested_text":"door; rain"},{"original_text":"door"},1,"x"])",
       {}},
      {"I think the text is fine.", {}, false},
      {"{\"nope\": 1}", {}, false},
  };
  for (const auto& c : cases) {
    auto parsed = ParseReviewReply(c.reply, blocks);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.reply;
    if (!parsed) {
      EXPECT_EQ(parsed.error().http_status, 502);
      EXPECT_EQ(parsed.error().message, "The language model's answer could not be read.");
      // There is no value to read after an error.
      continue;
    }
    std::vector<std::string> got;
    for (const auto& f : *parsed) got.push_back(f.original_text);
    EXPECT_EQ(got, c.originals) << c.reply;
  }
}

// All 60 suggestions are applicable, as "door" is in the text and each replacement differs from
// it, so only the cap can shorten the list. The numbered replacements show that the first ones are
// kept, in order.
TEST(ParseReviewReply, FirstFiftyAndCategoryKeys) {
  const auto blocks = ExtractText("<p>door</p>");
  std::string reply = "[";
  for (int i = 0; i < 60; ++i) {
    // The comma goes before every item but the first, since JSON allows none after the last.
    reply += (i ? "," : "") + std::string(R"({"original_text":"door","suggested_text":"gate)") +
             std::to_string(i) + R"(","reason":"r","category":" Word Choice<b> "})";
  }
  reply += "]";
  auto parsed = ParseReviewReply(reply, blocks);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), kMaxSuggestions);
  EXPECT_EQ(parsed->front().suggested_text, "gate0");
  EXPECT_EQ(parsed->back().suggested_text, "gate49");
  // The category is turned into a key: outer spaces go, letters become lower case, the inner space
  // becomes an underscore, and "<" and ">" are dropped while the "b" between them stays.
  EXPECT_EQ(parsed->front().category, "word_choiceb");
}

}  // namespace
}  // namespace calamo::backend::assistant
