// libFuzzer entry for the HTTP request reader and the answer guard:
// - any bytes fed to the request parser end in a message or an error code, never an exception;
// - a header field longer than Beast can hold is refused as header_limit (431), also when the
//   input is stretched past that size;
// - a value the answer guard accepts goes out as exactly one field (no CR/LF injection) and
//   never makes Beast throw.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "http/header_rules.h"
#include "http/request_parser.h"

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using calamo::backend::http::IsHeaderValue;
using calamo::backend::http::kMaxFieldBytes;
using calamo::backend::http::RequestParser;

namespace {

// Feeds `input` to a fresh parser as a server would, in pieces; returns its final error.
beast::error_code Parse(std::string_view input, size_t piece) {
  RequestParser parser;
  parser.header_limit(256 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  beast::error_code ec;
  size_t used = 0;
  size_t available = std::min(piece, input.size());
  while (!parser.is_done()) {
    const size_t n = parser.put(boost::asio::buffer(input.data() + used, available - used), ec);
    used += n;
    if (ec == bhttp::error::need_more) ec = {};
    if (ec) break;
    if (n == 0) {
      // No progress with what is available: more input, or the end of it.
      if (available == input.size()) {
        parser.put_eof(ec);
        break;
      }
      available = std::min(available + piece, input.size());
    }
  }
  if (!ec && parser.is_done()) {
    for (const auto& field : parser.get()) {
      if (field.value().size() > kMaxFieldBytes) std::abort();
    }
  }
  return ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Parse(text, size == 0 ? 1 : size);
  (void)Parse(text, 7);

  // The input stretched into a header value longer than a field may be.
  // It starts with a visible character, so trimming the spaces around it leaves it long.
  std::string value = "v";
  for (const char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') value.push_back(c);
  }
  std::string stretched;
  while (stretched.size() <= kMaxFieldBytes) stretched += value;
  stretched += 'v';  // and ends with one
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + stretched + "\r\n\r\n";
  const beast::error_code long_ec = Parse(request, request.size());
  if (long_ec != bhttp::error::header_limit && long_ec != bhttp::error::bad_value &&
      long_ec != bhttp::error::bad_field) {
    std::fprintf(stderr, "a long field was read: %s\n", long_ec.message().c_str());
    std::abort();
  }

  // What the answer guard lets through is one field when read back.
  if (IsHeaderValue(text)) {
    bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
    res.set("X-Value", text);
    res.prepare_payload();
    std::ostringstream out;
    out << res;
    bhttp::response_parser<bhttp::string_body> back;
    back.eager(true);
    beast::error_code ec;
    const std::string wire = out.str();
    back.put(boost::asio::buffer(wire), ec);
    if (ec && ec != bhttp::error::need_more) std::abort();
    size_t fields = 0;
    for (const auto& field : back.get()) {
      (void)field;
      ++fields;
    }
    // X-Value and Content-Length; never a field smuggled inside the value.
    if (back.is_header_done() && fields != 2) std::abort();
  }
  return 0;
}
