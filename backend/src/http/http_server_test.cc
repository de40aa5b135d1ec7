/*
 * Runs real servers on free loopback ports and checks what a client sees on the wire.
 * HttpServerTest sends requests through a libcurl handle to a handler that echoes what the server
 * parsed, or fails on purpose for certain paths. BoundedServerTest uses raw sockets and small
 * limits, so connections, body budget and descriptors can be used up exactly. Handlers run on the
 * server's pool threads while the test runs on its own, so state they share is atomic or guarded
 * by a mutex. Each fixture stops its server in TearDown, before the members its handler uses are
 * destroyed.
 */
#include "http/http_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calamo/base/thread_annotations.h"

namespace calamo::backend::http {
namespace {

struct Reply {
  long status = 0;
  std::string body;
  // Connections curl had to open for this transfer; 0 means it reused one.
  long connects = 0;
  // The announced Content-Length, or -1 when curl knows none.
  curl_off_t length = -1;
};

// curl may deliver a body in several pieces, so each is appended. Returning any other count than
// the one received would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request with a reusable handle, so keep-alive can be observed.
Reply Fetch(CURL* curl, const std::string& url, const std::string& method = "GET",
            const std::string& body = "", curl_slist* headers = nullptr) {
  Reply r;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // The handle is reused for keep-alive, so every request resets what the last one set.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (method == "HEAD") {
    // The order matters: setting HTTPGET switches NOBODY off again, so NOBODY has to come second.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // curl keeps this pointer without copying the data, so the body must live until the transfer
    // ends. The explicit size also lets it hold NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  // Replaces only the method word; whether a body is sent or expected was settled by the options
  // above.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  // The handle still holds this address after the return. That does no harm, as the next Fetch
  // replaces it before it starts a transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  // Set even when null: callers free their list right after Fetch, and the reused handle must not
  // keep pointing at it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The URL is
  // cut because one test sends a query of 70 KiB.
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url.substr(0, 100);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &r.connects);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &r.length);
  return r;
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    o.port = 0;
    o.handler_threads = 2;
    o.max_body_bytes = 1024;
    // Lies above the 60 KiB bound on a single field, so tests can reach either limit: one field of
    // 64 KiB passes only the field bound, while 90 KiB passes both.
    o.max_header_bytes = 80 * 1024;
    auto s = HttpServer::Start(o, [this](const HttpRequest& req, std::string_view) {
      if (req.path == "/slow") {
        slow_started_ = true;
        // Long enough for a test to call Stop() while this request is still in the handler.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      HttpResponse r;
      // Handlers that fail in ways the server must survive.
      if (req.path == "/throw") throw std::runtime_error("handler failure");
      if (req.path == "/crlf") r.SetHeader("X-Name", "a.png\r\nSet-Cookie: x=1");
      // The explicit length keeps the NUL and the byte after it; without it the string would end
      // at "a".
      if (req.path == "/nul") r.SetHeader("X-Name", std::string("a\0b", 3));
      if (req.path == "/long-header") r.SetHeader("X-Long", std::string(70 * 1024, 'v'));
      if (req.path == "/bad-name") r.SetHeader("X Bad:", "v");
      // Echoes the method and the decoded path, but only the sizes of query and body, so large
      // requests still get short answers.
      r.body = req.method + " " + req.path + " q=" + std::to_string(req.query.size()) +
               " b=" + std::to_string(req.body.size());
      r.SetHeader("Content-Type", "text/plain");
      return r;
    });
    ASSERT_TRUE(s.has_value()) << s.error();
    server_ = std::move(*s);
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    curl_ = curl_easy_init();
  }
  void TearDown() override {
    curl_easy_cleanup(curl_);
    server_->Stop();
  }
  std::unique_ptr<HttpServer> server_;
  std::atomic<bool> slow_started_{false};
  std::string base_;
  CURL* curl_ = nullptr;
};

TEST_F(HttpServerTest, KeepsConnectionsAliveAndDecodesPaths) {
  auto first = Fetch(curl_, base_ + "/rest/v1/a%20b?x=1");
  EXPECT_EQ(first.status, 200);
  // %20 arrives decoded, and q=3 counts "x=1" without the question mark.
  EXPECT_EQ(first.body, "GET /rest/v1/a b q=3 b=0");
  auto second = Fetch(curl_, base_ + "/again");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.connects, 0) << "the second request reuses the connection";
}

TEST_F(HttpServerTest, LongTargetsPassAndOversizedRequestsAnswerJsonErrors) {
  const std::string query(70 * 1024, 'a');
  auto long_target = Fetch(curl_, base_ + "/t?" + query);
  EXPECT_EQ(long_target.status, 200);
  EXPECT_EQ(long_target.body, "GET /t q=" + std::to_string(query.size()) + " b=0");

  // 4096 bytes against a limit of 1024: refused from the announced length, before any body is
  // read.
  auto big = Fetch(curl_, base_ + "/upload", "POST", std::string(4096, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(big.body.find("\"message\""), std::string::npos);

  curl_slist* headers =
      curl_slist_append(nullptr, ("X-Big: " + std::string(90 * 1024, 'h')).c_str());
  auto huge_header = Fetch(curl_, base_ + "/h", "GET", "", headers);
  curl_slist_free_all(headers);
  EXPECT_EQ(huge_header.status, 431);

  auto bad_escape = Fetch(curl_, base_ + "/a%zz");
  EXPECT_EQ(bad_escape.status, 400);
  auto nul = Fetch(curl_, base_ + "/a%00b");
  EXPECT_EQ(nul.status, 400);
}

size_t CollectHeader(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Each case ends in an answer, and the same connection or a new one is answered after it.
TEST_F(HttpServerTest, NoRequestEndsTheServer) {
  // One request and the status it must get.
  struct Case {
    std::string path;
    std::string header;  // sent with the request, when not empty
    long status;
  };
  // The three /h fields fit the 80 KiB header limit but pass kMaxFieldBytes (61440 bytes), two by
  // their value and one by its name. The other cases fail in the handler or when its answer is
  // built.
  const std::vector<Case> cases = {
      {"/h", "X-Big: " + std::string(64 * 1024, 'h'), 431},
      {"/h", "X-Big: " + std::string(70 * 1024, 'h'), 431},
      {"/h", std::string(64 * 1024, 'N') + ": 1", 431},
      {"/throw", "", 500},
      {"/crlf", "", 500},
      {"/nul", "", 500},
      {"/long-header", "", 500},
      {"/bad-name", "", 500},
  };
  for (const auto& c : cases) {
    curl_slist* headers = c.header.empty() ? nullptr : curl_slist_append(nullptr, c.header.c_str());
    std::string head;
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &head);
    auto r = Fetch(curl_, base_ + c.path, "GET", "", headers);
    // The handle outlives head, so both options are cleared. With the function alone cleared, curl
    // would pass header lines to the body callback.
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    curl_slist_free_all(headers);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.header.substr(0, 20);
    EXPECT_EQ(head.find("Set-Cookie"), std::string::npos) << c.path;
    // A refused field replaces the whole answer, so nothing the handler set may remain.
    EXPECT_EQ(head.find("X-Long"), std::string::npos) << c.path;
    auto next = Fetch(curl_, base_ + "/next");
    EXPECT_EQ(next.status, 200) << "after " << c.path;
  }
  // A field just under the bound is still read.
  curl_slist* fine = curl_slist_append(nullptr, ("X-Fine: " + std::string(50 * 1024, 'f')).c_str());
  EXPECT_EQ(Fetch(curl_, base_ + "/fine", "GET", "", fine).status, 200);
  curl_slist_free_all(fine);
}

TEST_F(HttpServerTest, HeadSendsTheLengthWithoutTheBody) {
  auto head = Fetch(curl_, base_ + "/file", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // The handler still builds its body for HEAD, here 18 bytes; the server announces that size and
  // sends only the header.
  EXPECT_EQ(static_cast<long>(head.length),
            static_cast<long>(std::string("HEAD /file q=0 b=0").size()));
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBody) {
  // Without the interim answer curl would wait out this (long) time-out before sending.
  curl_easy_setopt(curl_, CURLOPT_EXPECT_100_TIMEOUT_MS, 120000L);
  // Added by hand because curl would not ask by itself for a body of 512 bytes. Fetch gives up
  // after 30 seconds, well before the 120 set above, so a missing interim answer fails the
  // transfer.
  curl_slist* headers = curl_slist_append(nullptr, "Expect: 100-continue");
  auto r = Fetch(curl_, base_ + "/up", "POST", std::string(512, 'x'), headers);
  curl_slist_free_all(headers);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST /up q=0 b=512");
}

TEST_F(HttpServerTest, StopLetsRequestsInProgressFinish) {
  Reply slow;
  std::thread client([&] {
    // A handle of its own, since an easy handle must not be used from two threads at once.
    CURL* c = curl_easy_init();
    slow = Fetch(c, base_ + "/slow");
    curl_easy_cleanup(c);
  });
  while (!slow_started_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Returns once the answer has been written, not merely computed. TearDown calls Stop() again,
  // which then does nothing.
  server_->Stop();
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "GET /slow q=0 b=0");
}

// A client socket connected to the server, closed with the object.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means only that the kernel queued the connection; the server may not have accepted
    // it yet.
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  // Sends a request and reads until the server closes or the answer's status line is in.
  std::string Exchange(const std::string& request) {
    (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    while (out.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // On a close or an error, what has arrived so far is returned, possibly nothing; Status()
      // then gives 0.
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A server with small resource bounds whose /hold requests wait until released.
class BoundedServerTest : public ::testing::Test {
 protected:
  void Start(int max_connections, uint64_t max_buffered) {
    ServerOptions o;
    // One handler blocked in /hold leaves threads free for the other requests.
    o.handler_threads = 4;
    o.max_body_bytes = 1024;
    o.max_buffered_body_bytes = max_buffered;
    o.max_connections = max_connections;
    auto s = HttpServer::Start(o, [this](const HttpRequest& req, std::string_view) {
      if (req.path == "/hold") {
        MutexLock lock(mutex_);
        ++held_;
        // Wakes WaitHeld(), which shares this condition variable with the waiting handlers; hence
        // notify_all and a loop around each wait.
        changed_.notify_all();
        while (!released_) mutex_.Wait(changed_);
      }
      HttpResponse r;
      r.body = "ok";
      return r;
    });
    ASSERT_TRUE(s.has_value()) << s.error();
    server_ = std::move(*s);
  }
  void TearDown() override {
    // Must come before Stop(), which would otherwise wait out its 30 seconds and then block
    // joining a pool whose handler never returns.
    Release();
    if (server_) server_->Stop();
  }
  void WaitHeld(int n) {
    MutexLock lock(mutex_);
    while (held_ < n) mutex_.Wait(changed_);
  }
  void Release() {
    MutexLock lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  static std::string Post(const std::string& path, size_t body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body) +
           "\r\n\r\n" + std::string(body, 'b');
  }
  static int Status(const std::string& answer) {
    // In "HTTP/1.1 503 ..." the code occupies positions 9 to 11. An answer too short to hold it
    // gives 0.
    return answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
  }
  std::unique_ptr<HttpServer> server_;
  Mutex mutex_;
  std::condition_variable changed_;
  int held_ CALAMO_GUARDED_BY(mutex_) = 0;
  bool released_ CALAMO_GUARDED_BY(mutex_) = false;
};

TEST_F(BoundedServerTest, ConnectionsPastTheLimitAnswer503UntilOneCloses) {
  Start(2, 1024 * 1024);
  // Held by pointer so that the test can close it midway.
  auto a = std::make_unique<RawConnection>(server_->port());
  RawConnection b(server_->port());
  ASSERT_TRUE(a->connected() && b.connected());
  // Both are open (the first answers, so the server has accepted it).
  EXPECT_EQ(Status(a->Exchange("GET /a HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
  EXPECT_EQ(Status(b.Exchange("GET /b HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
  RawConnection c(server_->port());
  const std::string refused = c.Exchange("GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Status(refused), 503) << refused;
  a.reset();
  // Once the server has seen the close, a new connection is served again.
  int status = 0;
  // Tries for about two seconds, with a new connection each time, because a refused one is closed.
  for (int i = 0; i < 200 && status != 200; ++i) {
    RawConnection d(server_->port());
    status = Status(d.Exchange("GET /d HTTP/1.1\r\nHost: x\r\n\r\n"));
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 200);
}

TEST_F(BoundedServerTest, BodiesPastTheBufferBudgetAnswer503) {
  Start(64, 1024);
  std::string first;
  std::thread holder([&] {
    RawConnection a(server_->port());
    first = a.Exchange(Post("/hold", 800));
  });
  // Once the handler holds the request, its 800 bytes are reserved. Of the 1024, another 800 no
  // longer fit, but 200 do (1000 in all).
  WaitHeld(1);
  RawConnection b(server_->port());
  const std::string busy = b.Exchange(Post("/other", 800));
  EXPECT_EQ(Status(busy), 503) << busy;
  EXPECT_NE(busy.find("Retry-After"), std::string::npos);
  RawConnection small(server_->port());
  EXPECT_EQ(Status(small.Exchange(Post("/small", 200))), 200) << "what fits the budget is read";
  Release();
  holder.join();
  EXPECT_EQ(Status(first), 200);
  RawConnection c(server_->port());
  EXPECT_EQ(Status(c.Exchange(Post("/after", 800))), 200) << "the budget is returned";
}

// With no descriptor left for accept, the server pauses before trying again (retrying at once
// kept a core busy with thousands of failures a second), and serves the waiting connection once
// descriptors are free again.
TEST_F(BoundedServerTest, RunningOutOfDescriptorsBacksOffAndRecovers) {
  // Started before the limit drops: the server needs descriptors of its own and derives its
  // connection limit from the process limit when constructed.
  Start(64, 1024 * 1024);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor becomes the only one: the client's socket takes it, and the
  // server's accept finds none.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit low = saved;
  // The limit is one past the highest usable number: if lowest is 7, a limit of 8 allows 7 and
  // refuses 8. Only the soft limit changes, so it can be raised again.
  low.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto client = std::make_unique<RawConnection>(server_->port());
  // Kept for later: a failed ASSERT here would leave the test with the process limit still
  // lowered.
  const bool connected = client->connected();
  for (int i = 0; i < 500 && server_->accept_failures() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const uint64_t first = server_->accept_failures();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // After a first failure, retries fall at roughly 10, 30, 70, 150, 310 and 630 ms, and the next
  // only at 1270 ms.
  const uint64_t failures = server_->accept_failures() - first;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  EXPECT_GT(first, 0u) << "accept ran out of descriptors";
  // Pauses of 10 ms doubling to 1 s allow a handful of tries in that second.
  EXPECT_LT(failures, 20u);
  // The connection has waited in the listen queue; the next retry, at most a second away, accepts
  // it, and the call blocks until then.
  const std::string answer = client->Exchange("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Status(answer), 200) << answer;
}

}  // namespace
}  // namespace calamo::backend::http
