#include "auth/redirect.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace calamo::backend::auth {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <typename View>
std::string_view Std(const View& v) {
  return std::string_view(v.data(), v.size());
}

bool IsLoopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

RedirectPolicy::RedirectPolicy(std::string site, const std::vector<std::string>& allowed)
    : site_(std::move(site)) {
  std::string ignored;
  if (auto t = Parse(site_, &ignored)) allowed_.push_back(std::move(*t));
  for (const auto& url : allowed) {
    if (auto t = Parse(url, &ignored)) allowed_.push_back(std::move(*t));
  }
}

std::optional<RedirectPolicy::Target> RedirectPolicy::Parse(std::string_view text,
                                                            std::string* normalised) {
  if (text.empty() || text.size() > kMaxRedirectBytes) return std::nullopt;
  // The parser refuses what browsers would "repair" (backslashes, spaces, control characters),
  // so a target cannot mean one host to us and another to the browser.
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  // Percent-decodes unreserved characters and removes dot segments, so "/ok/%2e%2e/x" cannot
  // pass a "/ok/" prefix.
  u.normalize();
  if (!u.has_authority() || u.has_userinfo() || u.encoded_host().empty()) return std::nullopt;
  Target t;
  t.scheme = Lower(Std(u.scheme()));
  if (t.scheme == "javascript" || t.scheme == "data" || t.scheme == "file") return std::nullopt;
  t.host = Lower(Std(u.encoded_host()));
  if (u.has_port() && !u.port().empty()) {
    const std::string_view port = Std(u.port());
    if (port.size() > 5) return std::nullopt;
    t.port = static_cast<uint32_t>(std::stoul(std::string(port)));
    if (t.port > 65535) return std::nullopt;
  } else if (t.scheme == "http" || t.scheme == "ws") {
    t.port = 80;
  } else if (t.scheme == "https" || t.scheme == "wss") {
    t.port = 443;
  }
  t.path = std::string(Std(u.encoded_path()));
  if (t.path.empty()) t.path.push_back('/');
  *normalised = std::string(Std(u.buffer()));
  return t;
}

bool RedirectPolicy::Matches(const Target& allowed, const Target& wanted) {
  if (allowed.scheme != wanted.scheme || allowed.host != wanted.host ||
      allowed.port != wanted.port) {
    return false;
  }
  const std::string& prefix = allowed.path;
  if (!wanted.path.starts_with(prefix)) return false;
  // "/app" allows "/app" and "/app/..." but not "/application".
  return prefix.ends_with('/') || wanted.path.size() == prefix.size() ||
         wanted.path[prefix.size()] == '/';
}

std::string RedirectPolicy::Resolve(const std::optional<std::string>& wanted) const {
  if (!wanted || wanted->empty()) return site_;
  std::string normalised;
  const auto target = Parse(*wanted, &normalised);
  if (!target) return site_;
  if (IsLoopback(target->host)) return normalised;
  const bool ok = std::any_of(allowed_.begin(), allowed_.end(),
                              [&](const Target& a) { return Matches(a, *target); });
  return ok ? normalised : site_;
}

}  // namespace calamo::backend::auth
