/*
 * Picks the handler for a request by its path and method and puts CORS headers on the result.
 * Handle wraps Dispatch, turns a thrown exception into a plain internal error, and adds the CORS
 * headers last so that errors carry them too. Dispatch answers preflights, refuses JSON that is
 * nested too deeply, and then either resolves key and caller for DispatchApi or goes on to the
 * config document and the static files. DispatchApi receives both results unjudged, because each
 * API decides whether a failure matters and how to word it.
 */
#include "server/router.h"

#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "auth/credentials.h"
#include "common/error_response.h"
#include "common/json_input.h"
#include "common/json_response.h"
#include "functions/function_registry.h"
#include "rest/rest_api.h"
#include "server/static_files.h"
#include "storage/storage_service.h"
#include "support/help_desk.h"

namespace calamo::backend::server {
namespace {

// Sent in a preflight answer when the browser's own list is absent, too long or not a plain list
// of names.
constexpr std::string_view kDefaultAllowHeaders =
    "authorization, x-client-info, apikey, content-type, accept, accept-profile, "
    "content-profile, prefer, range, x-upsert, cache-control, x-metadata, "
    "x-supabase-api-version, x-region";

// The cast keeps bytes above 0x7f from reaching isalnum as negative values, which is undefined
// behaviour.
bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+.^_`|~-").find(c) != std::string_view::npos;
}

// "name, name,name": header-name tokens separated by commas with optional spaces or tabs. A
// plain scan, not std::regex, which recurses per character on request data.
bool IsHeaderNameList(std::string_view list) {
  // in_name means the previous character belonged to a name; need_name means no name has been seen
  // since the start or the last comma. For "a b" the blank clears in_name while need_name stays
  // false, so the b is refused as a second name without a comma.
  bool in_name = false;
  bool need_name = true;
  for (char c : list) {
    if (IsTokenChar(c)) {
      if (!in_name && !need_name) return false;  // two names separated only by blanks
      in_name = true;
      need_name = false;
    } else if (c == ' ' || c == '\t') {
      in_name = false;
    } else if (c == ',') {
      // Catches a comma with no name before it, as in ",a" or "a,,b".
      if (need_name) return false;
      in_name = false;
      need_name = true;
    } else {
      return false;
    }
  }
  // Still true for an empty list and after a trailing comma as in "a,", so both are refused.
  return !need_name;
}

void AddCors(const HttpRequest& request, HttpResponse& r) {
  r.SetHeader("Access-Control-Allow-Origin", "*");
  r.SetHeader("Access-Control-Expose-Headers",
              "Content-Range, Content-Location, Content-Length, Content-Disposition, ETag, "
              "Location, Link, Preference-Applied, X-Total-Count, x-supabase-api-version");
  if (request.method == "OPTIONS") {
    r.SetHeader("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    // Echo what the browser asks for when it is a plain list of header names.
    const std::string asked(request.Header("access-control-request-headers").value_or(""));
    // The echoed text goes into a response header, so it must pass the scan, which refuses line
    // breaks and colons. At most 4095 characters are echoed.
    r.SetHeader("Access-Control-Allow-Headers", asked.size() < 4096 && IsHeaderNameList(asked)
                                                    ? asked
                                                    : std::string(kDefaultAllowHeaders));
    // 86400 seconds let a browser reuse the preflight answer for up to one day.
    r.SetHeader("Access-Control-Max-Age", "86400");
  }
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HttpResponse Router::Handle(const HttpRequest& request, std::string_view client) const {
  HttpResponse r;
  try {
    r = Dispatch(request, client);
  } catch (const std::exception&) {
    // The exception's text stays out of the answer; the client sees only the generic message.
    r = ErrorResponse(MakeError(errors::rest::kInternal, "Internal error", "", ""));
  }
  AddCors(request, r);
  return r;
}

HttpResponse Router::Dispatch(const HttpRequest& request, std::string_view client) const {
  // Comes before the key check because browsers send preflights without the apikey header. AddCors
  // fills in the rest of the answer.
  if (request.method == "OPTIONS") {
    HttpResponse r;
    r.status = 200;
    return r;
  }
  const std::string_view path = request.path;
  // Each API parses its JSON body itself; one nested too deep to write out again is refused here
  // for all of them. Storage, whose uploads carry any bytes, checks its JSON bodies itself.
  if (!request.body.empty() && !path.starts_with("/storage/") && JsonTooDeep(request.body)) {
    return ErrorResponse(MakeError(errors::rest::kBadBody, "The JSON body is nested too deeply",
                                   "At most " + std::to_string(kMaxJsonDepth) + " levels"));
  }
  const settings::Keys& keys = *parts_.keys;
  // "/rest/v1" also counts without its trailing slash; the other areas need theirs. Without a help
  // desk, /api/ticket is treated like any other non-API path.
  const bool api = path.starts_with("/rest/v1/") || path == "/rest/v1" ||
                   path.starts_with("/auth/v1/") || path.starts_with("/storage/v1/") ||
                   path.starts_with("/functions/v1/") ||
                   (path == "/api/ticket" && parts_.help_desk != nullptr);
  if (api) {
    // Worked out once for every API; each answers a refused key in its own error shape, and
    // some paths need no key at all.
    const int64_t now = parts_.auth ? parts_.auth->NowSeconds() : NowSeconds();
    const Result<void> key = auth::CheckApiKey(request, keys);
    const Result<Caller> caller = auth::ResolveCaller(request, keys, now);
    return DispatchApi(request, client, key, caller, now);
  }
  // Other versions or incomplete paths, such as /rest/v2/books, must end here; further down, the
  // single-page fallback could answer them with the index page.
  if (path.starts_with("/rest/") || path.starts_with("/auth/") || path.starts_with("/storage/") ||
      path.starts_with("/functions/")) {
    return ErrorResponse(MakeError(errors::server::kNotFound, "Not found"));
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return ErrorResponse(MakeError(errors::server::kMethodNotAllowed, "Method not allowed"));
  }
  if (path == "/calamo-config.json") {
    // Needs no key, since the interface learns its publishable key from this document.
    HttpResponse r =
        JsonResponse(200, {{"url", parts_.url}, {"publishableKey", keys.publishable_key}});
    r.SetHeader("Cache-Control", "no-store");
    return r;
  }
  if (auto file = ServeStatic(parts_.interface_dir, request)) return std::move(*file);
  return ErrorResponse(MakeError(errors::server::kNotFound, "Not found"));
}

HttpResponse Router::DispatchApi(const HttpRequest& request, std::string_view client,
                                 const Result<void>& key, const Result<Caller>& caller,
                                 int64_t now) const {
  const std::string_view path = request.path;
  if (path.starts_with("/rest/v1/") || path == "/rest/v1") {
    if (!key) return ErrorResponse(key.error());
    // The key is good at this point, but the caller could not be resolved; the extra header tells
    // the client that its token is the problem.
    if (!caller) {
      HttpResponse r = ErrorResponse(caller.error());
      r.SetHeader("WWW-Authenticate", "Bearer error=\"invalid_token\"");
      return r;
    }
    // "/rest/v1" has 8 characters, so substr(9) would throw; it gets an empty rest instead.
    // "/rest/v1/books" passes on "books".
    return parts_.rest->Handle(request, *caller, path.size() > 9 ? path.substr(9) : "");
  }
  if (path.starts_with("/auth/v1/")) {
    const std::string_view sub = path.substr(9);
    // Only GET verify works without a key, as a link opened in a browser cannot add an apikey
    // header. The caller goes on as a result, possibly an error, for the auth service to judge.
    const bool open = sub == "verify" && request.method == "GET";
    if (!open && !key) return auth::AuthErrorResponse(key.error());
    return parts_.auth->Handle(request, caller, sub, client);
  }
  if (path.starts_with("/storage/v1/")) {
    const std::string_view sub = path.substr(12);
    if (!storage::IsOpenStoragePath(request.method, sub) && !key) {
      // Keeps the message of the key check but swaps its code for the storage API's own.
      return storage::StorageErrorResponse(
          MakeError(errors::storage::kUnauthorized, key.error().message));
    }
    return parts_.storage->Handle(request, caller, sub);
  }
  if (path.starts_with("/functions/v1/")) {
    const bool has_credentials =
        request.Header("apikey").has_value() || auth::BearerToken(request).has_value();
    // A key that is sent must be ours; without one the function decides (e.g. unsubscribe
    // links).
    const Result<Caller> checked =
        request.Header("apikey") && !key ? Result<Caller>(std::unexpected(key.error())) : caller;
    // A key that was sent and refused replaces the caller with the key's error, while a missing
    // key leaves the caller as resolved. has_credentials tells the registry whether the request
    // brought a key or a bearer token at all.
    return parts_.functions->Handle(request, path.substr(14), checked, has_credentials);
  }
  // POST /api/ticket (the help desk)
  if (!key) return functions::FunctionErrorResponse(key.error());
  // Dispatch lets only /api/ticket get this far, and only when help_desk is set, so the pointer is
  // not null here.
  return parts_.help_desk->Handle(request, caller, client, now);
}

}  // namespace calamo::backend::server
