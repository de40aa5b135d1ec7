// Content types of the files the interface build emits.
#pragma once

#include <string_view>

namespace calamo::host {

// The MIME type for a URL path, from its extension (case-insensitive); text types carry
// "charset=utf-8". Unknown or missing extensions give "application/octet-stream".
std::string_view ContentTypeForPath(std::string_view path);

}  // namespace calamo::host
