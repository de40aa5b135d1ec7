// The application menu: a fixed model built once at start (no item is added, removed, enabled,
// disabled or checked afterwards), and the handler that turns a click on one of the program's own
// items into a host event for the interface.
//
// The model is platform-free. Each platform layer renders it: the program's own items by their id
// and label, and the predefined items as the platform's own counterparts. Predefined items a
// platform has no counterpart for (Services, Hide, Hide Others, Show All on Linux) are skipped by
// that layer; the model keeps them for the platforms that have them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"

namespace calamo::host {

// The platform's standard items. Their labels, shortcuts and actions are the platform's.
enum class PredefinedItem {
  kAbout,
  kServices,
  kHide,
  kHideOthers,
  kShowAll,
  kQuit,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kToggleFullScreen,
  kMinimize,
};

struct MenuItem {
  enum class Kind { kOwn, kSeparator, kPredefined };
  Kind kind = Kind::kOwn;
  // kOwn: the id the handler receives, the label and an optional shortcut in the cross-platform
  // form "CmdOrCtrl+,".
  std::string id{};
  std::string label{};
  std::string shortcut{};
  // kPredefined: which one, and the label to show where the platform names none.
  PredefinedItem predefined = PredefinedItem::kAbout;
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// What the About panel shows.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::string comments;
  std::vector<std::string> authors;
  std::string copyright;
  std::string website;
  std::string website_label;
};

struct MenuModel {
  AboutMetadata about;
  std::vector<Submenu> submenus;  // the menu bar, left to right
};

// The program's menu: "Calamo", "File", "Edit", "View", "Window", "Help". `version` is the one
// the About window shows.
MenuModel ApplicationMenu(std::string_view version = kHostConfig.version);

// The label a platform shows for a predefined item when it has no label of its own.
std::string_view PredefinedLabel(PredefinedItem item);

// The host event one of the program's own items sends.
struct MenuEvent {
  std::string event;
  nlohmann::json payload;  // a JSON string, or null
};

// The event for a clicked item id; nothing for ids that are not the program's own (matched
// exactly, case-sensitive). Ids, events and payloads are the "menu" of the host contract,
// host/contract/host_interface.json.
std::optional<MenuEvent> MenuEventFor(std::string_view id);

// True for the program's own items that the host carries out itself ("Back Up Library…",
// "Restore Library…"): the platform layer handles them, and they send the page nothing.
bool IsHostMenuItem(std::string_view id);

// The menu-event handler: emits the item's event to every page, or does nothing. Never waits for
// delivery and never fails: a failed delivery is dropped by the bus. Main thread.
void HandleMenuEvent(std::string_view id, EventBus& events);

}  // namespace calamo::host
