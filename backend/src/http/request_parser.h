// Beast's request parser with a bound on every header field, so that a field Beast cannot store
// (see header_rules.h) is refused as header_limit (431) instead of throwing out of the read.
// Header-only and free of std::expected: the fuzz target builds it with clang.
#pragma once

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/header_rules.h"

namespace calamo::backend::http {

class RequestParser final
    : public boost::beast::http::request_parser<boost::beast::http::string_body> {
 private:
  // Replaces the parser's own step, which only stores the field; trailer fields of a chunked
  // body come through here too.
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override {
    if (name_string.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }
};

}  // namespace calamo::backend::http
