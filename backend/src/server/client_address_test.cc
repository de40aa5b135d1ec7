/*
 * Checks how TrustedProxies picks the client address that rate limits count by. Each test parses a
 * proxy list and a header name, builds a request carrying at most one header, and compares the
 * answer of ClientAddress for a given peer. The cases cover an empty list, trusted and untrusted
 * peers, chains of proxies, a different configured header, and settings that Parse must refuse.
 */
#include "server/client_address.h"

#include <gtest/gtest.h>

namespace calamo::backend::server {
namespace {

// A null name gives a request with no header at all. With a name, the value must not be null,
// since it is turned into a string.
HttpRequest WithHeader(const char* name, const char* value) {
  HttpRequest r;
  if (name != nullptr) r.headers[name] = value;
  return r;
}

// With an empty list even a loopback peer gets no special treatment: the header is ignored and the
// peer's own address comes back.
TEST(TrustedProxiesTest, AForgedHeaderChangesNothingByDefault) {
  auto none = TrustedProxies::Parse({}, "X-Forwarded-For");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->ClientAddress(WithHeader("x-forwarded-for", "203.0.113.9"), "198.51.100.1"),
            "198.51.100.1");
  EXPECT_EQ(none->ClientAddress(WithHeader("x-forwarded-for", "203.0.113.9"), "127.0.0.1"),
            "127.0.0.1");
}

TEST(TrustedProxiesTest, BelievesOnlyTrustedHops) {
  auto proxies = TrustedProxies::Parse({"10.0.0.0/8", "192.0.2.7", "fd00::/8"}, "X-Forwarded-For");
  ASSERT_TRUE(proxies.has_value());
  struct Case {
    const char* peer;
    const char* header;  // X-Forwarded-For; nullptr: absent
    const char* client;
  };
  const Case cases[] = {
      // From a trusted proxy: the address it appended.
      {"10.1.2.3", "203.0.113.9", "203.0.113.9"},
      {"192.0.2.7", "203.0.113.9", "203.0.113.9"},
      {"fd00::1", "2001:db8::5", "2001:db8::5"},
      {"::ffff:10.1.2.3", "203.0.113.9", "203.0.113.9"},
      // A client's own forged entries stand left of what the proxy appended.
      {"10.1.2.3", "1.1.1.1, 203.0.113.9", "203.0.113.9"},
      // Chains of trusted proxies are passed over.
      {"10.1.2.3", "203.0.113.9, 10.9.9.9,192.0.2.7", "203.0.113.9"},
      {"10.1.2.3", "10.9.9.9", "10.9.9.9"},
      // Ports and brackets as some proxies write them.
      {"10.1.2.3", "203.0.113.9:5123", "203.0.113.9"},
      {"10.1.2.3", "[2001:db8::5]:443", "2001:db8::5"},
      // Not an address: the walk stops at the hop that wrote it.
      {"10.1.2.3", "evil", "10.1.2.3"},
      {"10.1.2.3", "203.0.113.9, junk, 10.9.9.9", "10.9.9.9"},
      {"10.1.2.3", "", "10.1.2.3"},
      {"10.1.2.3", nullptr, "10.1.2.3"},
      // From anyone else the header is ignored.
      {"198.51.100.1", "203.0.113.9", "198.51.100.1"},
      {"11.0.0.1", "203.0.113.9", "11.0.0.1"},
      {"::ffff:198.51.100.1", "203.0.113.9", "198.51.100.1"},
      {"unknown", "203.0.113.9", "unknown"},
  };
  for (const auto& c : cases) {
    const HttpRequest r = WithHeader(c.header ? "x-forwarded-for" : nullptr, c.header);
    EXPECT_EQ(proxies->ClientAddress(r, c.peer), c.client)
        << "peer " << c.peer << " header " << (c.header ? c.header : "(none)");
  }
}

TEST(TrustedProxiesTest, ReadsTheConfiguredHeader) {
  auto proxies = TrustedProxies::Parse({"127.0.0.1"}, "X-Real-IP");
  ASSERT_TRUE(proxies.has_value());
  EXPECT_EQ(proxies->ClientAddress(WithHeader("x-real-ip", "203.0.113.9"), "127.0.0.1"),
            "203.0.113.9");
  // With X-Real-IP configured, X-Forwarded-For counts for nothing, even from a trusted peer.
  EXPECT_EQ(proxies->ClientAddress(WithHeader("x-forwarded-for", "203.0.113.9"), "127.0.0.1"),
            "127.0.0.1");
}

TEST(TrustedProxiesTest, RefusesWhatIsNotAnAddressOrRange) {
  // A prefix may be at most 32 for IPv4 and 128 for IPv6, a host name is not looked up, and 10.0.0
  // lacks its fourth part.
  for (const char* bad : {"10.0.0.0/33", "proxy.example", "10.0.0", "fd00::/129", ""}) {
    EXPECT_FALSE(TrustedProxies::Parse({bad}, "X-Forwarded-For").has_value()) << bad;
  }
  // The colon and the space are not allowed in a header name, so this fails although the proxy
  // entry is valid.
  EXPECT_FALSE(TrustedProxies::Parse({"10.0.0.1"}, "X-Forwarded-For: x").has_value());
  EXPECT_FALSE(TrustedProxies::Parse({"10.0.0.1"}, "").has_value());
  EXPECT_TRUE(TrustedProxies::Parse({}, "").has_value()) << "no proxies: the header is unused";
}

}  // namespace
}  // namespace calamo::backend::server
