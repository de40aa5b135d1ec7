#include "platform/gtk/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/glib_handle.h"
#include "platform/gtk/ui_thread.h"

namespace calamo::host::gtk {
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

// The program's own items and the platform's, as actions of `map`.
void AddMenuActions(GActionMap* map, MainWindow& w, const MenuModel& menu, EventBus& events,
                    GdkPixbuf* icon, const HostMenuHandler& host_item) {
  // The program's own items: the menu-event handler turns each into its host event; the host
  // carries out the others itself.
  for (const auto& submenu : menu.submenus) {
    for (const auto& item : submenu.items) {
      if (item.kind != MenuItem::Kind::kOwn) continue;
      if (IsHostMenuItem(item.id)) {
        AddAction(map, ActionName(item.id).c_str(), [host_item, id = item.id] { host_item(id); });
        continue;
      }
      AddAction(map, ActionName(item.id).c_str(),
                [&events, id = item.id] { HandleMenuEvent(id, events); });
    }
  }
  // The icon lives as long as the action (the application's).
  const std::shared_ptr<GdkPixbuf> logo(icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr,
                                        [](GdkPixbuf* pixbuf) {
                                          if (pixbuf) g_object_unref(pixbuf);
                                        });
  AddAction(map, "about", [&w, about = menu.about, logo] {
    if (!w.window) return;
    std::vector<const char*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_show_about_dialog(GTK_WINDOW(w.window), "program-name", about.name.c_str(), "version",
                          about.version.c_str(), "comments", about.comments.c_str(), "authors",
                          authors.data(), "copyright", about.copyright.c_str(), "website",
                          about.website.c_str(), "website-label", about.website_label.c_str(),
                          "logo", logo.get(), nullptr);
  });
  // Quitting closes the window the usual way, so that the page saves what is pending first.
  AddAction(map, "quit", [&w] {
    if (w.window) gtk_window_close(GTK_WINDOW(w.window));
  });
  AddAction(map, "close-window", [&w] {
    if (w.window) gtk_window_close(GTK_WINDOW(w.window));
  });
  const std::pair<const char*, const char*> editing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& [name, command] : editing) {
    AddAction(map, name, [&w, command = command] {
      if (w.web_view) webkit_web_view_execute_editing_command(w.web_view, command);
    });
  }
  AddAction(map, "toggle-fullscreen", [&w] {
    if (!w.window) return;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    if (full) {
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
    } else {
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    }
  });
  AddAction(map, "minimize", [&w] {
    if (w.window) gtk_window_iconify(GTK_WINDOW(w.window));
  });
}

// The configured inner size is the page's: the window grows by the menu bar's height once the bar
// has one (it is known when the bar is first laid out).
struct MenuBarSizing {
  MainWindow* window;
  const WindowConfig* config;
  int height = 0;
  bool sized = false;
};

void OnMenubarAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<MenuBarSizing*>(data);
  MainWindow& w = *self->window;
  if (!w.window || !w.web_view || allocation->height == self->height) return;
  self->height = allocation->height;
  const WindowConfig& config = *self->config;
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height + allocation->height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // Only the first layout sets the size; later the user's size stands.
  if (!self->sized) {
    self->sized = true;
    gtk_window_resize(GTK_WINDOW(w.window), config.width, config.height + allocation->height);
  }
}

}  // namespace

void AddActionWithText(GActionMap* map, const char* name,
                       std::function<void(const std::string&)> activate) {
  auto action = Adopt(g_simple_action_new(name, G_VARIANT_TYPE_STRING));
  auto* owned = new std::function<void(const std::string&)>(std::move(activate));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer work) {
        if (!parameter) return;
        (*static_cast<std::function<void(const std::string&)>*>(work))(
            g_variant_get_string(parameter, nullptr));
      }),
      owned,
      [](gpointer work, GClosure*) {
        delete static_cast<std::function<void(const std::string&)>*>(work);
      },
      GConnectFlags{});
  g_action_map_add_action(map, G_ACTION(action.get()));
}

Result<void> InstallMenuBar(GtkApplication* app, MainWindow& window, const MenuModel& menu,
                            EventBus& events, const WindowConfig& config, GdkPixbuf* icon,
                            HostMenuHandler host_item) {
  AssertUiThread();
  if (!app || !window.window) return Error("the application menu needs the main window");
  AddMenuActions(G_ACTION_MAP(app), window, menu, events, icon, host_item);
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
            gtk_application_set_accels_for_action(app, action.c_str(), accels);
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
            gtk_application_set_accels_for_action(app, action.c_str(), accels);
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
  gtk_box_pack_start(GTK_BOX(window.layout), menubar, FALSE, FALSE, 0);
  // The configured inner size is the page's: the window grows by the menu bar's height once the
  // bar has one (it is known when the bar is first laid out).
  // Freed with the menu bar.
  auto* sizing = new MenuBarSizing{&window, &config};
  g_signal_connect_data(
      menubar, "size-allocate", G_CALLBACK(OnMenubarAllocated), sizing,
      [](gpointer data, GClosure*) { delete static_cast<MenuBarSizing*>(data); }, GConnectFlags{});
  return {};
}

}  // namespace calamo::host::gtk
