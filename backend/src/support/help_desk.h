// The help desk that the interface's support requests reach: POST /api/ticket files a ticket in
// `support_tickets` (read and triaged by administrators), and the server function
// "send-feedback" keeps a signed-in user's message in `feedback` when the help desk could not
// take it.
//
// Threads: Handle() and the registered function are called from many handler threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "auth/rate_limiter.h"
#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "db/database.h"
#include "functions/function_registry.h"

namespace calamo::backend::support {

struct HelpDeskOptions {
  // Tickets a caller without a signed-in user may file per client address and window.
  int anonymous_limit = 5;
  // Tickets a signed-in user may file per window.
  int user_limit = 30;
  int64_t window_seconds = 600;
};

class HelpDesk {
 public:
  // db must outlive the help desk; the tables come from the "support" schema document. Fails
  // when the rate limits' table cannot be made.
  static Result<std::unique_ptr<HelpDesk>> Create(db::Database& db, HelpDeskOptions options);

  // Answers POST /api/ticket. `caller` is the resolved credentials (an error when they were
  // invalid); `client` is the peer address. Answers {"success": true, "ticket": {"id",
  // "identifier", "status", "url"}} or {"error": message} with a 4xx/5xx status.
  HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                      std::string_view client, int64_t now) const;

 private:
  HelpDesk(db::Database& db, HelpDeskOptions options,
           std::unique_ptr<auth::RateLimiter> anonymous_limiter,
           std::unique_ptr<auth::RateLimiter> user_limiter);

  db::Database& db_;
  HelpDeskOptions options_;
  std::unique_ptr<auth::RateLimiter> anonymous_limiter_;
  std::unique_ptr<auth::RateLimiter> user_limiter_;
};

// Validates a ticket body; the error message is safe to show. Exposed for tests.
struct TicketInput {
  std::string title;
  std::string description;
  std::string product;
  std::string category;
  int64_t priority = 3;
  bool notify_user = true;
  std::string user_email;
  std::string user_name;
  std::string user_ref;
  std::string route;
};
Result<TicketInput> ParseTicket(const nlohmann::json& body);

// Registers "send-feedback" (signed-in callers only). db must outlive the registry.
void RegisterSendFeedback(functions::FunctionRegistry& registry, db::Database& db);

}  // namespace calamo::backend::support
