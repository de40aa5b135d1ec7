/*
 * Takes in support tickets and user feedback as JSON, checks them field by field and stores each
 * as a database row. HelpDesk::Handle answers ticket requests itself: it checks the method and
 * caller, applies a rate limit, has ParseTicket validate the body, then inserts the row under a
 * fresh identifier. Feedback instead runs as a function placed in the registry and needs a
 * signed-in user. Both share the text helpers and limits here, and build SQL that suits PostgreSQL
 * as well as SQLite.
 */
#include "support/help_desk.h"

#include <fmt/format.h>

#include <array>

#include "functions/function_registry.h"

namespace calamo::backend::support {
namespace {

constexpr size_t kMaxTitle = 300;
constexpr size_t kMaxDescription = 20000;
// Used for the e-mail address and the name of a ticket's user.
constexpr size_t kMaxShort = 320;
constexpr size_t kMaxRoute = 2048;
// Applies to the metadata once it is written out again as compact JSON, not to the text the client
// sent.
constexpr size_t kMaxMetadata = 8192;

constexpr std::array<std::string_view, 4> kCategories = {"feature", "bug", "question", "general"};
constexpr std::array<std::string_view, 4> kFeedbackTypes = {"suggestion", "bug", "question",
                                                            "general"};

// An exact, case-sensitive match, so "Bug" isn't accepted for "bug".
bool OneOf(std::string_view value, std::span<const std::string_view> allowed) {
  for (auto a : allowed)
    if (a == value) return true;
  return false;
}

// A text field: absent or null gives `fallback`; anything but a string, or a string longer than
// max, is refused.
Result<std::string> Text(const nlohmann::json& object, const char* key, size_t max,
                         std::string_view label, std::string fallback = {}) {
  // The test for the key has to come before object[key], because reading a missing key from a
  // const JSON object is undefined. An empty string is a value of its own and doesn't give the
  // fallback: a category of "" is refused by ParseTicket as unknown rather than becoming
  // "general".
  if (!object.is_object() || !object.contains(key) || object[key].is_null()) return fallback;
  if (!object[key].is_string())
    return Fail(errors::functions::kInvalidRequest, fmt::format("{} must be text", label));
  std::string value = object[key].get<std::string>();
  if (value.size() > max) {
    return Fail(errors::functions::kInvalidRequest,
                fmt::format("{} is too long (at most {} characters)", label, max));
  }
  return value;
}

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Text that is all white space ends here, so the search from the back always finds a character.
  // For "  Hi \n" first is 2 and last is 3, which keeps two characters.
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A bound parameter with the cast PostgreSQL needs for a typed column; SQLite stores the text.
std::string Param(db::Dialect dialect, int n, std::string_view pg_type = {}) {
  std::string p = db::Placeholder(dialect, n);
  // With number 11 and type uuid this puts ::uuid after the placeholder. Without a type the
  // placeholder is the same as db::Placeholder gives.
  if (dialect == db::Dialect::kPostgres && !pg_type.empty()) p += fmt::format("::{}", pg_type);
  return p;
}

HttpResponse Answer(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  // The replace handler swaps invalid UTF-8 for the replacement character; with the default
  // handler dump would throw.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json");
  return r;
}

// Stores a field the client left out or sent empty as NULL, so the table has one form for "not
// given".
db::Value OptionalText(const std::string& s) {
  if (s.empty()) return db::Null{};
  return s;
}

}  // namespace

// Stops at the first problem and returns its message, so the order of the checks decides what a
// client with several mistakes is told. Missing optional fields get the fallbacks given here or
// keep the defaults of TicketInput.
Result<TicketInput> ParseTicket(const nlohmann::json& body) {
  if (!body.is_object())
    return Fail(errors::functions::kInvalidRequest, "The ticket must be a JSON object");
  TicketInput t;
  auto title = Text(body, "title", kMaxTitle, "The title");
  if (!title) return std::unexpected(title.error());
  // The length limit has already been applied to the untrimmed title, so surrounding spaces count
  // towards it.
  t.title = Trim(*title);
  auto description = Text(body, "description", kMaxDescription, "The description");
  if (!description) return std::unexpected(description.error());
  t.description = *description;
  // Trimmed only to see whether anything is left; the description itself is stored with its
  // spacing and line breaks as sent. An absent one arrives here as an empty string and fails the
  // same way.
  if (Trim(t.description).empty())
    return Fail(errors::functions::kInvalidRequest, "The description is required");
  if (t.title.empty()) return Fail(errors::functions::kInvalidRequest, "The title is required");
  auto product = Text(body, "product", 64, "The product", "calamo");
  if (!product) return std::unexpected(product.error());
  t.product = *product;
  auto category = Text(body, "category", 32, "The category", "general");
  if (!category) return std::unexpected(category.error());
  if (!OneOf(*category, kCategories))
    return Fail(errors::functions::kInvalidRequest, "Unknown category");
  t.category = *category;
  if (body.contains("priority") && !body["priority"].is_null()) {
    // A number written as 2.0 is a floating-point value in the JSON library and is refused, though
    // it is whole.
    if (!body["priority"].is_number_integer()) {
      return Fail(errors::functions::kInvalidRequest, "The priority must be a whole number");
    }
    t.priority = body["priority"].get<int64_t>();
    if (t.priority < 0 || t.priority > 4)
      return Fail(errors::functions::kInvalidRequest, "The priority must be 0 to 4");
  }
  // The same choice is accepted under three names, and the first that holds a boolean wins. A
  // value of another type is passed over, not refused: with notifyUser "yes" and sendConfirmation
  // true the result is true.
  for (const char* key : {"notifyUser", "notify_user", "sendConfirmation"}) {
    if (body.contains(key) && body[key].is_boolean()) {
      t.notify_user = body[key].get<bool>();
      break;
    }
  }
  if (body.contains("user") && !body["user"].is_null()) {
    const auto& user = body["user"];
    if (!user.is_object())
      return Fail(errors::functions::kInvalidRequest, "The user must be an object");
    auto email = Text(user, "email", kMaxShort, "The e-mail address");
    if (!email) return std::unexpected(email.error());
    auto name = Text(user, "name", kMaxShort, "The name");
    if (!name) return std::unexpected(name.error());
    auto id = Text(user, "id", 64, "The user id");
    if (!id) return std::unexpected(id.error());
    // These three are the client's own statements about the user and aren't compared with the
    // caller; Handle records the signed-in user's id in a separate column.
    t.user_email = *email;
    t.user_name = *name;
    t.user_ref = *id;
  }
  auto route = Text(body, "route", kMaxRoute, "The route");
  if (!route) return std::unexpected(route.error());
  t.route = *route;
  return t;
}

// Setting up the limiters can fail, which a constructor couldn't report as a Result, so both are
// made here first and then handed over. Anonymous and signed-in callers get separate limiters with
// their own limits over the same window.
Result<std::unique_ptr<HelpDesk>> HelpDesk::Create(db::Database& db, HelpDeskOptions options) {
  auto anonymous = auth::RateLimiter::Create(db, "help-desk-anonymous", options.anonymous_limit,
                                             options.window_seconds);
  if (!anonymous) return std::unexpected(anonymous.error());
  auto user =
      auth::RateLimiter::Create(db, "help-desk-user", options.user_limit, options.window_seconds);
  if (!user) return std::unexpected(user.error());
  return std::unique_ptr<HelpDesk>(
      new HelpDesk(db, options, std::move(*anonymous), std::move(*user)));
}

HelpDesk::HelpDesk(db::Database& db, HelpDeskOptions options,
                   std::unique_ptr<auth::RateLimiter> anonymous_limiter,
                   std::unique_ptr<auth::RateLimiter> user_limiter)
    : db_(db),
      options_(options),
      anonymous_limiter_(std::move(anonymous_limiter)),
      user_limiter_(std::move(user_limiter)) {}

// Each step returns its own error response, and nothing is written until all checks have passed.
// The time comes from the caller and is used only for the rate limits.
HttpResponse HelpDesk::Handle(const HttpRequest& request, const Result<Caller>& caller,
                              std::string_view client, int64_t now) const {
  if (request.method != "POST")
    return functions::FunctionErrorResponse(
        MakeError(errors::functions::kMethodNotAllowed, "Use POST"));
  if (!caller) return functions::FunctionErrorResponse(caller.error());
  // An authenticated caller without a user id counts as anonymous, both for the rate limit and for
  // submitted_by.
  const bool signed_in = caller->role == Role::kAuthenticated && !caller->user_id.empty();
  // The service role is exempt. The others are counted by user id when signed in, otherwise by the
  // client string, so anonymous callers with the same string share one allowance. The check comes
  // before the body is parsed, so malformed requests go through it too.
  if (caller->role != Role::kServiceRole) {
    const Result<bool> allowed =
        signed_in ? user_limiter_->Allow("user:" + caller->user_id, now)
                  : anonymous_limiter_->Allow("client:" + std::string(client), now);
    // If the limiter itself fails, the request is refused rather than let through uncounted.
    if (!allowed) {
      return functions::FunctionErrorResponse(
          MakeError(errors::functions::kUnexpectedFailure, "Failed to check the request rate"));
    }
    if (!*allowed) {
      HttpResponse r = functions::FunctionErrorResponse(
          MakeError(errors::functions::kOverRequestRateLimit,
                    "Too many support requests; please wait a few minutes and try again"));
      // Gives the full length of the window, not the time left in it.
      r.SetHeader("Retry-After", std::to_string(options_.window_seconds));
      return r;
    }
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches.
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded())
    return functions::FunctionErrorResponse(
        MakeError(errors::functions::kInvalidRequest, "The body is not valid JSON"));
  auto ticket = ParseTicket(body);
  if (!ticket) return functions::FunctionErrorResponse(ticket.error());

  // Identifiers count up; two tickets filed at once may pick the same number, so a clash on
  // the unique identifier is retried with the next count.
  Result<nlohmann::json> stored =
      Fail(errors::functions::kUnexpectedFailure, "Failed to store the ticket");
  // Every attempt runs a transaction of its own, since PostgreSQL accepts no further statements in
  // one where an insert has failed. The count is therefore read afresh each time.
  for (int attempt = 0; attempt < 3; ++attempt) {
    stored = db_.TransactValue<nlohmann::json>(
        db::Access::kWrite, [&](db::Connection& c) -> Result<nlohmann::json> {
          auto count = c.Query("SELECT COUNT(*) FROM support_tickets");
          if (!count) return std::unexpected(count.error());
          int64_t n = 0;
          if (!count->rows.empty()) {
            // The count may arrive as an integer or as text, depending on the connection, and both
            // are accepted.
            if (auto* v = std::get_if<int64_t>(&count->rows[0][0]))
              n = *v;
            else if (auto* s = std::get_if<std::string>(&count->rows[0][0]))
              n = std::stoll(*s);
          }
          // With 5 tickets stored the first attempt uses SUP-1006. If that is taken and the count
          // is still 5, the second uses SUP-1007; adding attempt keeps a retry from picking the
          // same number again.
          const std::string identifier = fmt::format("SUP-{}", 1001 + n + attempt);
          const auto d = c.dialect();
          // The order must follow the column list of the INSERT: the first entry is parameter 1,
          // so notify_user, the seventh, is Param(d, 7).
          const db::Value params[] = {
              identifier,
              ticket->title,
              ticket->description,
              ticket->product,
              ticket->category,
              ticket->priority,
              static_cast<int64_t>(ticket->notify_user ? 1 : 0),
              OptionalText(ticket->user_email),
              OptionalText(ticket->user_name),
              OptionalText(ticket->user_ref),
              signed_in ? db::Value(caller->user_id) : db::Value(db::Null{}),
              OptionalText(ticket->route),
          };
          // The flag is bound as 0 or 1. PostgreSQL doesn't turn an integer into a boolean by
          // itself on insert, so the comparison with 0 makes one; SQLite stores the number.
          const std::string notify = d == db::Dialect::kPostgres
                                         ? fmt::format("({} <> 0)", Param(d, 7, "integer"))
                                         : Param(d, 7);
          auto rows = c.Query(
              fmt::format("INSERT INTO support_tickets (identifier, title, description, product, "
                          "category, priority, notify_user, user_email, user_name, user_ref, "
                          "submitted_by, route) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "
                          "{}, {}) RETURNING id, status",
                          Param(d, 1), Param(d, 2), Param(d, 3), Param(d, 4), Param(d, 5),
                          Param(d, 6, "integer"), notify, Param(d, 8), Param(d, 9), Param(d, 10),
                          Param(d, 11, "uuid"), Param(d, 12)),
              params);
          if (!rows) return std::unexpected(rows.error());
          nlohmann::json out = {{"identifier", identifier}, {"url", nullptr}};
          // The id and status come from the inserted row, so values filled in by the database
          // reach the client. Either is left out of the answer if it isn't text.
          if (!rows->rows.empty()) {
            if (auto* id = std::get_if<std::string>(&rows->rows[0][0])) out["id"] = *id;
            if (auto* status = std::get_if<std::string>(&rows->rows[0][1])) out["status"] = *status;
          }
          return out;
        });
    // Only a clash on a unique value is worth another try; success or any other error ends the
    // loop. After three clashes the client gets the same general message as for other storage
    // errors.
    if (stored || stored.error().code != errors::sqlstate::kUniqueViolation.code) break;
  }
  if (!stored)
    return functions::FunctionErrorResponse(
        MakeError(errors::functions::kUnexpectedFailure, "Failed to store the ticket"));
  return Answer(200, {{"success", true}, {"ticket", *stored}});
}

// The handler keeps a reference to db, so the database must outlive the registry's use of it.
void RegisterSendFeedback(functions::FunctionRegistry& registry, db::Database& db) {
  registry.Register(
      "send-feedback", functions::Access::kSignedIn,
      [&db](const functions::FunctionRequest& request) -> Result<nlohmann::json> {
        const Caller& caller = request.caller;
        // Checked here as well as by the access level, because the insert needs a user id: an
        // empty string can't be cast to uuid in PostgreSQL.
        if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
          return Fail(errors::functions::kForbidden, "Feedback is sent by a signed-in user");
        }
        const auto& body = request.body;
        if (!body.is_object())
          return Fail(errors::functions::kInvalidRequest, "The feedback must be a JSON object");
        auto type = Text(body, "feedbackType", 32, "The feedback type", "general");
        if (!type) return std::unexpected(type.error());
        if (!OneOf(*type, kFeedbackTypes))
          return Fail(errors::functions::kInvalidRequest, "Unknown feedback type");
        auto subject = Text(body, "subject", kMaxTitle, "The subject");
        if (!subject) return std::unexpected(subject.error());
        auto message = Text(body, "message", kMaxDescription, "The message");
        if (!message) return std::unexpected(message.error());
        // As with a ticket's description, blank text is refused but the message is stored
        // untrimmed. A blank subject is allowed and becomes NULL in the insert.
        if (Trim(*message).empty())
          return Fail(errors::functions::kInvalidRequest, "The message is required");
        // Starts as an empty object, so feedback without metadata is stored with {} and not NULL.
        nlohmann::json metadata = nlohmann::json::object();
        if (body.contains("metadata") && !body["metadata"].is_null()) {
          if (!body["metadata"].is_object()) {
            return Fail(errors::functions::kInvalidRequest, "The metadata must be an object");
          }
          metadata = body["metadata"];
        }
        std::string metadata_text =
            metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Measured after writing the JSON out, so spaces between the client's tokens don't count
        // towards the limit.
        if (metadata_text.size() > kMaxMetadata) {
          return Fail(errors::functions::kInvalidRequest, "The metadata is too large");
        }
        auto id = db.TransactValue<std::string>(
            db::Access::kWrite, [&](db::Connection& c) -> Result<std::string> {
              const auto d = c.dialect();
              const db::Value params[] = {caller.user_id, *type, OptionalText(Trim(*subject)),
                                          *message, metadata_text};
              auto rows = c.Query(
                  fmt::format("INSERT INTO feedback (user_id, feedback_type, subject, message, "
                              "metadata) VALUES ({}, {}, {}, {}, {}) RETURNING id",
                              Param(d, 1, "uuid"), Param(d, 2), Param(d, 3), Param(d, 4),
                              Param(d, 5, "jsonb")),
                  params);
              if (!rows) return std::unexpected(rows.error());
              // The row is stored by this point, so a missing or non-text id gives an empty string
              // in the answer rather than an error.
              if (rows->rows.empty()) return std::string();
              auto* value = std::get_if<std::string>(&rows->rows[0][0]);
              return value ? *value : std::string();
            });
        if (!id) return Fail(errors::functions::kUnexpectedFailure, "Failed to store the feedback");
        return nlohmann::json{{"success", true}, {"id", *id}};
      });
}

}  // namespace calamo::backend::support
