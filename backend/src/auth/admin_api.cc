/*
 * Handles the administration requests that list, create, read, change and delete users. The
 * handlers that take a body check the email, password and ban duration first and open a database
 * transaction afterwards, so bad input of those kinds is refused before any row is touched. Inside
 * the transaction the auth store functions do the reading and writing, and the resulting user row
 * goes back to the caller as JSON. Errors are handed on as unexpected results.
 */
#include "auth/admin_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "auth/accounts.h"
#include "auth/password.h"
#include "auth/sessions.h"
#include "auth/user_json.h"
#include "common/json_response.h"
#include "common/query_params.h"

namespace calamo::backend::auth {

using nlohmann::json;

// Returns one page of users, with the total in X-Total-Count and the neighbouring pages in a Link
// header. Bad paging values do not fail the request: they fall back to page 1 and 50 per page, or
// are pulled into range.
Result<HttpResponse> AdminApi::AdminList(const HttpRequest& request) {
  auto number = [&](const char* name, int64_t fallback) -> int64_t {
    auto v = QueryParam(request.query, name);
    // At most nine digits are accepted, so stoll cannot overflow and the row offset computed later
    // fits easily in 64 bits. A sign is not a digit, so "-1" gives the fallback.
    if (!v || v->empty() || v->size() > 9 ||
        !std::all_of(v->begin(), v->end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return fallback;
    }
    return std::stoll(*v);
  };
  const int64_t page = std::max<int64_t>(1, number("page", 1));
  // A request for 0 gives 1 and one for 5000 gives 1000. The lower bound also keeps the division
  // for the last page from dividing by zero.
  const int64_t per_page = std::clamp<int64_t>(number("per_page", 50), 1, 1000);
  struct Page {
    int64_t total = 0;
    std::vector<UserRow> users;
  };
  auto result =
      ctx_.db().TransactValue<Page>(db::Access::kRead, [&](db::Connection& c) -> Result<Page> {
        Page out;
        auto total = CountUsers(c);
        if (!total) return std::unexpected(total.error());
        out.total = *total;
        // The last argument is the number of rows to skip: page 3 at 50 per page skips 100.
        auto users = PageOfUsers(c, per_page, (page - 1) * per_page);
        if (!users) return std::unexpected(users.error());
        out.users = std::move(*users);
        return out;
      });
  if (!result) return std::unexpected(result.error());
  json users = json::array();
  for (const auto& u : result->users) users.push_back(UserJson(u));
  HttpResponse r = JsonResponse(200, {{"users", users}, {"aud", "authenticated"}});
  r.SetHeader("X-Total-Count", std::to_string(result->total));
  // Rounds up: 101 users at 50 per page give (101 + 49) / 50 = 3. With no users the division gives
  // 0, and max makes that page 1.
  const int64_t last = std::max<int64_t>(1, (result->total + per_page - 1) / per_page);
  std::string link;
  const std::string base = ctx_.o.public_url + "/auth/v1/admin/users";
  // On the last page or beyond it there is no "next" link; the "last" link is sent either way.
  if (page < last) {
    link += fmt::format("<{}?page={}&per_page={}>; rel=\"next\", ", base, page + 1, per_page);
  }
  link += fmt::format("<{}?page={}&per_page={}>; rel=\"last\"", base, last, per_page);
  r.SetHeader("Link", link);
  return r;
}

Result<HttpResponse> AdminApi::AdminCreate(const HttpRequest& request) {
  auto body = ParseBody(request);
  if (!body) return std::unexpected(body.error());
  const std::string email = NormaliseEmail(StringField(*body, "email"));
  if (!IsValidEmail(email)) {
    return Fail(errors::auth::kValidationFailed,
                "Unable to validate email address: invalid format");
  }
  std::string hash;
  const std::string password = StringField(*body, "password");
  // An empty password skips both the policy and the hashing, and the user is created with an empty
  // hash.
  if (!password.empty()) {
    CALAMO_TRY(CheckPassword(ctx_, password));
    auto h = HashPassword(password);
    if (!h) return std::unexpected(h.error());
    hash = std::move(*h);
  }
  const bool confirmed = body->value("email_confirm", false) == true;
  auto user = ctx_.db().TransactValue<UserRow>(db::Access::kWrite, [&](db::Connection& c) {
    return CreateUser(ctx_, c, email, hash, confirmed, body->value("user_metadata", json::object()),
                      body->value("app_metadata", json::object()));
  });
  if (!user) return std::unexpected(user.error());
  return JsonResponse(200, UserJson(*user));
}

Result<HttpResponse> AdminApi::AdminGet(const std::string& id) {
  auto user = ctx_.db().TransactValue<UserRow>(db::Access::kRead,
                                               [&](db::Connection& c) { return LoadUser(c, id); });
  if (!user) return std::unexpected(user.error());
  return JsonResponse(200, UserJson(*user));
}

// Changes only what the body names. The password, email and ban duration are prepared before the
// transaction, so the slow hashing does not hold it open; the metadata check needs no preparation
// and happens inside.
Result<HttpResponse> AdminApi::AdminUpdate(const HttpRequest& request, const std::string& id) {
  auto body = ParseBody(request);
  if (!body) return std::unexpected(body.error());
  std::optional<std::string> hash;
  if (body->contains("password")) {
    const std::string password = StringField(*body, "password");
    CALAMO_TRY(CheckPassword(ctx_, password));
    auto h = HashPassword(password);
    if (!h) return std::unexpected(h.error());
    hash = std::move(*h);
  }
  // Stays empty when the body has no email, which the transaction takes as "leave the address
  // alone".
  std::string email;
  if (body->contains("email")) {
    email = NormaliseEmail(StringField(*body, "email"));
    if (!IsValidEmail(email)) {
      return Fail(errors::auth::kValidationFailed,
                  "Unable to validate email address: invalid format");
    }
  }
  // Together with set_ban this gives three outcomes: set_ban false leaves the ban as it is, true
  // without a time lifts it ("none"), and true with a time sets it.
  std::optional<std::string> banned_until;
  bool set_ban = false;
  if (body->contains("ban_duration")) {
    const std::string d = StringField(*body, "ban_duration");
    set_ban = true;
    if (d != "none") {
      // 1 to 6 digits and "h".
      const std::string_view hours = std::string_view(d).substr(0, d.empty() ? 0 : d.size() - 1);
      // "24h" leaves "24" as the hours, while "h" alone leaves nothing and is refused. Six digits
      // at most keep the number well within what stoll and the date arithmetic can hold.
      if (!d.ends_with('h') || hours.empty() || hours.size() > 6 ||
          !std::all_of(hours.begin(), hours.end(),
                       [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return Fail(errors::auth::kValidationFailed,
                    "ban_duration must be \"none\" or hours like 24h");
      }
      const auto until = ctx_.o.clock() + std::chrono::hours(std::stoll(std::string(hours)));
      const std::time_t t = std::chrono::system_clock::to_time_t(until);
      std::tm tm{};
      // Broken down as UTC, to match the "Z" in the format. Fractions of a second are dropped and
      // written as .000.
      gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
      banned_until = buf;
    }
  }
  auto user = ctx_.db().TransactValue<UserRow>(
      db::Access::kWrite, [&](db::Connection& c) -> Result<UserRow> {
        // Loaded first because an unknown id must stop the update before any write, and because
        // the metadata merge below starts from the stored values.
        auto u = LoadUser(c, id);
        if (!u) return std::unexpected(u.error());
        const std::string now = ctx_.NowIso();
        if (hash) CALAMO_TRY(SetPassword(c, id, *hash));
        if (!email.empty()) {
          CALAMO_TRY(SetEmail(c, id, email));
          if (ctx_.o.on_email_changed) CALAMO_TRY(ctx_.o.on_email_changed(c, id, email));
        }
        if (body->value("email_confirm", false) == true) CALAMO_TRY(ConfirmEmail(c, id, now));
        for (const char* field : {"user_metadata", "app_metadata"}) {
          if (!body->contains(field)) continue;
          if (!(*body)[field].is_object()) {
            return Fail(errors::auth::kValidationFailed,
                        fmt::format("{} must be an object", field));
          }
          const bool user_field = std::string_view(field) == "user_metadata";
          json merged = user_field ? u->user_metadata : u->app_metadata;
          // Merges at the top level: {"a":1,"b":2} updated with {"b":3} gives {"a":1,"b":3}. A
          // nested object is replaced whole, and a null is stored as a value instead of removing
          // the key.
          merged.update((*body)[field]);
          CALAMO_TRY(user_field ? SetUserMetadata(c, id, merged) : SetAppMetadata(c, id, merged));
        }
        if (set_ban) {
          CALAMO_TRY(SetBannedUntil(c, id, banned_until));
          // Setting a ban also ends the user's sessions, in the same transaction; lifting one
          // leaves them alone.
          if (banned_until) CALAMO_TRY(Sessions::End(c, id, "", Sessions::Scope::kGlobal));
        }
        CALAMO_TRY(SetUserTime(c, id, UserTime::kUpdated, now));
        // Read again because u still holds the row as it was before the changes.
        return LoadUser(c, id);
      });
  if (!user) return std::unexpected(user.error());
  return JsonResponse(200, UserJson(*user));
}

Result<HttpResponse> AdminApi::AdminDelete(const std::string& id) {
  auto user = ctx_.db().TransactValue<UserRow>(db::Access::kWrite,
                                               [&](db::Connection& c) -> Result<UserRow> {
                                                 // The row is loaded before the delete, since
                                                 // afterwards there would be nothing left to describe
                                                 // in the response.
                                                 auto u = LoadUser(c, id);
                                                 if (!u) return std::unexpected(u.error());
                                                 CALAMO_TRY(DeleteUser(c, id));
                                                 return u;
                                               });
  if (!user) return std::unexpected(user.error());
  return JsonResponse(200, UserJson(*user));
}

}  // namespace calamo::backend::auth
