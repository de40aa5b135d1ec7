// The document model the exporters write: a title page's facts and a list of divisions (parts
// and chapters), each with a body of blocks (paragraphs, headings, quotes, lists, code, scene
// breaks) made of styled runs of text. The model is plain data: a reader fills it (from the
// editor's HTML, see html_reader.h) and each writer (DOCX, PDF, EPUB) turns it into bytes, so a
// feature with other material (an outline) builds a Document and reuses the writers.
//
// Text is UTF-8 as given; each writer removes what its format cannot hold (for example the
// characters XML 1.0 forbids).
#pragma once

#include <string>
#include <vector>

namespace calamo::backend::document {

enum class Align { kStart, kCenter, kEnd, kJustify };
enum class Script { kNormal, kSuper, kSub };

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool code = false;
  Script script = Script::kNormal;
  std::string color{};  // "RRGGBB" (upper-case hex) or empty for the text colour
  std::string link{};   // an http, https or mailto address, or empty

  bool operator==(const TextStyle&) const = default;
};

struct Run {
  std::string text;  // empty when line_break
  TextStyle style;
  bool line_break = false;  // a forced line break inside the block
};

enum class BlockKind {
  kParagraph,
  kHeading,     // level 1-6 inside a division (the division's own title is not a block)
  kQuote,       // children
  kList,        // items
  kCode,        // runs (text with its line breaks kept)
  kSceneBreak,  // a centred "* * *" between scenes
};

struct Block {
  BlockKind kind = BlockKind::kParagraph;
  int level = 0;  // kHeading
  Align align = Align::kStart;
  std::vector<Run> runs;
  bool ordered = false;                   // kList
  std::vector<std::vector<Block>> items;  // kList: each item's blocks
  std::vector<Block> children;            // kQuote
};

enum class DivisionKind {
  kPart,     // a part's title page; its chapters follow as divisions of their own
  kChapter,  // a chapter: starts a new page, its title as a heading, then its body
};

struct Division {
  DivisionKind kind = DivisionKind::kChapter;
  std::string title;
  std::vector<Block> body;
  bool in_part = false;  // a chapter of the part before it (else a chapter outside any part)
};

struct Image {
  std::string bytes;       // the encoded file
  std::string media_type;  // "image/png" or "image/jpeg"
  int width = 0;           // pixels
  int height = 0;
};

struct Document {
  std::string title;
  std::string subtitle;
  std::string author;
  std::string language = "en";
  std::string identifier;  // a stable id of the work (the book's id), for e-book readers
  Image cover;             // empty bytes: no cover
  std::vector<Division> divisions;
};

}  // namespace calamo::backend::document
