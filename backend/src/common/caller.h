// Who is making a request, as established from its apikey and bearer token.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace calamo::backend {

enum class Role {
  kAnon,           // the publishable key, nobody signed in
  kAuthenticated,  // a valid access token of a user
  kServiceRole,    // the service role key: bypasses access policies
};

struct Caller {
  Role role = Role::kAnon;
  std::string user_id;                               // empty unless kAuthenticated
  nlohmann::json claims = nlohmann::json::object();  // the verified token's claims

  // "anon", "authenticated" or "service_role", as in the token's role claim.
  std::string_view role_name() const {
    switch (role) {
      case Role::kAnon:
        return "anon";
      case Role::kAuthenticated:
        return "authenticated";
      case Role::kServiceRole:
        return "service_role";
    }
    return "anon";
  }
};

}  // namespace calamo::backend
