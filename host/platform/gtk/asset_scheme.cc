/*
 * Answers web view requests for the interface's files from the in-memory asset table. WebKit calls
 * the handler set up by Register, which passes each request to OnRequest; that one either queues
 * it or, once Open has run, lets Finish resolve, decompress and send the asset. The open flag and
 * the queue are touched without a lock, so OnRequest and Open must run on the UI thread.
 */
#include "platform/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "core/config.h"
#include "core/content_type.h"
#include "platform/gtk/ui_thread.h"

namespace calamo::host::gtk {
namespace {

// Owns the error by value, so it is freed when this returns.
void FinishWithError(WebKitURISchemeRequest* request, GErrorPtr error) {
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void Finish(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin = std::string(kAssetOrigin) + "/";
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = uri.starts_with(origin) && path ? assets.Resolve(path) : std::nullopt;
  if (!asset) {
    FinishWithError(request, GErrorPtr(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                                   "not found: %s", uri.data())));
    return;
  }
  auto bytes = AssetTable::Decompress(*asset);
  if (!bytes) {
    FinishWithError(request, GErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED,
                                                           bytes.error().c_str())));
    return;
  }
  // The bytes move to the heap because the stream may be read after this function returns; the
  // last GBytes reference deletes the string.
  auto* owned = new std::string(std::move(*bytes));
  const GBytesPtr body(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned));
  auto stream = Adopt(g_memory_input_stream_new_from_bytes(body.get()));
  const auto size = static_cast<gint64>(g_bytes_get_size(body.get()));

  const std::string content_type(ContentTypeForPath(asset->path));
  // Cuts parameters off: "text/html; charset=utf-8" gives "text/html". Without a semicolon, find
  // returns npos and the whole type stays. The header below keeps the full value.
  const std::string mime = content_type.substr(0, content_type.find(';'));
  auto response = Adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // After an update the same addresses hold the new version's files; nothing of an earlier
  // version may come back from the web view's cache.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void AssetScheme::Register(WebKitWebContext* context, std::string_view scheme) {
  // A string_view need not end in a null byte, which the C calls require.
  const std::string name(scheme);
  webkit_web_context_register_uri_scheme(
      context, name.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<AssetScheme*>(self)->OnRequest(request);
      },
      this, nullptr);
  // Secure: the page is a secure context (crypto.randomUUID, crypto.subtle, storage).
  // CORS-enabled: fetch and module scripts work, and the loopback backend may be called.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

void AssetScheme::OnRequest(WebKitURISchemeRequest* request) {
  AssertUiThread();
  if (!open_) {
    // The callback only borrows the request, so a reference keeps it alive until Open answers it.
    held_.push_back(Retain(request));
    return;
  }
  Finish(request, assets_);
}

void AssetScheme::Open() {
  AssertUiThread();
  open_ = true;
  // Answers in order of arrival; clearing then drops the references, so a second Open finds
  // nothing to answer twice.
  for (auto& request : held_) Finish(request.get(), assets_);
  held_.clear();
}

}  // namespace calamo::host::gtk
