/*
 * Checks the commands a page can call, from the permission table through the router to the
 * services behind it. The fixture registers the process, updater, deep link and core commands on
 * one router, with hooks that record requests and fixed directories in place of the machine's.
 * Tests send a command by name with JSON arguments and compare the answer, or watch the event bus
 * and the recorded flags for its effect. Commands that answer during the call go through Call,
 * those that answer from another thread through CallAndWait.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "core/deep_link.h"
#include "core/host_services.h"
#include "core/permissions.h"
#include "core/updater_service.h"

namespace calamo::host {
namespace {

// The lookup has to match the whole name exactly. The refused list covers empty and half names, an
// extra segment, different case, and well-formed names that are simply not in the table, some of
// them beside granted ones, such as "window.set_title" next to "window.title".
TEST(PermissionTableTest, GrantsTheTableAndNothingElse) {
  for (const char* granted : {"app.name",
                              "app.version",
                              "app.identifier",
                              "app.package_type",
                              "app.shell_version",
                              "app.supports_multiple_windows",
                              "event.emit",
                              "event.emit_to",
                              "event.listen",
                              "event.unlisten",
                              "path.join",
                              "path.resolve_directory",
                              "path.is_absolute",
                              "webview.get_all_webviews",
                              "webview.internal_toggle_devtools",
                              "window.inner_size",
                              "window.title",
                              "window.scale_factor",
                              "updater.check",
                              "updater.download_and_install",
                              "process.exit",
                              "process.restart",
                              "process.flushed",
                              "deep_link.get_current",
                              "resources.close"}) {
    EXPECT_TRUE(IsCommandGranted(granted)) << granted;
  }
  for (const char* refused :
       {"", ".", "app", "app.", ".version", "app.version.extra", "APP.VERSION", "fs.read_file",
        "shell.open", "http.fetch", "process.kill", "window.set_title", "window.close",
        "window.set_size", "webview.set_webview_size", "updater.uninstall", "deep_link.register"}) {
    EXPECT_FALSE(IsCommandGranted(refused)) << refused;
  }
}

// A router set up as the program sets it up, with process hooks that record what they were asked.
class CommandsTest : public testing::Test {
 protected:
  CommandsTest() {
    // The hooks only note the request, so a test can ask for an exit or restart and carry on.
    process_ = MakeProcessControlService({
        .exit = [this](int code) { exit_code_ = code; },
        .restart = [this] { restarted_ = true; },
        .flushed = [this] { flushed_ = true; },
    });
    process_->RegisterCommands(router_);
    updater::UpdaterOptions options;
    // Plain http is deliberate: the updater test expects the check to be refused for it.
    options.endpoints = {"http://releases.example/latest.json"};
    options.current_version = "1.88.2";
    options.log = [](std::string_view) {};
    updater_ = MakeUpdaterService(std::move(options), events_, restart_target_);
    updater_->RegisterCommands(router_);
    deep_links_ = MakeDeepLinkService(inbox_);
    deep_links_->RegisterCommands(router_);
    // Made-up directories keep the path results the same on every machine. `app_data` and
    // `current` are the bases that PathCommands expects to see in its answers.
    BaseDirectories dirs{.home = "/home/author",
                         .data = "/home/author/.local/share",
                         .config = "/home/author/.config",
                         .cache = "/home/author/.cache",
                         .temp = "/tmp",
                         .app_data = "/home/author/.local/share/calamo-desktop",
                         .current = "/work"};
    RegisterCoreCommands(router_, events_, dirs, "WebKitGTK 2.50.6");
  }

  // For commands that answer before Invoke returns. The callback writes to a local variable, so an
  // answer that came later would write to a dead stack frame; use CallAndWait for those. A second
  // answer fails the test, and a missing one becomes an error result, so the empty optional is
  // never read.
  Result<json> Call(std::string_view command, const json& args = json::object()) {
    std::optional<Result<json>> answer;
    router_.Invoke(command, args, [&](Result<json> result) {
      EXPECT_FALSE(answer) << "answered twice";
      answer = std::move(result);
    });
    EXPECT_TRUE(answer) << "no answer for " << command;
    return answer ? *answer : Error("no answer");
  }

  // Commands that answer from a thread of their own.
  Result<json> CallAndWait(std::string_view command, const json& args = json::object()) {
    // Blocks until the command answers, with no time limit. A second answer would make set_value
    // throw.
    std::promise<Result<json>> answer;
    auto future = answer.get_future();
    router_.Invoke(command, args,
                   [&](Result<json> result) { answer.set_value(std::move(result)); });
    return future.get();
  }

  // Order matters: members are destroyed from the last to the first, so the services go before the
  // inbox, bus and restart target they were given. The inbox's callback emits on the bus, which is
  // therefore declared ahead of it.
  CommandRouter router_;
  EventBus events_;
  // As the program's: new links go out as events once the page listens.
  DeepLinkInbox inbox_{[this](const std::vector<std::string>& links) {
    events_.Emit(events::kDeepLinkNewUrl, links);
  }};
  RestartTarget restart_target_;
  std::unique_ptr<HostService> process_, updater_, deep_links_;
  // Empty means that no exit was asked for, which a plain int could not tell from exit code 0.
  std::optional<int> exit_code_;
  bool restarted_ = false;
  bool flushed_ = false;
};

TEST_F(CommandsTest, AppQueriesAnswerTheCompiledConfiguration) {
  EXPECT_EQ(Call("app.version"), json("1.88.2"));
  EXPECT_EQ(Call("app.name"), json("Calamo"));
  EXPECT_EQ(Call("app.identifier"), json("app.calamo-writing.desktop"));
  EXPECT_EQ(Call("app.shell_version"), json("WebKitGTK 2.50.6"));
  EXPECT_EQ(Call("app.supports_multiple_windows"), json(false));
}

// Two refusals are kept apart: a name outside the table is "not allowed", while a name in the
// table without a handler is "not available in this program".
TEST_F(CommandsTest, RefusedAndUnavailableCommandsSayWhy) {
  EXPECT_EQ(Call("fs.read_file").error(), "command not allowed: fs.read_file");
  EXPECT_EQ(Call("process.kill").error(), "command not allowed: process.kill");
  // Granted, but nothing in this program implements it.
  EXPECT_EQ(Call("tray.new").error(), "command not available in this program: tray.new");
  // Registration checks the table too, so a handler for a command that is not granted fails when
  // it is registered, not when a page first calls it.
  EXPECT_THROW(router_.RegisterSync("fs.read_file", [](const json&) { return json(); }),
               std::logic_error);
}

// Covers, in order, a message without "args", which is accepted, a command that is not granted,
// text that is not JSON, a missing "cmd", and "args" given as an array.
TEST_F(CommandsTest, WireFormRepliesAndNeverCrashesOnBadInput) {
  std::vector<std::string> replies;
  auto collect = [&](std::string reply) { replies.push_back(std::move(reply)); };
  router_.HandleMessage(R"({"cmd":"app.version"})", collect);
  router_.HandleMessage(R"({"cmd":"nope.nope","args":{}})", collect);
  router_.HandleMessage("not json", collect);
  router_.HandleMessage(R"({"args":{}})", collect);
  router_.HandleMessage(R"({"cmd":"app.version","args":[1]})", collect);
  // Each message, however broken, gets one reply, so a waiting page is not left without an answer.
  // This asserts because the lines below index into the replies.
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(json::parse(replies[0]), (json{{"ok", true}, {"value", "1.88.2"}}));
  EXPECT_EQ(json::parse(replies[1]),
            (json{{"ok", false}, {"error", "command not allowed: nope.nope"}}));
  // For malformed messages only the failure is fixed; the wording of the error may change.
  for (size_t i = 2; i < replies.size(); ++i) {
    EXPECT_EQ(json::parse(replies[i])["ok"], false) << replies[i];
  }
}

TEST_F(CommandsTest, ProcessControlAsksTheLoopToEndOrRestart) {
  EXPECT_TRUE(Call("process.exit", {{"code", 3}}));
  EXPECT_EQ(exit_code_, 3);
  EXPECT_TRUE(Call("process.exit"));
  // Without a "code" the exit code is 0, and it replaces the 3 recorded before.
  EXPECT_EQ(exit_code_, 0);
  // Cleared so that a bad code reaching the hook would show. The values tried are just outside 0
  // to 255 on both sides, and a number sent as a string.
  exit_code_.reset();
  for (const json& bad : {json{{"code", -1}}, json{{"code", 256}}, json{{"code", "1"}}}) {
    EXPECT_FALSE(Call("process.exit", bad)) << bad;
  }
  EXPECT_FALSE(exit_code_);
  EXPECT_TRUE(Call("process.restart"));
  EXPECT_TRUE(restarted_);
  // The page's answer to "flush-pending-saves" lets a closing window go.
  EXPECT_FALSE(flushed_);
  EXPECT_TRUE(Call("process.flushed"));
  EXPECT_TRUE(flushed_);
}

TEST_F(CommandsTest, UpdaterAndDeepLinkAnswers) {
  EXPECT_EQ(CallAndWait("updater.check").error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  // Both commands need the result of an earlier successful check, and the check above was refused.
  for (const char* command : {"updater.download", "updater.download_and_install"}) {
    EXPECT_EQ(CallAndWait(command).error(),
              "there is no update to install; check for updates first");
  }
  EXPECT_EQ(CallAndWait("updater.install").error(),
            "no update has been downloaded; download it first");
  // Nothing was installed, so no restart target has been set.
  EXPECT_TRUE(restart_target_.Get().empty());
  // With no link waiting the answer is null, not an empty list.
  EXPECT_EQ(Call("deep_link.get_current"), json(nullptr));
}

// A link can come before the page listens (the first launch's command line, a second launch while
// the page loads): it waits until the page asks, and every link reaches the page once.
TEST_F(CommandsTest, LinksWaitForThePageAndReachItOnce) {
  // Collects only the links pushed as events; those fetched by asking come back as the command's
  // answer.
  std::vector<json> sent;
  events_.Subscribe([&](const std::string& event, const json& payload) {
    if (event == events::kDeepLinkNewUrl) sent.push_back(payload);
  });
  // Before the page listens: the start links, then one handed over while the page loads. Only
  // links of the program's scheme are kept.
  inbox_.Receive({"calamo:///app/settings", "https://example.com/x", "--automation"});
  // The part after "#" must survive, since a sign-in callback carries its tokens there.
  inbox_.Receive({"calamo://auth/callback#access_token=a&refresh_token=b"});
  inbox_.Receive({});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(
      Call("deep_link.get_current"),
      json({"calamo:///app/settings", "calamo://auth/callback#access_token=a&refresh_token=b"}));
  // The first ask emptied the inbox and marked the page as listening, so the same links are not
  // handed out twice.
  EXPECT_EQ(Call("deep_link.get_current"), json(nullptr));

  // The page listens now: a new link goes out at once, and is not answered again.
  inbox_.Receive({"calamo:///app/books"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json({"calamo:///app/books"}));
  EXPECT_EQ(Call("deep_link.get_current"), json(nullptr));

  // A reload: the new page listens only once it asks.
  inbox_.PageReplaced();
  inbox_.Receive({"calamo:///app/ideas"});
  EXPECT_EQ(sent.size(), 1u);
  // Only the link that came after the reload is waiting; the books link had already gone out as an
  // event.
  EXPECT_EQ(Call("deep_link.get_current"), json({"calamo:///app/ideas"}));

  // A page that never asks keeps only the newest links waiting.
  inbox_.PageReplaced();
  // Sends 8 links more than fit, numbered 0 to kMaxWaiting + 7. The oldest 8, numbers 0 to 7, are
  // dropped, so the list starts at 8 and is exactly kMaxWaiting long.
  for (size_t i = 0; i < DeepLinkInbox::kMaxWaiting + 8; ++i) {
    inbox_.Receive({"calamo:///app/book/" + std::to_string(i)});
  }
  const auto waiting = Call("deep_link.get_current");
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->size(), DeepLinkInbox::kMaxWaiting);
  EXPECT_EQ(waiting->front(), "calamo:///app/book/8");
  EXPECT_EQ(waiting->back(),
            "calamo:///app/book/" + std::to_string(DeepLinkInbox::kMaxWaiting + 7));
  // Still the one event from before the reloads: links that wait are not also sent out.
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CommandsTest, EventsEmittedByThePageReachTheBus) {
  std::vector<std::pair<std::string, json>> seen;
  events_.Subscribe(
      [&](const std::string& event, const json& payload) { seen.emplace_back(event, payload); });
  EXPECT_TRUE(Call("event.emit", {{"event", "navigate-to"}, {"payload", "/app/settings"}}));
  // An event aimed at a target reaches the same bus, and a payload left out arrives as null.
  EXPECT_TRUE(Call("event.emit_to", {{"target", "main"}, {"event", "open-support"}}));
  EXPECT_FALSE(Call("event.emit", {{"event", "bad name<script>"}}));
  EXPECT_FALSE(Call("event.emit", {{"payload", 1}}));
  // Four calls but two events: the bad name and the missing name were refused before the bus saw
  // them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, json>{"navigate-to", "/app/settings"}));
  EXPECT_EQ(seen[1], (std::pair<std::string, json>{"open-support", nullptr}));

  const auto first = Call("event.listen", {{"event", "deep-link://new-url"}});
  const auto second = Call("event.listen", {{"event", "deep-link://new-url"}});
  ASSERT_TRUE(first && second);
  // Each listen call gets a value of its own, even for the same event, so two listeners can be
  // told apart.
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(Call("event.listen", {{"event", ""}}));
}

TEST_F(CommandsTest, PathCommands) {
  // The parts are joined and then normalized: "a/b/../c/d.txt" loses "b/.." and becomes
  // "a/c/d.txt".
  EXPECT_EQ(Call("path.join", {{"paths", {"a", "b/../c", "d.txt"}}}), json("a/c/d.txt"));
  EXPECT_EQ(Call("path.normalize", {{"path", "/a/./b/../c/"}}), json("/a/c"));
  // Relative parts are resolved against the fixture's current directory, "/work".
  EXPECT_EQ(Call("path.resolve", {{"paths", {"books", "draft.md"}}}), json("/work/books/draft.md"));
  EXPECT_EQ(Call("path.basename", {{"path", "/a/b/draft.md"}, {"ext", ".md"}}), json("draft"));
  EXPECT_EQ(Call("path.dirname", {{"path", "/a/b/draft.md"}}), json("/a/b"));
  // The extension comes back without its dot, while the basename call above is given ".md" with
  // it.
  EXPECT_EQ(Call("path.extname", {{"path", "/a/b/draft.md"}}), json("md"));
  EXPECT_EQ(Call("path.is_absolute", {{"path", "a/b"}}), json(false));
  EXPECT_EQ(Call("path.resolve_directory", {{"directory", "AppData"}, {"path", "exports"}}),
            json("/home/author/.local/share/calamo-desktop/exports"));
  // The path must stay under the named directory: climbing out with ".." and an absolute path are
  // both refused, as is an unknown directory name.
  EXPECT_FALSE(Call("path.resolve_directory", {{"directory", "AppData"}, {"path", "../x"}}));
  EXPECT_FALSE(Call("path.resolve_directory", {{"directory", "AppData"}, {"path", "/etc"}}));
  EXPECT_FALSE(Call("path.resolve_directory", {{"directory", "Nowhere"}}));
  EXPECT_FALSE(Call("path.join", {{"paths", "not a list"}}));
}

}  // namespace
}  // namespace calamo::host
