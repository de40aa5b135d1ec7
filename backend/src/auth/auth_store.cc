/*
 * Reads and writes the rows of auth_users, one SQL statement per function. Reads select a fixed
 * column list and turn each row into a UserRow by position. Statements that write the email column
 * pass their result through AddressTaken, which turns a unique violation into email_exists; the
 * other writes go straight to db::Done. Nothing here begins or commits a transaction, so a caller
 * can combine several changes and have them succeed or fail together. Apart from ApplyEmailChange,
 * the single changes leave updated_at alone, and SetUserTime stamps it.
 */
#include "auth/auth_store.h"

#include <fmt/format.h>

#include "db/row.h"

namespace calamo::backend::auth {
namespace {

using db::Value;
using nlohmann::json;

// UserFromRow reads these by index, 0 for id up to 12 for updated_at, so a column added or moved
// here must be changed there too.
constexpr std::string_view kUserColumns =
    "id, email, encrypted_password, email_confirmed_at, confirmation_sent_at, recovery_sent_at, "
    "email_change, last_sign_in_at, raw_app_meta_data, raw_user_meta_data, banned_until, "
    "created_at, updated_at";

// The `false` makes parse() return a discarded value on malformed text instead of throwing. That
// value is no object, so broken text and valid non-objects such as "[1]" both become {}, and the
// metadata of a loaded user is always an object.
json ObjectOrEmpty(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

// The optional fields go through OptText, so that a time never set stays distinct from a stored
// one.
UserRow UserFromRow(const std::vector<Value>& r) {
  UserRow u;
  u.id = Text(r[0]);
  u.email = Text(r[1]);
  u.password_hash = Text(r[2]);
  u.email_confirmed_at = OptText(r[3]);
  u.confirmation_sent_at = OptText(r[4]);
  u.recovery_sent_at = OptText(r[5]);
  u.email_change = OptText(r[6]);
  u.last_sign_in_at = OptText(r[7]);
  u.app_metadata = ObjectOrEmpty(Text(r[8]));
  u.user_metadata = ObjectOrEmpty(Text(r[9]));
  u.banned_until = OptText(r[10]);
  u.created_at = Text(r[11]);
  u.updated_at = Text(r[12]);
  return u;
}

// A statement that may give a user another's address: a unique violation is 422 email_exists.
Result<void> AddressTaken(const Result<int64_t>& r) {
  // 23505 is the SQLSTATE of a unique violation. Any other outcome, success included, is left to
  // db::Done.
  if (!r && r.error().code == "23505") {
    return Fail(errors::auth::kEmailExists,
                "A user with this email address has already been registered");
  }
  return db::Done(r);
}

}  // namespace

// No match is a success holding an empty optional; an error means the query itself failed. Callers
// have to test both.
Result<std::optional<UserRow>> FindUser(db::Connection& c, UserKey key, const std::string& value) {
  // A column name cannot be a bound parameter, so it is formatted into the SQL. It comes only from
  // these literals, while the value is bound.
  const std::string_view column = key == UserKey::kId      ? "id"
                                  : key == UserKey::kEmail ? "email"
                                                           : "email_change";
  const Value params[] = {value};
  auto rows =
      c.Query(fmt::format("SELECT {} FROM auth_users WHERE {} = ?1", kUserColumns, column), params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return std::optional<UserRow>();
  return std::optional<UserRow>(UserFromRow(rows->rows.front()));
}

Result<UserRow> LoadUser(db::Connection& c, const std::string& id) {
  auto u = FindUser(c, UserKey::kId, id);
  if (!u) return std::unexpected(u.error());
  if (!*u) return Fail(errors::auth::kUserNotFound, "User not found");
  // The first * opens the Result, the second the optional, both checked above.
  return std::move(**u);
}

// Binds created_at once as ?7 and writes it to both time stamps, so u.updated_at is ignored. The
// ban, the pending address and the other times in `u` are not written either.
Result<void> InsertUser(db::Connection& c, const UserRow& u) {
  const Value params[] = {u.id,
                          u.email,
                          u.password_hash,
                          u.email_confirmed_at ? Value(*u.email_confirmed_at) : Value(db::Null{}),
                          u.app_metadata.dump(),
                          u.user_metadata.dump(),
                          u.created_at};
  return AddressTaken(
      c.Execute("INSERT INTO auth_users (id, email, encrypted_password, email_confirmed_at, "
                "raw_app_meta_data, raw_user_meta_data, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                params));
}

Result<void> DeleteUser(db::Connection& c, const std::string& id) {
  const Value p[] = {id};
  return db::Done(c.Execute("DELETE FROM auth_users WHERE id = ?1", p));
}

Result<int64_t> CountUsers(db::Connection& c) {
  auto count = c.Query("SELECT COUNT(*) FROM auth_users");
  if (!count) return std::unexpected(count.error());
  // COUNT(*) yields one row even for an empty table, so the first cell exists.
  return OptInt(count->rows[0][0]).value_or(0);
}

// The id breaks ties between users created at the same instant, which keeps the order the same
// from one page to the next. The offset counts rows, not pages: limit 50 with offset 100 gives the
// third page of 50.
Result<std::vector<UserRow>> PageOfUsers(db::Connection& c, int64_t limit, int64_t offset) {
  const Value p[] = {limit, offset};
  auto rows =
      c.Query(fmt::format("SELECT {} FROM auth_users ORDER BY created_at, id LIMIT ?1 OFFSET ?2",
                          kUserColumns),
              p);
  if (!rows) return std::unexpected(rows.error());
  std::vector<UserRow> out;
  for (const auto& r : rows->rows) out.push_back(UserFromRow(r));
  return out;
}

// Stores the text as given, so the caller must have hashed the password.
Result<void> SetPassword(db::Connection& c, const std::string& id, const std::string& hash) {
  const Value p[] = {hash, id};
  return db::Done(c.Execute("UPDATE auth_users SET encrypted_password = ?1 WHERE id = ?2", p));
}

// Replaces the address at once; an address waiting in email_change stays there.
Result<void> SetEmail(db::Connection& c, const std::string& id, const std::string& email) {
  const Value p[] = {email, id};
  return AddressTaken(c.Execute("UPDATE auth_users SET email = ?1 WHERE id = ?2", p));
}

// The current address stays in email, so lookups by it still find the user. An earlier pending
// address is overwritten.
Result<void> SetPendingEmail(db::Connection& c, const std::string& id, const std::string& email,
                             const std::string& now) {
  const Value p[] = {email, now, id};
  return db::Done(c.Execute(
      "UPDATE auth_users SET email_change = ?1, email_change_sent_at = ?2 WHERE id = ?3", p));
}

// The address comes from the caller and is not compared with email_change here. One statement sets
// the new address and clears the pending one, so a conflict leaves both as they were.
Result<void> ApplyEmailChange(db::Connection& c, const std::string& id, const std::string& email,
                              const std::string& now) {
  const Value p[] = {email, now, id};
  return AddressTaken(c.Execute(
      "UPDATE auth_users SET email = ?1, email_change = NULL, updated_at = ?2 WHERE id = ?3", p));
}

// COALESCE keeps the first confirmation time, so confirming again changes nothing.
Result<void> ConfirmEmail(db::Connection& c, const std::string& id, const std::string& now) {
  const Value p[] = {now, id};
  return db::Done(c.Execute(
      "UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, ?1) WHERE id = ?2",
      p));
}

// Replaces the whole object, so a caller that wants to keep other keys merges first: writing
// {"b":3} over {"a":1,"b":2} loses "a".
Result<void> SetUserMetadata(db::Connection& c, const std::string& id, const json& metadata) {
  const Value p[] = {metadata.dump(), id};
  return db::Done(c.Execute("UPDATE auth_users SET raw_user_meta_data = ?1 WHERE id = ?2", p));
}

Result<void> SetAppMetadata(db::Connection& c, const std::string& id, const json& metadata) {
  const Value p[] = {metadata.dump(), id};
  return db::Done(c.Execute("UPDATE auth_users SET raw_app_meta_data = ?1 WHERE id = ?2", p));
}

// An empty `until` stores NULL and lifts the ban. BannedAt compares the value as text, so it must
// have the same ISO format as the current time given there.
Result<void> SetBannedUntil(db::Connection& c, const std::string& id,
                            const std::optional<std::string>& until) {
  const Value p[] = {until ? Value(*until) : Value(db::Null{}), id};
  return db::Done(c.Execute("UPDATE auth_users SET banned_until = ?1 WHERE id = ?2", p));
}

Result<void> SetUserTime(db::Connection& c, const std::string& id, UserTime which,
                         const std::string& at) {
  // The last branch serves kUpdated, so a new UserTime value needs its own branch or it would
  // write updated_at.
  const std::string_view column = which == UserTime::kConfirmationSent ? "confirmation_sent_at"
                                  : which == UserTime::kRecoverySent   ? "recovery_sent_at"
                                  : which == UserTime::kLastSignIn     ? "last_sign_in_at"
                                                                       : "updated_at";
  const Value p[] = {at, id};
  return db::Done(c.Execute(fmt::format("UPDATE auth_users SET {} = ?1 WHERE id = ?2", column), p));
}

}  // namespace calamo::backend::auth
