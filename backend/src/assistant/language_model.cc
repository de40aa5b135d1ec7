/*
 * Sends chat messages to the configured endpoint and turns the outcome into either the reply's
 * text or an error worded for the author. Complete() first takes a place at the gate, then builds
 * the body, posts it, and sorts transfer failures from refused statuses before it reads the
 * answer. Apart from the gate, the object does not change after construction, so calls on
 * different threads share no other changing state.
 */
#include "assistant/language_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "common/error_catalog.h"
#include "net/transfers.h"

namespace calamo::backend::assistant {
namespace {

using nlohmann::json;

constexpr const char* kTimedOut = "The language model did not answer in time.";
constexpr const char* kRefused = "The language model service refused the request.";
constexpr const char* kUnreadable = "The language model's answer could not be read.";
constexpr const char* kBusy = "The assistant is busy. Try again in a moment.";
// An answer larger than this is not a reply to our prompts.
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;

class ChatCompletions final : public LanguageModel {
 public:
  // The address is joined as plain text: a base ending in /v1 gives /v1/chat/completions, and one
  // ending in a slash would give two slashes in a row.
  explicit ChatCompletions(const settings::Settings& s)
      : url_(s.llm_base_url + "/chat/completions"),
        model_(s.llm_model),
        key_(s.llm_api_key),
        timeout_seconds_(s.llm_timeout_seconds),
        gate_(s.llm_max_concurrent) {
    // A base that does not parse leaves the host empty and raises no error here.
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
    // Gives the place back on each way out below. It is created after Enter() has succeeded,
    // because a caller that got no place must not free one.
    struct Leave {
      ConcurrencyGate& gate;
      ~Leave() { gate.Leave(); }
    } leave{gate_};

    const std::string body = ChatRequestBody(model_, messages, temperature);
    net::HttpPost post{.url = url_,
                       .headers = {"Content-Type: application/json", "Accept: application/json"},
                       .body = body,
                       .timeout_seconds = timeout_seconds_,
                       .max_answer_bytes = kMaxAnswerBytes};
    // Without a key the header is left out altogether, for endpoints that ask for none.
    if (!key_.empty()) post.headers.push_back("Authorization: Bearer " + key_);
    auto answer = net::Post(post);
    // The header held the key; wipe our copy before it is freed.
    for (auto& header : post.headers) std::fill(header.begin(), header.end(), '\0');
    if (!answer) {
      // Only kUnavailable passes on the transfer's reason; kFailed leaves the switch for the
      // general refusal.
      switch (answer.error().failure) {
        case net::TransferFailure::kTimedOut:
          return Fail(errors::functions::kModelTimeout, kTimedOut);
        case net::TransferFailure::kTooLarge:
          return Fail(errors::functions::kModelFailed, kUnreadable);
        case net::TransferFailure::kUnavailable:
          return Fail(
              errors::functions::kModelFailed,
              fmt::format("The language model cannot be reached: {}.", answer.error().reason));
        case net::TransferFailure::kFailed:
          break;
      }
      return Fail(errors::functions::kModelFailed, kRefused);
    }
    // The body of a refused request is not read, so the endpoint's own error text does not reach
    // the author.
    if (answer->status < 200 || answer->status > 299) {
      return Fail(errors::functions::kModelFailed, kRefused);
    }
    return ChatReplyText(answer->body);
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

// The loop tests the count again after each wake-up, as a wait can end without cause or another
// thread may have taken the place. After a time-out the count is looked at once more, so a place
// freed at the last moment is still used.
bool ConcurrencyGate::Enter(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  while (running_ >= limit_) {
    if (!mutex_.WaitUntil(cv_, deadline) && running_ >= limit_) return false;
  }
  ++running_;
  return true;
}

// Call once for each successful Enter(). One place became free, so one waiter is woken, and after
// the lock is released, so that it need not wait for the mutex again.
void ConcurrencyGate::Leave() {
  {
    MutexLock lock(mutex_);
    --running_;
  }
  cv_.notify_one();
}

std::string ChatRequestBody(const std::string& model, const std::vector<ChatMessage>& messages,
                            double temperature) {
  // Made an array from the start: with no messages the body then has [] and not null.
  json list = json::array();
  for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
  // By default dump() throws on invalid UTF-8; this handler writes U+FFFD in its place.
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
  // value() returns a copy, which the reference keeps alive. A missing or null content ends in the
  // same error.
  const json& content = first["message"].value("content", json());
  if (!content.is_string()) return Fail(errors::functions::kModelFailed, kUnreadable);
  return content.get<std::string>();
}

std::unique_ptr<LanguageModel> MakeLanguageModel(const settings::Settings& settings) {
  if (settings.llm_base_url.empty()) return nullptr;
  return std::make_unique<ChatCompletions>(settings);
}

}  // namespace calamo::backend::assistant
