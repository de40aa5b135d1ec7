// Human verification without an outside party: a proof-of-work challenge in the format of the
// ALTCHA widget (version 1, SHA-256). The server signs a challenge = SHA-256(salt + number) with
// an HMAC key; the browser finds the number; the server checks the signature, the solution, the
// expiry and the action named in the salt. A solution is used up when it is redeemed, so a
// token passes one sign-up only.
//
// Threads: all methods may be called from many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::auth {

struct HumanCheckOptions {
  std::string key;               // HMAC key for challenge signatures
  int64_t max_number = 100000;   // the solver searches 0..max_number
  int64_t expiry_seconds = 600;  // a challenge's lifetime
  std::function<int64_t()> now;  // seconds since the epoch; empty: the system clock
};

class HumanCheck {
 public:
  // Applies the migrations of the used-challenge table. db outlives the object.
  static Result<std::unique_ptr<HumanCheck>> Create(db::Database& db, HumanCheckOptions options);

  // A fresh challenge for `action`, as the widget reads it.
  nlohmann::json NewChallenge(std::string_view action) const;

  // Checks a solution (the widget's Base64 payload) for `action` without using it up. Errors
  // carry code "captcha_failed" and a message safe to show.
  Result<void> Check(std::string_view payload, std::string_view action) const;

  // Checks and uses up a solution inside the caller's open write transaction.
  Result<void> Redeem(db::Connection& c, std::string_view payload, std::string_view action) const;

 private:
  HumanCheck(db::Database& db, HumanCheckOptions options);
  Result<std::string> Verify(std::string_view payload, std::string_view action) const;
  int64_t Now() const;

  db::Database& db_;
  HumanCheckOptions options_;
};

}  // namespace calamo::backend::auth
