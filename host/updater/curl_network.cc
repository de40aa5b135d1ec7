// The module calamo-updater-net.so: the updater's HTTPS requests and address checks through
// libcurl (updater/http_client.h).
#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "calamo/base/module.h"
#include "updater/http_client.h"

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;

// State of one request, shared by Get and the write callback through CURLOPT_WRITEDATA. It lives
// on Get's stack and only borrows the handle and the options, so it is valid for that call alone.
// The flag too_large tells a deliberate abort from a network failure.
struct Transfer {
  CURL* curl = nullptr;
  const HttpGetOptions* options = nullptr;
  HttpResponse response;
  bool started = false;
  bool too_large = false;
};

bool IsSuccess(long status) { return status >= 200 && status < 300; }

// Reports the start of a body once per transfer: callers test started first, and it is set here
// before anything else. The length stays -1 when the server gave none, and is then passed on as
// nullopt.
void StartBody(Transfer& transfer) {
  transfer.started = true;
  if (!transfer.options->on_body_start) return;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.options->on_body_start(length >= 0 ? std::optional<std::uint64_t>(length)
                                              : std::nullopt);
}

// libcurl calls this for each piece of the body. Returning less than the piece's length makes
// curl_easy_perform fail, so skipped data must still be reported as taken.
std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // Error pages are not kept; only their status matters.
  if (!IsSuccess(status)) return length;
  if (!transfer.started) StartBody(transfer);
  // Tested before appending, so the body never grows past the limit. With a limit of 10 and 6
  // bytes held, 4 more are accepted and 5 end the transfer.
  if (transfer.response.body.size() + length > transfer.options->max_body_size) {
    transfer.too_large = true;
    return 0;  // aborts the transfer
  }
  transfer.response.body.append(data, length);
  if (transfer.options->on_chunk) transfer.options->on_chunk(length);
  return length;
}

void GlobalInit() {
  // libcurl's global setup must run once before other use; call_once also covers requests that
  // start on several threads together.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> Get(const std::string& url, const HttpGetOptions& options) {
  GlobalInit();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Error("the network library could not start");
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.options = &options;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // libcurl keeps only a pointer to the header list, so the list must live until the transfer is
  // over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  if (!options.accept.empty()) {
    headers.reset(curl_slist_append(nullptr, fmt::format("Accept: {}", options.accept).c_str()));
  }
  const std::string user_agent(kUpdaterUserAgent);
  const std::string ca_file = options.ca_file.string();

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have a protocol list of their own; this one keeps an https address from leading on
  // to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a file, libcurl's default certificate authorities apply.
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // No overall time limit (a large package on a slow line is fine), but a dead connection ends.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Ends the transfer when it stays below 1 byte per second for 60 seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // requests run on threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(c);
  // Comes before the general check: the abort in OnWrite also makes code an error, and would
  // otherwise be reported as an unreachable server.
  if (transfer.too_large) {
    return Error(fmt::format("the answer from the release server is larger than {} bytes",
                             options.max_body_size));
  }
  if (code != CURLE_OK) {
    // The buffer starts out zeroed, so an empty one means libcurl wrote no details and the general
    // text for the code is used.
    const char* reason = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      return Error(fmt::format("the release server address must use https ({})", reason));
    }
    return Error(fmt::format("could not reach the release server: {}", reason));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // An empty body never reaches OnWrite, so its start is reported here. Other statuses such as 404
  // are returned as a response too, with an empty body; the caller has to look at the status.
  if (IsSuccess(transfer.response.status) && !transfer.started) StartBody(transfer);
  return std::move(transfer.response);
}

class CurlNetwork final : public NetworkModule {
 public:
  Result<HttpResponse> HttpsGet(const std::string& url,
                                const HttpGetOptions& options) const override {
    return Get(url, options);
  }

  // With flags 0 libcurl guesses no scheme, so "example.com/x" gives nullopt, as does a scheme
  // this libcurl does not support.
  std::optional<std::string> UrlScheme(const std::string& url) const override {
    GlobalInit();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
      return std::nullopt;
    }
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
      return std::nullopt;
    }
    // Copied first, because the string belongs to libcurl and must be released with curl_free.
    std::string out(scheme);
    curl_free(scheme);
    return out;
  }
};

const CurlNetwork kNetwork;

}  // namespace
}  // namespace calamo::updater

CALAMO_DEFINE_MODULE(calamo::updater::NetworkModule, calamo::updater::kNetwork)
