// The Calamo data service as a library: the desktop host runs it in-process, and the
// calamo-backend program runs it as a server.
//
// Threads: Start() returns once the service is listening; requests are handled on the service's
// own threads. Stop() (or the destructor) may be called from any one thread, once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace calamo::backend {

struct ServiceOptions {
  // Where the database, keys, settings, storage objects and outbox live. Created owner-only
  // (0700) when missing. Empty means DefaultDataDir().
  std::filesystem::path data_dir;
  std::string listen_host = "127.0.0.1";
  // 0 picks a free port; port() tells which.
  uint16_t listen_port = 54321;
  // Empty means the SQLite database data_dir/calamo.sqlite3.
  std::string database_url;
  // The built interface to serve for paths outside the API (with the host's path fallback).
  // Empty means no interface is served.
  std::filesystem::path interface_dir;
  // Further schema documents (backend/schema/README.md) applied after the built-in schema; the
  // protocol tests install their tables this way.
  std::vector<std::filesystem::path> extra_schema_files;
  // The desktop program's own in-process service. Its accounts exist only on this computer,
  // whose user can read the data folder anyway: sign-up needs neither the human check nor an
  // e-mailed confirmation, whatever the settings say. The auth settings answer tells clients.
  bool desktop = false;
};

class Service {
 public:
  // Opens the database (applying migrations), loads or creates the keys and starts listening.
  // Errors are messages safe to show.
  static std::expected<std::unique_ptr<Service>, std::string> Start(const ServiceOptions& options);

  virtual ~Service() = default;

  // "http://HOST:PORT", the address clients use.
  virtual std::string url() const = 0;
  virtual uint16_t port() const = 0;
  // The key anonymous clients send as `apikey` (and as bearer when nobody is signed in).
  virtual std::string publishable_key() const = 0;

  // Stops accepting, lets in-flight requests finish and checkpoints the database.
  virtual void Stop() = 0;
};

// $XDG_DATA_HOME/calamo-desktop, or ~/.local/share/calamo-desktop when XDG_DATA_HOME is unset.
std::filesystem::path DefaultDataDir();

}  // namespace calamo::backend
