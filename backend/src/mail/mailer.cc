/*
 * Turns a message into RFC 5322 text and hands that text either to an SMTP server or to a new file
 * in a private folder. Both transports render first and return a render error unchanged, so a
 * refused address or subject reaches neither the disk nor the network. The mailers do not change
 * their members after construction, so concurrent Send() calls share only data they read. Each
 * rendering draws a new Message-ID, and a new boundary when there is HTML, so equal input does not
 * give equal text.
 */
#include "mail/mailer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "auth/crypto.h"
#include "net/transfers.h"

namespace calamo::backend::mail {
namespace {

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A header value must stay on its line: CR or LF in an address or subject would let a caller
// add headers or recipients.
bool IsSafeHeaderValue(std::string_view v) {
  return v.find_first_of("\r\n") == std::string_view::npos && !v.empty();
}

// The bare address inside "Name <addr>" or the text itself.
std::string AddressOf(const std::string& v) {
  const size_t lt = v.find('<');
  const size_t gt = v.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) return v.substr(lt + 1, gt - lt - 1);
  return v;
}

// Non-ASCII subjects go out as one RFC 2047 encoded word.
std::string EncodeSubject(const std::string& subject) {
  // The bytes must be read as unsigned: where plain char is signed, a UTF-8 byte such as 0xC3 is
  // negative and would not compare as >= 0x80.
  for (unsigned char c : subject) {
    if (c >= 0x80) return "=?UTF-8?B?" + auth::Base64Encode(subject) + "?=";
  }
  return subject;
}

// Drops each CR and writes CRLF for each LF, so "a\nb" and "a\r\nb" both become "a\r\nb". A CR
// without an LF disappears and leaves no line break.
std::string NormaliseNewlines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') {
      out += "\r\n";
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(std::filesystem::path dir, std::string from)
      : dir_(std::move(dir)), from_(std::move(from)) {}

  Result<void> Send(const MailMessage& message) override {
    const int64_t now = NowSeconds();
    auto text = RenderMessage(message, from_, now);
    if (!text) return std::unexpected(text.error());
    CALAMO_TRY(settings::EnsurePrivateDir(dir_));
    // Names sort in sending order: nanoseconds, zero-padded.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // An int64 count has at most 19 digits, so a width of 20 keeps text order equal to number
    // order. The random suffix separates messages that read the same clock value.
    const auto path = dir_ / fmt::format("{:020d}-{}.eml", ns, auth::RandomAlnum(8));
    auto written = settings::WritePrivateFile(path, *text);
    // The cause is dropped in favour of a fixed text, since callers may show this error.
    if (!written) return Fail(errors::server::kInternal, "The e-mail could not be stored");
    return {};
  }

 private:
  std::filesystem::path dir_;
  std::string from_;
};

// "<address>" for the SMTP envelope. Appended in place: GCC 12 at -O3 reports a false -Wrestrict
// for "<" + std::string + ">" (the inlined concatenation of a temporary).
std::string EnvelopeAddress(const std::string& mailbox) {
  const std::string address = AddressOf(mailbox);
  std::string envelope;
  envelope.reserve(address.size() + 2);
  envelope += '<';
  envelope += address;
  envelope += '>';
  return envelope;
}

// Holds its own copy of the settings, so it does not depend on the lifetime of the caller's object
// or see later changes to it.
class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(const settings::Settings& s) : settings_(s) {}

  Result<void> Send(const MailMessage& message) override {
    auto text = RenderMessage(message, settings_.smtp_from, NowSeconds());
    if (!text) return std::unexpected(text.error());
    // Keep these after the render check: it has refused line breaks in both mailboxes, and nothing
    // here tests them again.
    const std::string from = EnvelopeAddress(settings_.smtp_from);
    const std::string to = EnvelopeAddress(message.to);
    auto sent = net::SendMail({.url = settings_.smtp_url,
                               .user = settings_.smtp_user,
                               .password = settings_.smtp_password,
                               .envelope_from = from,
                               .envelope_to = to,
                               .message = *text,
                               .timeout_seconds = 30});
    if (!sent) {
      return Fail(errors::server::kMailFailed,
                  fmt::format("The e-mail could not be sent: {}", sent.error().reason));
    }
    return {};
  }

 private:
  settings::Settings settings_;
};

}  // namespace

Result<std::string> RenderMessage(const MailMessage& message, const std::string& from,
                                  int64_t now_seconds) {
  // The subject is tested apart from the addresses because it may be empty, which
  // IsSafeHeaderValue() refuses.
  if (!IsSafeHeaderValue(message.to) || !IsSafeHeaderValue(from) ||
      message.subject.find_first_of("\r\n") != std::string::npos) {
    return Fail(errors::auth::kValidationFailed, "The e-mail address or subject is not valid");
  }
  char date[64];
  const std::time_t t = static_cast<std::time_t>(now_seconds);
  std::tm tm{};
  // gmtime_r fills the local tm; plain gmtime uses a shared buffer, which concurrent Send() calls
  // could overwrite.
  gmtime_r(&t, &tm);
  // A now_seconds of 0 gives "Thu, 01 Jan 1970 00:00:00 +0000". The day and month names follow the
  // process locale, so they stay English as long as the C locale is in force.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  const std::string domain = [&] {
    const std::string addr = AddressOf(from);
    const size_t at = addr.find('@');
    return at == std::string::npos ? std::string("localhost") : addr.substr(at + 1);
  }();
  std::string out = fmt::format(
      "Date: {}\r\nFrom: {}\r\nTo: {}\r\nSubject: {}\r\nMessage-ID: <{}@{}>\r\n"
      "MIME-Version: 1.0\r\n",
      date, from, message.to, EncodeSubject(message.subject), auth::RandomUuid(), domain);
  // With HTML both bodies go out, plain text first: in multipart/alternative the last part a
  // reader can display is the preferred one.
  if (message.html.empty()) {
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    out += NormaliseNewlines(message.text);
  } else {
    // A body line that matched the delimiter would end its part early; 24 random characters make
    // that very unlikely.
    const std::string boundary = "calamo-" + auth::RandomAlnum(24);
    out += fmt::format("Content-Type: multipart/alternative; boundary=\"{}\"\r\n\r\n", boundary);
    out += fmt::format(
        "--{}\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n{}\r\n",
        boundary, NormaliseNewlines(message.text));
    // The CRLF after a body belongs to the delimiter that follows it, and the trailing "--" marks
    // the last one.
    out += fmt::format(
        "--{}\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n{}\r\n--{}--",
        boundary, NormaliseNewlines(message.html), boundary);
  }
  out += "\r\n";
  return out;
}

std::unique_ptr<Mailer> MakeMailer(const settings::Settings& settings,
                                   const std::filesystem::path& data_dir) {
  // No connection is tried here, so an unreachable server first shows as an error from Send().
  if (!settings.smtp_url.empty()) return std::make_unique<SmtpMailer>(settings);
  return std::make_unique<OutboxMailer>(data_dir / "outbox", settings.smtp_from);
}

}  // namespace calamo::backend::mail
