#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge_script.h"
#include "core/content_type.h"
#include "core/deep_link.h"
#include "core/menu.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/glib_handle.h"
#include "platform/gtk/ui_thread.h"

namespace calamo::host::gtk {
namespace {

// Debug lines (G_MESSAGES_DEBUG=calamo; the log domain is set by the build) mark the start-up
// milestones that bench/host reads.
double MillisSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

bool IsExternalUri(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

void OpenInSystemBrowser(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    GErrorPtr error(raw);
    g_warning("cannot open %s in the system browser: %s", uri, error->message);
  }
}

void FinishAssetRequest(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin = std::string(kAssetOrigin) + "/";
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = uri.starts_with(origin) && path ? assets.Resolve(path) : std::nullopt;
  if (!asset) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.data()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto bytes = AssetTable::Decompress(*asset);
  if (!bytes) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  auto stream = Adopt(g_memory_input_stream_new_from_bytes(body));
  const auto size = static_cast<gint64>(g_bytes_get_size(body));
  g_bytes_unref(body);

  const std::string content_type(ContentTypeForPath(asset->path));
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

struct GtkPlatform::Impl {
  const Context* context = nullptr;
  HostRuntime* runtime = nullptr;
  std::vector<std::string> trusted_origins;

  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content_manager;
  // The running program's presence on the session bus: single instance, deep links handed over
  // by a second launch, and the menu's items as application actions.
  GObjectPtr<GtkApplication> app;
  bool app_registered = false;
  int menubar_height = 0;
  bool window_sized = false;
  GtkWidget* window = nullptr;        // owned by GTK's toplevel list until destroyed
  GtkWidget* layout = nullptr;        // owned by the window: the menu bar above the web view
  WebKitWebView* web_view = nullptr;  // owned by the window
  GMainLoop* loop = nullptr;
  uint64_t event_subscription = 0;
  // Until the backend's address is known the bridge cannot be installed, so asset requests wait
  // here; the web process starts and the window maps meanwhile.
  bool bridge_installed = false;
  std::vector<GObjectPtr<WebKitURISchemeRequest>> held_requests;
  std::thread backend_waiter;
  bool load_committed = false;
  bool first_frame_logged = false;

  void BuildWebContext();
  void BuildWindow();
  void ShowWindow();
  void InstallBridge(const BackendAddress& backend);
  void LoadInterface();
  void OnAssetRequest(WebKitURISchemeRequest* request);
  void Deliver(const std::string& event, const nlohmann::json& payload);
  void RegisterWindowCommands();
  void AddMenuActions(const MenuModel& menu);
  void ReleaseBusName();

  static void OnOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self);
  static void OnActivate(GApplication*, gpointer self);
  static void OnMenubarAllocated(GtkWidget*, GdkRectangle* allocation, gpointer self);

  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
};

void GtkPlatform::Impl::BuildWebContext() {
  // Local storage, IndexedDB and the caches live in the program's own data folder so that they
  // persist between runs and stay owner-only.
  const auto data = (context->data_dir / "webview" / "data").string();
  const auto cache = (context->data_dir / "webview" / "cache").string();
  data_manager = Adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context = Adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  std::string scheme(context->config->asset_scheme);
  webkit_web_context_register_uri_scheme(
      web_context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Impl*>(self)->OnAssetRequest(request);
      },
      this, nullptr);
  // Secure: the page is a secure context (crypto.randomUUID, crypto.subtle, storage).
  // CORS-enabled: fetch and module scripts work, and the loopback backend may be called.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (context->automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(OnAutomationStarted),
                     this);
  }

  content_manager = Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager.get(), kBridgeMessageHandler, nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeMessageHandler;
  g_signal_connect(content_manager.get(), signal.c_str(), G_CALLBACK(OnScriptMessage), this);
}

void GtkPlatform::Impl::BuildWindow() {
  const WindowConfig& config = context->config->main_window;
  // The automation flag can only be set when the view is made.
  web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                          "user-content-manager", content_manager.get(),
                                          "is-controlled-by-automation",
                                          context->automation ? TRUE : FALSE, nullptr));
  // The interface opens outside addresses with window.open() from host events, without a user
  // gesture; the popup blocker would drop those silently. They never make a window anyway: the
  // policy handler below sends them to the system browser.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(web_view), TRUE);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(web_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect_after(web_view, "draw", G_CALLBACK(OnDraw), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window belongs to the application so that the menu's "app." actions and shortcuts reach
  // it.
  if (app) gtk_window_set_application(GTK_WINDOW(window), app.get());
  // The page (or WebDriver) asked to close: close the window, which ends the program.
  g_signal_connect_swapped(web_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  const std::string title(config.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (config.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  const std::string icon(context->config->package_name);
  gtk_window_set_icon_name(GTK_WINDOW(window), icon.c_str());
  layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(layout), GTK_WIDGET(web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), layout);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Impl*>(self)->window = nullptr;
                     static_cast<Impl*>(self)->layout = nullptr;
                     static_cast<Impl*>(self)->web_view = nullptr;
                   }),
                   this);
}

void GtkPlatform::Impl::ShowWindow() {
  const WindowConfig& config = context->config->main_window;
  if (config.visible) gtk_widget_show_all(window);
  if (config.focused) gtk_window_present(GTK_WINDOW(window));
  g_debug("startup: window shown %.1f ms", MillisSinceStart());
}

void GtkPlatform::Impl::OnAssetRequest(WebKitURISchemeRequest* request) {
  AssertUiThread();
  if (!bridge_installed) {
    held_requests.push_back(
        GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))));
    return;
  }
  FinishAssetRequest(request, context->assets);
}

void GtkPlatform::Impl::InstallBridge(const BackendAddress& backend) {
  AssertUiThread();
  BridgeSettings settings{backend.url, backend.publishable_key, trusted_origins};
  const std::string source = BridgeScript(settings);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager.get(), script);
  webkit_user_script_unref(script);
  bridge_installed = true;
  g_debug("startup: bridge installed %.1f ms", MillisSinceStart());
  // The script is queued to the web process before any held response, so the held page gets it.
  for (auto& request : held_requests) FinishAssetRequest(request.get(), context->assets);
  held_requests.clear();
}

void GtkPlatform::Impl::LoadInterface() {
  const std::string uri = context->dev_server ? std::string(context->config->dev_server_url)
                                              : std::string(kAssetOrigin) + "/";
  webkit_web_view_load_uri(web_view, uri.c_str());
}

void GtkPlatform::Impl::Deliver(const std::string& event, const nlohmann::json& payload) {
  AssertUiThread();
  if (!web_view) return;
  const std::string script = EventDispatchScript(event, payload);
  // Errors while sending an event are ignored: no callback.
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkPlatform::Impl::RegisterWindowCommands() {
  CommandRouter& router = runtime->router();
  // Read-only queries of the main window; they run on the UI thread, where messages arrive.
  auto query = [this](auto&& read) {
    return [this, read](const json&) -> Result<json> {
      AssertUiThread();
      if (!window) return Error("the main window is closed");
      return read(GTK_WINDOW(window));
    };
  };
  auto size = [](int width, int height) { return json{{"width", width}, {"height", height}}; };
  auto state = [](GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  };
  router.RegisterSync("window.get_all_windows",
                      [](const json&) -> Result<json> { return json::array({"main"}); });
  // The inner size is the page's: the menu bar stands where a title bar's menu would be elsewhere.
  router.RegisterSync("window.inner_size", query([this, size](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(web_view), &alloc);
                        return size(alloc.width, alloc.height);
                      }));
  router.RegisterSync("window.outer_size", query([size](GtkWindow* w) -> Result<json> {
                        int width = 0, height = 0;
                        gtk_window_get_size(w, &width, &height);
                        return size(width, height);
                      }));
  auto position = query([](GtkWindow* w) -> Result<json> {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return json{{"x", x}, {"y", y}};
  });
  router.RegisterSync("window.inner_position", position);
  router.RegisterSync("window.outer_position", position);
  router.RegisterSync("window.is_fullscreen", query([state](GtkWindow* w) -> Result<json> {
                        return json((state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
                      }));
  router.RegisterSync("window.is_minimized", query([state](GtkWindow* w) -> Result<json> {
                        return json((state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
                      }));
  router.RegisterSync("window.is_maximized", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_is_maximized(w)));
                      }));
  router.RegisterSync("window.is_focused", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_is_active(w)));
                      }));
  router.RegisterSync("window.is_decorated", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_get_decorated(w)));
                      }));
  router.RegisterSync("window.is_resizable", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_get_resizable(w)));
                      }));
  router.RegisterSync("window.is_maximizable", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_get_resizable(w)));
                      }));
  router.RegisterSync("window.is_minimizable",
                      query([](GtkWindow*) -> Result<json> { return json(true); }));
  router.RegisterSync("window.is_closable", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_window_get_deletable(w)));
                      }));
  router.RegisterSync("window.is_visible", query([](GtkWindow* w) -> Result<json> {
                        return json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w))));
                      }));
  router.RegisterSync("window.title", query([](GtkWindow* w) -> Result<json> {
                        const char* title = gtk_window_get_title(w);
                        return json(title ? title : "");
                      }));
  router.RegisterSync("window.scale_factor", query([](GtkWindow* w) -> Result<json> {
                        return json(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
                      }));
  router.RegisterSync("window.theme", query([](GtkWindow*) -> Result<json> {
                        gboolean dark = FALSE;
                        g_object_get(gtk_settings_get_default(),
                                     "gtk-application-prefer-dark-theme", &dark, nullptr);
                        return json(dark ? "dark" : "light");
                      }));

  router.RegisterSync("webview.get_all_webviews", [](const json&) -> Result<json> {
    return json::array({json{{"label", "main"}, {"windowLabel", "main"}}});
  });
  router.RegisterSync("webview.webview_position", query([this](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(web_view), &alloc);
                        return json{{"x", alloc.x}, {"y", alloc.y}};
                      }));
  router.RegisterSync("webview.webview_size", query([this, size](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(web_view), &alloc);
                        return size(alloc.width, alloc.height);
                      }));
  router.RegisterSync("webview.internal_toggle_devtools", [this](const json&) -> Result<json> {
    AssertUiThread();
    if (!web_view) return Error("the main window is closed");
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(web_view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  });
}

gboolean GtkPlatform::Impl::OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  AssertUiThread();
  // The page's context creates the reply value; keep both alive until the command answers, which
  // may be later and from another thread.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  auto pending =
      std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply),
                                        JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  auto respond = [pending](std::string text) {
    RunOnUiThread([pending, text = std::move(text)] {
      auto answer = Adopt(jsc_value_new_string(pending->js, text.c_str()));
      webkit_script_message_reply_return_value(pending->reply, answer.get());
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->js);
    });
  };

  const char* page = self->web_view ? webkit_web_view_get_uri(self->web_view) : nullptr;
  if (!page || !IsTrustedPage(page, self->trusted_origins)) {
    respond(ErrorReply("host commands are only available to the Calamo interface"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    respond(ErrorReply("malformed host command request"));
    return TRUE;
  }
  GCharPtr request(jsc_value_to_string(value));
  self->runtime->router().HandleMessage(request.get(), respond);
  return TRUE;
}

gboolean GtkPlatform::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  // The program has one window: a new-window request for an outside address goes to the system
  // browser, and no second web view is ever made.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && IsExternalUri(uri)) OpenInSystemBrowser(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkPlatform::Impl::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && IsExternalUri(uri)) OpenInSystemBrowser(uri);
  return nullptr;
}

void GtkPlatform::Impl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && !self->load_committed) {
    self->load_committed = true;
    g_debug("startup: load-committed %.1f ms", MillisSinceStart());
  } else if (event == WEBKIT_LOAD_FINISHED) {
    g_debug("startup: load-finished %.1f ms %s", MillisSinceStart(), webkit_web_view_get_uri(view));
  }
}

gboolean GtkPlatform::Impl::OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->load_committed && !self->first_frame_logged) {
    self->first_frame_logged = true;
    g_debug("startup: first-frame %.1f ms", MillisSinceStart());
  }
  return FALSE;
}

void GtkPlatform::Impl::OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                            gpointer data) {
  auto* self = static_cast<Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  const std::string name(self->context->config->product_name);
  webkit_application_info_set_name(info, name.c_str());
  webkit_application_info_set_version(info, 1, 88, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // WebDriver's browsing context is the main window's view, which was made for automation.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer impl) -> WebKitWebView* {
                     return static_cast<Impl*>(impl)->web_view;
                   }),
                   self);
}

namespace {

// How this platform renders the predefined items: the action that carries each, and the shortcut
// shown (and, where `bind` is set, handled by the application rather than by the page). Items
// without an action here have no counterpart on this platform and are left out.
struct PredefinedAction {
  const char* action;
  const char* accel;
  bool bind;
};

std::optional<PredefinedAction> ActionFor(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::kAbout:
      return PredefinedAction{"about", nullptr, false};
    case PredefinedItem::kQuit:
      return PredefinedAction{"quit", "<Primary>q", true};
    case PredefinedItem::kCloseWindow:
      return PredefinedAction{"close-window", "<Primary>w", true};
    // The page handles its own editing keys; the menu shows them and acts through the same
    // editing commands.
    case PredefinedItem::kUndo:
      return PredefinedAction{"undo", "<Primary>z", false};
    case PredefinedItem::kRedo:
      return PredefinedAction{"redo", "<Primary><Shift>z", false};
    case PredefinedItem::kCut:
      return PredefinedAction{"cut", "<Primary>x", false};
    case PredefinedItem::kCopy:
      return PredefinedAction{"copy", "<Primary>c", false};
    case PredefinedItem::kPaste:
      return PredefinedAction{"paste", "<Primary>v", false};
    case PredefinedItem::kSelectAll:
      return PredefinedAction{"select-all", "<Primary>a", false};
    case PredefinedItem::kToggleFullScreen:
      return PredefinedAction{"toggle-fullscreen", "F11", true};
    case PredefinedItem::kMinimize:
      return PredefinedAction{"minimize", nullptr, false};
    case PredefinedItem::kServices:
    case PredefinedItem::kHide:
    case PredefinedItem::kHideOthers:
    case PredefinedItem::kShowAll:
      return std::nullopt;
  }
  return std::nullopt;
}

// "CmdOrCtrl+," and the like in GTK's accelerator form; empty when it cannot be read.
std::string GtkAccelerator(std::string_view shortcut) {
  std::string out;
  std::string_view rest = shortcut;
  while (true) {
    const auto plus = rest.find('+', 1);
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = rest.substr(0, plus);
    if (modifier == "CmdOrCtrl" || modifier == "Ctrl" || modifier == "Cmd") {
      out += "<Primary>";
    } else if (modifier == "Shift") {
      out += "<Shift>";
    } else if (modifier == "Alt") {
      out += "<Alt>";
    } else {
      return "";
    }
    rest = rest.substr(plus + 1);
  }
  if (rest == ",") return out + "comma";
  if (rest == ".") return out + "period";
  if (rest.size() == 1) return out + static_cast<char>(std::tolower(rest[0]));
  return out + std::string(rest);
}

// Action names allow letters, digits, '-' and '.': "report_bug" is exported as "report-bug".
std::string ActionName(std::string_view id) {
  std::string name(id);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void AddAction(GActionMap* map, const char* name, std::function<void()> activate) {
  auto action = Adopt(g_simple_action_new(name, nullptr));
  auto* owned = new std::function<void()>(std::move(activate));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer work) {
        (*static_cast<std::function<void()>*>(work))();
      }),
      owned, [](gpointer work, GClosure*) { delete static_cast<std::function<void()>*>(work); },
      GConnectFlags{});
  g_action_map_add_action(map, G_ACTION(action.get()));
}

}  // namespace

void GtkPlatform::Impl::AddMenuActions(const MenuModel& menu) {
  GActionMap* map = G_ACTION_MAP(app.get());
  // The program's own items: the menu-event handler turns each into its host event.
  for (const auto& submenu : menu.submenus) {
    for (const auto& item : submenu.items) {
      if (item.kind != MenuItem::Kind::kOwn) continue;
      AddAction(map, ActionName(item.id).c_str(),
                [this, id = item.id] { HandleMenuEvent(id, runtime->events()); });
    }
  }
  AddAction(map, "about", [this, about = menu.about] {
    if (!window) return;
    std::vector<const char*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    const std::string icon(context->config->package_name);
    gtk_show_about_dialog(GTK_WINDOW(window), "program-name", about.name.c_str(), "version",
                          about.version.c_str(), "comments", about.comments.c_str(), "authors",
                          authors.data(), "copyright", about.copyright.c_str(), "website",
                          about.website.c_str(), "website-label", about.website_label.c_str(),
                          "logo-icon-name", icon.c_str(), nullptr);
  });
  AddAction(map, "quit", [this] {
    if (window) gtk_widget_destroy(window);
  });
  AddAction(map, "close-window", [this] {
    if (window) gtk_window_close(GTK_WINDOW(window));
  });
  const std::pair<const char*, const char*> editing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& [name, command] : editing) {
    AddAction(map, name, [this, command = command] {
      if (web_view) webkit_web_view_execute_editing_command(web_view, command);
    });
  }
  AddAction(map, "toggle-fullscreen", [this] {
    if (!window) return;
    GdkWindow* gdk = gtk_widget_get_window(window);
    const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    if (full) {
      gtk_window_unfullscreen(GTK_WINDOW(window));
    } else {
      gtk_window_fullscreen(GTK_WINDOW(window));
    }
  });
  AddAction(map, "minimize", [this] {
    if (window) gtk_window_iconify(GTK_WINDOW(window));
  });
}

Result<void> GtkPlatform::InstallMenu(const MenuModel& menu) {
  AssertUiThread();
  Impl& impl = *impl_;
  if (!impl.app || !impl.window) return Error("the application menu needs the main window");
  impl.AddMenuActions(menu);

  auto bar = Adopt(g_menu_new());
  for (const auto& submenu : menu.submenus) {
    auto items = Adopt(g_menu_new());
    // Separators are section breaks; a section left empty (the skipped macOS-only items) shows
    // nothing, so no double separators appear.
    auto section = Adopt(g_menu_new());
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = Adopt(g_menu_new());
    };
    for (const auto& item : submenu.items) {
      switch (item.kind) {
        case MenuItem::Kind::kSeparator:
          close_section();
          break;
        case MenuItem::Kind::kOwn: {
          const std::string action = "app." + ActionName(item.id);
          auto entry = Adopt(g_menu_item_new(item.label.c_str(), action.c_str()));
          if (!item.shortcut.empty()) {
            const std::string accel = GtkAccelerator(item.shortcut);
            if (accel.empty()) return Error("cannot read the shortcut " + item.shortcut);
            const char* accels[] = {accel.c_str(), nullptr};
            gtk_application_set_accels_for_action(impl.app.get(), action.c_str(), accels);
          }
          g_menu_append_item(section.get(), entry.get());
          break;
        }
        case MenuItem::Kind::kPredefined: {
          const auto predefined = ActionFor(item.predefined);
          if (!predefined) break;
          const std::string action = std::string("app.") + predefined->action;
          auto entry = Adopt(g_menu_item_new(item.label.c_str(), action.c_str()));
          if (predefined->accel && predefined->bind) {
            const char* accels[] = {predefined->accel, nullptr};
            gtk_application_set_accels_for_action(impl.app.get(), action.c_str(), accels);
          } else if (predefined->accel) {
            g_menu_item_set_attribute(entry.get(), "accel", "s", predefined->accel);
          }
          g_menu_append_item(section.get(), entry.get());
          break;
        }
      }
    }
    close_section();
    g_menu_append_submenu(bar.get(), submenu.label.c_str(), G_MENU_MODEL(items.get()));
  }

  GtkWidget* menubar = gtk_menu_bar_new_from_model(G_MENU_MODEL(bar.get()));
  gtk_box_pack_start(GTK_BOX(impl.layout), menubar, FALSE, FALSE, 0);
  // The configured inner size is the page's: the window grows by the menu bar's height once the
  // bar has one (it is known when the bar is first laid out).
  g_signal_connect(menubar, "size-allocate", G_CALLBACK(Impl::OnMenubarAllocated), &impl);
  return {};
}

void GtkPlatform::Impl::OnMenubarAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->window || !self->web_view || allocation->height == self->menubar_height) return;
  self->menubar_height = allocation->height;
  const WindowConfig& config = self->context->config->main_window;
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height + allocation->height;
  gtk_window_set_geometry_hints(GTK_WINDOW(self->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // Only the first layout sets the size; later the user's size stands.
  if (!self->window_sized) {
    self->window_sized = true;
    gtk_window_resize(GTK_WINDOW(self->window), config.width, config.height + allocation->height);
  }
}

void GtkPlatform::Impl::OnOpen(GApplication*, GFile** files, gint count, const gchar*,
                               gpointer data) {
  auto* self = static_cast<Impl*>(data);
  std::vector<std::string> addresses;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) addresses.emplace_back(uri.get());
  }
  const auto links = DeepLinksIn(addresses);
  if (links.empty() || !self->runtime) return;
  g_debug("deep links handed over: %zu", links.size());
  self->runtime->events().Emit(events::kDeepLinkNewUrl, links);
  if (self->window) gtk_window_present(GTK_WINDOW(self->window));
}

void GtkPlatform::Impl::OnActivate(GApplication*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->window) gtk_window_present(GTK_WINDOW(self->window));
}

void GtkPlatform::Impl::ReleaseBusName() {
  if (!app || !app_registered) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.get()));
  if (!bus) return;
  // A restarted program asks for the name at once; it must find it free, not hand its start over
  // to this ending run.
  const std::string id(context ? context->config->identifier : kHostConfig.identifier);
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

bool GtkPlatform::HandOffToRunningInstance(const std::vector<std::string>& deep_links) {
  Impl& impl = *impl_;
  // Without a display there is no window to hand anything to; Run reports the error.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  const std::string id(kHostConfig.identifier);
  impl.app = Adopt(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN));
  g_signal_connect(impl.app.get(), "open", G_CALLBACK(Impl::OnOpen), &impl);
  g_signal_connect(impl.app.get(), "activate", G_CALLBACK(Impl::OnActivate), &impl);
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(impl.app.get()), nullptr, &raw)) {
    // No session bus: run alone, without single-instance handling or exported actions.
    GErrorPtr error(raw);
    g_warning("cannot register on the session bus: %s", error ? error->message : "unknown");
    return false;
  }
  impl.app_registered = true;
  if (!g_application_get_is_remote(G_APPLICATION(impl.app.get()))) return false;

  if (deep_links.empty()) {
    g_application_activate(G_APPLICATION(impl.app.get()));
  } else {
    std::vector<GFile*> files;
    for (const auto& link : deep_links) files.push_back(g_file_new_for_uri(link.c_str()));
    g_application_open(G_APPLICATION(impl.app.get()), files.data(), static_cast<gint>(files.size()),
                       "");
    for (GFile* file : files) g_object_unref(file);
  }
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(impl.app.get()))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return true;
}

GtkPlatform::GtkPlatform() : impl_(std::make_unique<Impl>()) {}
GtkPlatform::~GtkPlatform() = default;

std::string GtkPlatform::ShellVersion() const {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

int GtkPlatform::Run(const Context& context, HostRuntime& runtime,
                     const std::function<BackendAddress()>& backend) {
  MillisSinceStart();
  BindUiThread();
  Impl& impl = *impl_;
  impl.context = &context;
  impl.runtime = &runtime;
  impl.trusted_origins = TrustedOrigins(context.dev_server);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "calamo-desktop: error while running the application: cannot open the "
                 "display\n");
    return kFatalExitStatus;
  }
  impl.loop = g_main_loop_new(nullptr, FALSE);
  impl.BuildWebContext();
  impl.BuildWindow();
  impl.RegisterWindowCommands();
  if (auto setup = runtime.RunSetup(); !setup) {
    std::fprintf(stderr, "calamo-desktop: error while running the application: %s\n",
                 setup.error().c_str());
    return kFatalExitStatus;
  }
  impl.event_subscription =
      runtime.events().Subscribe([&impl](const std::string& event, const nlohmann::json& payload) {
        RunOnUiThread([&impl, event, payload] { impl.Deliver(event, payload); });
      });
  // The development server's page cannot be held back, so there the bridge goes in first.
  if (context.dev_server) impl.InstallBridge(backend());
  // Loading first lets the web process start while the window maps.
  impl.LoadInterface();
  impl.ShowWindow();
  if (!context.dev_server) {
    impl.backend_waiter = std::thread([&impl, backend] {
      BackendAddress address = backend();
      RunOnUiThread([&impl, address = std::move(address)] { impl.InstallBridge(address); });
    });
  }

  g_main_loop_run(impl.loop);
  if (impl.backend_waiter.joinable()) impl.backend_waiter.join();

  runtime.events().Unsubscribe(impl.event_subscription);
  if (impl.window) gtk_widget_destroy(impl.window);
  impl.ReleaseBusName();
  // Let pending idle callbacks (replies, events) run against a closed window, not freed memory.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  impl.held_requests.clear();
  impl.content_manager.reset();
  impl.web_context.reset();
  impl.data_manager.reset();
  g_main_loop_unref(impl.loop);
  impl.loop = nullptr;
  return 0;
}

void GtkPlatform::Quit() {
  RunOnUiThread([this] {
    if (impl_->loop) g_main_loop_quit(impl_->loop);
  });
}

}  // namespace calamo::host::gtk
