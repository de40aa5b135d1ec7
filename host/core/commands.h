// Host commands: the one door through which the page reaches the host.
//
// The page sends a request text {"cmd": "group.command", "args": {...}}; the router checks the
// command against the granted table before anything else, runs its handler and answers a reply
// text {"ok": true, "value": ...} or {"ok": false, "error": "why"}. Handlers may answer later
// (from any thread); the caller's reply function decides where the answer goes.
//
// Threads: Register before the page can send anything; Invoke and HandleMessage are then safe from
// the thread the platform delivers messages on.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace calamo::host {

using json = nlohmann::json;
using CommandReply = std::function<void(Result<json>)>;
using CommandHandler = std::function<void(const json& args, CommandReply reply)>;
using SyncCommandHandler = std::function<Result<json>(const json& args)>;

class CommandRouter {
 public:
  // Precondition: `command` is in the granted table (checked; a programmer error throws).
  void Register(std::string command, CommandHandler handler);
  void RegisterSync(std::string command, SyncCommandHandler handler);

  bool HasHandler(std::string_view command) const;

  // Refuses commands outside the granted table with "command not allowed: NAME", granted ones
  // without a handler here with "command not available in this program: NAME". Exactly one
  // reply per call; a handler that throws is answered with its message.
  void Invoke(std::string_view command, const json& args, CommandReply reply) const;

  // The wire form described above. Malformed requests get an error reply, never a crash.
  void HandleMessage(std::string_view request, std::function<void(std::string)> reply) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Reply texts, shared with tests.
std::string OkReply(const json& value);
std::string ErrorReply(std::string_view message);

// Argument helpers for handlers: the named string argument, or an error naming it.
Result<std::string> StringArg(const json& args, std::string_view name);

}  // namespace calamo::host
