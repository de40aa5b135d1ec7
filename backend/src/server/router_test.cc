/*
 * Drives Router directly with hand-built requests and checks the status, headers and JSON bodies
 * it returns. The fixture supplies only keys, an empty function registry and a URL; the REST, auth
 * and storage pointers are null. The tests therefore send only requests that the router answers
 * itself or that end in the function registry. They cover preflights, the key check, the error
 * shape of each API area, and paths outside the APIs.
 */
#include "server/router.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "functions/function_registry.h"

namespace calamo::backend::server {
namespace {

// Compares names exactly, including case, and returns an empty string both for a missing header
// and for an empty one.
std::string HeaderOf(const HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

class RouterTest : public ::testing::Test {
 protected:
  // The router keeps pointers to keys_ and functions_, so both are declared before it and outlive
  // it. The empty folder means no interface, and help_desk keeps its null default.
  RouterTest()
      : router_(RouterParts{&keys_, nullptr, nullptr, nullptr, &functions_, {}, "http://x:1"}) {}
  HttpResponse Send(std::string method, std::string path,
                    std::map<std::string, std::string> headers = {}) {
    // Header names go in as given, so the tests write them in lower case.
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = std::move(headers);
    return router_.Handle(r, "127.0.0.1");
  }
  settings::Keys keys_{"secret-secret-secret-secret-secret-secret", "sb_publishable_k",
                       "sb_secret_k"};
  functions::FunctionRegistry functions_;
  Router router_;
};

TEST_F(RouterTest, PreflightEchoesHeaderNamesOnly) {
  auto ok = Send("OPTIONS", "/rest/v1/books",
                 {{"access-control-request-headers", "authorization, apikey, prefer"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(HeaderOf(ok, "Access-Control-Allow-Headers"), "authorization, apikey, prefer");
  EXPECT_EQ(HeaderOf(ok, "Access-Control-Allow-Origin"), "*");
  // The line break would start a second header if it were echoed; the default list must come back
  // instead.
  auto odd = Send("OPTIONS", "/rest/v1/books",
                  {{"access-control-request-headers", "x\r\nSet-Cookie: a=b"}});
  EXPECT_EQ(HeaderOf(odd, "Access-Control-Allow-Headers").find("Set-Cookie"), std::string::npos);
}

TEST_F(RouterTest, PreflightFallsBackToTheDefaultListForAnythingButNames) {
  // One "a" and 1500 times ",a" make 3001 characters, under the 4096 limit. Doubled it has 6002
  // and is still a well-formed list, so only its length rules it out.
  const std::string long_list = [] {
    std::string s = "a";
    for (int i = 0; i < 1500; ++i) s += ",a";
    return s;
  }();
  // Covers an empty list, misplaced commas, names split by blanks, characters outside the token
  // set, and two lists refused for length alone.
  for (const std::string& asked :
       {std::string(), std::string("a,"), std::string(",a"), std::string("a b"),
        std::string("a,,b"), std::string("a;b"), std::string("a\tb:c"), long_list + long_list,
        std::string(40000, 'a')}) {
    auto r = Send("OPTIONS", "/rest/v1/books", {{"access-control-request-headers", asked}});
    EXPECT_EQ(r.status, 200) << asked.substr(0, 20);
    // rfind with position 0 matches only at the start, so a result of 0 means the value begins
    // with the default list.
    EXPECT_EQ(HeaderOf(r, "Access-Control-Allow-Headers").rfind("authorization, x-client-info", 0),
              0u)
        << asked.substr(0, 20);
  }
  auto spaced = Send("OPTIONS", "/rest/v1/books", {{"access-control-request-headers", long_list}});
  EXPECT_EQ(HeaderOf(spaced, "Access-Control-Allow-Headers"), long_list);
}

TEST_F(RouterTest, ApiPathsNeedAnApiKey) {
  // The handlers behind these paths are null here, so the 401 has to come from the router before
  // it uses them.
  for (const char* path : {"/rest/v1/books", "/auth/v1/user", "/storage/v1/bucket"}) {
    auto r = Send("GET", path);
    EXPECT_EQ(r.status, 401) << path;
    EXPECT_FALSE(HeaderOf(r, "Access-Control-Allow-Origin").empty()) << "errors carry CORS too";
  }
  auto wrong = Send("GET", "/rest/v1/books", {{"apikey", "sb_publishable_x"}});
  EXPECT_EQ(wrong.status, 401);
  // The key is valid this time; the 401 comes from the bearer token, which cannot be resolved to a
  // caller.
  auto expired = Send("GET", "/rest/v1/books",
                      {{"apikey", "sb_publishable_k"}, {"authorization", "Bearer a.b.c"}});
  EXPECT_EQ(expired.status, 401);
}

// Each API area answers the same error (here: no apikey) in its own client's shape.
TEST_F(RouterTest, EachAreaShapesErrorsForItsClient) {
  using nlohmann::json;
  const json rest = json::parse(Send("GET", "/rest/v1/books").body);
  EXPECT_EQ(rest["code"], "no_api_key");
  EXPECT_TRUE(rest["message"].is_string());
  EXPECT_TRUE(rest.contains("details") && rest.contains("hint"));
  const json auth = json::parse(Send("GET", "/auth/v1/user").body);
  EXPECT_EQ(auth, (json{{"code", 401}, {"error_code", "no_api_key"}, {"msg", rest["message"]}}));
  const json storage = json::parse(Send("GET", "/storage/v1/bucket").body);
  EXPECT_EQ(storage,
            (json{{"statusCode", "401"}, {"error", "Unauthorized"}, {"message", rest["message"]}}));
  // The key passes and the name is not registered, so the function registry itself produces this
  // 404.
  const auto missing = Send("POST", "/functions/v1/none", {{"apikey", "sb_publishable_k"}});
  EXPECT_EQ(missing.status, 404);
  const json function = json::parse(missing.body);
  EXPECT_EQ(function.size(), 1u);
  EXPECT_TRUE(function["error"].is_string());
}

TEST_F(RouterTest, ConfigForTheInterfaceAndUnknownPaths) {
  auto config = Send("GET", "/calamo-config.json");
  EXPECT_EQ(config.status, 200);
  EXPECT_EQ(nlohmann::json::parse(config.body),
            (nlohmann::json{{"url", "http://x:1"}, {"publishableKey", "sb_publishable_k"}}));
  EXPECT_EQ(Send("GET", "/nothing-here").status, 404) << "no interface folder configured";
  EXPECT_EQ(Send("GET", "/functions/v1/none", {{"apikey", "sb_publishable_k"}}).status, 404);
  // Outside the APIs only GET and HEAD are served, and the method is checked before a file is
  // looked for.
  EXPECT_EQ(Send("POST", "/somewhere").status, 405);
}

}  // namespace
}  // namespace calamo::backend::server
