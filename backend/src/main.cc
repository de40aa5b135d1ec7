// calamo-backend: runs the Calamo data service as a server, or prints its keys.
#include <calamo/backend/service.h>
#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.h"

namespace {

using calamo::backend::ServiceOptions;

// Parse() spells out the same flags and their limits per command by hand, so a new option has to
// be added in both places.
constexpr const char* kUsage = R"(Usage:
  calamo-backend serve [--data-dir DIR] [--listen HOST:PORT] [--database URL]
                       [--schema FILE]... [--interface-dir DIR] [--desktop]
  calamo-backend keys [--data-dir DIR] [--listen HOST:PORT]
  calamo-backend --help

serve          runs the data service until SIGINT or SIGTERM.
keys           prints {"url", "publishable_key", "service_role_key"} as JSON, creating the
               keys on first use.

--data-dir     the data folder (default $XDG_DATA_HOME/calamo-desktop); env CALAMO_DATA_DIR
--listen       the address to listen on (default 127.0.0.1:54321); env CALAMO_LISTEN
--database     the database (default DIR/calamo.sqlite3); env CALAMO_DATABASE_URL
--schema       a further schema document to install (repeatable)
--interface-dir  the built interface to serve on other paths; env CALAMO_INTERFACE_DIR
--desktop      run as the desktop program's own service does: accounts on this computer,
               signed up without the human check or an e-mailed confirmation

Further settings live in DIR/settings.json and CALAMO_* variables (see backend/README.md).
)";

// The options start with the defaults of ServiceOptions; Parse() overwrites just the fields that a
// variable or flag names.
struct Args {
  std::string command;
  ServiceOptions options;
};

// An empty variable counts as unset, so CALAMO_LISTEN="" keeps the default address instead of
// failing to parse.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return std::nullopt;
  return std::string(v);
}

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:8080" gives host "::1" and port
// 8080. ":8080" is refused for its empty host. The options are written only after the port has
// passed its checks, so refused text leaves them as they were.
bool ParseListen(const std::string& text, ServiceOptions& o) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  try {
    size_t used = 0;
    const int port = std::stoi(text.substr(colon + 1), &used);
    // stoi stops at the first character that is not part of the number, so the count it used must
    // cover all the text after the colon: "80x" uses 2 of 3 and is refused.
    if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    o.listen_host = host;
    o.listen_port = static_cast<uint16_t>(port);
  } catch (const std::exception&) {
    // stoi throws when there is no number, as in "host:", and when the number does not fit an int.
    return false;
  }
  return true;
}

// Returns the parsed arguments, or an exit code (0 after --help).
std::variant<Args, int> Parse(int argc, char** argv) {
  Args a;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  a.command = args[0];
  if (a.command != "serve" && a.command != "keys") {
    std::cerr << "calamo-backend: unknown command " << a.command << "\n\n" << kUsage;
    return 2;
  }
  // Variables are read before the flags, so a flag overwrites the same field and wins. A malformed
  // CALAMO_LISTEN still ends the program, even if a valid --listen follows.
  if (auto v = Env("CALAMO_DATA_DIR")) a.options.data_dir = *v;
  if (auto v = Env("CALAMO_DATABASE_URL")) a.options.database_url = *v;
  if (auto v = Env("CALAMO_INTERFACE_DIR")) a.options.interface_dir = *v;
  if (auto v = Env("CALAMO_LISTEN"); v && !ParseListen(*v, a.options)) {
    std::cerr << "calamo-backend: CALAMO_LISTEN must be HOST:PORT\n";
    return 2;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Handled before the test for a following value, because this flag takes none.
    if (flag == "--desktop" && a.command == "serve") {
      a.options.desktop = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "calamo-backend: " << flag << " needs a value (or is unknown)\n\n" << kUsage;
      return 2;
    }
    // The next argument is taken whatever it looks like: in "--listen --desktop" the second word
    // becomes the address, and ParseListen() refuses it for want of a colon.
    const std::string& value = args[++i];
    if (flag == "--data-dir") {
      a.options.data_dir = value;
    } else if (flag == "--listen") {
      if (!ParseListen(value, a.options)) {
        std::cerr << "calamo-backend: --listen must be HOST:PORT\n";
        return 2;
      }
    } else if (flag == "--database" && a.command == "serve") {
      a.options.database_url = value;
    } else if (flag == "--schema" && a.command == "serve") {
      // Repeated schemas add up; for the other options with a value the last one wins.
      a.options.extra_schema_files.emplace_back(value);
    } else if (flag == "--interface-dir" && a.command == "serve") {
      a.options.interface_dir = value;
    } else {
      std::cerr << "calamo-backend: unknown option " << flag << "\n\n" << kUsage;
      return 2;
    }
  }
  return a;
}

int Keys(const ServiceOptions& o) {
  namespace settings = calamo::backend::settings;
  const auto dir = o.data_dir.empty() ? calamo::backend::DefaultDataDir() : o.data_dir;
  // The folder must be ready before the keys are loaded, as they may have to be created in it.
  if (auto ok = settings::EnsurePrivateDir(dir); !ok) {
    std::cerr << "calamo-backend: " << ok.error().message << "\n";
    return 1;
  }
  auto keys = settings::LoadOrCreateKeys(dir);
  if (!keys) {
    std::cerr << "calamo-backend: " << keys.error().message << "\n";
    return 1;
  }
  std::string host =
      o.listen_host.find(':') != std::string::npos ? "[" + o.listen_host + "]" : o.listen_host;
  nlohmann::json out = {{"url", fmt::format("http://{}:{}", host, o.listen_port)},
                        {"publishable_key", keys->publishable_key},
                        {"service_role_key", keys->service_role_key}};
  std::cout << out.dump(2) << "\n";
  return 0;
}

int Serve(const ServiceOptions& o) {
  // Signals are taken by sigwait below; block them before any thread starts so none of the
  // service's threads is interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed would otherwise raise SIGPIPE and end the process;
  // ignored, it makes the write fail with an error.
  signal(SIGPIPE, SIG_IGN);

  auto service = calamo::backend::Service::Start(o);
  if (!service) {
    std::cerr << "calamo-backend: " << service.error() << "\n";
    return 1;
  }
  // Printed only once Start() has succeeded, and flushed by endl, so a program reading through a
  // pipe sees the address at once.
  std::cout << "calamo-backend: listening on " << (*service)->url() << std::endl;
  int received = 0;
  // A signal that arrived during Start() is not lost: being blocked it stays pending, and sigwait
  // returns at once.
  sigwait(&signals, &received);
  std::cerr << "calamo-backend: stopping\n";
  (*service)->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = Parse(argc, argv);
  // An int means Parse() has already printed the help or the error; 2 marks wrong usage, 1 a
  // failure while running.
  if (auto* code = std::get_if<int>(&parsed)) return *code;
  const Args& a = std::get<Args>(parsed);
  try {
    // Parse() lets only two commands through, so whatever is not keys is serve.
    return a.command == "keys" ? Keys(a.options) : Serve(a.options);
  } catch (const std::exception& e) {
    std::cerr << "calamo-backend: " << e.what() << "\n";
    return 1;
  }
}
