/*
 * Typesets a Document as a PDF book with Pango and cairo. WritePdf checks the options and hands
 * over to a PdfBuilder, which works in two stages: Build fills a list of pages with placed lines,
 * and Render then draws those pages in order. Contents pages are reserved before the divisions and
 * filled after them, when the page numbers are known. The text layouts of the divisions are made
 * beforehand on several threads and replayed in the same order, so the layout calls must not
 * depend on where a page ends.
 */
#include "export/pdf_writer.h"

#include <cairo-pdf.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>

#include "common/error_catalog.h"
#include "export/hyphenation.h"
#include "export/image.h"
#include "export/parallel.h"
#include "export/zip_package.h"

namespace calamo::backend::document {
namespace {

// The faces the book is set in: files of Debian packages the program depends on
// (fonts-ebgaramond, fonts-dejavu-core).
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
    "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Italic.otf",
    "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Bold.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
};
// Pango tries the families in this order, so a character that EB Garamond lacks is taken from
// DejaVu Serif.
constexpr char kTextFamily[] = "EB Garamond, DejaVu Serif";
constexpr char kCodeFamily[] = "DejaVu Sans Mono";

// A font configuration that knows only the files above: the book looks the same on every
// machine, whatever fonts the system or the user has installed.
FcConfig* PrivateFonts() {
  // Built once, on first use, even if several threads arrive together, and then shared by the font
  // maps of all builders for the life of the process.
  static FcConfig* config = [] {
    FcConfig* c = FcConfigCreate();
    for (const char* file : kFontFiles)
      FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(file));
    // An interval of zero turns off fontconfig's periodic check for changed files.
    FcConfigSetRescanInterval(c, 0);
    return c;
  }();
  return config;
}

// Gives back the one reference a GPtr holds. A GPtr must therefore be given a reference of its
// own, not a borrowed pointer.
template <typename T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

constexpr double kPointsPerInch = 72;
// An upper limit only: ParallelFor starts no more threads than there are cores or divisions.
constexpr unsigned kLayoutThreads = 8;

// All measures are in points, with y growing downwards from the top edge of the page. The inner
// margin is the one at the binding, so it changes sides between odd and even pages while
// text_width() stays the same.
struct Geometry {
  double width, height;
  double inner, outer, top, bottom;
  double text_width() const { return width - inner - outer; }
  double text_bottom() const { return height - bottom; }
};

// One line of a laid-out block, placed on a page.
struct PlacedLine {
  PangoLayout* layout;  // owned by the writer's layout list
  int index;
  double x;
  double baseline;
};

struct Page {
  std::vector<PlacedLine> lines;
  std::string head;  // running head; empty on opening pages
  bool numbered = true;
  std::string destination;  // a named destination at the top of the page
  double destination_y = 0;
  bool cover = false;
};

struct TocEntry {
  std::string title;
  bool part;
  std::string destination;
  // Stays 0 until WriteDivision opens the division's page, which is why the contents can be laid
  // out only after the divisions.
  int page = 0;  // from 1
};

struct LineBox {
  double top, height, baseline;  // in the layout's coordinates, points
};

// Serves one document and one Build() call. The placing methods share cursor_, head_,
// first_paragraph_ and the last element of pages_, so they must be called in reading order. It
// keeps a reference to the document, which has to outlive it. The same class also serves as the
// scratch builder on the layout threads, where only the recorded layouts are kept and its pages
// are thrown away.
class PdfBuilder {
 public:
  PdfBuilder(const Document& document, const PdfOptions& options)
      : document_(document), options_(options) {
    // The values follow Geometry's field order: width, height, inner, outer, top, bottom. A page
    // of 6 by 9 inches becomes 432 by 648 points, with margins of 54 and 43.2 at the sides, and so
    // a text width of 334.8.
    geometry_ = {options.page_width_in * kPointsPerInch,
                 options.page_height_in * kPointsPerInch,
                 0.75 * kPointsPerInch,
                 0.6 * kPointsPerInch,
                 0.8 * kPointsPerInch,
                 0.8 * kPointsPerInch};
    font_map_.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map_.get()), PrivateFonts());
    context_.reset(pango_font_map_create_context(font_map_.get()));
    // At 72 dots per inch one typographic point equals one unit of the PDF surface, so font sizes
    // and page positions share a scale.
    pango_cairo_context_set_resolution(context_.get(), 72);
    // Metrics without hinting, so lines measure the same when laid out as when drawn.
    cairo_font_options_t* font_options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), font_options);
    cairo_font_options_destroy(font_options);
    // Glyph positions keep their fractions; rounding them to whole units would make the spacing of
    // letters uneven.
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
  }

  Result<std::string> Build() {
    // Front matter: cover, title page, contents (its length is known from the entries).
    if (HasCover()) {
      pages_.emplace_back();
      pages_.back().cover = true;
      pages_.back().numbered = false;
    }
    TitlePage();
    for (size_t i = 0; i < document_.divisions.size(); ++i) {
      const Division& d = document_.divisions[i];
      // Must be complete before any division is written: WriteDivision stores the page number in
      // the entry at its own index, and the number of entries decides how many contents pages to
      // reserve.
      toc_.push_back(
          TocEntry{d.title, d.kind == DivisionKind::kPart, fmt::format("division-{}", i), 0});
    }
    const size_t toc_first_page = pages_.size();
    const int per_page = TocEntriesPerPage();
    // Rounds up: with 29 entries to a page, 29 entries need one page and 30 need two.
    // TocEntriesPerPage returns at least 1, so the division is defined.
    const size_t toc_pages = toc_.empty() ? 0 : (toc_.size() + per_page - 1) / per_page;
    // Reserving the pages now means that the divisions after them get their final page numbers,
    // and with them the correct left or right side.
    for (size_t i = 0; i < toc_pages; ++i) {
      pages_.emplace_back();
      pages_.back().numbered = false;
    }
    auto prepared = PrepareDivisions();
    for (size_t i = 0; i < document_.divisions.size(); ++i) {
      replay_ = &prepared[i];
      WriteDivision(document_.divisions[i], i);
    }
    // From here on MakeLayout must build new layouts, for the contents, the running heads and the
    // page numbers.
    replay_ = nullptr;
    // A layout still in a queue has not passed its reference to layouts_, so the reference is
    // released here.
    for (auto& left : prepared)
      for (PangoLayout* layout : left) g_object_unref(layout);
    for (size_t i = 0; i < toc_pages; ++i)
      LayOutContentsPage(pages_[toc_first_page + i], i, per_page);
    return Render();
  }

 private:
  // Laying out the text (shaping, line breaking, justification) is most of the work, and each
  // division's layouts depend only on the division, never on the page it lands on. So the
  // divisions are laid out first, on several threads, each by a builder (font map and Pango
  // context) of its own that records every layout it makes; the pages are then made here in
  // order, with WriteDivision taking the recorded layouts in the order it asks for them. A fresh
  // builder for every division keeps the result independent of how many threads there are
  // (Pango's caches can tip a close line break). After the threads end, only this thread
  // touches any layout.
  std::vector<std::deque<PangoLayout*>> PrepareDivisions() {
    const size_t count = document_.divisions.size();
    // Sized before the threads start, so each call fills a queue of its own and the vector never
    // moves under them.
    std::vector<std::deque<PangoLayout*>> prepared(count);
    ParallelFor(
        count,
        [&](size_t i) {
          PdfBuilder scratch(document_, options_);
          // WriteDivision writes a page number into toc_[index], so the scratch builder needs the
          // slots although its numbers are not used.
          scratch.toc_.resize(count);
          scratch.record_ = &prepared[i];
          scratch.WriteDivision(document_.divisions[i], i);
        },
        kLayoutThreads);
    return prepared;
  }

  bool HasCover() const { return !document_.cover.bytes.empty(); }
  double Size(double factor = 1) const { return options_.font_size_pt * factor; }
  // The distance between body baselines, with the same factor as MakeLayout's line spacing: 14.52
  // points for 11-point type.
  double Leading() const { return Size(1.32); }

  // A layout of `runs` with the text's face at `size`, `width` wide, owned by the builder.
  PangoLayout* MakeLayout(const std::vector<Run>& runs, double size, double width, Align align,
                          bool hyphenate, double indent = 0, bool code = false,
                          bool base_italic = false, bool base_bold = false) {
    // While replaying, the arguments are ignored and the next recorded layout is returned. This is
    // right only because the recording pass ran the same WriteDivision and so made the same calls
    // in the same order; a layout made on one pass alone would shift all that follow in the
    // division.
    if (replay_ && !replay_->empty()) {
      PangoLayout* recorded = replay_->front();
      replay_->pop_front();
      layouts_.emplace_back(recorded);  // takes the recording's reference
      return recorded;
    }
    PangoLayout* layout = pango_layout_new(context_.get());
    layouts_.emplace_back(layout);
    PangoFontDescription* font =
        pango_font_description_from_string(code ? kCodeFamily : kTextFamily);
    // Pango counts in units of 1/1024 point (PANGO_SCALE), so 11 points become 11264. Widths,
    // indents and rises are converted the same way.
    pango_font_description_set_size(font, static_cast<int>(size * PANGO_SCALE));
    if (base_italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    if (base_bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // A long unbroken string in code may be split anywhere to stay within the width; prose breaks
    // only where words allow it or at a soft hyphen.
    pango_layout_set_wrap(layout, code ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
    pango_layout_set_line_spacing(layout, static_cast<float>(code ? 1.15 : 1.32));
    pango_layout_set_indent(layout, static_cast<int>(indent * PANGO_SCALE));
    switch (align) {
      case Align::kCenter:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
      case Align::kEnd:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
      // Both cases behave alike: the hyphenate flag, not the alignment, turns justification on. A
      // caller that wants hyphenated but ragged lines has to switch it off afterwards, as list
      // items do.
      case Align::kJustify:
      case Align::kStart:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, !code && hyphenate);
        break;
    }
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    // Attribute ranges are byte offsets into the UTF-8 text, not character counts. The list takes
    // ownership of each attribute inserted.
    auto add = [&](PangoAttribute* a, size_t start, size_t end) {
      a->start_index = static_cast<guint>(start);
      a->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attrs, a);
    };
    for (const Run& run : runs) {
      if (run.line_break) {
        text += '\n';
        continue;
      }
      std::string piece = XmlSafeText(run.text);
      // A newline or carriage return inside a run would start a new line in Pango, so it becomes a
      // space; intended breaks arrive as line_break runs.
      std::replace_if(
          piece.begin(), piece.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
          ' ');
      // Code is left out, since a hyphen shown at a line end would read as part of it.
      if (hyphenate && !run.style.code && !code) piece = InsertSoftHyphens(piece);
      // Taken after the piece has its soft hyphens, which add bytes; offsets measured on the run's
      // own text would make the styles drift.
      const size_t start = text.size();
      text += piece;
      const size_t end = text.size();
      const TextStyle& s = run.style;
      if (s.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
      if (s.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
      if (s.underline || !s.link.empty())
        add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
      if (s.strike) add(pango_attr_strikethrough_new(TRUE), start, end);
      // Inside a code block the whole layout already has the code face and size, so only code
      // within prose needs these attributes.
      if (s.code && !code) {
        add(pango_attr_family_new(kCodeFamily), start, end);
        add(pango_attr_scale_new(0.85), start, end);
      }
      // The shift is a share of the surrounding size: at 10 points a superscript rises 3.5 points
      // and a subscript sinks 1.5.
      if (s.script != Script::kNormal) {
        add(pango_attr_scale_new(0.7), start, end);
        add(pango_attr_rise_new(
                static_cast<int>((s.script == Script::kSuper ? 0.35 : -0.15) * size * PANGO_SCALE)),
            start, end);
      }
      if (s.color.size() == 6) {
        const unsigned value = static_cast<unsigned>(std::stoul(s.color, nullptr, 16));
        // Pango takes 16 bits for each colour channel. Multiplying by 257 spreads a byte over the
        // full range: 255 becomes 65535 and 128 becomes 32896.
        add(pango_attr_foreground_new(static_cast<guint16>(((value >> 16) & 0xFF) * 257),
                                      static_cast<guint16>(((value >> 8) & 0xFF) * 257),
                                      static_cast<guint16>((value & 0xFF) * 257)),
            start, end);
      }
    }
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (record_) {
      pango_layout_get_line_count(layout);  // lays it out now, on this thread
      // The extra reference keeps the layout alive when the scratch builder and its layouts_ are
      // destroyed; the replaying builder takes it over.
      record_->push_back(static_cast<PangoLayout*>(g_object_ref(layout)));
    }
    return layout;
  }

  // Measures each line in points from the top of the layout. Pango gives even an empty text one
  // line, so callers may use element 0 without a check.
  static std::vector<LineBox> Lines(PangoLayout* layout) {
    std::vector<LineBox> out;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      out.push_back(
          LineBox{static_cast<double>(logical.y) / PANGO_SCALE,
                  static_cast<double>(logical.height) / PANGO_SCALE,
                  static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return out;
  }

  // Uses the number of pages so far as the current page number, so the page must have been added
  // before this is called.
  double X(double offset = 0) const {
    // Right-hand (odd) pages have the binding on the left.
    const bool recto = pages_.size() % 2 == 1;
    return (recto ? geometry_.inner : geometry_.outer) + offset;
  }

  void NewPage(std::string head) {
    pages_.emplace_back();
    pages_.back().head = std::move(head);
    cursor_ = geometry_.top;
  }

  bool AtPageTop() const { return cursor_ <= geometry_.top + 0.01; }

  // Places the lines of `layout`, breaking across pages without leaving a single line of a
  // paragraph at the foot (orphan) or the head (widow) of a page.
  void Place(PangoLayout* layout, double offset, bool keep_together = false) {
    // Each pass of the loop fills one page: it counts the lines that fit, lowers that count where
    // the paragraph would split badly, places them and opens a page for the rest.
    const auto lines = Lines(layout);
    size_t i = 0;
    while (i < lines.size()) {
      const double available = geometry_.text_bottom() - cursor_;
      size_t fit = 0;
      double used = 0;
      while (i + fit < lines.size() && used + lines[i + fit].height <= available + 0.01) {
        used += lines[i + fit].height;
        ++fit;
      }
      const size_t left = lines.size() - i;
      size_t take = fit;
      if (fit < left) {
        if (keep_together) take = 0;
        // At least two lines must go over to the next page. With 10 lines left and room for 9,
        // only 8 are taken.
        if (take > 0 && left - take < 2) take = left >= 2 ? left - 2 : 0;
        // At least two lines of a paragraph's beginning must stay together. With 3 lines and room
        // for 2, the rule above leaves 1, which becomes 0 here, and the whole paragraph moves on.
        if (take > 0 && i == 0 && take < 2) take = 0;
        // On a fresh page nothing is gained by moving on again. Taking at least one line keeps the
        // loop from opening pages without end.
        if (take == 0 && AtPageTop()) take = std::max<size_t>(fit, 1);  // taller than a page
      }
      for (size_t k = 0; k < take; ++k) {
        const LineBox& line = lines[i + k];
        // Turns the layout's own coordinates into page coordinates: a line with its top at 14.5
        // and baseline at 25, placed with the cursor at 100, gets its baseline at 110.5. X() is
        // asked here, for each line, because the margin changes with the page.
        pages_.back().lines.push_back(PlacedLine{layout, static_cast<int>(i + k), X(offset),
                                                 cursor_ + (line.baseline - line.top)});
        cursor_ += line.height;
      }
      i += take;
      if (i < lines.size()) NewPage(head_);
    }
  }

  double Height(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // No gap is added at the head of a page, so text after a page break starts at the top margin.
  void Space(double points) {
    if (!AtPageTop()) cursor_ += points;
  }

  void TitlePage() {
    NewPage("");
    pages_.back().numbered = false;
    // Starts a quarter of the way down the text area. Place moves the cursor on, so an absent
    // subtitle or author takes no space.
    cursor_ = geometry_.top + (geometry_.text_bottom() - geometry_.top) * 0.25;
    const double w = geometry_.text_width();
    Place(MakeLayout({Run{.text = document_.title, .style = {}}}, Size(2.2), w, Align::kCenter,
                     false, 0, false, false, true),
          0);
    if (!document_.subtitle.empty()) {
      cursor_ += Size(0.8);
      Place(MakeLayout({Run{.text = document_.subtitle, .style = {}}}, Size(1.4), w, Align::kCenter,
                       false, 0, false, true),
            0);
    }
    if (!document_.author.empty()) {
      cursor_ += Size(3);
      Place(MakeLayout({Run{.text = document_.author, .style = {}}}, Size(1.3), w, Align::kCenter,
                       false),
            0);
    }
  }

  // Must agree with LayOutContentsPage, which starts its entries Size(5) below the top margin and
  // steps by Leading() * 1.1. On a page 9 inches high with 11-point type, 477.8 usable points
  // divided by 15.972 give 29 entries.
  int TocEntriesPerPage() {
    const double usable = geometry_.text_bottom() - geometry_.top - Size(5);
    return std::max(1, static_cast<int>(usable / (Leading() * 1.1)));
  }

  void LayOutContentsPage(Page& page, size_t index, int per_page) {
    const size_t saved_pages = pages_.size();
    (void)saved_pages;
    // The position in pages_ counts from 0, so an even position is an odd page number: position 2
    // is page 3, a right-hand page.
    const bool recto = (&page - pages_.data()) % 2 == 0;
    const double x = recto ? geometry_.inner : geometry_.outer;
    double y = geometry_.top;
    const double w = geometry_.text_width();
    if (index == 0) {
      PangoLayout* heading =
          MakeLayout({Run{.text = "Contents", .style = {}}}, Size(1.6), w, Align::kCenter, false);
      page.lines.push_back(PlacedLine{heading, 0, x, y + Lines(heading)[0].baseline});
    }
    // The heading's space is left free on later contents pages too, so that one count of entries
    // holds for all of them.
    y += Size(5);
    // With 29 entries to a page, the second contents page (index 1) takes entries 29 to 57, or
    // fewer if the list ends earlier.
    for (size_t i = index * per_page; i < std::min(toc_.size(), (index + 1) * per_page); ++i) {
      TocEntry& entry = toc_[i];
      const double indent = entry.part ? 0 : Size(1);
      PangoLayout* title = MakeLayout({Run{.text = entry.title, .style = {.bold = entry.part}}},
                                      Size(), w - indent - Size(3), Align::kStart, false);
      pango_layout_set_ellipsize(title, PANGO_ELLIPSIZE_END);
      pango_layout_set_height(title, 0);  // one line
      PangoLayout* number = MakeLayout({Run{.text = std::to_string(entry.page), .style = {}}},
                                       Size(), Size(3), Align::kEnd, false);
      const double baseline = y + Lines(title)[0].baseline;
      // Records the page by its position from 0, which is what Render compares with. The link
      // covers the whole row, title and number.
      toc_links_.push_back(
          {static_cast<size_t>(&page - pages_.data()), x, y, w, Leading(), entry.destination});
      page.lines.push_back(PlacedLine{title, 0, x + indent, baseline});
      page.lines.push_back(PlacedLine{number, 0, x + w - Size(3), baseline});
      y += Leading() * 1.1;
    }
  }

  // Runs twice for each division, first in a scratch builder and then in the real one. The layouts
  // it asks for, and their order, may depend on the division's content but not on the cursor or
  // page, or the replay would hand out the wrong ones.
  void WriteDivision(const Division& division, size_t index) {
    const std::string destination = fmt::format("division-{}", index);
    const double w = geometry_.text_width();
    NewPage("");
    pages_.back().destination = destination;
    pages_.back().destination_y = geometry_.top;
    // NewPage has just added the page, so the size is its number counted from 1.
    toc_[index].page = static_cast<int>(pages_.size());
    if (division.kind == DivisionKind::kPart) {
      cursor_ = geometry_.top + (geometry_.text_bottom() - geometry_.top) * 0.35;
      Place(MakeLayout({Run{.text = division.title, .style = {}}}, Size(2), w, Align::kCenter,
                       false, 0, false, false, true),
            0);
      for (const Block& block : division.body) WriteBlock(block, 0);
      return;
    }
    cursor_ = geometry_.top + (geometry_.text_bottom() - geometry_.top) * 0.2;
    Place(MakeLayout({Run{.text = division.title, .style = {}}}, Size(1.7), w, Align::kCenter,
                     false, 0, false, false, true),
          0);
    cursor_ += Size(2.5);
    // Set once the opening page exists with its empty head, so this title appears only on the
    // pages that follow it.
    head_ = division.title;
    first_paragraph_ = true;
    for (const Block& block : division.body) WriteBlock(block, 0);
  }

  void KeepRoomFor(double height) {
    if (geometry_.text_bottom() - cursor_ < height) NewPage(head_);
  }

  // The offset is the distance from the left text margin in points. It grows with each level of
  // nesting and is taken off the width, so nested text still ends at the same right edge.
  // first_paragraph_ carries over from block to block and makes the next paragraph's layout use an
  // indent of 0.
  void WriteBlock(const Block& block, double offset, bool in_list = false) {
    const double w = geometry_.text_width() - offset;
    switch (block.kind) {
      case BlockKind::kParagraph: {
        const double indent = first_paragraph_ || in_list ? 0 : Size(1.4);
        const Align align = block.align == Align::kStart ? Align::kJustify : block.align;
        Place(MakeLayout(block.runs, Size(), w, align, true, indent), offset);
        first_paragraph_ = false;
        return;
      }
      case BlockKind::kHeading: {
        // Headings shrink with their level but never below body size: level 1 is 1.35 times the
        // body, level 2 is 1.25, and from level 5 on the factor is held at 1.
        const double size = Size(std::max(1.0, 1.45 - 0.1 * block.level));
        Space(Size(1));
        PangoLayout* layout =
            MakeLayout(block.runs, size, w, block.align, false, 0, false, false, true);
        // Asks for the heading and two body lines, so that a heading does not end a page with its
        // text on the next. At 11 points the two lines add 29.04 points.
        KeepRoomFor(Height(layout) + 2 * Leading());
        Place(layout, offset, true);
        cursor_ += Size(0.4);
        first_paragraph_ = true;
        return;
      }
      case BlockKind::kSceneBreak: {
        Space(Size(0.6));
        PangoLayout* layout =
            MakeLayout({Run{.text = "* * *", .style = {}}}, Size(), w, Align::kCenter, false);
        // As with headings, the mark moves to the next page unless two lines of text would fit
        // below it.
        KeepRoomFor(Height(layout) + 2 * Leading());
        Place(layout, offset, true);
        cursor_ += Size(0.6);
        first_paragraph_ = true;
        return;
      }
      case BlockKind::kCode:
        Space(Size(0.4));
        Place(MakeLayout(block.runs, Size(0.8), w - Size(1), Align::kStart, false, 0, true),
              offset + Size(1));
        cursor_ += Size(0.4);
        first_paragraph_ = true;
        return;
      case BlockKind::kQuote:
        Space(Size(0.4));
        first_paragraph_ = true;
        // Quotes may hold any kind of block, nested quotes and lists included; each level moves in
        // by another Size(2).
        for (const Block& child : block.children) WriteBlock(child, offset + Size(2));
        cursor_ += Size(0.4);
        first_paragraph_ = true;
        return;
      case BlockKind::kList: {
        int number = 1;
        const double hang = Size(1.6);
        for (const auto& item : block.items) {
          bool first = true;
          for (const Block& child : item) {
            // The marker shares a layout with the item's text, so it can only be joined to a first
            // child that has runs of its own. Other children go through WriteBlock, set in past
            // the marker.
            if (first &&
                (child.kind == BlockKind::kParagraph || child.kind == BlockKind::kHeading)) {
              std::vector<Run> runs;
              runs.push_back(Run{.text = block.ordered ? fmt::format("{}.\t", number) : "\u2022\t",
                                 .style = {}});
              runs.insert(runs.end(), child.runs.begin(), child.runs.end());
              PangoLayout* layout =
                  MakeLayout(runs, Size(), w - Size(1), Align::kStart, true, -hang);
              PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT,
                                                                       static_cast<int>(hang));
              pango_layout_set_tabs(layout, tabs);
              pango_tab_array_free(tabs);
              // MakeLayout justified this text because it is hyphenated; list items are set ragged
              // instead.
              pango_layout_set_justify(layout, FALSE);
              Place(layout, offset + Size(1));
            } else {
              WriteBlock(child, offset + Size(1) + hang, true);
            }
            first = false;
          }
          ++number;
        }
        first_paragraph_ = true;
        return;
      }
    }
  }

  Result<std::string> Render() {
    std::string out;
    // cairo delivers the file in pieces, which are appended to out, so out must stay in place
    // until the surface is finished.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out, geometry_.width, geometry_.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                   XmlSafeText(document_.title).c_str());
    if (!document_.author.empty())
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR,
                                     XmlSafeText(document_.author).c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Calamo");
    cairo_t* cr = cairo_create(surface);
    // Holds the outline entry of the latest part, under which chapters are added; until there is
    // one, they go to the root.
    int part_outline = CAIRO_PDF_OUTLINE_ROOT;
    for (size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = pages_[p];
      const int number = static_cast<int>(p + 1);
      if (page.cover) DrawCover(cr);
      if (!page.destination.empty()) {
        // This name is what the outline entries and contents links refer to, so all three must use
        // the same destination string.
        const std::string attributes =
            fmt::format("name='{}' x=0 y={}", page.destination, page.destination_y);
        cairo_tag_begin(cr, CAIRO_TAG_DEST, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
        for (const TocEntry& entry : toc_) {
          if (entry.destination != page.destination) continue;
          const std::string link = fmt::format("dest='{}'", entry.destination);
          const std::string title = XmlSafeText(entry.title);
          const int id = cairo_pdf_surface_add_outline(
              surface, entry.part ? CAIRO_PDF_OUTLINE_ROOT : part_outline, title.c_str(),
              link.c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
          if (entry.part) part_outline = id;
        }
      }
      for (const auto& link : toc_links_) {
        if (link.page != p) continue;
        // The clickable area is given outright in page coordinates, so nothing needs to be drawn
        // between the two tag calls.
        const std::string attributes = fmt::format("dest='{}' rect=[{} {} {} {}]", link.destination,
                                                   link.x, link.y, link.w, link.h);
        cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_LINK);
      }
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      if (!page.head.empty()) {
        // Left-hand pages carry the author (or the title), right-hand ones the chapter.
        const bool recto = number % 2 == 1;
        const std::string text =
            recto ? page.head : (document_.author.empty() ? document_.title : document_.author);
        PangoLayout* head = MakeLayout({Run{.text = text, .style = {.italic = true}}}, Size(0.8),
                                       geometry_.text_width(), Align::kCenter, false);
        pango_layout_set_ellipsize(head, PANGO_ELLIPSIZE_END);
        cairo_move_to(cr, recto ? geometry_.inner : geometry_.outer, geometry_.top - Size(2.2));
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(head, 0));
      }
      for (const PlacedLine& line : page.lines) {
        cairo_move_to(cr, line.x, line.baseline);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(line.layout, line.index));
      }
      // Cover, title and contents pages show no number but are counted, so a printed number equals
      // the page's place in the PDF and the number in the contents.
      if (page.numbered) {
        PangoLayout* folio = MakeLayout({Run{.text = std::to_string(number), .style = {}}},
                                        Size(0.85), geometry_.text_width(), Align::kCenter, false);
        const bool recto = number % 2 == 1;
        cairo_move_to(cr, recto ? geometry_.inner : geometry_.outer,
                      geometry_.height - geometry_.bottom + Size(2.4));
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(folio, 0));
      }
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the remaining parts of the PDF through the callback. Only after this is out
    // complete and the status final, and the status must be read before the surface is destroyed.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      return Fail(errors::functions::kUnexpectedFailure,
                  std::string("The PDF could not be written: ") + cairo_status_to_string(status));
    }
    return out;
  }

  void DrawCover(cairo_t* cr) {
    auto pixels = DecodeImage(document_.cover);
    // The page was already added by Build, so a cover that cannot be decoded leaves it blank and
    // the numbering unchanged.
    if (!pixels) return;
    // The image surface uses these pixels in place without copying, so pixels must stay alive
    // until the drawing below is done.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels->data.data()), CAIRO_FORMAT_ARGB32, pixels->width,
        pixels->height, pixels->stride);
    if (document_.cover.media_type == "image/jpeg") {
      // The JPEG file goes into the PDF as it is, not re-encoded from its pixels.
      auto* copy = new std::string(document_.cover.bytes);
      // cairo keeps a pointer to these bytes, possibly after this method returns, so they are a
      // heap copy that the callback deletes when cairo lets go of it.
      cairo_surface_set_mime_data(
          image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
          copy->size(), [](void* p) { delete static_cast<std::string*>(p); }, copy);
    }
    // The smaller ratio keeps the whole image visible. An image of 1500 by 2000 pixels on a page
    // of 432 by 648 points is scaled by 0.288 to 432 by 576, leaving 36 points above and below.
    const double scale =
        std::min(geometry_.width / pixels->width, geometry_.height / pixels->height);
    cairo_save(cr);
    cairo_translate(cr, (geometry_.width - pixels->width * scale) / 2,
                    (geometry_.height - pixels->height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // The surface is drawn before the pixels go: cairo copies it into the page's resources.
    cairo_surface_flush(cairo_get_target(cr));
    cairo_surface_destroy(image);
  }

  struct TocLink {
    size_t page;
    double x, y, w, h;
    std::string destination;
  };

  const Document& document_;
  PdfOptions options_;
  Geometry geometry_;
  GPtr<PangoFontMap> font_map_;
  GPtr<PangoContext> context_;
  // Owns every layout until the builder goes, because the placed lines in pages_ hold plain
  // pointers that Render still follows.
  std::vector<GPtr<PangoLayout>> layouts_;
  std::vector<Page> pages_;
  std::vector<TocEntry> toc_;
  std::vector<TocLink> toc_links_;
  // The running head for pages opened in the middle of text by Place or KeepRoomFor.
  std::string head_;
  // Where the top of the next line goes on the last page, in points from the page's top edge.
  double cursor_ = 0;
  bool first_paragraph_ = true;
  std::deque<PangoLayout*>* record_ = nullptr;  // each new layout, laid out, with a reference
  std::deque<PangoLayout*>* replay_ = nullptr;  // layouts to hand out before making new ones
};

}  // namespace

// Rejects sizes too small to set a book in; the limits themselves are allowed. At the narrowest
// width, 3 inches, the side margins still leave 118.8 points for text.
Result<std::string> WritePdf(const Document& document, const PdfOptions& options) {
  if (options.page_width_in < 3 || options.page_height_in < 4 || options.font_size_pt < 6 ||
      options.font_size_pt > 24) {
    return Fail(errors::functions::kInvalidRequest, "The page or type size is out of range");
  }
  return PdfBuilder(document, options).Build();
}

}  // namespace calamo::backend::document
