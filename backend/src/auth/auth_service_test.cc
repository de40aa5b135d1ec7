/*
 * Drives the auth service through Handle() over a real SQLite file, with a clock the tests move by
 * hand and a mailer that keeps its messages in memory. A test runs Start() first to build the
 * service, then mostly goes through Call(), which resolves the caller, sends the request and
 * parses the JSON answer. The service and the credential check both read now_, so advancing it
 * ages tokens, links and waiting times together without sleeping. Codes and link tokens are cut
 * out of the captured mail text, as a user would get them.
 */
#include "auth/auth_service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "auth/credentials.h"
#include "common/query_params.h"
#include "db/sqlite_database.h"

namespace calamo::backend::auth {
namespace {

using nlohmann::json;

class CapturingMailer final : public mail::Mailer {
 public:
  // Handlers may run on several threads at once, so the append is locked.
  Result<void> Send(const mail::MailMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent.push_back(message);
    return {};
  }
  std::mutex mutex_;
  std::vector<mail::MailMessage> sent;
};

class AuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("calamo-auth-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    // A file left under this name by an earlier run would bring its users along, so it goes before
    // the database is opened.
    std::filesystem::remove(path_);
    db_ = std::move(*db::OpenSqlite(path_.string()));
  }
  void TearDown() override {
    // The service holds a plain pointer to the database, so it goes first; the database is closed
    // before its files are deleted.
    service_.reset();
    db_.reset();
    // SQLite keeps the -wal and -shm files beside a database in write-ahead mode. Removing a path
    // that does not exist is no error, so absent ones do no harm.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(path_.string() + suffix);
    }
  }

  // Must run before Call() or SignUp(), as service_ is null until then.
  void Start(settings::Settings s = {}, UserCreatedHook hook = {}) {
    AuthOptions o;
    o.db = db_.get();
    o.keys = &keys_;
    o.settings = s;
    o.mailer = &mailer_;
    o.public_url = "http://127.0.0.1:1";
    o.on_user_created = std::move(hook);
    // Reads now_ anew at each call, so a test can move time while the service is running.
    o.clock = [this] { return now_; };
    service_ = std::move(*AuthService::Create(std::move(o)));
  }

  // Gives the status and the parsed body, or a null JSON value when the body is empty. The
  // publishable key is sent each time, but ResolveCaller prefers a bearer token, so the request is
  // anonymous only when `bearer` is empty.
  std::pair<int, json> Call(std::string method, std::string path, json body = json::object(),
                            std::string bearer = "", std::string query = "") {
    HttpRequest r;
    r.method = std::move(method);
    r.path = "/auth/v1/" + path;
    r.query = std::move(query);
    r.body = body.dump();
    r.headers["apikey"] = keys_.publishable_key;
    if (!bearer.empty()) r.headers["authorization"] = "Bearer " + bearer;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
    auto resp = service_->Handle(r, ResolveCaller(r, keys_, now), path, "127.0.0.1");
    return {resp.status, resp.body.empty() ? json() : json::parse(resp.body)};
  }

  // The fixed password is the one the password grants below use. A failed sign-up is recorded but
  // does not stop the test, which then goes on with the error body.
  json SignUp(const std::string& email) {
    auto [status, body] = Call("POST", "signup", {{"email", email}, {"password", "password1"}});
    EXPECT_EQ(status, 200) << body.dump();
    return body;
  }

  std::filesystem::path path_;
  std::unique_ptr<db::Database> db_;
  settings::Keys keys_{"secret-secret-secret-secret-secret-secret", "sb_publishable_x",
                       "sb_secret_x"};
  CapturingMailer mailer_;
  std::chrono::system_clock::time_point now_ =
      std::chrono::system_clock::from_time_t(1'800'000'000);
  // Declared last so that it is destroyed before the database, keys and mailer it points to.
  std::unique_ptr<AuthService> service_;
};

TEST_F(AuthServiceTest, AccessTokensExpireOnTheClock) {
  Start();
  const json session = SignUp("clock@example.com");
  const std::string token = session["access_token"];
  EXPECT_EQ(Call("GET", "user", {}, token).first, 200);
  // One second past an hour, by which time the access token has run out.
  now_ += std::chrono::seconds(3601);
  HttpRequest r;
  r.headers["authorization"] = "Bearer " + token;
  // Resolved directly, since the code and message of the credential error are what is checked
  // here. NowSeconds() supplies the time, so the service's own clock is covered too.
  auto caller = ResolveCaller(r, keys_, service_->NowSeconds());
  ASSERT_FALSE(caller.has_value());
  EXPECT_EQ(caller.error().code, kJwtExpired);
  EXPECT_EQ(caller.error().message, "JWT expired");
  // The refresh token still works after the access token expired.
  auto [status, fresh] = Call("POST", "token", {{"refresh_token", session["refresh_token"]}}, "",
                              "grant_type=refresh_token");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Call("GET", "user", {}, fresh["access_token"]).first, 200);
}

TEST_F(AuthServiceTest, ReuseWithinTheGraceIntervalRotatesAgainAfterItEndsTheSession) {
  Start();
  const json session = SignUp("reuse@example.com");
  // The empty bearer leaves only the publishable key, so the grant rests on the refresh token
  // alone.
  auto refresh = [&](const json& token) {
    return Call("POST", "token", {{"refresh_token", token}}, "", "grant_type=refresh_token");
  };
  auto [s1, second] = refresh(session["refresh_token"]);
  ASSERT_EQ(s1, 200);
  // A client that lost the answer retries at once: still served.
  auto [s2, third] = refresh(session["refresh_token"]);
  EXPECT_EQ(s2, 200);
  now_ += std::chrono::seconds(60);
  auto [s3, reused] = refresh(session["refresh_token"]);
  EXPECT_EQ(s3, 400);
  EXPECT_EQ(reused["error_code"], "refresh_token_already_used");
  // The third token came from an accepted rotation and was never used, so its refusal shows that
  // the late reuse ended the whole session and not just the first token.
  EXPECT_EQ(refresh(third["refresh_token"]).first, 400) << "the session is gone";
}

TEST_F(AuthServiceTest, SignUpIsUndoneWhenTheApplicationRowsFail) {
  Start({}, [](db::Connection&, std::string_view, std::string_view, const json&) -> Result<void> {
    return Fail(errors::sqlstate::kDatabaseFailure, "profile insert failed");
  });
  auto [status, body] =
      Call("POST", "signup", {{"email", "undo@example.com"}, {"password", "password1"}});
  EXPECT_EQ(status, 500);
  // A password grant reveals whether the user row outlived the failed hook: a row left behind
  // would match this password.
  auto [again, body2] =
      Call("POST", "token", {{"email", "undo@example.com"}, {"password", "password1"}}, "",
           "grant_type=password");
  EXPECT_EQ(again, 400);
  EXPECT_EQ(body2["error_code"], "invalid_credentials");
}

TEST_F(AuthServiceTest, RecoveryLinksExpireAndCodesWork) {
  settings::Settings s;
  Start(s);
  SignUp("otp@example.com");
  ASSERT_EQ(Call("POST", "recover", {{"email", "otp@example.com"}}).first, 200);
  ASSERT_EQ(mailer_.sent.size(), 1u);
  const std::string text = mailer_.sent[0].text;
  // "code: " is six characters long, so the offset of 6 lands on the code itself and the length of
  // 6 takes just that: "code: 123456" gives "123456".
  const std::string code = text.substr(text.find("code: ") + 6, 6);
  // Asked again within a minute: refused, no second mail.
  EXPECT_EQ(Call("POST", "recover", {{"email", "otp@example.com"}}).first, 429);
  EXPECT_EQ(mailer_.sent.size(), 1u);
  auto [ok, session] =
      Call("POST", "verify", {{"type", "recovery"}, {"email", "otp@example.com"}, {"token", code}});
  EXPECT_EQ(ok, 200);
  EXPECT_TRUE(session.contains("access_token"));
  EXPECT_EQ(
      Call("POST", "verify", {{"type", "recovery"}, {"email", "otp@example.com"}, {"token", code}})
          .first,
      403)
      << "a code works once";

  // Two minutes are enough to get past the wait that answered 429 above.
  now_ += std::chrono::seconds(120);
  ASSERT_EQ(Call("POST", "recover", {{"email", "otp@example.com"}}).first, 200);
  const std::string link = mailer_.sent.back().text;
  // Cuts out what lies between "token=" and the next '&'. With "token=" at 40 and '&' at 78, the
  // slice starts at 46 and takes 78 - 40 - 6 = 32 characters.
  const std::string token = link.substr(
      link.find("token=") + 6, link.find('&', link.find("token=")) - link.find("token=") - 6);
  now_ += std::chrono::seconds(3601);
  // Built by hand because Call() drops the response headers, and the outcome of a followed link is
  // in Location. The default Caller matches a link opened from a mail, without credentials.
  HttpRequest r;
  r.method = "GET";
  r.query =
      "token=" + token + "&type=recovery&redirect_to=" + PercentEncode("http://localhost:5/reset");
  auto resp = service_->Handle(r, Caller{}, "verify", "127.0.0.1");
  EXPECT_EQ(resp.status, 303);
  std::string location;
  for (const auto& [n, v] : resp.headers) {
    if (n == "Location") location = v;
  }
  EXPECT_TRUE(location.starts_with("http://localhost:5/reset#error=access_denied")) << location;
  EXPECT_NE(location.find("otp_expired"), std::string::npos);
}

TEST_F(AuthServiceTest, ABanKeptOutsideTheAdminApiStillRefusesEveryGrant) {
  Start();
  const json session = SignUp("banned@example.com");
  // The code is requested before the ban, so that a valid one exists and its refusal can only come
  // from the ban.
  ASSERT_EQ(Call("POST", "recover", {{"email", "banned@example.com"}}).first, 200);
  const std::string text = mailer_.sent.back().text;
  const std::string code = text.substr(text.find("code: ") + 6, 6);
  // Banned without ending the sessions (the admin API ends them), so the refresh token is live.
  ASSERT_TRUE(db_->Transact(db::Access::kWrite, [](db::Connection& c) -> Result<void> {
    // No WHERE is needed, as this database holds a single user. The ban ends far beyond now_.
    CALAMO_TRY(c.Execute("UPDATE auth_users SET banned_until = '2999-01-01T00:00:00.000Z'"));
    return {};
  }));
  struct Case {
    const char* grant;
    std::pair<int, json> answer;
    int status;
  };
  // The calls run in order while the array is filled, after the ban is committed. The token grants
  // answer 400 and verify answers 403, with the same error code.
  const Case cases[] = {
      {"refresh",
       Call("POST", "token", {{"refresh_token", session["refresh_token"]}}, "",
            "grant_type=refresh_token"),
       400},
      {"password",
       Call("POST", "token", {{"email", "banned@example.com"}, {"password", "password1"}}, "",
            "grant_type=password"),
       400},
      {"recovery code",
       Call("POST", "verify",
            {{"type", "recovery"}, {"email", "banned@example.com"}, {"token", code}}),
       403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.first, c.status) << c.grant;
    EXPECT_EQ(c.answer.second["error_code"], "user_banned") << c.grant;
    EXPECT_FALSE(c.answer.second.contains("access_token")) << c.grant;
  }
}

}  // namespace
}  // namespace calamo::backend::auth
