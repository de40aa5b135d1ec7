/*
 * Checks each request text, runs the handler registered for its command and turns the result into
 * a reply text. HandleMessage does the JSON work and passes Invoke a callback that encodes the
 * result, so handlers deal in json values and not in wire text. The granted table is consulted
 * both at registration and at each call.
 */
#include "core/commands.h"

#include <stdexcept>

#include "core/permissions.h"

namespace calamo::host {

void CommandRouter::Register(std::string command, CommandHandler handler) {
  if (!IsCommandGranted(command)) {
    throw std::logic_error("registering a command outside the granted table: " + command);
  }
  // Registering a command again replaces its earlier handler.
  handlers_[std::move(command)] = std::move(handler);
}

void CommandRouter::RegisterSync(std::string command, SyncCommandHandler handler) {
  Register(std::move(command), [handler = std::move(handler)](
                                   const json& args, CommandReply reply) { reply(handler(args)); });
}

bool CommandRouter::HasHandler(std::string_view command) const {
  return handlers_.find(command) != handlers_.end();
}

void CommandRouter::Invoke(std::string_view command, const json& args, CommandReply reply) const {
  if (!IsCommandGranted(command)) {
    reply(Error("command not allowed: " + std::string(command)));
    return;
  }
  const auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply(Error("command not available in this program: " + std::string(command)));
    return;
  }
  try {
    // The args object lives only for this call, so a handler that answers later must copy what it
    // needs. reply is copied, not moved, so the catch below can still use it.
    it->second(args.is_null() ? json::object() : args, reply);
  } catch (const std::exception& error) {
    reply(Error(std::string(command) + " failed: " + error.what()));
  }
}

void CommandRouter::HandleMessage(std::string_view request,
                                  std::function<void(std::string)> reply) const {
  json parsed = json::parse(request, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, bad JSON parses to a discarded value, which is not an object; that test
  // comes first because parsed["cmd"] needs one.
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reply(ErrorReply("malformed host command request"));
    return;
  }
  // Missing args become {} here and null args become {} in Invoke, while [] or "x" is refused.
  json args = parsed.value("args", json::object());
  if (!args.is_object() && !args.is_null()) {
    reply(ErrorReply("host command arguments must be an object"));
    return;
  }
  Invoke(parsed["cmd"].get<std::string>(), args, [reply = std::move(reply)](Result<json> result) {
    reply(result ? OkReply(*result) : ErrorReply(result.error()));
  });
}

std::string OkReply(const json& value) {
  // A handler's value may hold invalid UTF-8; replace keeps dump from throwing on it.
  return json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ErrorReply(std::string_view message) {
  return json{{"ok", false}, {"error", message}}.dump(-1, ' ', false,
                                                      json::error_handler_t::replace);
}

Result<std::string> StringArg(const json& args, std::string_view name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) {
    return Error("the argument \"" + std::string(name) + "\" must be a string");
  }
  return it->get<std::string>();
}

}  // namespace calamo::host
