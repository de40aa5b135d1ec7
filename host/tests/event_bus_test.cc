/*
 * Subscribes sinks that record or count what Emit hands them, then compares the totals. Sinks have
 * run by the time Emit returns, so the tests read their results without waiting. Event names are
 * checked separately through IsValidEventName.
 */
#include "core/event_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace calamo::host {
namespace {

TEST(EventBusTest, DeliversToEverySinkUntilUnsubscribed) {
  EventBus bus;
  std::vector<std::string> a, b;
  const auto first =
      bus.Subscribe([&](const std::string& e, const nlohmann::json&) { a.push_back(e); });
  bus.Subscribe([&](const std::string& e, const nlohmann::json&) { b.push_back(e); });
  bus.Emit(events::kCheckForUpdates, nullptr);
  // Removing the first sink between the two emits leaves a with one event and b with both.
  bus.Unsubscribe(first);
  bus.Emit(events::kOpenSupport, "bug");
  EXPECT_EQ(a, (std::vector<std::string>{"check-for-updates"}));
  EXPECT_EQ(b, (std::vector<std::string>{"check-for-updates", "open-support"}));
}

TEST(EventBusTest, AFailingSinkDoesNotStopTheOthers) {
  EventBus bus;
  int delivered = 0;
  bus.Subscribe([](const std::string&, const nlohmann::json&) { throw std::runtime_error("x"); });
  bus.Subscribe([&](const std::string&, const nlohmann::json&) { ++delivered; });
  EXPECT_NO_THROW(bus.Emit(events::kNavigateTo, "/app"));
  EXPECT_EQ(delivered, 1);
}

TEST(EventBusTest, EmitFromManyThreadsWhileSubscribing) {
  EventBus bus;
  std::atomic<int> delivered{0};
  bus.Subscribe([&](const std::string&, const nlohmann::json&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) bus.Emit(events::kDeepLinkNewUrl, nlohmann::json::array());
    });
  }
  // Changes the set of sinks 200 times while the emitters run.
  std::thread churn([&] {
    for (int i = 0; i < 200; ++i) {
      bus.Unsubscribe(bus.Subscribe([](const std::string&, const nlohmann::json&) {}));
    }
  });
  for (auto& thread : threads) thread.join();
  churn.join();
  // 4 threads times 500 emits, read after all joins. The counting sink stays subscribed
  // throughout, so the churn must not cost it a single event.
  EXPECT_EQ(delivered, 2000);
}

TEST(EventBusTest, EventNames) {
  for (const char* good : {"check-for-updates", "deep-link://new-url", "update_progress.42", "a"}) {
    EXPECT_TRUE(IsValidEventName(good)) << good;
  }
  for (const char* bad : {"", "with space", "quote\"", "angle<", "semi;colon"}) {
    EXPECT_FALSE(IsValidEventName(bad)) << bad;
  }
  // Each character is allowed here, so the length alone causes the refusal.
  EXPECT_FALSE(IsValidEventName(std::string(257, 'a')));
}

}  // namespace
}  // namespace calamo::host
