/*
 * Hooks the human-check and e-mail handlers into the function registry. The check handlers keep no
 * state of their own: they hand over to the HumanCheck object, or answer without it when it is
 * null. The mail handler picks a built-in template, then in one write transaction confirms the
 * recipient, counts the past hour's sends and records the new one; only when that has succeeded
 * does it fill in the name and call the mailer. The email_function_sends table is the state shared
 * between requests, so its migration has to run before the handler is registered.
 */
#include "functions/account_functions.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace calamo::backend::functions {
namespace {

using nlohmann::json;

constexpr std::string_view kVerifyFailed = "Security verification failed. Please try again.";

// The index serves the per-user count that runs before each mail.
const db::Migration kMigrations[] = {
    {1,
     "CREATE TABLE IF NOT EXISTS email_function_sends ("
     " user_id TEXT NOT NULL, template TEXT NOT NULL, sent_at BIGINT NOT NULL)"},
    {2, "CREATE INDEX IF NOT EXISTS email_function_sends_user ON email_function_sends(user_id)"},
};

// Wall-clock seconds since the Unix epoch, the unit of sent_at. A steady clock would not do,
// because the values are stored and compared again after a restart.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so the lambda takes unsigned
  // char; plain char can be negative for UTF-8 bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A template variable as plain text on one line, at most 80 characters.
std::string CleanVariable(const json& value) {
  std::string out;
  // A value of another type gives an empty string, which the mail handler later replaces with
  // "there".
  if (!value.is_string()) return out;
  for (char c : value.get<std::string>()) {
    // The cast stops bytes of 0x80 and above from comparing as negative and being dropped. Control
    // bytes are removed with nothing put in their place: "Ann\nLee" becomes "AnnLee".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    out += c;
    if (out.size() >= 80) break;
  }
  return out;
}

// The views refer to string literals, so they stay valid for the whole run.
struct Template {
  std::string_view slug;
  std::string_view subject;
  std::string_view text;  // {user_name} is filled in
};

// A slug is accepted by "send-email" only if it has a row here.
constexpr Template kTemplates[] = {
    {"welcome", "Welcome to Calamo",
     "Hi {user_name},\n\nWelcome to Calamo, a distraction-free writing sanctuary for novelists "
     "and storytellers. Your account is ready: open Calamo and start your first chapter.\n\n"
     "Happy writing,\nThe Calamo team\n"},
};

std::string Fill(std::string_view text, const std::string& user_name) {
  std::string out(text);
  const std::string marker = "{user_name}";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
    out.replace(at, marker.size(), user_name);
    // Searching on from behind the inserted name keeps a name that contains the marker from being
    // expanded again, which would never end. With "Hi {user_name}," and "Ann" the marker is at 3
    // and the search resumes at 6.
    at += user_name.size();
  }
  return out;
}

}  // namespace

void RegisterHumanCheck(FunctionRegistry& registry, const auth::HumanCheck* check) {
  registry.Register(
      "captcha-challenge", Access::kNone, [check](const FunctionRequest& request) -> Result<json> {
        if (!check) return Fail(errors::functions::kNotFound, "Human verification is off");
        const json& action = request.body.value("action", json("signup"));
        // An action of the wrong type falls back to "signup" here, while the pre-check below
        // refuses it.
        return check->NewChallenge(action.is_string() ? action.get<std::string>() : "signup");
      });
  registry.Register("turnstile-siteverify", Access::kNone,
                    [check](const FunctionRequest& request) -> Result<json> {
                      if (!check) return json{{"success", true}};
                      // A missing token becomes JSON null, which is not a string, so missing and
                      // wrongly typed tokens get the same refusal.
                      const json token = request.body.value("token", json());
                      const json action = request.body.value("action", json("signup"));
                      if (!token.is_string() || !action.is_string()) {
                        return Fail(errors::functions::kInvalidRequest, std::string(kVerifyFailed));
                      }
                      auto checked =
                          check->Check(token.get<std::string>(), action.get<std::string>());
                      if (!checked)
                        return Fail(errors::functions::kCaptchaFailed, std::string(kVerifyFailed));
                      return json{{"success", true}};
                    });
}

Result<void> RegisterSendEmail(FunctionRegistry& registry, db::Database& db, mail::Mailer& mailer,
                               int per_hour) {
  // A failed migration returns here, leaving "send-email" unregistered.
  CALAMO_TRY(db.Migrate("send_email", kMigrations));
  registry.Register(
      "send-email", Access::kSignedIn,
      [&db, &mailer, per_hour](const FunctionRequest& request) -> Result<json> {
        const json& body = request.body;
        // value() with a string default throws when the key holds another type, so the type is
        // tested first through a json default. A slug that is not a string becomes empty and
        // matches no template.
        const std::string slug = body.value("templateSlug", json("")).is_string()
                                     ? body.value("templateSlug", std::string())
                                     : std::string();
        const Template* found = nullptr;
        for (const auto& t : kTemplates) {
          if (t.slug == slug) found = &t;
        }
        if (!found) return Fail(errors::functions::kInvalidRequest, "Unknown e-mail template");
        // Access::kSignedIn also admits the service role, which is turned away here because the
        // recipient comes from a user's own row.
        if (request.caller.role != Role::kAuthenticated) {
          return Fail(errors::functions::kForbidden, "Only a signed-in user can send this e-mail");
        }
        const std::string to =
            Lower(body.value("to", json("")).is_string() ? body.value("to", std::string())
                                                         : std::string());
        // The recipient is always the caller's own address, read from the account itself.
        struct Account {
          std::string email;
          // Sends recorded in the past hour, not counting the one being asked for.
          int64_t recent = 0;
        };
        const int64_t now = NowSeconds();
        auto account = db.TransactValue<Account>(
            db::Access::kWrite, [&](db::Connection& c) -> Result<Account> {
              const auto p1 = db::Placeholder(c.dialect(), 1);
              const auto p2 = db::Placeholder(c.dialect(), 2);
              const db::Value id[] = {request.caller.user_id};
              auto user =
                  c.Query(fmt::format("SELECT email FROM auth_users WHERE id = {}", p1), id);
              if (!user) return std::unexpected(user.error());
              if (user->rows.empty()) return Fail(errors::functions::kForbidden, "Unknown user");
              Account out;
              // A column that holds no text leaves the address empty, which is refused below.
              if (const auto* e = std::get_if<std::string>(&user->rows[0][0]))
                out.email = Lower(*e);
              // Both sides are lower-cased, so the spelling of the request need not match the
              // account's. The test for empty stops an account without an address from matching a
              // request without one.
              if (out.email.empty() || out.email != to) {
                return Fail(errors::functions::kForbidden,
                            "E-mail can only be sent to your own address");
              }
              // With now = 10000, sends from 6401 on count, and one at 6400 no longer does.
              const db::Value window[] = {request.caller.user_id, now - 3600};
              auto count = c.Query(fmt::format("SELECT COUNT(*) FROM email_function_sends "
                                               "WHERE user_id = {} AND sent_at > {}",
                                               p1, p2),
                                   window);
              if (!count) return std::unexpected(count.error());
              out.recent = std::get<int64_t>(count->rows[0][0]);
              // With per_hour = 5, a caller with 4 recent sends may make the fifth, and one with 5
              // is refused.
              if (out.recent >= per_hour) {
                return Fail(errors::functions::kOverEmailSendRateLimit,
                            "Too many e-mails. Please try again later.");
              }
              // Clears expired rows of all users, not just the caller's, so the table holds little
              // more than an hour of sends. The bound is the exact complement of the count's, so
              // no row that still counts is deleted.
              const db::Value purge[] = {now - 3600};
              CALAMO_TRY(c.Execute(
                  fmt::format("DELETE FROM email_function_sends WHERE sent_at <= {}", p1), purge));
              const db::Value row[] = {request.caller.user_id, std::string(found->slug), now};
              CALAMO_TRY(c.Execute(fmt::format("INSERT INTO email_function_sends (user_id, "
                                               "template, sent_at) VALUES ({}, {}, {})",
                                               p1, p2, db::Placeholder(c.dialect(), 3)),
                                   row));
              return out;
            });
        if (!account) return std::unexpected(account.error());
        const json variables = body.value("variables", json::object());
        std::string name = CleanVariable(
            variables.is_object() ? variables.value("user_name", json("there")) : json("there"));
        // Reached when the name had the wrong type or nothing but control characters; the greeting
        // then reads "Hi there,".
        if (name.empty()) name = "there";
        // Sending comes after the transaction, so the database is not held during the call. The
        // send is already recorded by then, so a mail that fails still uses up one of the hour's
        // places.
        auto sent = mailer.Send(mail::MailMessage{account->email, std::string(found->subject),
                                                  Fill(found->text, name), ""});
        if (!sent) return Fail(errors::functions::kMailFailed, "The e-mail could not be sent");
        return json{{"success", true}};
      });
  return {};
}

}  // namespace calamo::backend::functions
