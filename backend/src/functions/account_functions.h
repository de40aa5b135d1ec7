// Server functions of sign-up:
// - "captcha-challenge" (no credentials): a fresh proof-of-work challenge for the widget;
// - "turnstile-siteverify" (no credentials): {token, action} → {success: true} when the solution
//   is good. It does not use the token up: the sign-up that follows needs it, and the auth
//   service redeems it there;
// - "send-email" (signed in): {to, templateSlug, variables} sends one of our own templates, only
//   to the caller's own address, at most `per_hour` mails per user and hour. It is no relay: the
//   caller chooses neither the recipient nor the text.
#pragma once

#include "auth/human_check.h"
#include "common/result.h"
#include "db/database.h"
#include "functions/function_registry.h"
#include "mail/mailer.h"

namespace calamo::backend::functions {

// `check` may be null when human verification is off: the challenge function then answers 404
// and the pre-check always succeeds. Everything passed outlives the registry.
void RegisterHumanCheck(FunctionRegistry& registry, const auth::HumanCheck* check);

Result<void> RegisterSendEmail(FunctionRegistry& registry, db::Database& db, mail::Mailer& mailer,
                               int per_hour);

}  // namespace calamo::backend::functions
