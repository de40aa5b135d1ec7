#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge_script.h"
#include "core/deep_link.h"
#include "core/library_menu.h"
#include "core/menu.h"
#include "core/navigation.h"
#include "core/shutdown_deadline.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/bridge_channel.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/glib_handle.h"
#include "platform/gtk/library_dialogs.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/program_icon.h"
#include "platform/gtk/ui_thread.h"

// The application: the program's presence on the session bus, the web context, the main window
// and its web view, the window's read-only commands, navigation policy, automation and the event
// loop. The asset scheme, the bridge's channel and the menu bar are parts of their own.
namespace calamo::host::gtk {
namespace {

// Debug lines (G_MESSAGES_DEBUG=calamo; the log domain is set by the build) mark the start-up
// milestones that bench/host reads.
double MillisSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void OpenInSystemBrowser(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    const GErrorPtr error(raw);
    g_warning("cannot open %s in the system browser: %s", uri, error->message);
  }
}

using ApplicationInfoPtr = GHandle<WebKitApplicationInfo, webkit_application_info_unref>;

// How long a closing window waits for the page to save what the author typed. The in-process
// backend answers a save in milliseconds; the bound only matters when the page hangs or was
// never loaded.
constexpr guint kFlushTimeoutMs = 2000;
// Once the window has closed (or the event loop was asked to end), the rest of the teardown and
// the data service's stop get this long before the process ends regardless.
constexpr std::chrono::seconds kTeardownLimit{10};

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
  GObjectPtr<GdkPixbuf> icon;
  MainWindow main;
  GMainLoopPtr loop;
  uint64_t event_subscription = 0;
  // Until the backend's address is known the bridge cannot be installed, so asset requests wait
  // in the scheme; the web process starts and the window maps meanwhile.
  std::optional<AssetScheme> assets;
  std::optional<BridgeChannel> bridge;
  std::thread backend_waiter;
  bool load_committed = false;
  bool first_frame_logged = false;
  // Closing: the page was asked to save what is pending; the window goes when it answers or
  // when kFlushTimeoutMs have passed, whichever comes first.
  bool closing = false;
  guint flush_timeout = 0;
  std::vector<guint> signal_sources;

  void BuildWebContext();
  void BuildWindow();
  void ShowWindow();
  void InstallBridge(const BackendAddress& backend);
  void LoadInterface();
  void RegisterWindowCommands();
  void ReleaseBusName();
  // Every way of ending the program with the window open comes here: the window's close button
  // and Ctrl+W, Quit, the page's or WebDriver's close, SIGTERM and SIGINT.
  void RequestClose();
  void FinishClose();

  static void OnOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self);
  static void OnActivate(GApplication*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
};

void GtkPlatform::Impl::RequestClose() {
  AssertUiThread();
  if (!main.window) return;
  if (closing) return;
  closing = true;
  // From here the program ends, whatever hangs on the way (see ArmShutdownDeadline).
  ArmShutdownDeadline(std::chrono::milliseconds(kFlushTimeoutMs) + kTeardownLimit);
  // A backup or a restore's check under way stops now, leaving no file, and a checked restore
  // that has not restarted the program is dropped.
  if (LibraryMenu* library = runtime->library()) library->Stop();
  // Words typed in the last seconds live only in the page until its debounced save runs: it
  // saves them now and answers with process.flushed (see FlushFinished).
  runtime->events().Emit(events::kFlushPendingSaves, nullptr);
  flush_timeout = g_timeout_add(
      kFlushTimeoutMs,
      +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->flush_timeout = 0;
        g_message("closing without the page's answer after %u ms", kFlushTimeoutMs);
        impl->FinishClose();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkPlatform::Impl::FinishClose() {
  AssertUiThread();
  if (flush_timeout != 0) {
    g_source_remove(flush_timeout);
    flush_timeout = 0;
  }
  // Destroying the window ends the event loop; the backend then stops and checkpoints.
  if (main.window) gtk_widget_destroy(main.window);
}

void GtkPlatform::Impl::BuildWebContext() {
  // Local storage, IndexedDB and the caches live in the program's own data folder so that they
  // persist between runs and stay owner-only.
  const auto data = (context->data_dir / "webview" / "data").string();
  const auto cache = (context->data_dir / "webview" / "cache").string();
  data_manager = Adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context = Adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  assets->Register(web_context.get(), context->config->asset_scheme);

  // Only a run that asked for it (see AutomationAllowed) can be driven by WebKitWebDriver.
  if (context->automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(OnAutomationStarted),
                     this);
  }

  content_manager = Adopt(webkit_user_content_manager_new());
  bridge->Attach(content_manager.get());
}

void GtkPlatform::Impl::BuildWindow() {
  const WindowConfig& config = context->config->main_window;
  // The automation flag can only be set when the view is made.
  main.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                               web_context.get(), "user-content-manager",
                                               content_manager.get(), "is-controlled-by-automation",
                                               context->automation ? TRUE : FALSE, nullptr));
  // The interface opens outside addresses with window.open() from host events, without a user
  // gesture; the popup blocker would drop those silently. They never make a window anyway: the
  // policy handler below sends them to the system browser.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(main.web_view), TRUE);
  // With the program's debug messages on (G_MESSAGES_DEBUG=calamo), the page's console goes to
  // the output too: bench/host/run.mjs reads the page's first-screen mark there.
  if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) {
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(main.web_view), TRUE);
  }
  g_signal_connect(main.web_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(main.web_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(main.web_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect_after(main.web_view, "draw", G_CALLBACK(OnDraw), this);

  main.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(main.window);
  // The window belongs to the application so that the menu's "app." actions and shortcuts reach
  // it.
  if (app) gtk_window_set_application(window, app.get());
  // The page (or WebDriver) asked to close: close the window once the page saved, which ends
  // the program.
  g_signal_connect(main.web_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<Impl*>(self)->RequestClose();
                   }),
                   this);
  // The close button, Ctrl+W and Quit: the same, and the window stays until then.
  g_signal_connect(main.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->RequestClose();
                     return TRUE;
                   }),
                   this);
  const std::string title(config.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  // The theme's icon where one is installed; the compiled-in default icon otherwise.
  const std::string icon_name(context->config->package_name);
  gtk_window_set_icon_name(window, icon_name.c_str());
  main.layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(main.layout), GTK_WIDGET(main.web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(main.window), main.layout);
  g_signal_connect_swapped(main.window, "destroy", G_CALLBACK(g_main_loop_quit), loop.get());
  g_signal_connect(main.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Impl*>(self)->main = MainWindow{};
                   }),
                   this);
}

void GtkPlatform::Impl::ShowWindow() {
  const WindowConfig& config = context->config->main_window;
  if (config.visible) gtk_widget_show_all(main.window);
  if (config.focused) gtk_window_present(GTK_WINDOW(main.window));
  g_debug("startup: window shown %.1f ms", MillisSinceStart());
}

void GtkPlatform::Impl::InstallBridge(const BackendAddress& backend) {
  AssertUiThread();
  bridge->InstallScripts(content_manager.get(), backend);
  g_debug("startup: bridge installed %.1f ms", MillisSinceStart());
  // The scripts are queued to the web process before any held response, so the held page gets
  // them.
  assets->Open();
}

void GtkPlatform::Impl::LoadInterface() {
  const std::string uri = context->dev_server ? std::string(context->config->dev_server_url)
                                              : std::string(kAssetOrigin) + "/";
  webkit_web_view_load_uri(main.web_view, uri.c_str());
}

void GtkPlatform::Impl::RegisterWindowCommands() {
  MainWindow& shown = main;
  CommandRouter& router = runtime->router();
  // Read-only queries of the main window; they run on the UI thread, where messages arrive.
  auto query = [&shown](auto&& read) {
    return [&shown, read](const json&) -> Result<json> {
      AssertUiThread();
      if (!shown.window) return Error("the main window is closed");
      return read(GTK_WINDOW(shown.window));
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
  router.RegisterSync("window.inner_size", query([&shown, size](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(shown.web_view), &alloc);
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
  router.RegisterSync("webview.webview_position", query([&shown](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(shown.web_view), &alloc);
                        return json{{"x", alloc.x}, {"y", alloc.y}};
                      }));
  router.RegisterSync("webview.webview_size", query([&shown, size](GtkWindow*) -> Result<json> {
                        GtkAllocation alloc;
                        gtk_widget_get_allocation(GTK_WIDGET(shown.web_view), &alloc);
                        return size(alloc.width, alloc.height);
                      }));
  router.RegisterSync("webview.internal_toggle_devtools", [&shown](const json&) -> Result<json> {
    AssertUiThread();
    if (!shown.web_view) return Error("the main window is closed");
    WebKitSettings* settings = webkit_web_view_get_settings(shown.web_view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(shown.web_view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  });
}

gboolean GtkPlatform::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // The program has one window showing only the interface: outside addresses go to the system
  // browser (core/navigation.h), and no second web view is ever made.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                        ? NavigationKind::kNewWindow
                        : NavigationKind::kNavigation;
  const bool gesture =
      webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  switch (DecideNavigation(uri ? uri : "", kind, gesture, self->trusted_origins)) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::kOpenInBrowser:
      OpenInSystemBrowser(uri);
      break;
    case NavigationVerdict::kRefuse:
      g_debug("navigation refused: %s", uri ? uri : "(none)");
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkPlatform::Impl::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer data) {
  // window.open() asks for a view here without a policy decision first; no second view is made.
  auto* self = static_cast<Impl*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && DecideNavigation(uri, NavigationKind::kNewWindow, false, self->trusted_origins) ==
                 NavigationVerdict::kOpenInBrowser) {
    OpenInSystemBrowser(uri);
  }
  return nullptr;
}

void GtkPlatform::Impl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // A new document does not listen for links until it asks for those waiting.
  if (event == WEBKIT_LOAD_COMMITTED) self->runtime->deep_links().PageReplaced();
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
  const ApplicationInfoPtr info(webkit_application_info_new());
  const std::string name(self->context->config->product_name);
  webkit_application_info_set_name(info.get(), name.c_str());
  webkit_application_info_set_version(info.get(), 1, 88, 2);
  webkit_automation_session_set_application_info(session, info.get());
  // WebDriver's browsing context is the main window's view, which was made for automation.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer impl) -> WebKitWebView* {
                     return static_cast<Impl*>(impl)->main.web_view;
                   }),
                   self);
}

Result<void> GtkPlatform::InstallMenu(const MenuModel& menu) {
  Impl& impl = *impl_;
  LibraryMenu* library = impl.runtime->library();
  // A restore is put in place by the next start: the window closes the usual way (the page
  // saves what is pending first), and the program starts again.
  auto restart = [&impl] {
    impl.runtime->RequestRestart();
    if (impl.main.window) gtk_window_close(GTK_WINDOW(impl.main.window));
  };
  auto host_item = [&impl, library, restart](std::string_view id) {
    if (!library) return;
    if (id == menu_ids::kBackUpLibrary) {
      ChooseAndBackUp(impl.main, *library);
    } else if (id == menu_ids::kRestoreLibrary) {
      ChooseAndRestore(impl.main, *library, restart);
    }
  };
  if (auto installed =
          InstallMenuBar(impl.app.get(), impl.main, menu, impl.runtime->events(),
                         impl.context->config->main_window, impl.icon.get(), host_item);
      !installed) {
    return installed;
  }
  // WebDriver cannot pick a file in the system's chooser when opening one: runs it drives may
  // name the file the chooser would give, and the restore goes on from its confirmation.
  if (impl.context->automation && library) {
    AddActionWithText(G_ACTION_MAP(impl.app.get()), "restore-library-from",
                      [&impl, library, restart](const std::string& file) {
                        ConfirmAndRestore(impl.main, *library, file, restart);
                      });
  }
  return {};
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
  // The page gets them now, or when it asks if it does not listen yet.
  self->runtime->deep_links().Receive(links);
  if (self->main.window) gtk_window_present(GTK_WINDOW(self->main.window));
}

void GtkPlatform::Impl::OnActivate(GApplication*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->main.window) gtk_window_present(GTK_WINDOW(self->main.window));
}

void GtkPlatform::Impl::ReleaseBusName() {
  if (!app || !app_registered) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.get()));
  if (!bus) return;
  // A restarted program asks for the name at once; it must find it free, not hand its start over
  // to this ending run.
  const std::string id(context ? context->config->identifier : kHostConfig.identifier);
  const GVariantPtr answer(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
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
    std::vector<GObjectPtr<GFile>> owned;
    std::vector<GFile*> files;
    for (const auto& link : deep_links) {
      owned.push_back(Adopt(g_file_new_for_uri(link.c_str())));
      files.push_back(owned.back().get());
    }
    g_application_open(G_APPLICATION(impl.app.get()), files.data(), static_cast<gint>(files.size()),
                       "");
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
                 "display (calamo-desktop --help tells what the program needs)\n");
    return kFatalExitStatus;
  }
  impl.icon = ProgramIcon();
  if (impl.icon) gtk_window_set_default_icon(impl.icon.get());
  impl.loop.reset(g_main_loop_new(nullptr, FALSE));
  impl.assets.emplace(context.assets);
  impl.bridge.emplace(impl.main, runtime.router(), impl.trusted_origins);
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
        RunOnUiThread([&impl, event, payload] { impl.bridge->Deliver(event, payload); });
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

  // SIGTERM (the session ending, a service manager) and SIGINT close the window the same way, so
  // the program saves, checkpoints and ends with status 0 instead of dying at once.
  for (const int signum : {SIGTERM, SIGINT}) {
    impl.signal_sources.push_back(g_unix_signal_add(
        signum,
        +[](gpointer self) -> gboolean {
          auto* platform = static_cast<Impl*>(self);
          if (platform->main.window) {
            platform->RequestClose();
          } else if (platform->loop) {
            g_main_loop_quit(platform->loop.get());
          }
          return G_SOURCE_CONTINUE;
        },
        &impl));
  }

  g_main_loop_run(impl.loop.get());
  ArmShutdownDeadline(kTeardownLimit);
  ShutdownStage("closing the window");
  for (const guint source : impl.signal_sources) g_source_remove(source);
  impl.signal_sources.clear();
  if (impl.flush_timeout != 0) {
    g_source_remove(impl.flush_timeout);
    impl.flush_timeout = 0;
  }
  if (impl.backend_waiter.joinable()) impl.backend_waiter.join();

  runtime.events().Unsubscribe(impl.event_subscription);
  if (impl.main.window) gtk_widget_destroy(impl.main.window);
  impl.ReleaseBusName();
  // Let pending idle callbacks (replies, events) run against a closed window, not freed memory.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  impl.assets->Close();
  impl.content_manager.reset();
  impl.web_context.reset();
  impl.data_manager.reset();
  impl.loop.reset();
  return 0;
}

void GtkPlatform::Quit() {
  RunOnUiThread([this] {
    if (impl_->loop) g_main_loop_quit(impl_->loop.get());
  });
}

void GtkPlatform::FlushFinished() {
  RunOnUiThread([this] {
    if (impl_->closing) impl_->FinishClose();
  });
}

}  // namespace calamo::host::gtk
