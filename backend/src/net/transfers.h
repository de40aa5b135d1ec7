// The backend's transfers to outside services through libcurl: a message to the SMTP server
// (mail/mailer.h) and a request to the language model (assistant/language_model.h).
//
// libcurl and what it brings (GnuTLS, LDAP, SASL, SSH ...) are the module calamo-backend-net.so
// (curl_transfers.cc, see calamo/base/module.h), loaded by the first transfer: a program that
// sends no mail over SMTP and asks no language model never loads them.
//
// Threads: the transfers may run on many threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::backend::net {

// One message to an SMTP server. STARTTLS is required on smtp://, so that the password and the
// message never cross the network in the clear.
struct SmtpTransfer {
  std::string_view url;   // smtp:// or smtps://
  std::string_view user;  // empty: no login
  std::string_view password;
  std::string_view envelope_from;  // "<address>"
  std::string_view envelope_to;    // "<address>"
  std::string_view message;        // the RFC 5322 text
  long timeout_seconds = 30;
};

// A POST over http or https that follows no redirect (a redirect never carries a key elsewhere).
struct HttpPost {
  std::string_view url;
  std::vector<std::string> headers;  // "Name: value"
  std::string_view body;
  long timeout_seconds = 0;
  std::size_t max_answer_bytes = 0;  // a longer answer ends the transfer with kTooLarge
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

enum class TransferFailure {
  kUnavailable,  // the module could not be loaded (the log says why)
  kTimedOut,
  kTooLarge,
  kFailed,  // no answer: refused, unreachable, TLS
};

struct TransferError {
  TransferFailure failure;
  std::string reason;  // libcurl's words for what happened; never a secret or the message
};

// What the module calamo-backend-net.so implements.
class Transfers {
 public:
  static constexpr char kModuleName[] = "calamo-backend-net";
  static constexpr char kInterface[] = "calamo.backend.net.Transfers/1";
  virtual std::expected<void, TransferError> SendMail(const SmtpTransfer& transfer) const = 0;
  virtual std::expected<HttpAnswer, TransferError> Post(const HttpPost& post) const = 0;

 protected:
  ~Transfers() = default;
};

// The transfers, loaded on first use; kUnavailable with a reason for the user ("... is missing")
// when the module cannot be loaded.
std::expected<void, TransferError> SendMail(const SmtpTransfer& transfer);
std::expected<HttpAnswer, TransferError> Post(const HttpPost& post);

}  // namespace calamo::backend::net
