/*
 * Turns a section's HTML into blocks of text and looks in them for common slips of English style.
 * Checks that offer a replacement read one text node at a time, so that the edit can be put back
 * without touching markup; checks that leave a note read a block's joined text, where a sentence
 * may run through several nodes. Both rest on Words() for where a word begins and ends, and
 * offsets are counted in bytes. The lookup functions search the same blocks for a passage, and
 * nothing is kept between calls.
 */
#include "assistant/writing_checks.h"

#include <fmt/format.h>
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>

namespace calamo::backend::assistant {
namespace {

// Longer sentences get a note.
constexpr size_t kLongSentenceWords = 40;
// A paragraph with more than this many -ly adverbs per 100 words gets a note, when it has at
// least kAdverbMinWords words (below that one adverb alone would be a "density").
constexpr size_t kAdverbsPer100 = 5;
constexpr size_t kAdverbMinWords = 20;
// How much of a paragraph a note quotes.
constexpr size_t kQuoteBytes = 200;

// Decides where text is split into blocks. A line break or rule inside a paragraph makes two
// blocks of it, while tags not listed, such as emphasis or links, leave the text joined, so a
// sentence with an italic word is still read as one.
bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_BODY:
      return true;
    default:
      return false;
  }
}

// Declared ahead because Extractor::Close() needs it.
bool HasLetters(std::string_view s);

// Walks the tree depth first and gathers text in current_ until a block begins or ends, when
// Close() moves it to blocks_. Use one object for one document: Take() moves the result out.
class Extractor {
 public:
  void Walk(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      // The node is kept by itself for replacements and joined without a separator for notes, so a
      // word that is partly in italics reads as one word. Nodes of white space are kept as well;
      // without them, words in neighbouring inline elements would run together.
      current_.nodes.emplace_back(node->v.text.text);
      current_.text += node->v.text.text;
      return;
    }
    // Comments and other node types end here.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
        node->type != GUMBO_NODE_TEMPLATE) {
      return;
    }
    const GumboVector* children = nullptr;
    bool block = false;
    // Gumbo keeps a document's children in another member of its union than an element's; a
    // template node is read as an element.
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else {
      const GumboTag tag = node->v.element.tag;
      // The content of these is not prose of the section, so the whole subtree is left out.
      if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE ||
          tag == GUMBO_TAG_HEAD) {
        return;
      }
      block = IsBlock(tag);
      children = &node->v.element.children;
    }
    // Closing before and after keeps nested text apart: a list item with "one", a paragraph "two"
    // and then "three" gives three blocks in that order.
    if (block) Close();
    for (unsigned i = 0; i < children->length; ++i) {
      Walk(static_cast<const GumboNode*>(children->data[i]));
    }
    if (block) Close();
  }

  // The Close() picks up text that no block element has ended.
  std::vector<TextBlock> Take() {
    Close();
    return std::move(blocks_);
  }

 private:
  void Close() {
    // Drops blocks without a letter or digit, such as empty paragraphs or "* * *"; "1984" stays.
    if (HasLetters(current_.text)) blocks_.push_back(std::move(current_));
    // Needed in both cases: a dropped block must not leak into the next one, and a moved-from one
    // has no defined content.
    current_ = TextBlock{};
  }

  TextBlock current_;
  std::vector<TextBlock> blocks_;
};

// The length of a space or punctuation sequence of UTF-8 at i that is not part of a word
// (no-break space, general punctuation such as dashes, curly quotes and the ellipsis,
// guillemets), or 0.
size_t NonWordSequence(std::string_view s, size_t i) {
  // Plain char may be signed, and a comparison with 0xC2 would then never be true.
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i + 1 < s.size() && at(i) == 0xC2 &&
      (at(i + 1) == 0xA0 || at(i + 1) == 0xAB || at(i + 1) == 0xBB)) {
    return 2;
  }
  // E2 80 and E2 81 begin U+2000 to U+207F. The em dash, E2 80 94, lies there, so two words joined
  // by it are counted as two.
  if (i + 2 < s.size() && at(i) == 0xE2 && (at(i + 1) == 0x80 || at(i + 1) == 0x81)) return 3;
  // The ideographic space, U+3000.
  if (i + 2 < s.size() && at(i) == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;
  return 0;
}

// Bytes from 0x80 up count as letters unless they begin one of the sequences above, so "é" (C3 A9)
// is part of its word without any table of Unicode letters.
bool WordByte(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (std::isalnum(c)) return true;
  if (c < 0x80) return false;
  // A continuation byte belongs to whatever its sequence began.
  return NonWordSequence(s, i) == 0;
}

bool HasLetters(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (const size_t skip = NonWordSequence(s, i); skip > 0) {
      // Jumps over the whole sequence, less the one that the loop adds. Its later bytes, looked at
      // alone, would pass as word bytes.
      i += skip - 1;
    } else if (WordByte(s, i)) {
      return true;
    }
  }
  return false;
}

// A half-open range of byte offsets into the text that was scanned: in "the the" the words are {0,
// 3} and {4, 7}.
struct Span {
  size_t begin;
  size_t end;
};

// The words of a text: runs of letters and digits, with an apostrophe or hyphen inside one
// kept in it ("don't", "well-known").
std::vector<Span> Words(std::string_view s) {
  std::vector<Span> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t skip = NonWordSequence(s, i);
    if (skip > 0) {
      i += skip;
      continue;
    }
    if (!WordByte(s, i)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < s.size()) {
      // Tested before WordByte() so that a dash or curly quote ends the word as a whole.
      if (NonWordSequence(s, i) > 0) break;
      if (WordByte(s, i)) {
        ++i;
      } else if ((s[i] == '\'' || s[i] == '-') && i + 1 < s.size() && WordByte(s, i + 1)) {
        // The mark is taken only when a word byte follows. "dogs' tails" therefore gives "dogs"
        // without its apostrophe, and "yes--no" gives two words, because the first hyphen is
        // followed by another.
        ++i;
      } else {
        break;
      }
    }
    out.push_back({begin, i});
  }
  return out;
}

// Works byte by byte, so in the default C locale just A to Z change; "É" and "é" stay different.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool OnlySpaces(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// At most kQuoteBytes of a text, cut at a character boundary, with an ellipsis when cut.
std::string Quote(std::string_view s) {
  if (s.size() <= kQuoteBytes) return std::string(s);
  size_t cut = kQuoteBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  // Trimming removes a space left at the cut, so the ellipsis follows the last word directly.
  return Trimmed(s.substr(0, cut)) + "\u2026";
}

// --- Replacements, inside one text node ---------------------------------------------------

// "the the" -> "the"; "had had" and "that that" are English.
void RepeatedWords(std::string_view node, std::vector<Finding>& out, std::vector<Span>& taken) {
  static const std::set<std::string, std::less<>> kAllowed = {"had", "that"};
  const auto words = Words(node);
  for (size_t k = 1; k < words.size(); ++k) {
    const Span a = words[k - 1], b = words[k];
    const std::string_view between = node.substr(a.end, b.begin - a.end);
    // Only spaces or tabs may lie between the two: "the, the" and a pair split by a line break are
    // not reported.
    if (!OnlySpaces(between)) continue;
    // Compared in lower case, but the first word's own spelling is kept: "The the" becomes "The".
    const std::string first = Lower(node.substr(a.begin, a.end - a.begin));
    if (first != Lower(node.substr(b.begin, b.end - b.begin))) continue;
    if (kAllowed.contains(first)) continue;
    // Repeated numbers, as in "10 10", may well be meant.
    if (std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    const std::string word(node.substr(a.begin, a.end - a.begin));
    out.push_back({"grammar", std::string(node.substr(a.begin, b.end - a.begin)), word,
                   fmt::format("The word \"{}\" is repeated.", word)});
    // Recorded for DoubleSpaces(), which leaves these ranges alone.
    taken.push_back({a.begin, b.end});
  }
}

// "end.  Next" -> "end. Next": two or more spaces between words.
void DoubleSpaces(std::string_view node, std::vector<Finding>& out,
                  const std::vector<Span>& taken) {
  size_t i = 0;
  while ((i = node.find("  ", i)) != std::string_view::npos) {
    size_t end = i;
    while (end < node.size() && node[end] == ' ') ++end;
    // For "the  the" the repeat covers bytes 0 to 8 and the spaces 3 to 5. Its replacement already
    // removes them, and a second finding would compete for the same text.
    const bool inside_repeat = std::any_of(
        taken.begin(), taken.end(), [&](const Span& s) { return s.begin < i && end < s.end; });
    // The neighbouring non-space runs, so that the passage is found where it belongs.
    size_t left = i;
    while (left > 0 && node[left - 1] != ' ') --left;
    size_t right = end;
    while (right < node.size() && node[right] != ' ') ++right;
    // Spaces at the very start or end of the node have no word on one side and are not reported.
    if (!inside_repeat && left < i && right > end) {
      const std::string before(node.substr(left, i - left));
      const std::string after(node.substr(end, right - end));
      out.push_back({"grammar", before + std::string(end - i, ' ') + after, before + " " + after,
                     "Two or more spaces between words."});
    }
    // Goes on after the whole run, so three or more spaces give one finding.
    i = end;
  }
}

// "Hello." she said -> "Hello," she said: a dialogue tag continues the sentence.
void DialoguePunctuation(std::string_view node, std::vector<Finding>& out) {
  static constexpr std::array<std::string_view, 2> kCloseQuotes = {"\"", "\u201D"};
  // Starts at 1 because the byte before the full stop is read.
  for (size_t i = 1; i < node.size(); ++i) {
    // A word must come right before the full stop, which leaves speech ending in "..." alone.
    if (node[i] != '.' || !WordByte(node, i - 1)) continue;
    for (const auto quote : kCloseQuotes) {
      if (node.substr(i + 1, quote.size()) != quote) continue;
      const size_t space = i + 1 + quote.size();
      // A lower-case letter after a single space is the sign of a dialogue tag. With a capital, as
      // in "Hello." She left, a new sentence may begin, so nothing is reported.
      if (space + 1 >= node.size() || node[space] != ' ' ||
          !std::islower(static_cast<unsigned char>(node[space + 1]))) {
        continue;
      }
      size_t word_begin = i;
      while (word_begin > 0 && WordByte(node, word_begin - 1)) --word_begin;
      // A lower-case "she", "he", "they" or a name's verb: the tag, up to the end of its word.
      size_t tag_end = space + 1;
      while (tag_end < node.size() && WordByte(node, tag_end)) ++tag_end;
      // The passage holds the last spoken word and the first word of the tag, since the
      // punctuation alone could match elsewhere in the node.
      const std::string original(node.substr(word_begin, tag_end - word_begin));
      std::string suggested = original;
      // The full stop's place is counted from the passage's start. For Hello." she it is 5, which
      // gives Hello," she.
      suggested[i - word_begin] = ',';
      out.push_back({"dialogue", original, suggested,
                     "A dialogue tag continues the sentence: end the speech with a comma."});
    }
  }
}

// --- Notes, on a block's text --------------------------------------------------------------

bool EndsSentence(std::string_view s, size_t i, size_t& after) {
  // Sets `after`, the offset just past the sentence, only when it returns true.
  const char c = s[i];
  if (c != '.' && c != '!' && c != '?') return false;
  size_t k = i + 1;
  while (k < s.size() && (s[k] == '.' || s[k] == '!' || s[k] == '?')) ++k;
  // Takes in closing quotes and brackets, so that they stay with the sentence they close; the
  // curly ones are three bytes each.
  for (;;) {
    if (k < s.size() && (s[k] == '"' || s[k] == '\'' || s[k] == ')')) {
      ++k;
    } else if (s.substr(k, 3) == "\u201D" || s.substr(k, 3) == "\u2019") {
      k += 3;
    } else {
      break;
    }
  }
  // Without a space or the end of the text behind it, a full stop ends nothing: "3.14" stays
  // whole.
  if (k < s.size() && s[k] != ' ' && s[k] != '\n' && s[k] != '\t') return false;
  after = k;
  return true;
}

std::vector<std::string> Sentences(std::string_view text) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t after = 0;
    if (EndsSentence(text, i, after)) {
      out.push_back(Trimmed(text.substr(begin, after - begin)));
      begin = after;
      // One less than `after`, because the loop adds one before the next look.
      i = after == 0 ? 0 : after - 1;
    }
  }
  // Text without a final stop, such as a heading, counts as a sentence too.
  if (begin < text.size()) out.push_back(Trimmed(text.substr(begin)));
  // Pieces without letters or digits, such as a lone "...", are dropped.
  out.erase(
      std::remove_if(out.begin(), out.end(), [](const std::string& s) { return !HasLetters(s); }),
      out.end());
  return out;
}

// A sentence of 40 words passes and one of 41 gets the note. There is no suggested text, since
// splitting is left to the author.
void LongSentences(const std::string& sentence, size_t words, std::vector<Finding>& out) {
  if (words <= kLongSentenceWords) return;
  out.push_back(
      {"clarity", sentence, std::nullopt,
       fmt::format("This sentence has {} words. Splitting it may make it easier to follow.",
                   words)});
}

// Expects lower case. Any word of four letters or more ending in "ly" counts unless it is listed,
// and the list matches whole words, so a compound such as "butterfly" needs its own entry.
bool IsLyAdverb(const std::string& lower) {
  static const std::set<std::string, std::less<>> kNotAdverbs = {
      "only",      "family",   "early",    "friendly",  "lovely",   "lonely",    "lively",
      "ugly",      "holy",     "silly",    "july",      "italy",    "reply",     "supply",
      "apply",     "rely",     "ally",     "fly",       "belly",    "bully",     "jelly",
      "lily",      "holly",    "curly",    "elderly",   "costly",   "deadly",    "chilly",
      "hilly",     "oily",     "woolly",   "smelly",    "daily",    "weekly",    "monthly",
      "yearly",    "likely",   "unlikely", "butterfly", "assembly", "anomaly",   "melancholy",
      "monopoly",  "homily",   "wily",     "sly",       "dolly",    "folly",     "gully",
      "rally",     "tally",    "valley",   "bodily",    "burly",    "surly",     "comely",
      "homely",    "kindly",   "orderly",  "scholarly", "sickly",   "sprightly", "stately",
      "timely",    "worldly",  "ghastly",  "ghostly",   "cowardly", "motherly",  "fatherly",
      "brotherly", "sisterly", "heavenly", "leisurely", "manly",    "womanly",   "beastly",
      "prickly",   "wrinkly",  "bubbly",   "cuddly",    "gangly",   "grizzly",   "jolly",
      "lowly",     "measly",   "nobly",    "poly",      "shapely",  "unruly",    "unseemly",
      "ally's",    "emily",    "kelly",    "molly",     "sally",    "billy",     "polly",
      "nelly",     "shelly",   "wally",    "lolly"};
  if (lower.size() < 4 || !lower.ends_with("ly")) return false;
  return !kNotAdverbs.contains(lower);
}

void Adverbs(const TextBlock& block, std::vector<Finding>& out) {
  const auto words = Words(block.text);
  if (words.size() < kAdverbMinWords) return;
  std::vector<std::string> found;
  for (const Span& w : words) {
    std::string lower = Lower(std::string_view(block.text).substr(w.begin, w.end - w.begin));
    if (IsLyAdverb(lower)) found.push_back(std::move(lower));
  }
  // Multiplied out to avoid the rounding of a division. In 40 words, 2 adverbs give 200 against
  // 200 and pass, while 3 give 300 and get the note.
  if (found.size() * 100 <= kAdverbsPer100 * words.size()) return;
  std::string list;
  // Names the first six in text order, repeats included; the ellipsis below shows that there were
  // more.
  for (size_t k = 0; k < found.size() && k < 6; ++k) {
    if (k > 0) list += ", ";
    list += found[k];
  }
  if (found.size() > 6) list += ", \u2026";
  out.push_back({"style", Quote(Trimmed(block.text)), std::nullopt,
                 fmt::format("This paragraph has {} adverbs ending in -ly in {} words ({}). "
                             "Stronger verbs may carry the meaning.",
                             found.size(), words.size(), list)});
}

// Expects lower case. Irregular forms are recognised by the list alone, regular ones by their
// ending.
bool IsParticiple(const std::string& w) {
  static const std::set<std::string, std::less<>> kIrregular = {
      "written",   "taken",  "given",   "seen",   "done",   "made",      "known",  "shown",
      "broken",    "chosen", "driven",  "eaten",  "fallen", "forgotten", "hidden", "spoken",
      "stolen",    "thrown", "worn",    "torn",   "found",  "held",      "kept",   "built",
      "caught",    "taught", "brought", "bought", "sold",   "told",      "paid",   "sent",
      "spent",     "beaten", "bitten",  "blown",  "drawn",  "frozen",    "grown",  "ridden",
      "shaken",    "struck", "sworn",   "woken",  "hung",   "led",       "won",    "forgiven",
      "overtaken", "undone", "begun",   "sung",   "swept",  "fed",       "shot",   "buried"};
  // Participles that read as adjectives after "to be" ("she was tired").
  static const std::set<std::string, std::less<>> kAdjectives = {
      "tired",     "excited",   "scared",      "bored",        "interested", "worried",
      "married",   "supposed",  "used",        "pleased",      "surprised",  "ashamed",
      "confused",  "amazed",    "naked",       "wicked",       "sacred",     "beloved",
      "crooked",   "rugged",    "hundred",     "kindred",      "relieved",   "determined",
      "prepared",  "convinced", "concerned",   "tied",         "frightened", "terrified",
      "exhausted", "annoyed",   "embarrassed", "disappointed", "satisfied",  "delighted",
      "depressed", "engaged",   "involved",    "related",      "located",    "dressed",
      "armed",     "alarmed",   "amused",      "puzzled",      "startled",   "stunned",
      "shocked",   "thrilled",  "overwhelmed", "alone",        "red",        "bed"};
  if (kIrregular.contains(w)) return true;
  // The length and the "eed" test keep out words such as "need" and "indeed", which end in "ed"
  // without being participles.
  if (w.size() < 5 || !w.ends_with("ed") || w.ends_with("eed")) return false;
  return !kAdjectives.contains(w);
}

void PassiveVoice(const std::string& sentence, std::vector<Finding>& out) {
  static const std::set<std::string, std::less<>> kBe = {"am",   "is", "are",  "was",
                                                         "were", "be", "been", "being"};
  const auto words = Words(sentence);
  // Stops one short of the end, as a form of "to be" needs a word after it.
  for (size_t k = 0; k + 1 < words.size(); ++k) {
    const std::string be =
        Lower(std::string_view(sentence).substr(words[k].begin, words[k].end - words[k].begin));
    if (!kBe.contains(be)) continue;
    size_t next = k + 1;
    std::string w = Lower(
        std::string_view(sentence).substr(words[next].begin, words[next].end - words[next].begin));
    // Looks past one word at most: "was never seen" and "was quickly taken" are found, "was not
    // yet seen" is not.
    if ((w == "not" || w == "never" || IsLyAdverb(w)) && next + 1 < words.size()) {
      ++next;
      w = Lower(std::string_view(sentence).substr(words[next].begin,
                                                  words[next].end - words[next].begin));
    }
    if (!IsParticiple(w)) continue;
    // Cut from the sentence itself, so the note quotes the words between and the author's
    // capitals.
    const std::string phrase(
        std::string_view(sentence).substr(words[k].begin, words[next].end - words[k].begin));
    out.push_back(
        {"style", sentence, std::nullopt,
         fmt::format("Passive voice (\"{}\"). Naming who acts may make it livelier.", phrase)});
    return;  // one note per sentence
  }
}

}  // namespace

std::vector<TextBlock> ExtractText(std::string_view html) {
  // The deleter passes the same options as the parse, since Gumbo frees the tree through their
  // allocator. The blocks own copies of their text and outlive it.
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  Extractor extractor;
  extractor.Walk(output->document);
  return extractor.Take();
}

// Separates blocks by an empty line. Because each is trimmed, offsets in this text do not fit the
// nodes; passages have to be looked up in the blocks.
std::string PlainText(const std::vector<TextBlock>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    if (!out.empty()) out += "\n\n";
    out += Trimmed(b.text);
  }
  return out;
}

// Returns the first match in reading order, with a byte offset inside its node; a later copy of
// the same passage is not reported. An empty passage is refused because find() would match it at
// offset 0 of the first node.
std::optional<TextNodeMatch> FindInOneTextNode(const std::vector<TextBlock>& blocks,
                                               std::string_view passage) {
  if (passage.empty()) return std::nullopt;
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t n = 0; n < blocks[b].nodes.size(); ++n) {
      if (const auto at = blocks[b].nodes[n].find(passage); at != std::string::npos) {
        return TextNodeMatch{b, n, at};
      }
    }
  }
  return std::nullopt;
}

bool OccursInOneTextNode(const std::vector<TextBlock>& blocks, std::string_view passage) {
  return FindInOneTextNode(blocks, passage).has_value();
}

// Returns the node's whole new text and leaves the blocks unchanged: in "He ran ran home",
// replacing "ran ran" with "ran" gives "He ran home". Nullopt means that no single node holds the
// passage.
std::optional<std::string> ReplaceInOneTextNode(const std::vector<TextBlock>& blocks,
                                                std::string_view passage,
                                                std::string_view replacement) {
  const auto match = FindInOneTextNode(blocks, passage);
  if (!match) return std::nullopt;
  std::string text = blocks[match->block].nodes[match->node];
  text.replace(match->offset, passage.size(), replacement);
  return text;
}

// Findings come block by block: first the replacements of each node, then the notes on each
// sentence, and last the one on the whole paragraph. A caller that keeps just the first ones
// relies on this order.
std::vector<Finding> RunWritingChecks(const std::vector<TextBlock>& blocks) {
  std::vector<Finding> out;
  for (const auto& block : blocks) {
    for (const auto& node : block.nodes) {
      // New for each node, because the spans are offsets into that node. RepeatedWords() must fill
      // it before DoubleSpaces() reads it.
      std::vector<Span> repeats;
      RepeatedWords(node, out, repeats);
      DoubleSpaces(node, out, repeats);
      DialoguePunctuation(node, out);
    }
    for (const auto& sentence : Sentences(block.text)) {
      LongSentences(sentence, Words(sentence).size(), out);
      PassiveVoice(sentence, out);
    }
    Adverbs(block, out);
  }
  return out;
}

}  // namespace calamo::backend::assistant
