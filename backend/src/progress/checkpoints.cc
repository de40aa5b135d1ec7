/*
 * Copies the sections of a book into checkpoint rows and writes such copies back. Both procedures
 * check the sign-in and the arguments, then use CheckMayWrite to settle the right to the book and
 * the name the copies are made under. WriteCheckpoint does the copying for both: a restore calls
 * it on the current text before changing any section. Content is packed on its way into
 * section_versions and unpacked on its way out, while sections holds it plain. No transaction is
 * opened here, so the several writes of a restore rely on the one they run in.
 */
#include "progress/checkpoints.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "catalog/values.h"
#include "common/error_catalog.h"
#include "common/uuid_text.h"

namespace calamo::backend::progress {
namespace {

using nlohmann::json;

std::optional<std::string> TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

// Also reads numbers held as text: "1200" gives 1200. Null, or text that does not start with a
// number, gives 0.
int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

auto Invalid(std::string message) {
  return Fail(errors::sqlstate::kInvalidParameter, std::move(message));
}

// Shared by CheckMayWrite and RestoreBookCheckpoint, so that their refusals are the same word for
// word.
auto Refused() {
  return Fail(errors::sqlstate::kPolicyViolation,
              "You do not have permission to change this book's checkpoints");
}

Result<std::string> IdArgument(const json& args, const char* name) {
  // The order matters: args is const, so a missing key must not be read, and get would throw on a
  // value that is not text.
  if (!args.contains(name) || !args[name].is_string() || !IsUuid(args[name].get<std::string>())) {
    return Invalid(fmt::format("{} must be an id", name));
  }
  return Lower(args[name].get<std::string>());
}

// Must run before CheckMayWrite. A book without an owner reads there as owner "", which would
// equal an empty user id. The service role passes without an id, because CheckMayWrite answers it
// before comparing owners.
Result<void> CheckSignedIn(const Caller& caller) {
  if (caller.role == Role::kAnon ||
      (caller.role == Role::kAuthenticated && caller.user_id.empty())) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to work with checkpoints");
  }
  return {};
}

// Answers whose name the writes go under: the caller, or for the service role the book's owner.
// A book that does not exist, or one the caller may not write (owner, co-author, editor), is
// refused alike.
Result<std::string> CheckMayWrite(db::Connection& c, const Caller& caller,
                                  const std::string& book_id) {
  const std::vector<db::Value> book_param = {book_id};
  auto book = c.Query("SELECT user_id FROM books WHERE id = ?1", book_param);
  if (!book) return std::unexpected(book.error());
  if (book->rows.empty()) return Refused();
  const auto owner = TextOf(book->rows[0][0]).value_or("");
  if (caller.role == Role::kServiceRole) return owner;
  if (owner == caller.user_id) return caller.user_id;
  const std::vector<db::Value> params = {book_id, caller.user_id};
  auto role =
      c.Query("SELECT role FROM book_collaborators WHERE book_id = ?1 AND user_id = ?2", params);
  if (!role) return std::unexpected(role.error());
  // Any one matching row is enough. A null role is an empty optional and equals neither name.
  for (const auto& row : role->rows) {
    const auto r = TextOf(row[0]);
    if (r == "co_author" || r == "editor") return caller.user_id;
  }
  return Refused();
}

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. "é" is
// the two bytes C3 A9 and counts as 1.
size_t Characters(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](unsigned char ch) { return (ch & 0xC0) != 0x80; }));
}

// Cuts where the first character over the limit begins, so no UTF-8 sequence is split. "aéb" with
// a limit of 2 stops at byte 3, where "b" starts, and gives "aé". A restore needs this because its
// automatic name adds 19 characters to a checkpoint name that may already have 200.
std::string Truncated(const std::string& s, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > max_chars) {
      return s.substr(0, i);
    }
  }
  return s;
}

// section_versions.content as it is stored, and as it reads: the column is compressed, which on
// SQLite the SQL does through the codec functions (db/packed_text.h) and PostgreSQL does itself.
std::string Packed(const db::Connection& c, const std::string& sql) {
  return c.dialect() == db::Dialect::kSqlite ? fmt::format("calamo_pack({})", sql) : sql;
}
std::string Unpacked(const db::Connection& c, const std::string& sql) {
  return c.dialect() == db::Dialect::kSqlite ? fmt::format("calamo_unpack({})", sql) : sql;
}

// Copies every section of the book into a new checkpoint; answers the checkpoint row.
Result<json> WriteCheckpoint(db::Connection& c, const std::string& book_id, const std::string& name,
                             const std::string& author) {
  // The totals are an aggregate without GROUP BY, which yields exactly one row even for a book
  // without sections, with 0 for both numbers. That is why the first row can be read below without
  // a check for emptiness.
  const std::vector<db::Value> params = {book_id, name, author};
  auto row = c.Query(
      "INSERT INTO book_checkpoints (book_id, name, created_by, word_count, section_count) "
      "SELECT ?1, ?2, ?3, coalesce(sum(s.word_count), 0), count(s.id) "
      "FROM sections AS s JOIN chapters AS c ON c.id = s.chapter_id WHERE c.book_id = ?1 "
      "RETURNING id, book_id, name, word_count, section_count, created_at",
      params);
  if (!row) return std::unexpected(row.error());
  const auto& r = row->rows.at(0);
  const std::string id = TextOf(r[0]).value_or("");
  // The checkpoint row has to come first, since its new id ties the copies to it. Title, chapter
  // and order are copied along with the text so that a section deleted later can be written again
  // from its copy alone.
  const std::vector<db::Value> copy_params = {book_id, author, id};
  auto copied = c.Execute(
      fmt::format(
          "INSERT INTO section_versions (section_id, content, word_count, snapshot_type, "
          "created_by, checkpoint_id, section_title, chapter_id, chapter_title, section_order) "
          "SELECT s.id, {}, s.word_count, 'checkpoint', ?2, ?3, s.title, c.id, c.title, "
          "s.order_index FROM sections AS s JOIN chapters AS c ON c.id = s.chapter_id "
          "WHERE c.book_id = ?1",
          Packed(c, "s.content")),
      copy_params);
  if (!copied) return std::unexpected(copied.error());
  return json{{"id", id},
              {"book_id", TextOf(r[1]).value_or("")},
              {"name", TextOf(r[2]).value_or("")},
              {"word_count", IntOf(r[3])},
              {"section_count", IntOf(r[4])},
              {"created_at", TextOf(r[5]).value_or("")}};
}

}  // namespace

Result<json> CreateBookCheckpoint(db::Connection& c, const Caller& caller, const json& args) {
  CALAMO_TRY(CheckSignedIn(caller));
  auto book_id = IdArgument(args, "p_book_id");
  if (!book_id) return std::unexpected(book_id.error());
  if (!args.contains("p_name") || !args["p_name"].is_string()) {
    return Invalid("p_name must be the checkpoint's name");
  }
  std::string name = args["p_name"].get<std::string>();
  const auto first = name.find_first_not_of(" \t\r\n");
  const auto last = name.find_last_not_of(" \t\r\n");
  // "  Draft 1 " has its first kept character at 2 and its last at 8, so 7 characters from 2 give
  // "Draft 1". A name of nothing but blanks finds no first character and becomes empty, which the
  // next line refuses.
  name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  if (name.empty()) return Invalid("A checkpoint needs a name");
  // Measured after trimming, so blanks around the name do not count toward the limit.
  if (Characters(name) > kMaxCheckpointName) {
    return Invalid(
        fmt::format("A checkpoint name holds at most {} characters", kMaxCheckpointName));
  }
  auto author = CheckMayWrite(c, caller, *book_id);
  if (!author) return std::unexpected(author.error());
  return WriteCheckpoint(c, *book_id, name, *author);
}

Result<json> RestoreBookCheckpoint(db::Connection& c, const Caller& caller, const json& args) {
  CALAMO_TRY(CheckSignedIn(caller));
  auto checkpoint_id = IdArgument(args, "p_checkpoint_id");
  if (!checkpoint_id) return std::unexpected(checkpoint_id.error());
  // Empty means the whole checkpoint; an absent and a null p_version_id are treated alike.
  std::optional<std::string> version_id;
  if (args.contains("p_version_id") && !args["p_version_id"].is_null()) {
    auto v = IdArgument(args, "p_version_id");
    if (!v) return std::unexpected(v.error());
    version_id = *v;
  }
  const std::vector<db::Value> checkpoint_param = {*checkpoint_id};
  auto checkpoint =
      c.Query("SELECT book_id, name FROM book_checkpoints WHERE id = ?1", checkpoint_param);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  if (checkpoint->rows.empty()) return Refused();
  const std::string book_id = TextOf(checkpoint->rows[0][0]).value_or("");
  const std::string name = TextOf(checkpoint->rows[0][1]).value_or("");
  // The book comes from the checkpoint's own row, not from an argument, so the right is checked
  // for the book whose sections will be changed.
  auto author = CheckMayWrite(c, caller, book_id);
  if (!author) return std::unexpected(author.error());

  std::vector<db::Value> copy_params = {*checkpoint_id};
  // The column order here fixes the indexes used in the loop below: 0 copy id, 1 section, 2
  // content, 3 word count, 4 title, 5 chapter, 6 order.
  std::string copy_sql = fmt::format(
      "SELECT id, section_id, {}, word_count, section_title, chapter_id, section_order "
      "FROM section_versions WHERE checkpoint_id = ?1",
      Unpacked(c, "content"));
  if (version_id) {
    // Added to the checkpoint condition, not put in its place, so a copy that belongs to another
    // checkpoint is not found.
    copy_sql += " AND id = ?2";
    copy_params.emplace_back(*version_id);
  }
  auto copies = c.Query(copy_sql + " ORDER BY section_order, id", copy_params);
  if (!copies) return std::unexpected(copies.error());
  // Checked before anything is written. A whole checkpoint without copies is no error: the book is
  // still checkpointed and the three counts stay 0.
  if (version_id && copies->rows.empty()) {
    return Invalid("p_version_id is not a section of this checkpoint");
  }

  // The book as it is now, first: a restore can always be undone.
  auto before = WriteCheckpoint(
      c, book_id, Truncated(fmt::format("Before restoring \"{}\"", name), kMaxCheckpointName),
      *author);
  if (!before) return std::unexpected(before.error());

  // Taken once, so the sections updated by one restore share the same updated_at.
  const std::string now = catalog::NowTimestamp();
  int64_t restored = 0, recreated = 0, skipped = 0;
  for (const auto& row : copies->rows) {
    const std::string copy_id = TextOf(row[0]).value_or("");
    const auto section_id = TextOf(row[1]);
    const db::Value content = row[2];
    const db::Value words = row[3];
    // Only the text, its word count and the time are put back; a section that still exists keeps
    // its present title, chapter and place.
    if (section_id) {
      const std::vector<db::Value> params = {content, words, now, *section_id};
      auto n = c.Execute(
          "UPDATE sections SET content = ?1, word_count = ?2, updated_at = ?3 WHERE id = ?4",
          params);
      if (!n) return std::unexpected(n.error());
      // Adds the number of rows the UPDATE changed, so a copy whose section was not matched adds
      // nothing.
      restored += *n;
      continue;
    }
    // Deleted since the checkpoint: written anew in its chapter if the chapter is still there.
    const std::vector<db::Value> chapter_params = {row[5], book_id};
    // The book is checked too, so a chapter that now belongs to another book counts as gone. A
    // copy without a chapter id matches no row and is skipped as well.
    auto chapter = c.Query("SELECT 1 FROM chapters WHERE id = ?1 AND book_id = ?2", chapter_params);
    if (!chapter) return std::unexpected(chapter.error());
    if (chapter->rows.empty()) {
      ++skipped;
      continue;
    }
    // The order of the parameters follows the INSERT's columns, not the order of the copy's row. A
    // copy without a stored order is placed at 0.
    const std::vector<db::Value> params = {row[5], row[4], row[6], content, words};
    auto inserted = c.Query(
        "INSERT INTO sections (chapter_id, title, order_index, content, word_count) "
        "VALUES (?1, ?2, coalesce(?3, 0), ?4, ?5) RETURNING id",
        params);
    if (!inserted) return std::unexpected(inserted.error());
    // The copy points at the section it brought back, so comparing the checkpoint with today
    // pairs them again.
    const std::vector<db::Value> link = {inserted->rows.at(0)[0], copy_id};
    // With the link in place, restoring this checkpoint again updates the section instead of
    // inserting it a second time.
    auto linked = c.Execute("UPDATE section_versions SET section_id = ?1 WHERE id = ?2", link);
    if (!linked) return std::unexpected(linked.error());
    ++recreated;
  }
  return json{{"checkpoint_id", (*before)["id"]},
              {"restored", restored},
              {"recreated", recreated},
              {"skipped", skipped}};
}

void RegisterProgressProcedures(rest::RestApi& api) {
  // Both are registered as writing procedures, since even a restore that finds no copies adds a
  // checkpoint.
  api.RegisterProcedure("create_book_checkpoint", CreateBookCheckpoint, /*read_only=*/false);
  api.RegisterProcedure("restore_book_checkpoint", RestoreBookCheckpoint, /*read_only=*/false);
}

}  // namespace calamo::backend::progress
