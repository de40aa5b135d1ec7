#include "http/http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace calamo::backend::http {
namespace {

struct Reply {
  long status = 0;
  std::string body;
  long connects = 0;
  curl_off_t length = -1;
};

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
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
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
    o.max_header_bytes = 80 * 1024;
    auto s = HttpServer::Start(o, [this](const HttpRequest& req, std::string_view) {
      if (req.path == "/slow") {
        slow_started_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      HttpResponse r;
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

TEST_F(HttpServerTest, HeadSendsTheLengthWithoutTheBody) {
  auto head = Fetch(curl_, base_ + "/file", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(static_cast<long>(head.length),
            static_cast<long>(std::string("HEAD /file q=0 b=0").size()));
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBody) {
  // Without the interim answer curl would wait out this (long) time-out before sending.
  curl_easy_setopt(curl_, CURLOPT_EXPECT_100_TIMEOUT_MS, 120000L);
  curl_slist* headers = curl_slist_append(nullptr, "Expect: 100-continue");
  auto r = Fetch(curl_, base_ + "/up", "POST", std::string(512, 'x'), headers);
  curl_slist_free_all(headers);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST /up q=0 b=512");
}

TEST_F(HttpServerTest, StopLetsRequestsInProgressFinish) {
  Reply slow;
  std::thread client([&] {
    CURL* c = curl_easy_init();
    slow = Fetch(c, base_ + "/slow");
    curl_easy_cleanup(c);
  });
  while (!slow_started_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_->Stop();
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "GET /slow q=0 b=0");
}

}  // namespace
}  // namespace calamo::backend::http
