// The HTTP/1.1 server: connections only. It reads requests with size limits and time-outs,
// hands each to the handler on a thread pool (never on the I/O thread) and writes the answer,
// keeping connections alive between requests.
//
// Threads: Start() and Stop() from one owning thread; the handler is called from the pool's
// threads, many at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/http_types.h"

namespace calamo::backend::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0 picks a free port
  int handler_threads = 8;
  uint64_t max_body_bytes = 50ull * 1024 * 1024;
  uint32_t max_header_bytes = 256 * 1024;
  int request_timeout_seconds = 30;  // for the body, plus a second per MiB
  int idle_timeout_seconds = 60;     // waiting for the next request's header
  // Connections open at once; past this a new connection is answered 503 and closed. Also kept
  // below the process's descriptor limit.
  int max_connections = 512;
  // Request bodies held in memory at once, from their announced length (a chunked body counts
  // as max_body_bytes) until the answer is written; past this a request is answered 503.
  uint64_t max_buffered_body_bytes = 256ull * 1024 * 1024;
};

// A handler that throws is answered 500; the server goes on.
using Handler = std::function<HttpResponse(const HttpRequest&, std::string_view client)>;

class HttpServer {
 public:
  static std::expected<std::unique_ptr<HttpServer>, std::string> Start(const ServerOptions& options,
                                                                       Handler handler);
  virtual ~HttpServer() = default;
  virtual uint16_t port() const = 0;
  // Accepts that failed (out of descriptors or memory) since the start; each is followed by a
  // pause before the next try.
  virtual uint64_t accept_failures() const = 0;
  // Stops accepting, waits (up to 30 s) for requests in progress to be answered, then closes
  // every connection. Idempotent.
  virtual void Stop() = 0;
};

}  // namespace calamo::backend::http
