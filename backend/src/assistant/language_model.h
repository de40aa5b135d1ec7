// The language model behind section reviews and field suggestions: one OpenAI-compatible
// chat-completions endpoint, configured by the llm_* settings (none when llm_base_url is empty).
//
// The API key goes only to that endpoint, as a bearer token; no error, log line or answer ever
// carries it, nor the URL's path. Errors are safe to show to the author.
//
// Threads: Complete() may be called from many threads at once; at most llm_max_concurrent
// requests run together, and a further caller waits for a free place until llm_timeout_seconds
// have passed, then gets kAssistantBusy; a request that has its place may take
// llm_timeout_seconds more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

#include "calamo/base/thread_annotations.h"
#include "common/result.h"
#include "settings/settings.h"

namespace calamo::backend::assistant {

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // The text of choices[0].message.content.
  virtual Result<std::string> Complete(const std::vector<ChatMessage>& messages,
                                       double temperature) = 0;
  // The configured model name and the endpoint's host (never its path or the key).
  virtual const std::string& model() const = 0;
  virtual const std::string& host() const = 0;
};

// The configured model, or null when llm_base_url is empty (settings are validated on load).
std::unique_ptr<LanguageModel> MakeLanguageModel(const settings::Settings& settings);

// The request body sent to {base}/chat/completions (exposed for tests).
std::string ChatRequestBody(const std::string& model, const std::vector<ChatMessage>& messages,
                            double temperature);
// Reads choices[0].message.content from an answer body; kModelUnreadable when it is not there.
Result<std::string> ChatReplyText(std::string_view body);

// Limits work running at once: Enter() waits until fewer than `limit` holders exist, or until
// the deadline (then false).
class ConcurrencyGate {
 public:
  explicit ConcurrencyGate(int limit) : limit_(limit) {}
  bool Enter(std::chrono::steady_clock::time_point deadline);
  void Leave();

 private:
  const int limit_;
  Mutex mutex_;
  std::condition_variable cv_;
  int running_ CALAMO_GUARDED_BY(mutex_) = 0;
};

}  // namespace calamo::backend::assistant
