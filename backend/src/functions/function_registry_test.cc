/*
 * Drives FunctionRegistry::Handle directly with hand-made requests and callers, without a server.
 * Registry offers one echo handler under each access level, so differences in the answers come
 * from the registry's own checks. The tests cover who is admitted, how failures become JSON error
 * bodies, and how a binary answer differs from a JSON one.
 */
#include "functions/function_registry.h"

#include <gtest/gtest.h>

namespace calamo::backend::functions {
namespace {

HttpRequest Post(std::string body = "{}") {
  HttpRequest r;
  r.method = "POST";
  r.body = std::move(body);
  return r;
}

FunctionRegistry Registry() {
  FunctionRegistry registry;
  // Echoes the caller it was given, so a test can see whom the registry passed on; {"fail": true}
  // makes it return an error instead.
  auto echo = [](const FunctionRequest& req) -> Result<nlohmann::json> {
    if (req.body.value("fail", false))
      return Fail(errors::functions::kRejected, "Nothing to export");
    return nlohmann::json{{"role", req.caller.role_name()}, {"user", req.caller.user_id}};
  };
  registry.Register("signed-in", Access::kSignedIn, echo);
  registry.Register("with-key", Access::kPublishableKey, echo);
  registry.Register("open", Access::kNone, echo);
  return registry;
}

TEST(FunctionRegistryTest, EachFunctionGetsTheCallersItAccepts) {
  const FunctionRegistry registry = Registry();
  const Caller user{Role::kAuthenticated, "u1", {}};
  const Caller anon{};
  // Stands for credentials that were sent but did not resolve; its own status, 401, is what the
  // client should see.
  const Result<Caller> bad = Fail(errors::server::kJwtExpired, "JWT expired");
  struct Case {
    const char* function;
    Result<Caller> caller;
    bool has_credentials;
    int status;
  };
  // The pairs to compare: an anonymous caller is refused by "signed-in" but admitted by "with-key"
  // if credentials came along, and "open" admits a caller with none yet refuses a bad token.
  // "missing" gives 404 even to a valid user.
  const Case cases[] = {
      {"signed-in", user, true, 200}, {"signed-in", anon, true, 401}, {"signed-in", bad, true, 401},
      {"with-key", anon, true, 200},  {"with-key", anon, false, 401}, {"open", anon, false, 200},
      {"open", bad, true, 401},       {"missing", user, true, 404},
  };
  for (const auto& c : cases) {
    auto r = registry.Handle(Post(), c.function, c.caller, c.has_credentials);
    EXPECT_EQ(r.status, c.status) << c.function;
    auto body = nlohmann::json::parse(r.body);
    // Each refusal must carry a string under "error", whichever check produced it.
    if (c.status != 200) {
      EXPECT_TRUE(body["error"].is_string()) << c.function;
    }
  }
  auto r = registry.Handle(Post(), "signed-in", user, true);
  EXPECT_EQ(nlohmann::json::parse(r.body)["user"], "u1");
}

TEST(FunctionRegistryTest, HandlerErrorsAndBadJsonBecomeErrorBodies) {
  const FunctionRegistry registry = Registry();
  auto failed = registry.Handle(Post(R"({"fail": true})"), "open", Caller{}, false);
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(nlohmann::json::parse(failed.body)["error"], "Nothing to export");
  // The unfinished object fails in the parser, so the status is 400 and the handler never runs.
  EXPECT_EQ(registry.Handle(Post("{nope"), "open", Caller{}, false).status, 400);
}

TEST(FunctionRegistryTest, BinaryAnswersAreTheBodyAndTheirErrorsAreJson) {
  FunctionRegistry registry;
  registry.RegisterBinary("file", Access::kSignedIn,
                          [](const FunctionRequest& req) -> Result<BinaryAnswer> {
                            if (req.body.value("fail", false))
                              return Fail(errors::functions::kForbidden, "Not allowed");
                            // The explicit length of 10 is needed because the bytes include a NUL,
                            // at which a plain C string would end.
                            return BinaryAnswer{std::string("PK\x03\x04\0bytes", 10),
                                                "application/zip", "a \"b\"\r\n.docx"};
                          });
  const Caller user{Role::kAuthenticated, "u1", {}};
  auto ok = registry.Handle(Post(), "file", user, true);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, std::string("PK\x03\x04\0bytes", 10));
  // Compares names with exact case and gives an empty string when the header is absent.
  auto header = [&](const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return std::string();
  };
  EXPECT_EQ(header(ok, "Content-Type"), "application/zip");
  // Of the registered name, the two quotes, the CR and the LF are dropped, while the space stays.
  EXPECT_EQ(header(ok, "Content-Disposition"), "attachment; filename=\"a b.docx\"");

  auto refused = registry.Handle(Post(R"({"fail": true})"), "file", user, true);
  EXPECT_EQ(refused.status, 403);
  // A failing binary handler must not leave its file type on the answer.
  EXPECT_EQ(header(refused, "Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(refused.body)["error"], "Not allowed");
  // Binary functions pass the same access check: an anonymous caller is refused even with
  // credentials present.
  EXPECT_EQ(registry.Handle(Post(), "file", Caller{}, true).status, 401);
}

}  // namespace
}  // namespace calamo::backend::functions
