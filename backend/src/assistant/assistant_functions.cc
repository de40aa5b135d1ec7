/*
 * Answers three kinds of signed-in request: what the assistant offers, a review of one section,
 * and one prompt for the language model. A review checks the request and the caller's rights,
 * turns the HTML into text blocks, and takes its findings from the model or, without one, from the
 * writing checks. It stores them in a second transaction, so none stays open while the model
 * works. The blocks serve twice: as the prompt's plain text and to test the passages the model
 * quotes. The handlers share just the copied options, whose database and model pointers must
 * outlive them.
 */
#include "assistant/assistant_functions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "catalog/values.h"
#include "common/error_catalog.h"
#include "common/uuid_text.h"
#include "common/word_count.h"

namespace calamo::backend::assistant {
namespace {

using nlohmann::json;

constexpr const char* kNotAllowed = "Not allowed";
constexpr const char* kNoContent = "Please write some content first";
constexpr const char* kNoModel =
    "Suggestions need a language model, and none is connected to this Calamo service.";
// The writing checks are linear in the text; this only bounds one request's work.
constexpr int kMaxRulesWords = 250000;
// Longest stored texts, in bytes, of a model's suggestion.
constexpr size_t kMaxPassageBytes = 4000;
constexpr size_t kMaxReasonBytes = 2000;
constexpr size_t kMaxCategoryBytes = 40;

std::string Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx): "é" is the bytes C3 A9
// and counts as one. A letter followed by a combining accent counts as two.
size_t Characters(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](unsigned char ch) { return (ch & 0xC0) != 0x80; }));
}

// The id must not be empty past this point: CheckMayWriteSection reads a null owner as an empty
// text, and an empty id would equal it.
Result<void> SignedInUser(const Caller& caller) {
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) {
    return Fail(errors::functions::kForbidden, kNotAllowed);
  }
  return {};
}

// Nullopt for null and for numbers; nothing is converted to text.
std::optional<std::string> TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

// Takes a number in whichever form the value holds it: a double loses its fraction, and text is
// read up to the first character that is not part of a number. Anything else gives 0, which
// CheckMayWriteSection takes as no matching collaborator.
int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

// The section's owner, co-authors and editors may have it reviewed; anyone else, and a section
// that does not exist, are refused alike.
Result<void> CheckMayWriteSection(db::Connection& c, const std::string& section_id,
                                  const std::string& user_id) {
  const std::vector<db::Value> params = {section_id, user_id};
  // Gives the book's owner and the number of co-author or editor entries the user has on that
  // book. The inner joins leave no row for an unknown section, and a collaborator with another
  // role counts as 0.
  auto rows = c.Query(
      "SELECT b.user_id, (SELECT count(*) FROM book_collaborators AS bc WHERE bc.book_id = b.id "
      "AND bc.user_id = ?2 AND bc.role IN ('co_author', 'editor')) "
      "FROM sections AS s JOIN chapters AS ch ON ch.id = s.chapter_id "
      "JOIN books AS b ON b.id = ch.book_id WHERE s.id = ?1",
      params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return Fail(errors::functions::kForbidden, kNotAllowed);
  const auto& row = rows->rows[0];
  if (TextOf(row[0]).value_or("") == user_id || IntOf(row[1]) > 0) return {};
  return Fail(errors::functions::kForbidden, kNotAllowed);
}

// Stores the findings as pending rows, in one transaction, in their order (created_at grows by
// a microsecond per row, so the dialog's order by created_at is the review's order).
Result<json> StoreSuggestions(db::Database& db, const std::string& section_id,
                              const std::string& user_id, const std::vector<Finding>& findings,
                              const std::string& source) {
  return db.TransactValue<json>(db::Access::kWrite, [&](db::Connection& c) -> Result<json> {
    // Checked again inside the write: a model may have worked for a while since the first check,
    // and the section may be gone or the caller's role withdrawn by now.
    CALAMO_TRY(CheckMayWriteSection(c, section_id, user_id));
    // The clock is read once, because a reading per row could repeat a value or step back. From a
    // start of .000100 seconds, the first three rows get .000100, .000101 and .000102.
    const auto start =
        std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    json rows = json::array();
    for (size_t i = 0; i < findings.size(); ++i) {
      const Finding& f = findings[i];
      // A missing category or replacement is passed as an empty value, not as an empty text. A
      // note without a replacement thus stays distinct from an edit that deletes its passage,
      // whose replacement is "".
      const std::vector<db::Value> params = {
          section_id,
          f.category.empty() ? db::Value{} : db::Value{f.category},
          f.original_text,
          f.suggested_text ? db::Value{*f.suggested_text} : db::Value{},
          f.reason,
          source,
          catalog::FormatTimestamp(start + std::chrono::microseconds(i))};
      // RETURNING hands back the id and time as the database holds them, so the answer matches the
      // row without a second query.
      auto row = c.Query(
          "INSERT INTO ai_suggestions (section_id, suggestion_type, original_text, "
          "suggested_text, reason, status, source, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7) RETURNING id, created_at",
          params);
      if (!row) return std::unexpected(row.error());
      json item = {{"id", TextOf(row->rows.at(0)[0]).value_or("")},
                   {"section_id", section_id},
                   {"suggestion_type", f.category.empty() ? json() : json(f.category)},
                   {"original_text", f.original_text},
                   {"suggested_text", f.suggested_text ? json(*f.suggested_text) : json()},
                   {"reason", f.reason},
                   {"status", "pending"},
                   {"source", source},
                   {"created_at", TextOf(row->rows.at(0)[1]).value_or("")}};
      rows.push_back(std::move(item));
    }
    return rows;
  });
}

// A string member cut to `max_bytes` at a character boundary, or nullopt when absent or not text.
std::optional<std::string> Member(const json& item, const char* name, size_t max_bytes) {
  const auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  std::string s = it->get<std::string>();
  if (s.size() > max_bytes) {
    // Steps back from the limit while the first byte to be dropped is a continuation byte. With a
    // limit of 4, "abc€" (3 + 3 bytes) has one at index 4, so the cut moves to 3 and leaves "abc"
    // rather than a broken character.
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}

// A model's category as a key: lower case, letters, digits, '_' and '-' only; empty when none.
std::string CategoryKey(std::string s) {
  // Trimming comes before the replacement, or outer spaces would become underscores. " Show, don't
  // tell " turns into "show,_don't_tell" and then, without the punctuation, into "show_dont_tell".
  s = Lower(Trimmed(s));
  std::replace(s.begin(), s.end(), ' ', '_');
  s.erase(
      std::remove_if(s.begin(), s.end(),
                     [](unsigned char c) { return !(std::isalnum(c) || c == '_' || c == '-'); }),
      s.end());
  // In the default C locale what is left is ASCII, so this cut cannot split a character.
  if (s.size() > kMaxCategoryBytes) s.resize(kMaxCategoryBytes);
  return s;
}

// The order of the checks matters: the shape of the body, then the caller's rights, then the text
// and its length. The model is therefore asked only about a section the caller may write.
Result<json> AiBatchEdit(const AssistantOptions& options,
                         const functions::FunctionRequest& request) {
  CALAMO_TRY(SignedInUser(request.caller));
  const json& body = request.body;
  // Presence is tested before each [] because the body is const, and nlohmann's const operator[]
  // must not be used with a missing key.
  if (!body.is_object() || !body.contains("sectionId") || !body["sectionId"].is_string() ||
      !IsUuid(body["sectionId"].get<std::string>())) {
    return Fail(errors::functions::kInvalidRequest, kNoContent);
  }
  // Only the form of bookId is checked; the rights come from the book the section itself belongs
  // to.
  if (body.contains("bookId") && !body["bookId"].is_null() &&
      !(body["bookId"].is_string() && IsUuid(body["bookId"].get<std::string>()))) {
    return Fail(errors::functions::kInvalidRequest, "bookId must be an id or null");
  }
  if (body.contains("content") && !body["content"].is_null() && !body["content"].is_string()) {
    return Fail(errors::functions::kInvalidRequest, "content must be the section's HTML text");
  }
  // Lower case, so that an id sent in capitals is the same text to the queries.
  const std::string section_id = Lower(body["sectionId"].get<std::string>());
  // A null content must not reach the second value() call, since nlohmann throws when a null is
  // read as a string. Absent and null content both become empty text, which is refused below.
  const std::string html = body.value("content", json("")).is_string()
                               ? body.value("content", std::string())
                               : std::string();
  const std::string& user_id = request.caller.user_id;
  CALAMO_TRY(options.db->Transact(db::Access::kRead, [&](db::Connection& c) {
    return CheckMayWriteSection(c, section_id, user_id);
  }));
  const auto blocks = ExtractText(html);
  const std::string plain = PlainText(blocks);
  // ExtractText drops blocks without letters or digits, so a section holding nothing but "* * *"
  // is refused here too.
  if (plain.empty()) return Fail(errors::functions::kInvalidRequest, kNoContent);
  // With a model the configured limit applies, otherwise the fixed one for the rules. A text of
  // exactly the limit passes.
  const int cap = options.model != nullptr ? options.max_input_words : kMaxRulesWords;
  if (CountWords(html) > static_cast<size_t>(cap)) {
    return Fail(errors::functions::kTooLarge,
                fmt::format("This section is too long for one review (at most {} words).", cap));
  }

  std::vector<Finding> findings;
  std::string source;
  if (options.model != nullptr) {
    // Lower than the 0.7 used for field suggestions: a less random answer suits passages that must
    // be copied exactly.
    auto reply = options.model->Complete(ReviewPrompt(plain), 0.3);
    if (!reply) return std::unexpected(reply.error());
    auto parsed = ParseReviewReply(*reply, blocks);
    if (!parsed) return std::unexpected(parsed.error());
    findings = std::move(*parsed);
    source = "model";
  } else {
    findings = RunWritingChecks(blocks);
    // The writing checks have no limit of their own. They report block by block, so the findings
    // kept are those nearest the start of the section; a model's reply was already limited in
    // ParseReviewReply.
    if (findings.size() > kMaxSuggestions) findings.resize(kMaxSuggestions);
    source = "rules";
  }
  auto rows = StoreSuggestions(*options.db, section_id, user_id, findings, source);
  if (!rows) {
    // A 403, such as the refusal by the second rights check, keeps its own message. Other errors
    // get a general text, so database details do not reach the client.
    if (rows.error().http_status == 403) return std::unexpected(rows.error());
    return Fail(errors::functions::kUnexpectedFailure, "The suggestions could not be stored");
  }
  return json{{"suggestions", *rows}, {"source", source}};
}

Result<json> CalamoAi(const AssistantOptions& options, const functions::FunctionRequest& request) {
  CALAMO_TRY(SignedInUser(request.caller));
  const json& body = request.body;
  if (!body.is_object())
    return Fail(errors::functions::kInvalidRequest, "The request must be a JSON object");
  // An absent mode, or one that is not text, becomes "" and is refused by the next check.
  const std::string mode =
      body.value("mode", json()).is_string() ? body["mode"].get<std::string>() : "";
  if (mode != "CHARACTER" && mode != "STRUCTURE") {
    return Fail(errors::functions::kInvalidRequest, "Unknown suggestion mode");
  }
  // The location may be left out, but a null is refused like any other wrong value, unlike bookId
  // in a review.
  if (body.contains("location") && body["location"] != "PLANNER") {
    return Fail(errors::functions::kInvalidRequest, "Unknown suggestion location");
  }
  // Trimming serves the test alone: the message goes to the model as written, and its outer spaces
  // count towards the limit.
  if (!body.contains("message") || !body["message"].is_string() ||
      Trimmed(body["message"].get<std::string>()).empty()) {
    return Fail(errors::functions::kInvalidRequest, "The message is required");
  }
  const std::string message = body["message"].get<std::string>();
  // Characters, not bytes: 8000 times "é" is 16000 bytes and still passes.
  if (Characters(message) > kMaxMessageChars) {
    return Fail(errors::functions::kTooLarge,
                fmt::format("The request is too long (at most {} characters).", kMaxMessageChars));
  }
  // Comes after the checks of the request, so a malformed one gets the same answer whether or not
  // a model is configured.
  if (options.model == nullptr) return Fail(errors::functions::kModelUnavailable, kNoModel);
  // The mode selects the system message; the author's own text stays apart from it in the user
  // message.
  const std::vector<ChatMessage> messages = {
      {"system",
       mode == "CHARACTER"
           ? "You help a novelist develop the characters of their book. Answer the request "
             "directly in plain text, without an introduction or a closing remark."
           : "You help an author plan the structure of their book. Answer the request directly "
             "in plain text, without an introduction or a closing remark."},
      {"user", message}};
  auto reply = options.model->Complete(messages, 0.7);
  if (!reply) return std::unexpected(reply.error());
  return json{{"reply", *reply}};
}

}  // namespace

// The wording matches what ParseReviewReply accepts: the same four keys, and passages copied
// exactly because they are looked up byte for byte. The "50" repeats kMaxSuggestions by hand, so
// the two must change together.
std::vector<ChatMessage> ReviewPrompt(const std::string& plain_text) {
  return {
      {"system",
       "You are a careful fiction editor. You review one section of a book and propose "
       "specific edits. Answer with a JSON array only, no other text. Each element is an object "
       "with the keys \"original_text\" (a short passage copied exactly, character for "
       "character, from one paragraph of the section), \"suggested_text\" (the passage as you "
       "would write it; plain text, no markup), \"reason\" (one sentence) and \"category\" (one "
       "of \"grammar\", \"continuity\", \"clarity\", \"pacing\", \"style\", \"consistency\", "
       "\"dialogue\"). Propose at most 50 edits; propose none when the text needs none."},
      {"user", "The section:\n\n" + plain_text}};
}

Result<std::vector<Finding>> ParseReviewReply(std::string_view reply,
                                              const std::vector<TextBlock>& blocks) {
  std::string text = Trimmed(reply);
  // A reply fenced as ```json ... ``` is read inside the fence.
  if (text.starts_with("```")) {
    const auto line_end = text.find('\n');
    const auto fence_end = text.rfind("```");
    // The closing fence must lie beyond the first line. If a reply has just its opening fence,
    // rfind() returns that one, at 0; the text then stays as it is and fails as JSON.
    if (line_end != std::string::npos && fence_end != std::string::npos && fence_end > line_end) {
      text = Trimmed(std::string_view(text).substr(line_end + 1, fence_end - line_end - 1));
    }
  }
  // With exceptions off, bad JSON gives a discarded value that is neither object nor array, so it
  // ends in the error below.
  json parsed = json::parse(text, nullptr, false);
  // nlohmann's assignment takes its argument by value, so the list is copied before the object
  // that holds it is replaced.
  if (parsed.is_object() && parsed.contains("suggestions")) parsed = parsed["suggestions"];
  if (!parsed.is_array()) {
    return Fail(errors::functions::kModelFailed, "The language model's answer could not be read.");
  }
  std::vector<Finding> out;
  for (const json& item : parsed) {
    // Counts what was kept, not what was read, so dropped items use up no places.
    if (out.size() >= kMaxSuggestions) break;
    if (!item.is_object()) continue;
    auto original = Member(item, "original_text", kMaxPassageBytes);
    auto suggested = Member(item, "suggested_text", kMaxPassageBytes);
    // An empty suggested_text is accepted and means that the passage is to be deleted; an empty
    // original_text names no place and is dropped.
    if (!original || !suggested || original->empty() || *original == *suggested) continue;
    // If "ran" is in italics in "She ran home", the text is three nodes; "She ran" spans two of
    // them and is dropped, while "ran" alone is kept.
    if (!OccursInOneTextNode(blocks, *original)) continue;
    Finding f;
    f.original_text = std::move(*original);
    f.suggested_text = std::move(*suggested);
    f.reason = Member(item, "reason", kMaxReasonBytes).value_or("");
    // The first limit is wider than kMaxCategoryBytes because CategoryKey may still remove
    // characters before it applies its own.
    f.category = CategoryKey(Member(item, "category", 200).value_or(""));
    out.push_back(std::move(f));
  }
  return out;
}

// Each handler captures its own copy of the options, since the parameter is gone when this
// returns. The pointers inside the copies are shared and not owned.
void RegisterAssistantFunctions(functions::FunctionRegistry& registry, AssistantOptions options) {
  registry.Register("ai-status", functions::Access::kSignedIn,
                    [options](const functions::FunctionRequest& request) -> Result<json> {
                      CALAMO_TRY(SignedInUser(request.caller));
                      const bool model = options.model != nullptr;
                      return json{{"review", model ? "model" : "rules"},
                                  {"suggestions", model},
                                  {"service", model ? json(options.model->host()) : json()},
                                  {"model", model ? json(options.model->model()) : json()}};
                    });
  registry.Register("ai-batch-edit", functions::Access::kSignedIn,
                    [options](const functions::FunctionRequest& request) {
                      return AiBatchEdit(options, request);
                    });
  registry.Register(
      "calamo-ai", functions::Access::kSignedIn,
      [options](const functions::FunctionRequest& request) { return CalamoAi(options, request); });
}

}  // namespace calamo::backend::assistant
