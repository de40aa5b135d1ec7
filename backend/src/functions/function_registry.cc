/*
 * Keeps server functions by name and runs them for HTTP requests. Handle checks in a fixed order:
 * the name, the method, the caller's access, then the JSON body; the handler runs only when all
 * have passed. Refusals, handler errors and exceptions thrown by a handler leave as the same JSON
 * error body, built by FunctionErrorResponse.
 */
#include "functions/function_registry.h"

#include <exception>

namespace calamo::backend::functions {

HttpResponse FunctionErrorResponse(const Error& error) {
  HttpResponse r;
  r.status = error.http_status;
  // With the replace handler, invalid UTF-8 in a message becomes U+FFFD; the default handler would
  // throw, and this also runs outside Handle's try block.
  r.body = nlohmann::json{{"error", error.message}}.dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json");
  return r;
}

void FunctionRegistry::Register(std::string name, Access access, Function function,
                                bool answers_get) {
  // Registering a name again replaces the earlier entry, whichever of the two kinds it was.
  functions_[std::move(name)] = Entry{access, std::move(function), nullptr, answers_get};
}

void FunctionRegistry::RegisterBinary(std::string name, Access access, BinaryFunction function) {
  functions_[std::move(name)] = Entry{access, nullptr, std::move(function), false};
}

bool FunctionRegistry::Contains(std::string_view name) const {
  return functions_.find(name) != functions_.end();
}

HttpResponse FunctionRegistry::Handle(const HttpRequest& request, std::string_view name,
                                      const Result<Caller>& caller, bool has_credentials) const {
  auto it = functions_.find(name);
  if (it == functions_.end()) {
    return FunctionErrorResponse(
        MakeError(errors::functions::kNotFound, "Function not found: " + std::string(name)));
  }
  const Entry& entry = it->second;
  if (request.method != "POST" && !(request.method == "GET" && entry.answers_get))
    return FunctionErrorResponse(MakeError(errors::functions::kMethodNotAllowed, "Use POST"));
  // Declared outside the switch because `who` may still point to it when the handler runs.
  Caller anonymous;
  const Caller* who = &anonymous;
  switch (entry.access) {
    case Access::kSignedIn:
      if (!caller) return FunctionErrorResponse(caller.error());
      // Only the anonymous role is turned away, so the service role passes as well as users.
      if (caller->role == Role::kAnon)
        return FunctionErrorResponse(MakeError(errors::functions::kNotSignedIn, "Not signed in"));
      who = &*caller;
      break;
    case Access::kPublishableKey:
      // Asked before `caller` is looked at, so a request without a key gets its own message.
      if (!has_credentials)
        return FunctionErrorResponse(MakeError(errors::server::kNoApiKey, "Missing API key"));
      if (!caller) return FunctionErrorResponse(caller.error());
      who = &*caller;
      break;
    case Access::kNone:
      // Credentials are optional here, but a caller who sends a bad token is told so rather
      // than silently treated as anonymous.
      if (has_credentials && !caller) return FunctionErrorResponse(caller.error());
      if (caller) who = &*caller;
      break;
  }
  // A GET or an empty POST leaves this as {}, so handlers can look up fields without a null check.
  nlohmann::json body = nlohmann::json::object();
  if (!request.body.empty() && request.method == "POST") {
    // Exceptions are off, so bad input gives a discarded value. Valid JSON that is not an object,
    // such as [1], does reach the handler.
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded())
      return FunctionErrorResponse(
          MakeError(errors::functions::kInvalidRequest, "The body is not valid JSON"));
  }
  try {
    // An empty std::function tests false, which tells the two kinds of entry apart.
    if (entry.binary) {
      // The request holds references to locals of this call, so a handler must not keep it after
      // returning.
      auto file = entry.binary(FunctionRequest{request, *who, body});
      if (!file) return FunctionErrorResponse(file.error());
      HttpResponse r;
      r.body = std::move(file->bytes);
      r.SetHeader("Content-Type", file->content_type);
      if (!file->filename.empty()) {
        // The name is ours (never a client's), but only printable ASCII other than quotes goes
        // into the header.
        std::string file_name;
        // Dropping quotes and backslashes keeps the quoted value intact, and dropping CR and LF
        // keeps the header on one line.
        for (char c : file->filename)
          if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f &&
              c != '"' && c != '\\')
            file_name += c;
        r.SetHeader("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
      }
      return r;
    }
    auto result = entry.function(FunctionRequest{request, *who, body});
    if (!result) return FunctionErrorResponse(result.error());
    HttpResponse r;
    r.body = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.SetHeader("Content-Type", "application/json");
    return r;
  } catch (const std::exception&) {
    // The exception's text is not passed on; the client gets a fixed message.
    return FunctionErrorResponse(
        MakeError(errors::functions::kUnexpectedFailure, "The function failed"));
  }
}

}  // namespace calamo::backend::functions
