/*
 * Makes and checks unsubscribe tokens and stores the addresses that used them. UnsubscribeToken
 * and the handler compute the same HMAC with the same derived key, so no token is stored and each
 * stays valid as long as the secret is unchanged. A request passes the shape checks, then the
 * token comparison, then an insert that tells a first visit from a repeated one. IsUnsubscribed
 * reads the table that insert fills.
 */
#include "functions/unsubscribe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "auth/crypto.h"

namespace calamo::backend::functions {
namespace {

// Shared by all the refusals of a request, so the answer does not tell which check failed.
constexpr std::string_view kInvalidLink = "Invalid or expired unsubscribe link";
constexpr size_t kMaxEmailLength = 320;

// Tokens, stored rows and lookups all depend on this form. Changing it would break links already
// mailed and miss stored addresses that come out differently.
std::string NormaliseEmail(std::string_view email) {
  std::string out(email);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Two padded digits per byte keep the length fixed at twice the input: 0x0a gives "0a". Unsigned
  // char keeps high bytes from being negative.
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// The token key is derived from the JWT secret, so a token never doubles as anything else.
std::string TokenKey(std::string_view secret) {
  // Changing this label changes the key and voids the links already mailed.
  return auth::HmacSha256(secret, "calamo unsubscribe token v1");
}

const db::Migration kMigrations[] = {
    {1,
     "CREATE TABLE IF NOT EXISTS email_unsubscriptions ("
     " email TEXT PRIMARY KEY, unsubscribed_at TEXT NOT NULL)"},
};

}  // namespace

std::string UnsubscribeToken(std::string_view secret, std::string_view email) {
  return ToHex(auth::HmacSha256(TokenKey(secret), NormaliseEmail(email)));
}

Result<bool> IsUnsubscribed(db::Database& db, std::string_view email) {
  return db.TransactValue<bool>(db::Access::kRead, [&](db::Connection& c) -> Result<bool> {
    const db::Value params[] = {NormaliseEmail(email)};
    auto q = c.Query(fmt::format("SELECT 1 FROM email_unsubscriptions WHERE email = {}",
                                 db::Placeholder(c.dialect(), 1)),
                     params);
    if (!q) return std::unexpected(q.error());
    return !q->rows.empty();
  });
}

Result<void> RegisterUnsubscribe(FunctionRegistry& registry, db::Database& db, std::string secret) {
  CALAMO_TRY(db.Migrate("unsubscribe", kMigrations));
  // The key is derived once, at registration, and the handler keeps it instead of the secret.
  registry.Register(
      "unsubscribe", Access::kNone,
      [&db, key = TokenKey(secret)](const FunctionRequest& request) -> Result<nlohmann::json> {
        const auto& body = request.body;
        // The order matters: operator[] on a const json object is undefined for a missing key, so
        // contains() has to come first.
        if (!body.is_object() || !body.contains("email") || !body.contains("token") ||
            !body["email"].is_string() || !body["token"].is_string()) {
          return Fail(errors::functions::kInvalidRequest, std::string(kInvalidLink));
        }
        const std::string email = NormaliseEmail(body["email"].get<std::string>());
        const std::string token = body["token"].get<std::string>();
        if (email.empty() || email.size() > kMaxEmailLength ||
            email.find('@') == std::string::npos) {
          return Fail(errors::functions::kInvalidRequest, std::string(kInvalidLink));
        }
        const std::string expected = ToHex(auth::HmacSha256(key, email));
        // The comparison's timing does not reveal how much of a guess was right. The expected text
        // is lower-case hex, so the same token in upper case is refused.
        if (!auth::ConstantTimeEquals(expected, token)) {
          return Fail(errors::functions::kInvalidRequest, std::string(kInvalidLink));
        }
        auto inserted = db.TransactValue<int64_t>(
            db::Access::kWrite, [&](db::Connection& c) -> Result<int64_t> {
              // Only the address is bound, and the statement uses it twice. The time is a fixed
              // SQL expression chosen by dialect, giving UTC text with milliseconds and a trailing
              // Z on both engines.
              const db::Value params[] = {email};
              // Portable "insert unless present": both engines accept this form.
              return c.Execute(
                  fmt::format("INSERT INTO email_unsubscriptions (email, unsubscribed_at) "
                              "SELECT {0}, {1} WHERE NOT EXISTS (SELECT 1 FROM "
                              "email_unsubscriptions WHERE email = {0})",
                              db::Placeholder(c.dialect(), 1),
                              c.dialect() == db::Dialect::kSqlite
                                  ? "strftime('%Y-%m-%dT%H:%M:%fZ','now')"
                                  : "to_char(now() AT TIME ZONE 'UTC', "
                                    "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"),
                  params);
            });
        if (!inserted) return Fail(errors::functions::kUnexpectedFailure, "Failed to unsubscribe");
        // No row inserted means the address was already there. That is still a success, so
        // following the link twice shows no error.
        if (*inserted == 0) return nlohmann::json{{"already_unsubscribed", true}};
        return nlohmann::json{{"success", true}};
      });
  return {};
}

}  // namespace calamo::backend::functions
