/*
 * Checks the route from a clicked menu item to the page: an item id goes through MenuEventFor, and
 * HandleMenuEvent sends the result to the subscribers of an EventBus. Each handler test subscribes
 * its own sink first and then fires ids at the bus. The menu model from ApplicationMenu is
 * compared with the same lookup, so an item that is shown but handled nowhere fails here. A last
 * test covers picking deep links out of program arguments.
 */
#include "core/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace calamo::host {
namespace {

TEST(MenuEventHandler, EachOwnItemSendsItsEventAndPayload) {
  struct Case {
    const char* id;
    const char* event;
    nlohmann::json payload;
  };
  // A nullptr payload becomes JSON null, so the two update items must send null rather than an
  // empty string or object. They share one event, while the three support items share another and
  // differ only in payload.
  const Case cases[] = {
      {"check_for_updates", "check-for-updates", nullptr},
      {"check_for_updates_help", "check-for-updates", nullptr},
      {"open_settings", "navigate-to", "/app/settings"},
      {"open_support", "open-support", "general"},
      {"report_bug", "open-support", "bug"},
      {"request_feature", "open-support", "feature"},
      {"open_docs", "open-external-url", "https://calamo-writing.app/blog"},
  };
  for (const auto& c : cases) {
    // A fresh bus for each case keeps the count below to the events of this one id.
    EventBus bus;
    std::vector<std::pair<std::string, nlohmann::json>> sent;
    bus.Subscribe([&](const std::string& e, const nlohmann::json& p) { sent.emplace_back(e, p); });
    HandleMenuEvent(c.id, bus);
    // Must be an ASSERT: the next lines read sent[0], which does not exist if nothing was sent.
    ASSERT_EQ(sent.size(), 1u) << c.id;
    EXPECT_EQ(sent[0].first, c.event) << c.id;
    EXPECT_EQ(sent[0].second, c.payload) << c.id;
  }
}

TEST(MenuEventHandler, OtherIdsDoNothing) {
  EventBus bus;
  int sent = 0;
  bus.Subscribe([&](const std::string&, const nlohmann::json&) { ++sent; });
  // Same lengths as real ids, other case, prefixes, predefined items, empty.
  for (const char* id : {"open_doc", "open_docz", "Report_bug", "OPEN_SETTINGS", "open_settings ",
                         "check_for_updates_hel", "quit", "about", ""}) {
    // The lookup and the handler are checked separately, as an unknown id must both give no event
    // and leave the bus silent.
    EXPECT_FALSE(MenuEventFor(id).has_value()) << id;
    HandleMenuEvent(id, bus);
  }
  EXPECT_EQ(sent, 0);
}

TEST(MenuEventHandler, AFailingSinkDoesNotReachTheCaller) {
  EventBus bus;
  // The subscriber's exception has to be caught on the way back through HandleMenuEvent.
  bus.Subscribe([](const std::string&, const nlohmann::json&) { throw std::runtime_error("x"); });
  EXPECT_NO_THROW(HandleMenuEvent("report_bug", bus));
}

TEST(ApplicationMenu, SubmenusAndOwnItemsInOrder) {
  const MenuModel menu = ApplicationMenu();
  std::vector<std::string> labels;
  for (const auto& submenu : menu.submenus) labels.push_back(submenu.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Calamo", "File", "Edit", "View", "Window", "Help"}));

  std::vector<std::string> own;
  std::set<std::string> shortcuts;
  for (const auto& submenu : menu.submenus) {
    for (const auto& item : submenu.items) {
      if (item.kind != MenuItem::Kind::kOwn) continue;
      // Joining id and label lets one comparison check both, along with the order across submenus.
      // The two update items have the same label, so only the id tells them apart.
      own.push_back(item.id + "=" + item.label);
      if (!item.shortcut.empty()) shortcuts.insert(item.id + " " + item.shortcut);
      // Every own item is handled: by an event to the page, or by the host itself.
      EXPECT_NE(MenuEventFor(item.id).has_value(), IsHostMenuItem(item.id)) << item.id;
    }
  }
  EXPECT_EQ(own,
            (std::vector<std::string>{
                "check_for_updates=Check for Updates...", "open_settings=Settings...",
                "back_up_library=Back Up Library\u2026", "restore_library=Restore Library\u2026",
                "open_support=Contact Support & Feedback...", "report_bug=Report an Issue / Bug...",
                "request_feature=Request a Feature...", "open_docs=Calamo Guides & Blog",
                "check_for_updates_help=Check for Updates..."}));
  EXPECT_EQ(shortcuts, (std::set<std::string>{"open_settings CmdOrCtrl+,"}));
  // Every item of the contract is in the menu.
  for (const auto& binding : contract::kMenuBindings) {
    // The "=" belongs to the prefix: without it, check_for_updates would also be found in the
    // entry of check_for_updates_help, and its own absence would go unnoticed.
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const std::string& entry) {
      return entry.starts_with(std::string(binding.id) + "=");
    })) << binding.id;
  }

  // "File": the library's two items, then Close Window.
  const auto& file = menu.submenus[1].items;
  // Stops the test before items 2 and 3 are read from a shorter list.
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[2].kind, MenuItem::Kind::kSeparator);
  EXPECT_EQ(file[3].predefined, PredefinedItem::kCloseWindow);
  for (const char* id : {"back_up_library", "restore_library"}) {
    EXPECT_TRUE(IsHostMenuItem(id)) << id;
  }
  // open_settings is an own item, but it goes to the page as an event, so the host must not claim
  // it as well. The capitalised id shows that case counts.
  for (const char* id : {"open_settings", "close_window", "Back_up_library", ""}) {
    EXPECT_FALSE(IsHostMenuItem(id)) << id;
  }

  const auto& first = menu.submenus[0].items;
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(first.front().predefined, PredefinedItem::kAbout);
  EXPECT_EQ(first.back().predefined, PredefinedItem::kQuit);
  EXPECT_EQ(menu.about.version, "1.88.2");
  EXPECT_EQ(menu.about.comments,
            "A distraction-free writing sanctuary for novelists and storytellers.");
}

}  // namespace
}  // namespace calamo::host

#include "core/deep_link.h"

namespace calamo::host {
namespace {

TEST(DeepLinks, OnlyLinksOfTheProgramsSchemeAreKept) {
  // The scheme matches in either case and the link keeps its spelling and order. A bare "calamo"
  // or "calamo:", the longer scheme "calamox" and a link with a line break in it are dropped.
  EXPECT_EQ(DeepLinksIn({"calamo:///app/settings", "--verbose", "https://example.com/x",
                         "CALAMO://auth/callback#access_token=a&refresh_token=b", "calamo",
                         "calamo:", "calamox://a", std::string("calamo://a\nb"), "/tmp/file"}),
            (std::vector<std::string>{"calamo:///app/settings",
                                      "CALAMO://auth/callback#access_token=a&refresh_token=b"}));
}

}  // namespace
}  // namespace calamo::host
