/*
 * Builds the application menu as plain data and maps a clicked item's id back to what it triggers.
 * Three small helpers shape the items, and ApplicationMenu arranges them into submenus. A click
 * returns as an id: HandleMenuEvent looks it up through MenuEventFor in the contract's binding
 * table and emits the result on the event bus. IsHostMenuItem consults a separate contract list,
 * and no state is kept between calls.
 */
#include "core/menu.h"

#include "core/config.h"

namespace calamo::host {
namespace {

MenuItem Own(std::string id, std::string label, std::string shortcut = "") {
  return MenuItem{.kind = MenuItem::Kind::kOwn,
                  .id = std::move(id),
                  .label = std::move(label),
                  .shortcut = std::move(shortcut)};
}

// The other fields keep their defaults, so predefined reads kAbout here too; a reader of the model
// has to test kind first.
MenuItem Separator() { return MenuItem{.kind = MenuItem::Kind::kSeparator}; }

// The id stays empty: these items are identified by the predefined field, not by the lookups
// below.
MenuItem Predefined(PredefinedItem item) {
  return MenuItem{.kind = MenuItem::Kind::kPredefined,
                  .label = std::string(PredefinedLabel(item)),
                  .predefined = item};
}

}  // namespace

std::string_view PredefinedLabel(PredefinedItem item) {
  // There is no default case, so a compiler can warn when a new enumerator has no label; the empty
  // string after the switch covers values outside the enumeration.
  switch (item) {
    case PredefinedItem::kAbout:
      return "About Calamo";
    case PredefinedItem::kServices:
      return "Services";
    case PredefinedItem::kHide:
      return "Hide Calamo";
    case PredefinedItem::kHideOthers:
      return "Hide Others";
    case PredefinedItem::kShowAll:
      return "Show All";
    case PredefinedItem::kQuit:
      return "Quit Calamo";
    case PredefinedItem::kCloseWindow:
      return "Close Window";
    case PredefinedItem::kUndo:
      return "Undo";
    case PredefinedItem::kRedo:
      return "Redo";
    case PredefinedItem::kCut:
      return "Cut";
    case PredefinedItem::kCopy:
      return "Copy";
    case PredefinedItem::kPaste:
      return "Paste";
    case PredefinedItem::kSelectAll:
      return "Select All";
    case PredefinedItem::kToggleFullScreen:
      return "Toggle Full Screen";
    case PredefinedItem::kMinimize:
      return "Minimize";
  }
  return "";
}

MenuModel ApplicationMenu(std::string_view version) {
  MenuModel menu;
  menu.about = AboutMetadata{
      .name = std::string(kHostConfig.product_name),
      .version = std::string(version),
      .comments = "A distraction-free writing sanctuary for novelists and storytellers.",
      .authors = {"Calamo Writing Ltd."},
      .copyright = "Copyright \u00a9 2026 Calamo Writing Ltd.",
      .website = "https://calamo-writing.app",
      .website_label = "calamo-writing.app",
  };
  using P = PredefinedItem;
  // List order is display order. The update check appears under both "Calamo" and "Help" with an
  // id constant for each, and an id without an entry in kMenuBindings emits nothing when clicked.
  menu.submenus = {
      {"Calamo",
       {Predefined(P::kAbout), Separator(), Own(menu_ids::kCheckForUpdates, "Check for Updates..."),
        Separator(), Own(menu_ids::kOpenSettings, "Settings...", "CmdOrCtrl+,"), Separator(),
        Predefined(P::kServices), Separator(), Predefined(P::kHide), Predefined(P::kHideOthers),
        Predefined(P::kShowAll), Separator(), Predefined(P::kQuit)}},
      {"File",
       {Own(menu_ids::kBackUpLibrary, "Back Up Library\u2026"),
        Own(menu_ids::kRestoreLibrary, "Restore Library\u2026"), Separator(),
        Predefined(P::kCloseWindow)}},
      {"Edit",
       {Predefined(P::kUndo), Predefined(P::kRedo), Separator(), Predefined(P::kCut),
        Predefined(P::kCopy), Predefined(P::kPaste), Predefined(P::kSelectAll)}},
      {"View", {Predefined(P::kToggleFullScreen)}},
      {"Window", {Predefined(P::kMinimize)}},
      {"Help",
       {Own(menu_ids::kOpenSupport, "Contact Support & Feedback..."),
        Own(menu_ids::kReportBug, "Report an Issue / Bug..."),
        Own(menu_ids::kRequestFeature, "Request a Feature..."), Separator(),
        Own(menu_ids::kOpenDocs, "Calamo Guides & Blog"), Separator(),
        Own(menu_ids::kCheckForUpdatesHelp, "Check for Updates...")}},
  };
  return menu;
}

std::optional<MenuEvent> MenuEventFor(std::string_view id) {
  // Ids and their events come from the host contract; matched exactly, case-sensitive.
  for (const auto& binding : contract::kMenuBindings) {
    if (binding.id == id) {
      // The payload is JSON text in the table, parsed on each lookup: the text null gives a JSON
      // null, and a string needs its own quotes. Malformed text would make parse throw.
      return MenuEvent{std::string(binding.event), nlohmann::json::parse(binding.payload_json)};
    }
  }
  return std::nullopt;
}

// HandleMenuEvent does not call this, so the caller has to ask before it decides where a click
// goes.
bool IsHostMenuItem(std::string_view id) {
  for (const std::string_view item : contract::kHostMenuItems) {
    if (item == id) return true;
  }
  return false;
}

void HandleMenuEvent(std::string_view id, EventBus& events) {
  if (auto event = MenuEventFor(id)) events.Emit(event->event, event->payload);
}

}  // namespace calamo::host
