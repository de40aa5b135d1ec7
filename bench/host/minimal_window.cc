// The baseline for the host's start-up and memory figures: one 1200 x 800 WebKitGTK web view
// showing the page named on the command line (bench/host/run.mjs gives it a static copy of the
// interface's screen; about:blank without one), with the same web context settings as
// calamo-desktop (persistent website data in a folder of its own, the default settings) and nothing
// else. It prints the same debug markers as the host (G_MESSAGES_DEBUG=calamo), so
// bench/host/run.mjs reads both the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

bool load_committed = false;
bool first_frame = false;

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    load_committed = true;
    g_debug("startup: load-committed");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    g_debug("startup: load-finished");
  }
}

gboolean OnDraw(GtkWidget*, cairo_t*, gpointer) {
  if (load_committed && !first_frame) {
    first_frame = true;
    g_debug("startup: first-frame");
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* data_home = g_getenv("XDG_DATA_HOME");
  const std::string base = std::string(data_home ? data_home : "/tmp") + "/calamo-bench-minimal";
  const std::string data = base + "/data";
  const std::string cache = base + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  // As in calamo-desktop with its debug messages on: the page's console goes to the output, where
  // bench/host/run.mjs reads the static page's first-screen mark.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
  // The static page is a file: its style sheets and fonts are files beside it.
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(OnDraw), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argc > 1 ? argv[1] : "about:blank");
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(manager);
  return EXIT_SUCCESS;
}
