#include "assistant/language_model.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/error_catalog.h"

namespace calamo::backend::assistant {
namespace {

using nlohmann::json;

constexpr const char* kTimedOut = "The language model did not answer in time.";
constexpr const char* kRefused = "The language model service refused the request.";
constexpr const char* kUnreadable = "The language model's answer could not be read.";
constexpr const char* kBusy = "The assistant is busy. Try again in a moment.";
// An answer larger than this is not a reply to our prompts.
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t bytes = size * n;
  if (out->size() + bytes > kMaxAnswerBytes) return 0;  // ends the transfer with an error
  out->append(data, bytes);
  return bytes;
}

class ChatCompletions final : public LanguageModel {
 public:
  explicit ChatCompletions(const settings::Settings& s)
      : url_(s.llm_base_url + "/chat/completions"),
        model_(s.llm_model),
        key_(s.llm_api_key),
        timeout_seconds_(s.llm_timeout_seconds),
        gate_(s.llm_max_concurrent) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (auto parsed = boost::urls::parse_absolute_uri(s.llm_base_url)) {
      host_ = parsed->host();
    }
  }

  const std::string& model() const override { return model_; }
  const std::string& host() const override { return host_; }

  Result<std::string> Complete(const std::vector<ChatMessage>& messages,
                               double temperature) override {
    // A caller waits for a place at most the time-out; the request then has its own.
    const auto wait_until =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
    if (!gate_.Enter(wait_until)) return Fail(errors::functions::kAssistantBusy, kBusy);
    struct Leave {
      ConcurrencyGate& gate;
      ~Leave() { gate.Leave(); }
    } leave{gate_};

    const std::string body = ChatRequestBody(model_, messages, temperature);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Fail(errors::functions::kModelFailed, kRefused);
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    std::string authorization;
    if (!key_.empty()) {
      authorization = "Authorization: Bearer " + key_;
      headers = curl_slist_append(headers, authorization.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // Only the configured scheme: a redirect never carries the key elsewhere.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds_));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The header buffer held the key; wipe our copy before it is freed.
    std::fill(authorization.begin(), authorization.end(), '\0');
    if (rc == CURLE_OPERATION_TIMEDOUT) return Fail(errors::functions::kModelTimeout, kTimedOut);
    if (rc == CURLE_WRITE_ERROR) return Fail(errors::functions::kModelFailed, kUnreadable);
    if (rc != CURLE_OK || status < 200 || status > 299) {
      return Fail(errors::functions::kModelFailed, kRefused);
    }
    return ChatReplyText(answer);
  }

 private:
  std::string url_;
  std::string model_;
  std::string key_;
  std::string host_;
  int timeout_seconds_;
  ConcurrencyGate gate_;
};

}  // namespace

bool ConcurrencyGate::Enter(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  while (running_ >= limit_) {
    if (!mutex_.WaitUntil(cv_, deadline) && running_ >= limit_) return false;
  }
  ++running_;
  return true;
}

void ConcurrencyGate::Leave() {
  {
    MutexLock lock(mutex_);
    --running_;
  }
  cv_.notify_one();
}

std::string ChatRequestBody(const std::string& model, const std::vector<ChatMessage>& messages,
                            double temperature) {
  json list = json::array();
  for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  return json{{"model", model}, {"messages", list}, {"temperature", temperature}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

Result<std::string> ChatReplyText(std::string_view body) {
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return Fail(errors::functions::kModelFailed, kUnreadable);
  const auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) {
    return Fail(errors::functions::kModelFailed, kUnreadable);
  }
  const json& first = (*choices)[0];
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object()) {
    return Fail(errors::functions::kModelFailed, kUnreadable);
  }
  const json& content = first["message"].value("content", json());
  if (!content.is_string()) return Fail(errors::functions::kModelFailed, kUnreadable);
  return content.get<std::string>();
}

std::unique_ptr<LanguageModel> MakeLanguageModel(const settings::Settings& settings) {
  if (settings.llm_base_url.empty()) return nullptr;
  return std::make_unique<ChatCompletions>(settings);
}

}  // namespace calamo::backend::assistant
