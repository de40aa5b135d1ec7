// The "unsubscribe" server function: the link in a mail carries the address and a token that
// only this service can make (an HMAC over the address with a server secret), so nobody can
// unsubscribe an address by knowing it alone.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "functions/function_registry.h"

namespace calamo::backend::functions {

// The token to put in an unsubscribe link for `email` (case-insensitive address), as lower-case
// hex. `secret` is the service's JWT secret; the token key is derived from it for this one use.
std::string UnsubscribeToken(std::string_view secret, std::string_view email);

// Creates the table of unsubscribed addresses and registers "unsubscribe" (no credentials
// needed: the link is followed from a mail). db must outlive the registry.
Result<void> RegisterUnsubscribe(FunctionRegistry& registry, db::Database& db, std::string secret);

// Whether `email` has unsubscribed (for mailers deciding whether to send).
Result<bool> IsUnsubscribed(db::Database& db, std::string_view email);

}  // namespace calamo::backend::functions
