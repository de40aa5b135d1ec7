// The assistant's server functions:
//   ai-status      what reviews and suggestions this service offers (model or rules, and where
//                  the text goes), never the key or the endpoint's path;
//   ai-batch-edit  a review of one section, stored as pending rows of ai_suggestions in one
//                  transaction: by the language model when one is configured, else by the
//                  rule-based writing checks (a configured model that fails never falls back);
//   calamo-ai      one field-suggestion prompt sent to the language model, answered as {reply}.
//
// Threads: the handlers run on many threads at once; the model limits its own concurrency.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assistant/language_model.h"
#include "assistant/writing_checks.h"
#include "common/result.h"
#include "db/database.h"
#include "functions/function_registry.h"

namespace calamo::backend::assistant {

// Suggestions kept from one review.
inline constexpr size_t kMaxSuggestions = 50;
// Longest field-suggestion message, in characters.
inline constexpr size_t kMaxMessageChars = 8000;

struct AssistantOptions {
  db::Database* db = nullptr;
  LanguageModel* model = nullptr;  // null: rules only, no field suggestions
  int max_input_words = 12000;
};

void RegisterAssistantFunctions(functions::FunctionRegistry& registry, AssistantOptions options);

// The messages of a review request for the section's plain text.
std::vector<ChatMessage> ReviewPrompt(const std::string& plain_text);

// The suggestions of a model's reply: a JSON list (or {"suggestions": [...]}, or either inside a
// code fence) of {original_text, suggested_text, reason, category}. Items that are not such
// objects, whose original_text is not inside one text node of `blocks`, or whose replacement is
// the same text, are dropped; the first kMaxSuggestions of the rest are kept. A reply that is
// not such JSON is kModelFailed.
Result<std::vector<Finding>> ParseReviewReply(std::string_view reply,
                                              const std::vector<TextBlock>& blocks);

}  // namespace calamo::backend::assistant
