// Password hashing with Argon2id (encoded PHC strings carry their own salt and parameters).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::auth {

Result<std::string> HashPassword(std::string_view password);
// False for a wrong password and for an encoded hash that cannot be read.
bool VerifyPassword(std::string_view password, const std::string& encoded);

}  // namespace calamo::backend::auth
