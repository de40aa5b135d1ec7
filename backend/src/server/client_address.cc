/*
 * Works out which address a request came from when it may have passed through listed proxies.
 * Parse turns the configured entries into IPv4 and IPv6 ranges once, and ClientAddress then walks
 * the forwarding header from right to left, starting at the socket's peer, for as long as the
 * current hop lies in one of those ranges. IPv4-mapped addresses are reduced to plain IPv4 before
 * they are compared, so both socket kinds match the same ranges.
 */
#include "server/client_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace calamo::backend::server {
namespace {

namespace ip = boost::asio::ip;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IPv4 client reached over an IPv6 socket counts as its IPv4 address.
ip::address Plain(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

// One entry of the header: an address, "[v6]", "[v6]:port" or "v4:port".
std::optional<ip::address> ReadAddress(std::string_view text) {
  text = Trim(text);
  // The length limit comes before any parsing or copying of header text.
  if (text.size() > 64) return std::nullopt;
  boost::system::error_code ec;
  auto a = ip::make_address(std::string(text), ec);
  if (!ec) return Plain(a);
  std::string_view host = text;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[v6]:80" the bracket closes at index 3, so substr(1, 2) gives "v6"; the port is
    // dropped.
    host = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // Exactly one colon can only mean a port here, since an IPv6 address has at least two.
    host = text.substr(0, text.find(':'));
  } else {
    return std::nullopt;
  }
  a = ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return Plain(a);
}

}  // namespace

Result<TrustedProxies> TrustedProxies::Parse(const std::vector<std::string>& proxies,
                                             std::string_view header) {
  TrustedProxies out;
  const bool token = !header.empty() && header.size() <= 64 &&
                     std::all_of(header.begin(), header.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_';
                     });
  // A bad header name is an error only when proxies are configured; without them the header is
  // never read.
  if (!proxies.empty() && !token) {
    return Fail(errors::server::kInternal,
                "trusted_proxy_header must be a header name such as X-Forwarded-For");
  }
  for (char c : header) {
    out.header_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (const auto& entry : proxies) {
    const std::string text(Trim(entry));
    boost::system::error_code ec;
    if (text.find('/') != std::string::npos) {
      if (text.find(':') != std::string::npos) {
        auto n = ip::make_network_v6(text, ec);
        // canonical() clears the host bits, which the equality test in Trusted relies on.
        if (!ec) out.v6_.push_back(n.canonical());
      } else {
        auto n = ip::make_network_v4(text, ec);
        if (!ec) out.v4_.push_back(n.canonical());
      }
    } else {
      auto a = ip::make_address(text, ec);
      if (!ec) {
        a = Plain(a);
        if (a.is_v4()) {
          // A single address becomes a range of full prefix length, so Trusted needs no separate
          // case for it.
          out.v4_.emplace_back(a.to_v4(), 32);
        } else {
          out.v6_.emplace_back(a.to_v6(), 128);
        }
      }
    }
    if (ec)
      return Fail(errors::server::kInternal,
                  fmt::format("\"{}\" is not an address or range", text));
  }
  return out;
}

bool TrustedProxies::Trusted(const ip::address& a) const {
  if (a.is_v4()) {
    return std::any_of(v4_.begin(), v4_.end(), [&](const ip::network_v4& n) {
      // Masks the address to the range's own prefix length; with /8, only the first octet decides.
      return ip::network_v4(a.to_v4(), n.prefix_length()).canonical() == n;
    });
  }
  return std::any_of(v6_.begin(), v6_.end(), [&](const ip::network_v6& n) {
    return ip::network_v6(a.to_v6(), n.prefix_length()).canonical() == n;
  });
}

std::string TrustedProxies::ClientAddress(const HttpRequest& request, std::string_view peer) const {
  if (v4_.empty() && v6_.empty()) return std::string(peer);
  boost::system::error_code ec;
  ip::address hop = ip::make_address(std::string(peer), ec);
  if (ec) return std::string(peer);
  hop = Plain(hop);
  // A peer outside the ranges is itself the client, whatever its header says.
  if (!Trusted(hop)) return hop.to_string();
  const auto header = request.Header(header_);
  if (!header) return hop.to_string();
  std::string_view rest = *header;
  while (!rest.empty()) {
    // Rightmost entry first, as each proxy appends the address it saw. With p1 and p2 listed, peer
    // p1 and header "x, c, p2" give c, and x is never looked at.
    const size_t comma = rest.rfind(',');
    const std::string_view entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    const auto a = ReadAddress(entry);
    // An empty or unreadable entry stops the walk, leaving the last hop that could be read as the
    // answer.
    if (!a) break;
    hop = *a;
    if (!Trusted(hop)) break;
  }
  // If every entry is a listed proxy, this is the leftmost one.
  return hop.to_string();
}

}  // namespace calamo::backend::server
