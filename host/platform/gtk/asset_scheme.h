// The interface's own address scheme (calamo-app://localhost/...): each request is answered from
// the asset table compiled into the program. Requests wait until Open() (the page needs the bridge
// script first, which waits for the backend's address); the web process starts meanwhile.
#pragma once

#include <string_view>
#include <vector>

#include "core/asset_table.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/glib_handle.h"

namespace calamo::host::gtk {

class AssetScheme {
 public:
  explicit AssetScheme(const AssetTable& assets) : assets_(assets) {}
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Registers `scheme` on `context` as a secure, CORS-enabled scheme answered by this object,
  // which must outlive the context's use.
  void Register(WebKitWebContext* context, std::string_view scheme);
  // Answers the held requests and every later one at once.
  void Open();
  // Drops the held requests unanswered (the program is ending).
  void Close() { held_.clear(); }

 private:
  void OnRequest(WebKitURISchemeRequest* request);

  const AssetTable& assets_;
  bool open_ = false;
  std::vector<GObjectPtr<WebKitURISchemeRequest>> held_;
};

}  // namespace calamo::host::gtk
