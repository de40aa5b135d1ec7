/*
 * Recognises addresses of the configured URL schemes and filters them out of an argument list.
 * Length and control characters are checked first, then each scheme is compared without regard to
 * case.
 */
#include "core/deep_link.h"

#include <algorithm>
#include <cctype>

#include "core/config.h"

namespace calamo::host {

bool IsDeepLink(std::string_view address) {
  // Links are short; anything huge or carrying control characters is not one we hand to the page.
  if (address.size() > 8192) return false;
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  for (std::string_view scheme : kHostConfig.deep_link_schemes) {
    // The size test keeps the index and the comparison in range and demands something after the
    // colon: for "calamo" (6), "calamo:" has 7 characters and is skipped, "calamo:x" has 8 and
    // passes.
    if (address.size() <= scheme.size() + 1 || address[scheme.size()] != ':') continue;
    if (std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> DeepLinksIn(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (IsDeepLink(argument)) links.push_back(argument);
  }
  return links;
}

}  // namespace calamo::host
