#include "auth/user_json.h"

#include <algorithm>
#include <cctype>

namespace calamo::backend::auth {

using nlohmann::json;

namespace {

json OptJson(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

json UserJson(const UserRow& u) {
  json identity_data = {{"email", u.email},
                        {"email_verified", u.email_confirmed_at.has_value()},
                        {"phone_verified", false},
                        {"sub", u.id}};
  json identity = {{"identity_id", u.id},
                   {"id", u.id},
                   {"user_id", u.id},
                   {"identity_data", identity_data},
                   {"provider", "email"},
                   {"last_sign_in_at", OptJson(u.last_sign_in_at)},
                   {"created_at", u.created_at},
                   {"updated_at", u.updated_at},
                   {"email", u.email}};
  json app = u.app_metadata;
  app["provider"] = "email";
  app["providers"] = json::array({"email"});
  json out = {{"id", u.id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", u.email},
              {"email_confirmed_at", OptJson(u.email_confirmed_at)},
              {"phone", ""},
              {"confirmed_at", OptJson(u.email_confirmed_at)},
              {"last_sign_in_at", OptJson(u.last_sign_in_at)},
              {"app_metadata", app},
              {"user_metadata", u.user_metadata},
              {"identities", json::array({identity})},
              {"created_at", u.created_at},
              {"updated_at", u.updated_at},
              {"is_anonymous", false}};
  if (u.confirmation_sent_at) out["confirmation_sent_at"] = *u.confirmation_sent_at;
  if (u.recovery_sent_at) out["recovery_sent_at"] = *u.recovery_sent_at;
  if (u.email_change) out["new_email"] = *u.email_change;
  if (u.banned_until) out["banned_until"] = *u.banned_until;
  return out;
}

json TakenAddressJson(const std::string& id, const std::string& email, const std::string& now) {
  return {{"id", id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", email},
          {"phone", ""},
          {"confirmation_sent_at", now},
          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
          {"user_metadata", json::object()},
          {"identities", json::array()},
          {"created_at", now},
          {"updated_at", now},
          {"is_anonymous", false}};
}

// Written out rather than as a regular expression: std::regex recurses per character.
bool IsValidEmail(const std::string& email) {
  if (email.size() > 255) return false;
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string_view local = std::string_view(email).substr(0, at);
  const std::string_view domain = std::string_view(email).substr(at + 1);
  auto plain = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
             std::string_view("@<>()[],;:\"").find(c) != std::string_view::npos;
    });
  };
  return plain(local) && plain(domain) && domain.size() >= 3 &&
         domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

std::string NormaliseEmail(std::string email) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  email.erase(email.begin(), std::find_if(email.begin(), email.end(), not_space));
  email.erase(std::find_if(email.rbegin(), email.rend(), not_space).base(), email.end());
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return email;
}

Result<json> ParseBody(const HttpRequest& request) {
  if (request.body.empty()) return json::object();
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    return Fail(errors::auth::kBadJson, "Could not parse request body as JSON");
  }
  return body;
}

std::string StringField(const json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace calamo::backend::auth
