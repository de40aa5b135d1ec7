// Which address a request comes from, for rate limits. Behind a reverse proxy every request
// arrives from the proxy; the proxy names the client in a header, and that header is believed
// only when the connection comes from a proxy the operator trusts (settings trusted_proxies and
// trusted_proxy_header). Anyone else can write the header too.
//
// Threads: const after Parse; safe to share.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::server {

class TrustedProxies {
 public:
  // Reads addresses ("10.0.0.7", "::1") and ranges ("10.0.0.0/8", "fd00::/8"). Fails naming the
  // first entry that is neither, or a header name that is not a plain token. An empty list
  // trusts nobody.
  static Result<TrustedProxies> Parse(const std::vector<std::string>& proxies,
                                      std::string_view header);

  // The peer's address, unless the peer is a trusted proxy that named the client in the header:
  // then the header's entries are read from the last (added by the nearest proxy) backwards,
  // passing over trusted proxies, and the first other valid address is the client. An entry
  // that is not an address ends the walk at the hop that wrote it.
  std::string ClientAddress(const HttpRequest& request, std::string_view peer) const;

 private:
  bool Trusted(const boost::asio::ip::address& a) const;

  std::vector<boost::asio::ip::network_v4> v4_;
  std::vector<boost::asio::ip::network_v6> v6_;
  std::string header_;  // lower case
};

}  // namespace calamo::backend::server
