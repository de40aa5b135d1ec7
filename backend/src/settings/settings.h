// The service's settings and secrets, both kept in the data folder.
//
// settings.json (optional, written by the user) holds overrides of the defaults below; each has
// an environment variable that wins over the file (see backend/README.md). keys.json holds the
// JWT secret and the API keys; it is created owner-only on first use and never logged.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace calamo::backend::settings {

struct Settings {
  // Where links in e-mails lead when the caller gives no allowed redirect; empty means the
  // service's own URL.
  std::string site_url;
  // Further redirect targets allowed for e-mailed links: same scheme, host and port, and a path
  // under the entry's path (see auth/redirect.h). Loopback addresses are always allowed.
  std::vector<std::string> additional_redirect_urls;
  // E-mail confirmation is off on the desktop: sign-up returns a session at once.
  bool mailer_autoconfirm = true;
  bool disable_signup = false;
  int64_t jwt_expiry_seconds = 3600;
  int password_min_length = 6;
  // Password sign-in attempts allowed per account (from any client) within
  // rate_limit_window_seconds; ten times as many per client address.
  int signin_rate_limit = 30;
  // Verification attempts (/auth/v1/verify: e-mailed codes and links) allowed per e-mail address
  // within the window; ten times as many per client address. Each code also dies after 5 wrong
  // tries.
  int verify_rate_limit = 30;
  int64_t rate_limit_window_seconds = 300;
  // Reverse proxies whose word on the client's address is taken: addresses or ranges
  // ("10.0.0.0/8", "::1"). Empty: the peer of the connection is the client, whatever the
  // request's headers say.
  std::vector<std::string> trusted_proxies;
  // The header in which those proxies name the client, a comma-separated list appended at each
  // hop as X-Forwarded-For is.
  std::string trusted_proxy_header = "X-Forwarded-For";
  // A revoked refresh token presented again within this many seconds rotates the session once
  // more (a client that lost the answer) instead of ending it.
  int64_t refresh_token_reuse_interval_seconds = 10;
  int64_t one_time_token_expiry_seconds = 3600;
  // Sign-ups need a solved proof-of-work challenge, signed with captcha_hmac_key (empty: a key
  // derived from the JWT secret). captcha_max_number sets how much work a solution takes.
  bool captcha_enabled = true;
  std::string captcha_hmac_key;
  int64_t captcha_max_number = 100000;
  int64_t captcha_expiry_seconds = 600;
  // Mails a signed-in user may have the "send-email" function send per hour.
  int send_email_per_hour = 5;

  // HTTP limits.
  uint64_t max_body_bytes = 50ull * 1024 * 1024;
  uint32_t max_header_bytes = 256 * 1024;
  int request_timeout_seconds = 30;
  int idle_timeout_seconds = 60;
  int handler_threads = 8;
  // Connections open at once (also kept below the process's descriptor limit), and request
  // bodies held in memory at once; past either a request answers 503.
  int max_connections = 512;
  uint64_t max_buffered_body_bytes = 256ull * 1024 * 1024;

  // Database limits: a statement running longer is stopped (0: never), and a table read without
  // a limit returns at most max_rows rows (0: all).
  int64_t statement_timeout_ms = 15000;
  int64_t max_rows = 100000;

  // SMTP; when smtp_url is empty, mail goes to DATA/outbox as .eml files.
  std::string smtp_url;  // "smtps://host:465" or "smtp://host:587" (STARTTLS required)
  std::string smtp_user;
  std::string smtp_password;
  std::string smtp_from = "Calamo <no-reply@localhost>";

  // Where authors may write for help when the help desk is this service with nobody reading it
  // (the desktop); empty: the support dialog offers only to copy the request.
  std::string support_email;

  // The language model of section reviews and field suggestions: one OpenAI-compatible
  // chat-completions endpoint ("{llm_base_url}/chat/completions"). Empty llm_base_url: none, and
  // reviews are the rule-based writing checks. The base URL must be https, or http on a loopback
  // address. The key goes only to that endpoint, as a bearer token; it is never logged or answered.
  std::string llm_base_url;
  std::string llm_model;
  std::string llm_api_key;
  int llm_timeout_seconds = 60;
  // Requests to the model at once; a further one waits up to llm_timeout_seconds, then answers 429.
  int llm_max_concurrent = 2;
  // Most words of a section sent for one review.
  int llm_max_input_words = 12000;
};

// Whether a language model base URL is acceptable: https anywhere, http only on a loopback
// address ("localhost", 127.0.0.0/8, ::1). The error says why not (without echoing the URL).
std::expected<void, std::string> CheckModelBaseUrl(std::string_view url);

// Reads data_dir/settings.json (when present) and the environment. A malformed file or value is
// an error naming the setting, so a typo never silently falls back to a default.
Result<Settings> LoadSettings(const std::filesystem::path& data_dir);

struct Keys {
  std::string jwt_secret;
  std::string publishable_key;   // sent by anonymous clients; 46 characters
  std::string service_role_key;  // full access; for server-side callers only
};

// Loads data_dir/keys.json, creating it (mode 0600) with fresh random keys when missing.
Result<Keys> LoadOrCreateKeys(const std::filesystem::path& data_dir);

// Creates the folder (and parents) when missing and restricts it to its owner.
Result<void> EnsurePrivateDir(const std::filesystem::path& dir);

// Writes a file readable and writable by its owner only, replacing it atomically.
Result<void> WritePrivateFile(const std::filesystem::path& path, std::string_view content);

}  // namespace calamo::backend::settings
