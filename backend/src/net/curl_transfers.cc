// The module calamo-backend-net.so: the transfers of net/transfers.h through libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "calamo/base/module.h"
#include "net/transfers.h"

namespace calamo::backend::net {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Gives each call its own handle, so transfers on different threads share none. libcurl's global
// set-up has to come before the handle and runs once; call_once makes other threads wait until it
// is done. The result is null when libcurl cannot make a handle.
Easy NewTransfer() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Easy(curl_easy_init(), &curl_easy_cleanup);
}

TransferError Failed(CURLcode code) {
  return TransferError{TransferFailure::kFailed, curl_easy_strerror(code)};
}

class CurlTransfers final : public Transfers {
 public:
  std::expected<void, TransferError> SendMail(const SmtpTransfer& transfer) const override {
    Easy curl = NewTransfer();
    if (!curl) return std::unexpected(Failed(CURLE_FAILED_INIT));
    struct Payload {
      std::string_view data;
      size_t offset = 0;
    } payload{transfer.message};
    // libcurl needs strings that end in a null byte, which a string_view does not promise, so the
    // views are copied first.
    const std::string url(transfer.url);
    const std::string user(transfer.user);
    const std::string password(transfer.password);
    const std::string from(transfer.envelope_from);
    const std::string to(transfer.envelope_to);
    // libcurl keeps only the pointer to this list, so it must live until the transfer has run.
    List rcpt(curl_slist_append(nullptr, to.c_str()), &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!user.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, transfer.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    // libcurl calls this for each next piece of the message, and offset remembers how much has
    // gone. With 100 bytes and a buffer of 64 the calls return 64, 36 and then 0, which tells
    // libcurl that the message is complete. The unary plus turns the lambda into a plain function
    // pointer, which the variadic curl_easy_setopt needs.
    curl_easy_setopt(
        c, CURLOPT_READFUNCTION, +[](char* buf, size_t size, size_t n, void* source) -> size_t {
          auto* p = static_cast<Payload*>(source);
          const size_t want = size * n;
          const size_t left = p->data.size() - p->offset;
          const size_t take = want < left ? want : left;
          std::copy_n(p->data.data() + p->offset, take, buf);
          p->offset += take;
          return take;
        });
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) return std::unexpected(Failed(code));
    return {};
  }

  std::expected<HttpAnswer, TransferError> Post(const HttpPost& post) const override {
    Easy curl = NewTransfer();
    if (!curl) return std::unexpected(Failed(CURLE_FAILED_INIT));
    List headers(nullptr, &curl_slist_free_all);
    for (const auto& header : post.headers) {
      headers.reset(curl_slist_append(headers.release(), header.c_str()));
    }
    struct Answer {
      std::string body;
      size_t limit;
    } answer{{}, post.max_answer_bytes};
    const std::string url(post.url);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the bytes, so the caller's body must stay alive
    // until the transfer ends. The size is passed because the view need not end in a null byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.body.size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, post.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* sink) -> size_t {
          auto* out = static_cast<Answer*>(sink);
          const size_t bytes = size * n;
          // An answer of exactly the limit still fits: with a limit of 10 and 8 bytes held, 2 more
          // are taken and 3 more are refused. Returning fewer bytes than offered makes
          // curl_easy_perform end with CURLE_WRITE_ERROR, which becomes kTooLarge below.
          if (out->body.size() + bytes > out->limit) return 0;  // ends the transfer
          out->body.append(data, bytes);
          return bytes;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(TransferError{TransferFailure::kTimedOut, curl_easy_strerror(code)});
    }
    if (code == CURLE_WRITE_ERROR) {
      return std::unexpected(TransferError{TransferFailure::kTooLarge, curl_easy_strerror(code)});
    }
    if (code != CURLE_OK) return std::unexpected(Failed(code));
    long status = 0;
    // A status such as 404 or 302 is no failure here: it goes back with its body for the caller to
    // judge.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpAnswer{status, std::move(answer.body)};
  }
};

const CurlTransfers kTransfers;

}  // namespace
}  // namespace calamo::backend::net

CALAMO_DEFINE_MODULE(calamo::backend::net::Transfers, calamo::backend::net::kTransfers)
