// The only file that includes Beast: it is heavy to compile.
#include "http/http_server.h"

// GCC 12 reports -Wnull-dereference inside Asio and shared_ptr internals at -O2; they are not
// in this code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <thread>

#include "calamo/base/thread_annotations.h"
#include "common/error_response.h"
#include "http/header_rules.h"
#include "http/request_parser.h"

namespace calamo::backend::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX in the path; a NUL byte or a broken escape makes the target invalid.
std::optional<std::string> DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = HexValue(raw[i + 1]);
    const int lo = HexValue(raw[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

HttpResponse JsonError(const ErrorKind& kind, std::string message) {
  HttpResponse r = ErrorResponse(MakeError(kind, std::move(message)));
  r.SetHeader("Access-Control-Allow-Origin", "*");
  return r;
}

// Counters shared by the server and its connections; a connection may outlive the server's
// bookkeeping while the I/O context is torn down, so they are held by both.
struct Load {
  std::atomic<int> connections{0};
  std::atomic<uint64_t> buffered_body_bytes{0};
};

// Reserves `bytes` of the body budget; false when that would pass `limit`.
bool Reserve(std::atomic<uint64_t>& used, uint64_t bytes, uint64_t limit) {
  uint64_t now = used.load();
  do {
    if (bytes > limit || now > limit - bytes) return false;
  } while (!used.compare_exchange_weak(now, now + bytes));
  return true;
}

void LogFault(std::string_view where, std::string_view what) {
  // The text of an exception is ours (std or Beast), never request data.
  std::fprintf(stderr, "calamo-backend: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(std::min<size_t>(what.size(), 200)), what.data());
}

// Descriptors kept free for the database, stored files and the listening socket, when the
// process limit bounds the number of connections.
constexpr rlim_t kReservedDescriptors = 64;

int ConnectionLimit(int configured) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return configured;
  }
  const rlim_t usable = limit.rlim_cur > 2 * kReservedDescriptors
                            ? limit.rlim_cur - kReservedDescriptors
                            : limit.rlim_cur / 2;
  return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(configured), usable));
}

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server, std::shared_ptr<Load> load);
  ~Session();
  void Start();
  void Close();

 private:
  void ReadHeader();
  void OnHeader(beast::error_code ec);
  void ReadBody();
  void OnBody(beast::error_code ec);
  void Reply(HttpResponse response, bool keep_alive, bool head);
  void OnWrite(beast::error_code ec, bool keep_alive);
  void ReleaseBody();
  void DrainBeforeClose();
  bool ReportParseError(beast::error_code ec);

  beast::tcp_stream stream_;
  Server& server_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
  std::string client_;
  bool counted_ = false;  // this connection's request is counted as in progress
  std::array<char, 16 * 1024> drain_{};
  uint64_t drained_ = 0;
  std::shared_ptr<Load> load_;
  uint64_t reserved_ = 0;  // bytes of the body budget this connection's request holds
};

class Server final : public HttpServer {
 public:
  Server(const ServerOptions& options, Handler handler)
      : options_(options),
        handler_(std::move(handler)),
        work_(io_.get_executor()),
        acceptor_(io_),
        retry_(io_),
        load_(std::make_shared<Load>()),
        max_connections_(ConnectionLimit(options.max_connections)),
        pool_(static_cast<size_t>(options.handler_threads)) {}

  ~Server() override { Stop(); }

  std::expected<void, std::string> Listen() {
    beast::error_code ec;
    auto address = asio::ip::make_address(options_.host, ec);
    if (ec) return std::unexpected(fmt::format("Invalid listen address {}", options_.host));
    tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      return std::unexpected(
          fmt::format("Cannot listen on {}:{}: {}", options_.host, options_.port, ec.message()));
    }
    port_ = acceptor_.local_endpoint().port();
    Accept();
    io_thread_ = std::thread([this] { Run(); });
    return {};
  }

  uint16_t port() const override { return port_; }
  uint64_t accept_failures() const override { return accept_failures_; }

  void Stop() override CALAMO_EXCLUDES(mutex_) {
    if (stopped_.exchange(true)) return;
    asio::post(io_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      retry_.cancel();
    });
    {
      // Requests already read are answered before the connections close.
      MutexLock lock(mutex_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (busy_ > 0 && mutex_.WaitUntil(idle_, deadline)) {
      }
    }
    asio::post(io_, [this] {
      MutexLock lock(mutex_);
      for (auto& weak : sessions_) {
        if (auto s = weak.lock()) s->Close();
      }
    });
    work_.reset();
    io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
    pool_.join();
  }

  const ServerOptions& options() const { return options_; }
  asio::thread_pool& pool() { return pool_; }
  const Handler& handler() const { return handler_; }
  const std::shared_ptr<Load>& load() const { return load_; }
  bool stopping() const { return stopped_; }

  void Track(const std::shared_ptr<Session>& s) CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    sessions_.insert(s);
  }
  void Untrack(const std::shared_ptr<Session>& s) CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    sessions_.erase(s);
  }
  void BeginRequest() CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++busy_;
  }
  void EndRequest() CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (--busy_ == 0) idle_.notify_all();
  }

 private:
  // The I/O loop. Handlers catch what they expect; anything else escaping one ends only the
  // connection it served, never the thread (which would end the process).
  void Run() {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        LogFault("I/O loop", e.what());
      } catch (...) {
        LogFault("I/O loop", "unknown exception");
      }
    }
  }

  void Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket s) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open() || stopped_) return;
        // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM): the pending connection
        // stays queued, so accepting again at once would only spin. Wait, longer each time.
        if (accept_failures_++ == 0 || backoff_ == std::chrono::milliseconds(1000)) {
          LogFault("accept", ec.message());
        }
        backoff_ = std::min(
            backoff_ == std::chrono::milliseconds(0) ? std::chrono::milliseconds(10) : backoff_ * 2,
            std::chrono::milliseconds(1000));
        retry_.expires_after(backoff_);
        retry_.async_wait([this](beast::error_code e) {
          if (!e && !stopped_) Accept();
        });
        return;
      }
      backoff_ = std::chrono::milliseconds(0);
      if (!stopped_) {
        if (load_->connections.load() >= max_connections_) {
          Refuse(std::move(s));
        } else {
          auto session = std::make_shared<Session>(std::move(s), *this, load_);
          Track(session);
          session->Start();
        }
      }
      if (!stopped_) Accept();
    });
  }

  // Answers a connection past the limit with 503 and closes it.
  static void Refuse(tcp::socket s) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Retry-After: 1\r\nConnection: close\r\nContent-Length: 93\r\n\r\n"
        R"({"code":"PGRST503","message":"Too many connections, try again","details":null,"hint":null})";
    auto socket = std::make_shared<tcp::socket>(std::move(s));
    asio::async_write(*socket, asio::buffer(kBusy.data(), kBusy.size()),
                      [socket](beast::error_code, size_t) {
                        beast::error_code ignored;
                        socket->shutdown(tcp::socket::shutdown_both, ignored);
                        socket->close(ignored);
                      });
  }

  ServerOptions options_;
  Handler handler_;
  asio::io_context io_;
  // Keeps the I/O thread running while a handler is busy on the pool and no socket operation
  // is pending (during Stop(), after the acceptor closed).
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;  // the next accept after a failed one
  std::chrono::milliseconds backoff_{0};
  std::atomic<uint64_t> accept_failures_{0};
  std::shared_ptr<Load> load_;
  int max_connections_;
  asio::thread_pool pool_;
  std::thread io_thread_;
  uint16_t port_ = 0;
  std::atomic<bool> stopped_{false};
  Mutex mutex_;
  std::condition_variable idle_;  // busy_ fell to 0
  int busy_ CALAMO_GUARDED_BY(mutex_) = 0;
  std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions_
      CALAMO_GUARDED_BY(mutex_);
};

Session::Session(tcp::socket socket, Server& server, std::shared_ptr<Load> load)
    : stream_(std::move(socket)), server_(server), load_(std::move(load)) {
  ++load_->connections;
  beast::error_code ec;
  // Answers go out whole at once; waiting to coalesce them only adds latency.
  stream_.socket().set_option(tcp::no_delay(true), ec);
  auto remote = stream_.socket().remote_endpoint(ec);
  client_ = ec ? "unknown" : remote.address().to_string();
}

Session::~Session() {
  ReleaseBody();
  --load_->connections;
}

void Session::ReleaseBody() {
  if (reserved_ == 0) return;
  load_->buffered_body_bytes -= reserved_;
  reserved_ = 0;
}

void Session::Start() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
}

void Session::Close() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    self->stream_.close();
  });
}

void Session::ReadHeader() {
  parser_.emplace();
  parser_->header_limit(server_.options().max_header_bytes);
  parser_->body_limit(server_.options().max_body_bytes);
  stream_.expires_after(std::chrono::seconds(server_.options().idle_timeout_seconds));
  bhttp::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
}

// Answers a request that could not be read, when the client can still be told why.
bool Session::ReportParseError(beast::error_code ec) {
  if (ec == bhttp::error::body_limit) {
    Reply(JsonError(errors::http::kPayloadTooLarge, "Payload too large"), false, false);
    return true;
  }
  if (ec == bhttp::error::header_limit) {
    Reply(JsonError(errors::http::kHeaderTooLarge, "Request header fields too large"), false,
          false);
    return true;
  }
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
      ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
    Reply(JsonError(errors::http::kMalformedRequest, "Malformed HTTP request"), false, false);
    return true;
  }
  return false;
}

void Session::OnHeader(beast::error_code ec) {
  if (ec) {
    if (!ReportParseError(ec)) server_.Untrack(shared_from_this());
    return;
  }
  const auto length = parser_->content_length();
  // A chunked body's size is known only at its end: it counts as the largest allowed.
  const uint64_t announced =
      length ? *length : (parser_->chunked() ? server_.options().max_body_bytes : 0);
  if (announced > 0) {
    if (announced > server_.options().max_body_bytes) {
      Reply(JsonError(errors::http::kPayloadTooLarge, "Payload too large"), false, false);
      return;
    }
    if (!Reserve(load_->buffered_body_bytes, announced,
                 server_.options().max_buffered_body_bytes)) {
      HttpResponse busy = JsonError(errors::http::kBusy, "The server is busy, try again");
      busy.SetHeader("Retry-After", "1");
      Reply(std::move(busy), false, false);
      return;
    }
    reserved_ = announced;
  }
  const uint64_t mib = length ? *length / (1024 * 1024) : 0;
  stream_.expires_after(std::chrono::seconds(server_.options().request_timeout_seconds) +
                        std::chrono::seconds(mib));
  // Clients that ask before sending a large body (curl does above 1 MiB) would otherwise wait
  // a second for the go-ahead.
  if (beast::iequals(parser_->get()[bhttp::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code e, size_t) {
                        if (e) {
                          self->server_.Untrack(self);
                          return;
                        }
                        self->ReadBody();
                      });
    return;
  }
  ReadBody();
}

void Session::ReadBody() {
  bhttp::async_read(stream_, buffer_, *parser_,
                    [self = shared_from_this()](beast::error_code e, size_t) { self->OnBody(e); });
}

void Session::OnBody(beast::error_code ec) {
  if (ec) {
    if (!ReportParseError(ec)) server_.Untrack(shared_from_this());
    return;
  }
  auto message = parser_->release();
  HttpRequest request;
  request.method = std::string(message.method_string());
  const std::string_view target = message.target();
  const size_t q = target.find('?');
  auto path = DecodePath(target.substr(0, q));
  if (!path || path->empty() || path->front() != '/') {
    Reply(JsonError(errors::http::kMalformedRequest, "Malformed request path"), false, false);
    return;
  }
  request.path = std::move(*path);
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[std::move(name)] = std::string(field.value());
  }
  request.body = std::move(message.body());
  const bool keep_alive = message.keep_alive();
  const bool head = request.method == "HEAD";
  server_.BeginRequest();
  counted_ = true;
  asio::post(server_.pool(),
             [self = shared_from_this(), request = std::move(request), keep_alive, head]() mutable {
               HttpResponse response;
               try {
                 response = self->server_.handler()(request, self->client_);
               } catch (const std::exception& e) {
                 LogFault("handler", e.what());
                 response = JsonError(errors::http::kInternal, "Internal error");
               } catch (...) {
                 LogFault("handler", "unknown exception");
                 response = JsonError(errors::http::kInternal, "Internal error");
               }
               asio::post(self->stream_.get_executor(),
                          [self, response = std::move(response), keep_alive, head]() mutable {
                            self->Reply(std::move(response), keep_alive, head);
                          });
             });
}

// Builds the Beast message for an answer. Every field is checked first: a name or value that
// could end the field early (CR, LF) or that Beast cannot hold makes the answer a 500, so no
// handler can write a header it did not mean to, nor make Beast throw.
std::shared_ptr<bhttp::response<bhttp::string_body>> BuildResponse(HttpResponse& response,
                                                                   bool keep_alive, bool head) {
  for (const auto& [name, value] : response.headers) {
    if (!IsHeaderName(name) || !IsHeaderValue(value)) {
      LogFault("answer", "a header field was refused (control characters or too long)");
      response = JsonError(errors::http::kInternal, "Internal error");
      break;
    }
  }
  auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
  res->version(11);
  res->result(static_cast<unsigned>(response.status));
  std::optional<std::string> head_length;
  for (auto& [name, value] : response.headers) {
    if (head && beast::iequals(name, "content-length")) {
      head_length = value;
      continue;
    }
    res->set(name, value);
  }
  res->keep_alive(keep_alive);
  if (head) {
    res->set(bhttp::field::content_length,
             head_length.value_or(std::to_string(response.body.size())));
  } else {
    res->body() = std::move(response.body);
    res->prepare_payload();
  }
  return res;
}

void Session::Reply(HttpResponse response, bool keep_alive, bool head) {
  keep_alive = keep_alive && !server_.stopping();
  std::shared_ptr<bhttp::response<bhttp::string_body>> res;
  try {
    res = BuildResponse(response, keep_alive, head);
  } catch (const std::exception& e) {
    LogFault("answer", e.what());
    HttpResponse fault = JsonError(errors::http::kInternal, "Internal error");
    res = BuildResponse(fault, false, head);
    keep_alive = false;
  }
  response_ = res;
  stream_.expires_after(std::chrono::seconds(server_.options().request_timeout_seconds));
  if (head) {
    // Only the header goes out for HEAD, whatever the Content-Length says.
    auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*res);
    bhttp::async_write_header(
        stream_, *sr, [self = shared_from_this(), sr, keep_alive](beast::error_code ec, size_t) {
          self->OnWrite(ec, keep_alive);
        });
    return;
  }
  bhttp::async_write(stream_, *res,
                     [self = shared_from_this(), keep_alive](beast::error_code ec, size_t) {
                       self->OnWrite(ec, keep_alive);
                     });
}

void Session::OnWrite(beast::error_code ec, bool keep_alive) {
  response_.reset();
  ReleaseBody();
  // A request counts as in progress until its answer is written, so Stop() waits for it.
  if (counted_) {
    counted_ = false;
    server_.EndRequest();
  }
  if (ec || !keep_alive) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (ec) {
      server_.Untrack(shared_from_this());
      return;
    }
    // The client may still be sending a body we refused (413). Closing now would make the
    // system reset the connection, and the client would lose the answer just written; so read
    // and drop what still arrives, for a bounded time and amount, until the client closes.
    drained_ = 0;
    stream_.expires_after(std::chrono::seconds(5));
    DrainBeforeClose();
    return;
  }
  ReadHeader();
}

void Session::DrainBeforeClose() {
  constexpr uint64_t kMaxDrainBytes = 64ull * 1024 * 1024;
  stream_.async_read_some(asio::buffer(drain_),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ > kMaxDrainBytes) {
                              self->server_.Untrack(self);
                              return;
                            }
                            self->DrainBeforeClose();
                          });
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::Start(
    const ServerOptions& options, Handler handler) {
  auto server = std::make_unique<Server>(options, std::move(handler));
  auto listening = server->Listen();
  if (!listening) return std::unexpected(listening.error());
  return server;
}

}  // namespace calamo::backend::http
