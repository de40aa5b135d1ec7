// Release-manifest addresses: variable substitution and the HTTPS rule.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "updater/updater.h"

namespace calamo::updater {

inline constexpr std::string_view kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} in `endpoint`, whether
// written plainly or percent-encoded (%7B%7Btarget%7D%7D, either hex case). Values go in
// percent-encoded, so a value can never add a path segment, query or host to the address.
[[nodiscard]] std::string SubstituteEndpointVariables(std::string_view endpoint,
                                                      std::string_view current_version,
                                                      const Platform& platform);

// The address itself when it is a well-formed https URL with a host, else the insecure-endpoint
// message (or a malformed-address error).
[[nodiscard]] host::Result<std::string> RequireHttps(std::string_view url);

}  // namespace calamo::updater
