/*
 * Exports or deletes everything held for the signed-in user. Both paths ask the REST layer which
 * exposed tables have a user_id column, so a new table of that kind is covered without a change
 * here. Export reads through the table API and stops at the first failed read, so a partial file
 * is not returned. Deletion works on the database directly, in one write transaction, and turns to
 * stored files after that has succeeded.
 */
#include "functions/user_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "catalog/quote.h"
#include "catalog/values.h"
#include "db/row.h"

namespace calamo::backend::functions {
namespace {

using nlohmann::json;

// Counted in bytes, after trimming.
constexpr size_t kMaxReasonLength = 2000;

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace ends here, so a blank deletion reason counts as none.
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// One read of the table API as the caller; a table that is not there answers null.
Result<json> ReadAs(rest::RestApi& rest, const Caller& caller, const std::string& table,
                    const std::string& query) {
  // The request is built in memory and handed straight to the REST handler; the identity comes
  // from the caller argument, so no credentials header is set.
  HttpRequest request;
  request.method = "GET";
  request.path = "/rest/v1/" + table;
  request.query = query;
  HttpResponse response = rest.Handle(request, caller, table);
  if (response.status == 404) return json(nullptr);
  if (response.status != 200) {
    return Fail(errors::functions::kUnexpectedFailure, "Failed to export data");
  }
  // With exceptions turned off, a malformed body comes back as a discarded value, which the next
  // check turns into an error.
  json rows = json::parse(response.body, nullptr, false);
  if (rows.is_discarded())
    return Fail(errors::functions::kUnexpectedFailure, "Failed to export data");
  return rows;
}

Result<json> ExportUserData(rest::RestApi& rest, const FunctionRequest& request) {
  const Caller& caller = request.caller;
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
    return Fail(errors::functions::kNotSignedIn, "Not signed in");
  }
  const std::string& uid = caller.user_id;
  json out = {{"exported_at", catalog::NowTimestamp()}, {"user_id", uid}};
  auto profile = ReadAs(rest, caller, "profiles", "id=eq." + uid);
  if (!profile) return std::unexpected(profile.error());
  // The API answers a list even for one id, so the first row is unwrapped; no row, or no such
  // table, gives null.
  out["profile"] = profile->is_array() && !profile->empty() ? (*profile)[0] : json(nullptr);
  auto books =
      ReadAs(rest, caller, "books",
             "select=*,parts(*),chapters(*,sections(*))&order=created_at&user_id=eq." + uid);
  if (!books) return std::unexpected(books.error());
  out["books"] = *books;
  json tables = json::object();
  for (const auto& table : rest.ExposedTablesWithColumn("user_id")) {
    // Books were read above with their nested parts and chapters; reading them here would export
    // them twice.
    if (table == "books") continue;
    auto rows = ReadAs(rest, caller, table, "user_id=eq." + uid);
    if (!rows) return std::unexpected(rows.error());
    // Null means the table answered 404 and is left out, while a table without rows for this user
    // still appears as an empty list.
    if (!rows->is_null()) tables[table] = *rows;
  }
  out["tables"] = std::move(tables);
  return out;
}

Result<json> DeleteUserAccount(db::Database& db, rest::RestApi& rest,
                               storage::StorageService& storage, const FunctionRequest& request) {
  const Caller& caller = request.caller;
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
    return Fail(errors::functions::kNotSignedIn, "Not signed in");
  }
  const std::string& uid = caller.user_id;
  const json& body = request.body;
  // A missing or non-string field falls back to empty text, which fails the confirmation check
  // below instead of raising a type error.
  const std::string confirmation =
      body.is_object() && body.value("confirmationText", json()).is_string()
          ? body["confirmationText"].get<std::string>()
          : "";
  std::string reason = body.is_object() && body.value("reason", json()).is_string()
                           ? Trim(body["reason"].get<std::string>())
                           : "";
  if (reason.size() > kMaxReasonLength) reason.resize(kMaxReasonLength);

  const auto tables = rest.ExposedTablesWithColumn("user_id");
  auto done = db.Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
    const std::array<db::Value, 1> id = {uid};
    auto user = c.Query("SELECT email FROM auth_users WHERE id = ?1", id);
    if (!user) return std::unexpected(user.error());
    // A caller can still hold valid credentials after the account is gone, for example when the
    // deletion is sent twice.
    if (user->rows.empty()) return Fail(errors::functions::kNotSignedIn, "Not signed in");
    const std::string email = db::Text(user->rows[0][0]);
    if (confirmation != "DELETE" &&
        !(!email.empty() && Lower(Trim(confirmation)) == Lower(email))) {
      return Fail(errors::functions::kInvalidRequest,
                  "Invalid confirmation. Type DELETE or your email address.");
    }
    // Later tables refer to earlier ones (a book to its series), so the rows go newest table
    // first; a book takes its parts, chapters, sections and collaborators with it.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      // A table name cannot be a bound parameter, so it is quoted into the text; the user id stays
      // bound.
      CALAMO_TRY(db::Done(c.Execute(
          fmt::format("DELETE FROM {} WHERE user_id = ?1", catalog::QuoteIdentifier(*it)), id)));
    }
    CALAMO_TRY(db::Done(c.Execute("DELETE FROM profiles WHERE id = ?1", id)));
    // The sign-in record; its sessions, refresh tokens and one-time tokens follow it.
    CALAMO_TRY(db::Done(c.Execute("DELETE FROM auth_users WHERE id = ?1", id)));
    // Part of the same transaction, so a reason is kept only if the account really goes. The row
    // holds the text and the time, with no user id.
    if (!reason.empty()) {
      const std::array<db::Value, 2> kept = {reason, catalog::NowTimestamp()};
      CALAMO_TRY(db::Done(c.Execute(
          "INSERT INTO account_deletion_reasons (reason, created_at) VALUES (?1, ?2)", kept)));
    }
    return {};
  });
  // Files wait until the transaction has succeeded: removed earlier, a rollback would leave a live
  // account without its pictures.
  if (!done) return std::unexpected(done.error());
  // The rows are gone for good; pictures that fail to go now only take up room.
  (void)storage.RemoveUserFolders(uid);
  return json{{"success", true}};
}

}  // namespace

void RegisterUserDataFunctions(FunctionRegistry& registry, db::Database& db, rest::RestApi& rest,
                               storage::StorageService& storage) {
  registry.Register(
      "export-user-data", Access::kSignedIn,
      [&rest](const FunctionRequest& request) { return ExportUserData(rest, request); },
      /*answers_get=*/true);
  registry.Register("delete-user-account", Access::kSignedIn,
                    [&db, &rest, &storage](const FunctionRequest& request) {
                      return DeleteUserAccount(db, rest, storage, request);
                    });
}

}  // namespace calamo::backend::functions
