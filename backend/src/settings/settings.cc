/*
 * Turns a data folder and the process environment into checked settings, and creates or reloads
 * the secret keys kept beside them. LoadSettings starts from the defaults in Settings, lets Read
 * override them one at a time, and then runs the range and cross-field checks on the merged
 * result, so a bad value is refused whichever source it came from. LoadOrCreateKeys stores new
 * keys through WritePrivateFile, and a start that loses the race to create them reads the winner's
 * file instead. No state is held between calls; what persists is on disk. Failures come back as
 * error results that name the setting, file or folder concerned.
 */
#include "settings/settings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "auth/crypto.h"
#include "server/client_address.h"

namespace calamo::backend::settings {
namespace {

using nlohmann::json;

// The message carries the setting's name and the reason but not the rejected value, which matters
// because passwords and keys pass through here too. Callers pass the environment variable's name
// or the JSON key, so the user learns which source to correct.
Error SettingError(std::string_view name, std::string_view why) {
  return MakeError(errors::server::kInternal, fmt::format("setting {}: {}", name, why), "", "");
}

// One setting: its key in settings.json, its environment variable, and how to read it.
template <typename T>
Result<void> Read(const json& file, const char* key, const char* env, T& out) {
  // A variable that is set decides alone: the function returns without looking at the file's
  // entry, even one of the wrong type. Set but empty still counts as set. It gives an empty string
  // or an empty list, and an error for a bool or a number.
  if (const char* v = std::getenv(env); v != nullptr) {
    std::string text(v);
    if constexpr (std::is_same_v<T, std::string>) {
      out = text;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (text == "true" || text == "1") {
        out = true;
      } else if (text == "false" || text == "0") {
        out = false;
      } else {
        return std::unexpected(SettingError(env, "expected true or false"));
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      // The variable replaces the default list rather than adding to it.
      out.clear();
      std::stringstream ss(text);
      // Splits on commas and drops empty items, so "a,,b" gives two entries. Spaces are kept: "a,
      // b" yields "a" and " b".
      for (std::string item; std::getline(ss, item, ',');) {
        if (!item.empty()) out.push_back(item);
      }
    } else {
      try {
        size_t used = 0;
        long long n = std::stoll(text, &used);
        // stoll stops at the first character it cannot use, so "30s" would pass as 30; there used
        // is 2 while the text has 3 characters, which gives it away. The throw shares the handler
        // below with stoll's own errors for text without digits and for numbers out of range.
        if (used != text.size() || n < 0) throw std::invalid_argument("bad");
        out = static_cast<T>(n);
      } catch (const std::exception&) {
        return std::unexpected(SettingError(env, "expected a non-negative whole number"));
      }
    }
    return {};
  }
  auto it = file.find(key);
  // A missing key and an explicit null both leave out untouched, so it keeps the default the
  // caller put there.
  if (it == file.end() || it->is_null()) return {};
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    return std::unexpected(SettingError(key, "has the wrong type"));
  }
  return {};
}

// Accepts exactly one '@' with something on both sides, in at most 254 bytes. "a@b@c" fails
// because the second search, starting after the first '@', finds another; an empty string fails
// because there is no '@' at all.
bool IsPlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 >= address.size() || address.size() > 254 ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  // A list of permitted characters, so '?', '&', '%', ',' and line breaks are all refused:
  // "a@b?cc=c" stops at the '?'. The parameter is unsigned char because isalnum is undefined for
  // negative values other than EOF, which bytes above 127 become where char is signed.
  return std::all_of(address.begin(), address.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+' || c == '@';
  });
}

}  // namespace

std::expected<void, std::string> CheckModelBaseUrl(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::unexpected("must be an absolute URL");
  // A path is appended to this URL later, and after a '?' or '#' it would become part of the query
  // or fragment instead of the path.
  if (!parsed->userinfo().empty() || parsed->has_query() || parsed->has_fragment()) {
    return std::unexpected("must not carry a user, query or fragment");
  }
  const std::string scheme = parsed->scheme();
  std::string host = parsed->host();
  if (host.empty()) return std::unexpected("must name a host");
  if (scheme == "https") return {};
  if (scheme != "http") return std::unexpected("must be https (or http on this computer)");
  // An IPv6 host comes with its brackets, which make_address does not take: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  boost::system::error_code ec;
  // Parses a literal address without any name lookup. A host name therefore sets ec, and only the
  // exact name "localhost" is accepted in its place.
  const auto address = boost::asio::ip::make_address(host, ec);
  if (host == "localhost" || (!ec && address.is_loopback())) return {};
  return std::unexpected("must be https unless it is on this computer (a loopback address)");
}

Result<void> EnsurePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that already exists keeps its permissions: --data-dir may name a folder the user
  // made on purpose, and the secrets inside are owner-only files anyway.
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Parents made here keep the mode the umask gives them; the chmod below narrows the last folder
  // alone.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return Fail(errors::server::kInternal,
                fmt::format("Cannot create the folder {}: {}", dir.string(), ec.message()));
  }
  if (::chmod(dir.c_str(), 0700) != 0) {
    return Fail(errors::server::kInternal,
                fmt::format("Cannot restrict the folder {}", dir.string()));
  }
  return {};
}

// The temporary name is fixed by the path, so a path must have one writer at a time.
// LoadOrCreateKeys meets this by giving each call a random file name of its own.
Result<void> WritePrivateFile(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errors::server::kInternal, fmt::format("Cannot write {}", path.string()));
  size_t written = 0;
  // write may take fewer bytes than offered. If 60 of 100 are taken, the next round offers the
  // remaining 40 from offset 60.
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The bytes are synced before the rename, so that after a crash the final name does not stand
  // for content that had not reached the disk.
  const bool ok = written == content.size() && ::fsync(fd) == 0;
  ::close(fd);
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // When writing failed, the rename is skipped and the existing target stays as it was.
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return Fail(errors::server::kInternal, fmt::format("Cannot write {}", path.string()));
  }
  return {};
}

Result<Settings> LoadSettings(const std::filesystem::path& data_dir) {
  // An empty object, so that without a settings.json each lookup in Read simply finds nothing.
  json file = json::object();
  const auto path = data_dir / "settings.json";
  if (std::filesystem::exists(path)) {
    std::ifstream in(path);
    // With exceptions turned off, a syntax error yields a discarded value, which is not an object.
    // The one test below thus catches broken JSON, an empty file and a valid array alike.
    file = json::parse(in, nullptr, false);
    if (!file.is_object()) {
      return Fail(errors::server::kInternal, fmt::format("{} is not a JSON object", path.string()));
    }
  }
  Settings s;
  CALAMO_TRY(Read(file, "site_url", "CALAMO_SITE_URL", s.site_url));
  CALAMO_TRY(Read(file, "additional_redirect_urls", "CALAMO_ADDITIONAL_REDIRECT_URLS",
                  s.additional_redirect_urls));
  CALAMO_TRY(Read(file, "mailer_autoconfirm", "CALAMO_MAILER_AUTOCONFIRM", s.mailer_autoconfirm));
  CALAMO_TRY(Read(file, "disable_signup", "CALAMO_DISABLE_SIGNUP", s.disable_signup));
  CALAMO_TRY(Read(file, "jwt_expiry_seconds", "CALAMO_JWT_EXPIRY", s.jwt_expiry_seconds));
  CALAMO_TRY(
      Read(file, "password_min_length", "CALAMO_PASSWORD_MIN_LENGTH", s.password_min_length));
  CALAMO_TRY(Read(file, "signin_rate_limit", "CALAMO_SIGNIN_RATE_LIMIT", s.signin_rate_limit));
  CALAMO_TRY(Read(file, "verify_rate_limit", "CALAMO_VERIFY_RATE_LIMIT", s.verify_rate_limit));
  CALAMO_TRY(Read(file, "rate_limit_window_seconds", "CALAMO_RATE_LIMIT_WINDOW",
                  s.rate_limit_window_seconds));
  CALAMO_TRY(Read(file, "trusted_proxies", "CALAMO_TRUSTED_PROXIES", s.trusted_proxies));
  CALAMO_TRY(
      Read(file, "trusted_proxy_header", "CALAMO_TRUSTED_PROXY_HEADER", s.trusted_proxy_header));
  CALAMO_TRY(Read(file, "refresh_token_reuse_interval_seconds", "CALAMO_REFRESH_REUSE_INTERVAL",
                  s.refresh_token_reuse_interval_seconds));
  CALAMO_TRY(Read(file, "one_time_token_expiry_seconds", "CALAMO_OTP_EXPIRY",
                  s.one_time_token_expiry_seconds));
  CALAMO_TRY(Read(file, "support_email", "CALAMO_SUPPORT_EMAIL", s.support_email));
  CALAMO_TRY(Read(file, "captcha_enabled", "CALAMO_CAPTCHA_ENABLED", s.captcha_enabled));
  CALAMO_TRY(Read(file, "captcha_hmac_key", "CALAMO_CAPTCHA_HMAC_KEY", s.captcha_hmac_key));
  CALAMO_TRY(Read(file, "captcha_max_number", "CALAMO_CAPTCHA_MAX_NUMBER", s.captcha_max_number));
  CALAMO_TRY(
      Read(file, "captcha_expiry_seconds", "CALAMO_CAPTCHA_EXPIRY", s.captcha_expiry_seconds));
  CALAMO_TRY(
      Read(file, "send_email_per_hour", "CALAMO_SEND_EMAIL_PER_HOUR", s.send_email_per_hour));
  CALAMO_TRY(Read(file, "max_body_bytes", "CALAMO_MAX_BODY_BYTES", s.max_body_bytes));
  CALAMO_TRY(Read(file, "max_header_bytes", "CALAMO_MAX_HEADER_BYTES", s.max_header_bytes));
  CALAMO_TRY(
      Read(file, "request_timeout_seconds", "CALAMO_REQUEST_TIMEOUT", s.request_timeout_seconds));
  CALAMO_TRY(Read(file, "idle_timeout_seconds", "CALAMO_IDLE_TIMEOUT", s.idle_timeout_seconds));
  CALAMO_TRY(Read(file, "handler_threads", "CALAMO_HANDLER_THREADS", s.handler_threads));
  CALAMO_TRY(Read(file, "max_connections", "CALAMO_MAX_CONNECTIONS", s.max_connections));
  CALAMO_TRY(Read(file, "max_buffered_body_bytes", "CALAMO_MAX_BUFFERED_BODY_BYTES",
                  s.max_buffered_body_bytes));
  CALAMO_TRY(
      Read(file, "statement_timeout_ms", "CALAMO_STATEMENT_TIMEOUT_MS", s.statement_timeout_ms));
  CALAMO_TRY(Read(file, "max_rows", "CALAMO_MAX_ROWS", s.max_rows));
  CALAMO_TRY(Read(file, "smtp_url", "CALAMO_SMTP_URL", s.smtp_url));
  CALAMO_TRY(Read(file, "smtp_user", "CALAMO_SMTP_USER", s.smtp_user));
  CALAMO_TRY(Read(file, "smtp_password", "CALAMO_SMTP_PASSWORD", s.smtp_password));
  CALAMO_TRY(Read(file, "smtp_from", "CALAMO_SMTP_FROM", s.smtp_from));
  CALAMO_TRY(Read(file, "llm_base_url", "CALAMO_LLM_BASE_URL", s.llm_base_url));
  CALAMO_TRY(Read(file, "llm_model", "CALAMO_LLM_MODEL", s.llm_model));
  CALAMO_TRY(Read(file, "llm_api_key", "CALAMO_LLM_API_KEY", s.llm_api_key));
  CALAMO_TRY(
      Read(file, "llm_timeout_seconds", "CALAMO_LLM_TIMEOUT_SECONDS", s.llm_timeout_seconds));
  CALAMO_TRY(Read(file, "llm_max_concurrent", "CALAMO_LLM_MAX_CONCURRENT", s.llm_max_concurrent));
  CALAMO_TRY(
      Read(file, "llm_max_input_words", "CALAMO_LLM_MAX_INPUT_WORDS", s.llm_max_input_words));
  if (!s.llm_base_url.empty()) {
    if (auto checked = CheckModelBaseUrl(s.llm_base_url); !checked) {
      return std::unexpected(SettingError("llm_base_url", checked.error()));
    }
    while (!s.llm_base_url.empty() && s.llm_base_url.back() == '/') s.llm_base_url.pop_back();
    if (s.llm_model.empty()) {
      return std::unexpected(SettingError("llm_model", "is required with llm_base_url"));
    }
  }
  // The three limits for the model are checked even when no model is configured.
  if (s.llm_timeout_seconds < 1 || s.llm_timeout_seconds > 600) {
    return std::unexpected(SettingError("llm_timeout_seconds", "must be between 1 and 600"));
  }
  if (s.llm_max_concurrent < 1 || s.llm_max_concurrent > 64) {
    return std::unexpected(SettingError("llm_max_concurrent", "must be between 1 and 64"));
  }
  if (s.llm_max_input_words < 1) {
    return std::unexpected(SettingError("llm_max_input_words", "must be at least 1"));
  }
  if (s.handler_threads < 1 || s.handler_threads > 64) {
    return std::unexpected(SettingError("handler_threads", "must be between 1 and 64"));
  }
  if (s.max_connections < 1) {
    return std::unexpected(SettingError("max_connections", "must be at least 1"));
  }
  // One body of the largest size must fit; a settings file that raised max_body_bytes alone
  // keeps working.
  s.max_buffered_body_bytes = std::max(s.max_buffered_body_bytes, s.max_body_bytes);
  // Zero passes, as it means no limit. A negative number can only come from settings.json here,
  // since Read refuses one from the environment.
  if (s.statement_timeout_ms < 0 || s.max_rows < 0) {
    return std::unexpected(
        SettingError("statement_timeout_ms", "and max_rows must not be negative"));
  }
  if (s.max_header_bytes < 64 * 1024 + 1024) {
    // The interface sends in.(...) filters with hundreds of ids in the request target.
    return std::unexpected(SettingError("max_header_bytes", "must be at least 66560"));
  }
  if (s.captcha_max_number < 1 || s.captcha_expiry_seconds < 10) {
    return std::unexpected(
        SettingError("captcha_max_number", "must be positive, with captcha_expiry_seconds >= 10"));
  }
  // Parsed only to find mistakes at start-up; the result is dropped and Settings keeps the raw
  // strings.
  if (auto proxies = server::TrustedProxies::Parse(s.trusted_proxies, s.trusted_proxy_header);
      !proxies) {
    return std::unexpected(SettingError("trusted_proxies", proxies.error().message));
  }
  // The address ends up in a mailto: link: a plain address, nothing that adds headers or a body.
  if (!s.support_email.empty() && !IsPlainAddress(s.support_email)) {
    return std::unexpected(SettingError("support_email", "must be a plain e-mail address"));
  }
  if (s.jwt_expiry_seconds < 30) {
    return std::unexpected(SettingError("jwt_expiry_seconds", "must be at least 30"));
  }
  return s;
}

Result<Keys> LoadOrCreateKeys(const std::filesystem::path& data_dir) {
  const auto path = data_dir / "keys.json";
  if (std::filesystem::exists(path)) {
    struct stat st {};
    // The mask 077 picks the group and other bits: mode 0644 leaves 044 and is narrowed, 0600
    // leaves 0 and is not touched.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      // Someone widened the permissions; narrow them again rather than run with exposed keys.
      ::chmod(path.c_str(), 0600);
    }
    std::ifstream in(path);
    json j = json::parse(in, nullptr, false);
    // is_object must come first, because value() throws on anything else. A missing key yields the
    // null default, which is not a string, so absent and wrongly typed keys are both reported as
    // damage, and the conversions to Keys below cannot fail.
    if (!j.is_object() || !j.value("jwt_secret", json()).is_string() ||
        !j.value("publishable_key", json()).is_string() ||
        !j.value("service_role_key", json()).is_string()) {
      return Fail(errors::server::kInternal,
                  fmt::format("{} is damaged; remove it to create new keys "
                              "(every signed-in user will have to sign in again)",
                              path.string()));
    }
    Keys k{j["jwt_secret"], j["publishable_key"], j["service_role_key"]};
    if (k.jwt_secret.size() < 32 || k.publishable_key.empty() || k.service_role_key.empty()) {
      return Fail(errors::server::kInternal,
                  fmt::format("{} holds keys that are too short", path.string()));
    }
    return k;
  }
  // "sb_publishable_" + 22 random + "_" + 8 random = 46 characters, the shape clients expect.
  Keys k;
  k.jwt_secret = auth::RandomToken(48);
  k.publishable_key = "sb_publishable_" + auth::RandomAlnum(22) + "_" + auth::RandomAlnum(8);
  // By the same count this one has 10 + 22 + 1 + 8 = 41 characters.
  k.service_role_key = "sb_secret_" + auth::RandomAlnum(22) + "_" + auth::RandomAlnum(8);
  json j = {{"jwt_secret", k.jwt_secret},
            {"publishable_key", k.publishable_key},
            {"service_role_key", k.service_role_key}};
  // Written beside and linked into place, so two processes starting at once agree on one set
  // of keys: the second link fails and that process reads the first one's file.
  const std::filesystem::path mine = path.string() + "." + auth::RandomAlnum(8);
  CALAMO_TRY(WritePrivateFile(mine, j.dump(2) + "\n"));
  // link fails when the target exists, where rename would replace keys another process may already
  // be using. The file is complete before it gets its final name, so a reader does not meet half
  // of it.
  const int linked = ::link(mine.c_str(), path.c_str());
  ::unlink(mine.c_str());
  if (linked != 0) {
    // Another process got there first. Its file now exists, so the second call takes the reading
    // branch, and the keys generated here are discarded.
    if (errno == EEXIST) return LoadOrCreateKeys(data_dir);
    return Fail(errors::server::kInternal, fmt::format("Cannot write {}", path.string()));
  }
  return k;
}

}  // namespace calamo::backend::settings
