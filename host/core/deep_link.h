// Deep links: addresses of the program's own URL scheme ("calamo:"), given on the command line
// when the system opens such a link, or handed over by a second launch to the running program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calamo::host {

// True for an address of one of the configured deep-link schemes (scheme compared without regard
// to case, as URL schemes are). Only the scheme is checked; the page parses the rest.
bool IsDeepLink(std::string_view address);

// The deep links among program arguments, in order; everything else is ignored, since the
// program takes no options of its own.
std::vector<std::string> DeepLinksIn(const std::vector<std::string>& arguments);

}  // namespace calamo::host
