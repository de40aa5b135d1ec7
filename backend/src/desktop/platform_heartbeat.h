// The "record_platform_heartbeat" procedure: notes that the signed-in caller is active on a
// platform (one row per user and platform in user_platform_activity, with the last version seen).
#pragma once

#include "rest/rest_api.h"

namespace calamo::backend::desktop {

// Registers the procedure. Arguments: p_platform (a platform key: "desktop_macos",
// "desktop_windows", "desktop_linux", "ios", "android", "web") and p_app_version (text, at most
// 64 characters, may be null). Writes only the caller's own row; a caller who is not signed in is
// refused with 401.
void RegisterPlatformHeartbeat(rest::RestApi& api);

}  // namespace calamo::backend::desktop
