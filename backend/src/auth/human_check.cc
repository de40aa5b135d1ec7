/*
 * Issues signed proof-of-work challenges and accepts each solution once. NewChallenge keeps
 * nothing on the server: expiry and action travel in the salt, and the HMAC over the challenge
 * lets Verify recognise it later. Check and Redeem both go through Verify and then consult
 * auth_human_checks_used, which Check only reads and Redeem writes. Redeem repeats the whole
 * verification, so it doesn't depend on an earlier Check.
 */
#include "auth/human_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "auth/crypto.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::auth {
namespace {

using nlohmann::json;

// Applies to the Base64 text, before anything is decoded or parsed.
constexpr size_t kMaxPayloadBytes = 4096;

// Every refusal of a solution shares one error code; only the reason in the message differs.
Error Refused(std::string_view why) {
  return MakeError(errors::auth::kCaptchaFailed,
                   fmt::format("captcha protection: request disallowed ({})", why), "", "");
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative numbers. Two digits are
  // forced, so 0x0a gives "0a"; Verify compares this text, so case and width matter.
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// The widget sends standard Base64 (btoa); our decoder reads the URL-safe alphabet.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Padding must go as well, since the decoder takes the unpadded variant: "+/8=" becomes "-_8".
  std::string url(text);
  std::replace(url.begin(), url.end(), '+', '-');
  std::replace(url.begin(), url.end(), '/', '_');
  while (!url.empty() && url.back() == '=') url.pop_back();
  return Base64UrlDecode(url);
}

// One parameter of the salt's query part ("random?expires=...&action=...").
std::string SaltParam(std::string_view salt, std::string_view name) {
  // For "r?expires=1600&action=signup" and the name "action", the first pair doesn't match, rest
  // moves past the '&', and "signup" is returned. The first match wins; a missing parameter gives
  // an empty string, which the expiry parser refuses.
  const size_t q = salt.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view rest = salt.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      return std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return "";
}

// The name is written into the salt's query part, so characters such as '&' and '=' must stay out
// or they would add or split parameters.
bool IsActionName(std::string_view action) {
  return !action.empty() && action.size() <= 32 &&
         std::all_of(action.begin(), action.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

}  // namespace

HumanCheck::HumanCheck(db::Database& db, HumanCheckOptions options)
    : db_(db), options_(std::move(options)) {}

Result<std::unique_ptr<HumanCheck>> HumanCheck::Create(db::Database& db,
                                                       HumanCheckOptions options) {
  if (options.key.size() < 16) {
    return Fail(errors::server::kInternal,
                "The human verification key must have at least 16 characters");
  }
  // A max_number of at least 1 also keeps the modulus in NewChallenge above zero.
  if (options.max_number < 1 || options.expiry_seconds < 1) {
    return Fail(errors::server::kInternal,
                "The human verification difficulty and lifetime must be positive");
  }
  // The table must exist before an object is handed out, because Check and Redeem query it.
  CALAMO_TRY(schema::MigrateBuiltinDocument(db, "human_check"));
  return std::unique_ptr<HumanCheck>(new HumanCheck(db, std::move(options)));
}

int64_t HumanCheck::Now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json HumanCheck::NewChallenge(std::string_view action) const {
  // An unusable name is replaced rather than refused. Verify compares with the action it is given,
  // so a challenge made this way passes only for "default".
  const std::string act = IsActionName(action) ? std::string(action) : "default";
  // The random part is alphanumeric, so the first '?' is the one that starts the parameters.
  const std::string salt =
      fmt::format("{}?expires={}&action={}", RandomAlnum(24), Now() + options_.expiry_seconds, act);
  // A uniformly drawn secret number in 0..max_number; the work to find it is what is asked.
  std::string digits = RandomDigits(12);
  // Adding 1 makes max_number itself reachable. With the default of 100000, the digits
  // "000000250007" give 250007 % 100001 = 50005. Twelve digits fit easily into the 64-bit type.
  const int64_t number =
      static_cast<int64_t>(std::stoull(digits) % static_cast<uint64_t>(options_.max_number + 1));
  // The number is hashed as decimal text directly after the salt; Verify must build the same
  // string.
  const std::string challenge = Sha256Hex(salt + std::to_string(number));
  return {{"algorithm", "SHA-256"},
          {"challenge", challenge},
          {"maxnumber", options_.max_number},
          {"salt", salt},
          {"signature", ToHex(HmacSha256(options_.key, challenge))}};
}

// Answers the challenge text of a valid, unexpired solution for `action`.
Result<std::string> HumanCheck::Verify(std::string_view payload, std::string_view action) const {
  if (payload.empty()) return std::unexpected(Refused("no captcha response"));
  if (payload.size() > kMaxPayloadBytes) return std::unexpected(Refused("malformed response"));
  auto decoded = DecodeBase64(payload);
  if (!decoded) return std::unexpected(Refused("malformed response"));
  // With exceptions off, bad JSON yields a discarded value, which is not an object and is refused
  // below.
  const json p = json::parse(*decoded, nullptr, false);
  // The null default makes an absent field fail its type test, so the conversions further down
  // can't throw on a missing or mistyped field.
  if (!p.is_object() || p.value("algorithm", json()) != "SHA-256" ||
      !p.value("challenge", json()).is_string() || !p.value("salt", json()).is_string() ||
      !p.value("signature", json()).is_string() || !p.value("number", json()).is_number_integer()) {
    return std::unexpected(Refused("malformed response"));
  }
  const std::string challenge = p["challenge"];
  const std::string salt = p["salt"];
  const std::string signature = p["signature"];
  const int64_t number = p["number"].get<int64_t>();
  // Checked before the solution, so the work below is done only for a challenge signed with our
  // key.
  if (!ConstantTimeEquals(ToHex(HmacSha256(options_.key, challenge)), signature)) {
    return std::unexpected(Refused("invalid signature"));
  }
  if (number < 0 || !ConstantTimeEquals(Sha256Hex(salt + std::to_string(number)), challenge)) {
    return std::unexpected(Refused("wrong solution"));
  }
  // The salt is covered by the signature through the challenge, so its parameters are ours.
  const std::string expires = SaltParam(salt, "expires");
  int64_t expires_at = 0;
  try {
    // stoll throws on empty, non-numeric or out-of-range text; the catch turns that into a
    // refusal.
    expires_at = std::stoll(expires);
  } catch (const std::exception&) {
    return std::unexpected(Refused("malformed response"));
  }
  // The last second counts as valid: a challenge expiring at 1600 still passes at 1600 and fails
  // at 1601.
  if (expires_at < Now()) return std::unexpected(Refused("challenge expired"));
  if (SaltParam(salt, "action") != action) return std::unexpected(Refused("wrong action"));
  return challenge;
}

Result<void> HumanCheck::Check(std::string_view payload, std::string_view action) const {
  auto challenge = Verify(payload, action);
  if (!challenge) return std::unexpected(challenge.error());
  // Only success or failure matters here; the bool carries no information. Nothing is reserved, so
  // a solution that passes can still be refused by Redeem if another request uses it first.
  auto unused = db_.TransactValue<bool>(db::Access::kRead, [&](db::Connection& c) -> Result<bool> {
    const db::Value params[] = {*challenge};
    auto q = c.Query(fmt::format("SELECT 1 FROM auth_human_checks_used WHERE challenge = {}",
                                 db::Placeholder(c.dialect(), 1)),
                     params);
    if (!q) return std::unexpected(q.error());
    if (!q->rows.empty()) return std::unexpected(Refused("already used"));
    return true;
  });
  if (!unused) return std::unexpected(unused.error());
  return {};
}

Result<void> HumanCheck::Redeem(db::Connection& c, std::string_view payload,
                                std::string_view action) const {
  auto challenge = Verify(payload, action);
  if (!challenge) return std::unexpected(challenge.error());
  // Rows past their time can go, because Verify refuses such old challenges by their expiry
  // anyway. This keeps the table from growing without end.
  const db::Value purge[] = {Now()};
  CALAMO_TRY(c.Execute(fmt::format("DELETE FROM auth_human_checks_used WHERE expires_at < {}",
                                   db::Placeholder(c.dialect(), 1)),
                       purge));
  // The row lives a full lifetime from redemption, so it outlasts the challenge: issued at 1000
  // with 600 seconds it expires at 1600, and redeemed at 1200 its row stays until 1800.
  const db::Value params[] = {*challenge, Now() + options_.expiry_seconds};
  // Test and insert are one statement, and the number of inserted rows gives the answer: 0 means
  // the challenge was already there.
  auto inserted = c.Execute(
      fmt::format("INSERT INTO auth_human_checks_used (challenge, expires_at) SELECT {0}, {1} "
                  "WHERE NOT EXISTS (SELECT 1 FROM auth_human_checks_used WHERE challenge = {0})",
                  db::Placeholder(c.dialect(), 1), db::Placeholder(c.dialect(), 2)),
      params);
  if (!inserted) return std::unexpected(inserted.error());
  if (*inserted == 0) return std::unexpected(Refused("already used"));
  return {};
}

}  // namespace calamo::backend::auth
