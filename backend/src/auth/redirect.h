// Where an e-mailed link may send its tokens. The link's fragment carries a session, so a
// redirect to anybody else's host hands them the account: redirects are matched on the parsed
// URL (scheme, host, port, then path prefix), never as strings.
//
// Threads: const after construction; safe to share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::backend::auth {

// Longer redirects fall back to the site: nothing genuine is that long, and the result goes into
// a Location header.
inline constexpr size_t kMaxRedirectBytes = 4096;

class RedirectPolicy {
 public:
  // `site` is where links lead by default (the site URL, or the service's own URL); `allowed` are
  // further URLs whose scheme, host and port must match exactly and whose path is a prefix of the
  // target's, on a segment boundary. Unparsable entries allow nothing. Loopback hosts
  // (localhost, 127.0.0.1, [::1]) are always allowed, on any port and path.
  RedirectPolicy(std::string site, const std::vector<std::string>& allowed);

  // `wanted` (normalised) when it is allowed, else the site. Anything that does not parse as an
  // absolute URL with a host, carries user information (`http://site@evil.example/`) or is
  // longer than kMaxRedirectBytes gives the site.
  std::string Resolve(const std::optional<std::string>& wanted) const;

 private:
  struct Target {
    std::string scheme;  // lower case
    std::string host;    // lower case, as written (IPv6 in brackets)
    uint32_t port = 0;   // the scheme's default when none was written
    std::string path;    // normalised, "/" when empty
  };
  static std::optional<Target> Parse(std::string_view url, std::string* normalised);
  static bool Matches(const Target& allowed, const Target& wanted);

  std::string site_;
  std::vector<Target> allowed_;
};

}  // namespace calamo::backend::auth
