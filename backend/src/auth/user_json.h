// The user as GoTrue shows it, and reading what auth requests send: JSON bodies and e-mail
// addresses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "auth/auth_store.h"
#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::auth {

// The user object as GoTrue returns it.
nlohmann::json UserJson(const UserRow& u);

// What sign-up answers for an address that has an account, as the hosted service does while
// confirmations are on: a user-shaped answer with no identities, so the client can tell that
// the address is taken without a session. `id` is made up.
nlohmann::json TakenAddressJson(const std::string& id, const std::string& email,
                                const std::string& now);

// A plain e-mail address check, as strict as GoTrue's: one @, no spaces, a dot inside the
// domain.
bool IsValidEmail(const std::string& email);
// Trimmed and lower-cased.
std::string NormaliseEmail(std::string email);

// The request's JSON object ({} for an empty body); 400 bad_json otherwise.
Result<nlohmann::json> ParseBody(const HttpRequest& request);
// The string field `name` of `body`, or "" when missing or not a string.
std::string StringField(const nlohmann::json& body, const char* name);

}  // namespace calamo::backend::auth
