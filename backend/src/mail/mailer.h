// Outgoing e-mail behind one interface: SMTP (net/transfers.h) when configured, otherwise each
// message is written as an .eml file into the data folder's outbox (the desktop default).
//
// Threads: Send() may be called from many threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "settings/settings.h"

namespace calamo::backend::mail {

struct MailMessage {
  std::string to;       // one address
  std::string subject;  // one line
  std::string text;     // plain-text body
  std::string html;     // optional HTML alternative
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Errors are safe to show; they never carry the SMTP password or the message body.
  virtual Result<void> Send(const MailMessage& message) = 0;
};

// SMTP when settings.smtp_url is set, else the outbox folder data_dir/outbox (owner-only: the
// messages carry sign-in links).
std::unique_ptr<Mailer> MakeMailer(const settings::Settings& settings,
                                   const std::filesystem::path& data_dir);

// The RFC 5322 text of a message (used by both transports; exposed for tests).
Result<std::string> RenderMessage(const MailMessage& message, const std::string& from,
                                  int64_t now_seconds);

}  // namespace calamo::backend::mail
