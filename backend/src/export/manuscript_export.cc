/*
 * Registers the export function and does its work: the handler checks the request, ReadManuscript
 * gathers the book as a Document, and one of three writers turns that into bytes. ReadManuscript
 * settles access first, then reads parts and chapters with their sections, parses the sections in
 * parallel and arranges the results in the editor's order. All rows and the cover are read through
 * ExportReaders as the caller. Several maps in it hold pointers into the JSON answers and the
 * parsed blocks, so those containers must stay unchanged until the document is built.
 */
#include "export/manuscript_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "auth/crypto.h"
#include "common/error_catalog.h"
#include "common/query_params.h"
#include "export/docx_writer.h"
#include "export/epub_writer.h"
#include "export/html_reader.h"
#include "export/image.h"
#include "export/parallel.h"
#include "export/pdf_writer.h"

namespace calamo::backend::document {
namespace {

using nlohmann::json;

// Checks the 8-4-4-4-12 layout of hex digits and hyphens. The id is later joined into query
// strings unescaped, so this check keeps characters such as "&" or "=" out of them.
bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// A missing key, a null and a value of another type all read as an empty string, so callers need
// no separate checks.
std::string Text(const json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A row without a numeric order_index counts as 0 and so sorts ahead of rows with positive ones.
double Order(const json& row) {
  auto it = row.find("order_index");
  return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

// Rows by order_index; equal keys keep the order the service answered (as the editor shows them).
std::vector<const json*> Sorted(const json& rows) {
  // The pointers refer to elements of `rows`, which must outlive the result and not be changed
  // meanwhile. Anything but an array gives an empty list.
  std::vector<const json*> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) out.push_back(&row);
  std::stable_sort(out.begin(), out.end(),
                   [](const json* a, const json* b) { return Order(*a) < Order(*b); });
  return out;
}

// One answer for a missing book and for one the caller cannot see, so neither tells the other.
Error NotFound() {
  return MakeError(errors::functions::kForbidden,
                   "This book does not exist or you do not have access to it");
}

// The cover, when it is an object of our own storage the caller may read and a real picture.
// Anything else leaves the title page without one: a missing cover never fails the export.
Image ReadCover(const ExportReaders& readers, const Caller& caller, std::string_view address) {
  auto location = OwnStorageLocation(address);
  if (!location || !readers.read_object) return {};
  auto bytes = readers.read_object(caller, location->bucket, location->name, location->public_read);
  if (!bytes) return {};
  auto image = LoadImage(std::move(*bytes));
  return image ? std::move(*image) : Image{};
}

struct Format {
  std::string_view name;
  std::string_view extension;
  std::string_view content_type;
};
// Both limits are themselves allowed.
constexpr double kMinFontSize = 8;
constexpr double kMaxFontSize = 16;

constexpr Format kFormats[] = {
    {"docx", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pdf", "pdf", "application/pdf"},
    {"epub", "epub", "application/epub+zip"},
};

}  // namespace

// The host is not returned: only the bucket and object name go on to read_object. An address that
// does not have the expected form gives nullopt, which ReadCover treats as no cover.
std::optional<StorageLocation> OwnStorageLocation(std::string_view address) {
  constexpr std::string_view kMarker = "/storage/v1/object/";
  const size_t at = address.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  // Only our own kind of address: a path, or http(s) with the path right after the authority.
  const std::string_view before = address.substr(0, at);
  if (!before.empty()) {
    if (!(before.starts_with("http://") || before.starts_with("https://"))) return std::nullopt;
    const std::string_view authority = before.substr(before.find("//") + 2);
    if (authority.empty() || authority.find_first_of("/?#@\\") != std::string_view::npos)
      return std::nullopt;
  }
  std::string_view rest = address.substr(at + kMarker.size());
  // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the object's
  // name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  StorageLocation location;
  if (rest.starts_with("public/")) {
    location.public_read = true;
    rest.remove_prefix(7);
  } else if (rest.starts_with("authenticated/")) {
    rest.remove_prefix(14);
  } else {
    return std::nullopt;
  }
  // The first slash ends the bucket and later ones belong to the name: "covers/a/b.png" gives
  // bucket "covers" and name "a/b.png". Splitting before decoding keeps an encoded slash from
  // moving that boundary. An empty bucket or name is refused.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size())
    return std::nullopt;
  auto bucket = PercentDecode(rest.substr(0, slash));
  auto name = PercentDecode(rest.substr(slash + 1));
  if (!bucket || !name) return std::nullopt;
  location.bucket = std::move(*bucket);
  location.name = std::move(*name);
  return location;
}

std::string ExportFileName(std::string_view title, std::string_view extension) {
  std::string name;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    // Works byte by byte; the bytes of multi-byte UTF-8 characters are all 0x80 or above, so they
    // pass untouched. With the trimming below, "Who? Me." becomes "Who Me".
    if (u < 0x20 || u == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      continue;
    name += c;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  // The limit counts bytes, not characters, and leaves out the extension added at the end.
  if (name.size() > 120) {
    name.resize(120);
    // Cut at a character boundary, not inside a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
      name.pop_back();
    // The loop has just removed any continuation bytes, so a lead byte left at the end would stand
    // alone as invalid UTF-8.
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  if (name.empty()) name = "manuscript";
  return name + "." + std::string(extension);
}

Result<Document> ReadManuscript(const ExportReaders& readers, const Caller& caller,
                                std::string_view book_id) {
  if (!IsUuid(book_id)) return Fail(errors::functions::kInvalidRequest, "bookId must be a book id");
  const std::string id(book_id);
  auto books = readers.read_rows(
      caller, "books", "select=id,title,subtitle,author,user_id,cover_image_url&id=eq." + id);
  if (!books) return std::unexpected(books.error());
  // The read runs with the caller's rights, so a book hidden from the caller arrives as an empty
  // array, just like one that does not exist.
  if (!books->is_array() || books->empty()) return std::unexpected(NotFound());
  const json& book = books->at(0);

  // The service role and the book's owner skip the collaborator lookup; everyone else needs a row
  // with a suitable role.
  if (caller.role != Role::kServiceRole && Text(book, "user_id") != caller.user_id) {
    auto roles =
        readers.read_rows(caller, "book_collaborators",
                          "select=role&book_id=eq." + id + "&user_id=eq." + caller.user_id);
    if (!roles) return std::unexpected(roles.error());
    bool may_export = false;
    for (const auto& row : *roles) {
      const std::string role = Text(row, "role");
      may_export = may_export || role == "owner" || role == "co_author" || role == "editor";
    }
    if (!may_export) {
      // Someone with no collaborator row gets the same answer as for a missing book. A
      // collaborator whose role is too low already knows of the book and is told the reason.
      if (roles->empty()) return std::unexpected(NotFound());
      return Fail(errors::functions::kForbidden,
                  "Only the author, co-authors and editors may export this book");
    }
  }

  auto parts = readers.read_rows(
      caller, "parts",
      "select=id,title,order_index&book_id=eq." + id + "&order=order_index.asc,id.asc");
  if (!parts) return std::unexpected(parts.error());
  // Sections come embedded in their chapters, so one request brings the text of the whole book.
  auto chapters = readers.read_rows(
      caller, "chapters",
      "select=id,title,part_id,order_index,sections(id,content,order_index)&book_id=eq." + id +
          "&order=order_index.asc,id.asc&sections.order=order_index.asc,id.asc");
  if (!chapters) return std::unexpected(chapters.error());

  Document document;
  document.title = Text(book, "title");
  document.subtitle = Text(book, "subtitle");
  document.author = Text(book, "author");
  document.identifier = id;
  document.cover = ReadCover(readers, caller, Text(book, "cover_image_url"));

  // Every section's HTML is read up front, on several threads: parsing is most of a long
  // book's reading time, and sections do not depend on each other.
  std::vector<const json*> all_sections;
  // Keyed by the address of each chapter inside `*chapters`, which stays valid because that JSON
  // is not modified below.
  std::map<const json*, std::vector<const json*>> sections_of;
  if (chapters->is_array()) {
    for (const json& chapter : *chapters) {
      auto found = chapter.find("sections");
      if (found == chapter.end()) continue;
      auto& list = sections_of[&chapter];
      list = Sorted(*found);
      all_sections.insert(all_sections.end(), list.begin(), list.end());
    }
  }
  // Sized before the threads start, so each index writes to its own element and no lock is needed.
  std::vector<std::vector<Block>> parsed(all_sections.size());
  ParallelFor(all_sections.size(), [&](size_t i) {
    // A section without "content" yields null, which SectionHtml turns into an empty string.
    parsed[i] = ReadEditorHtml(SectionHtml(all_sections[i]->value("content", json())));
  });
  // Points into `parsed`, which must not be resized from here on.
  std::map<const json*, std::vector<Block>*> blocks_of;
  for (size_t i = 0; i < all_sections.size(); ++i) blocks_of[all_sections[i]] = &parsed[i];

  // Moves the parsed blocks out instead of copying them, so it must run just once for each
  // chapter; a second run would find them emptied.
  auto chapter_division = [&](const json& chapter) {
    Division division;
    division.kind = DivisionKind::kChapter;
    division.title = Text(chapter, "title");
    bool first = true;
    for (const json* section : sections_of[&chapter]) {
      std::vector<Block>& blocks = *blocks_of[section];
      // Scene breaks go between sections, not before the first: three sections give two breaks. A
      // section with no blocks still counts.
      if (!first) {
        Block scene_break;
        scene_break.kind = BlockKind::kSceneBreak;
        scene_break.align = Align::kCenter;
        division.body.push_back(std::move(scene_break));
      }
      first = false;
      for (auto& b : blocks) division.body.push_back(std::move(b));
    }
    return division;
  };
  // The editor's order: each part with its chapters, then the chapters outside any part.
  std::map<std::string, std::vector<const json*>> chapters_of;
  std::vector<const json*> loose;
  std::map<std::string, bool> known_parts;
  for (const json* part : Sorted(*parts)) known_parts[Text(*part, "id")] = true;
  for (const json* chapter : Sorted(*chapters)) {
    const std::string part_id = Text(*chapter, "part_id");
    // A chapter that names a part not among those read is treated as loose, so its text still
    // reaches the document.
    if (!part_id.empty() && known_parts.contains(part_id)) {
      chapters_of[part_id].push_back(chapter);
    } else {
      loose.push_back(chapter);
    }
  }
  // The divisions form a flat list in which a part is followed by its chapters. A part without
  // chapters still gets its own entry, since the map lookup then gives an empty list.
  for (const json* part : Sorted(*parts)) {
    Division division;
    division.kind = DivisionKind::kPart;
    division.title = Text(*part, "title");
    document.divisions.push_back(std::move(division));
    for (const json* chapter : chapters_of[Text(*part, "id")]) {
      document.divisions.push_back(chapter_division(*chapter));
      // Set after the push because chapter_division does not know whether its chapter belongs to a
      // part.
      document.divisions.back().in_part = true;
    }
  }
  for (const json* chapter : loose) document.divisions.push_back(chapter_division(*chapter));
  return document;
}

// The readers are moved into the handler, which therefore owns them for as long as it exists.
void RegisterExportManuscript(functions::FunctionRegistry& registry, ExportReaders readers) {
  registry.RegisterBinary(
      "export-manuscript", functions::Access::kSignedIn,
      [readers = std::move(readers)](
          const functions::FunctionRequest& request) -> Result<functions::BinaryAnswer> {
        const json& body = request.body;
        if (!body.is_object() || !body.contains("bookId") || !body["bookId"].is_string())
          return Fail(errors::functions::kInvalidRequest, "bookId is required");
        // A missing or non-string format means "docx", but an unknown string is an error: 3 gives
        // a DOCX, while "txt" is refused below.
        const std::string format = body.contains("format") && body["format"].is_string()
                                       ? body["format"].get<std::string>()
                                       : "docx";
        const Format* chosen = nullptr;
        for (const Format& f : kFormats)
          if (f.name == format) chosen = &f;
        if (!chosen) {
          return Fail(errors::functions::kInvalidRequest,
                      "format must be \"docx\", \"pdf\" or \"epub\"");
        }
        // The PDF's type size in points (the page stays 6 x 9 in); the other formats leave the
        // size to the reader or to the manuscript layout.
        PdfOptions pdf_options;
        // The size is checked whatever the format, so a bad fontSize fails a DOCX request too.
        // Testing is_number first matters because get<double> throws on other types.
        if (body.contains("fontSize")) {
          const json& size = body["fontSize"];
          if (!size.is_number() || size.get<double>() < kMinFontSize ||
              size.get<double>() > kMaxFontSize) {
            return Fail(
                errors::functions::kInvalidRequest,
                fmt::format("fontSize must be a number from {} to {}", kMinFontSize, kMaxFontSize));
          }
          pdf_options.font_size_pt = size.get<double>();
        }
        // Comes after the request checks, so a malformed request is refused before anything is
        // read.
        auto document = ReadManuscript(readers, request.caller, body["bookId"].get<std::string>());
        if (!document) return std::unexpected(document.error());
        const std::string filename = ExportFileName(document->title, chosen->extension);
        if (chosen->name == "pdf") {
          // PDF is answered as JSON: the file in Base64 with its name.
          Result<std::string> pdf = WritePdf(*document, pdf_options);
          if (!pdf) return std::unexpected(pdf.error());
          const json answer{{"content", auth::Base64Encode(*pdf)}, {"filename", filename}};
          // With `replace`, invalid UTF-8 in the file name becomes a replacement character; the
          // default handler would throw. The last field stays empty because the name is already
          // inside the JSON.
          return functions::BinaryAnswer{
              answer.dump(-1, ' ', false, json::error_handler_t::replace), "application/json", ""};
        }
        // PDF has returned by now and unknown formats were refused, so whatever is not "epub" here
        // is "docx".
        Result<std::string> bytes =
            chosen->name == "epub" ? WriteEpub(*document) : WriteDocx(*document);
        if (!bytes) return std::unexpected(bytes.error());
        return functions::BinaryAnswer{std::move(*bytes), std::string(chosen->content_type),
                                       filename};
      });
}

}  // namespace calamo::backend::document
