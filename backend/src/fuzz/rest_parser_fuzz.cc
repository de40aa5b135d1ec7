// libFuzzer entry for the /rest/v1 query grammar: every parser must return a value or a
// ParseError for any bytes, without crashing, hanging or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rest/parse/headers.h"
#include "rest/parse/parser.h"

namespace parse = calamo::backend::rest::parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse::ParseQueryString(text, false);
  (void)parse::ParseQueryString(text, true);
  (void)parse::ParseSelect(text);
  (void)parse::ParseOrder(text);
  (void)parse::ParseLogicTree(true, false, text);
  (void)parse::ParseFilter(parse::Field{"c", {}}, text);
  (void)parse::ParseField(text);
  (void)parse::ParseRange(text);
  (void)parse::ParsePrefer(text);
  return 0;
}
