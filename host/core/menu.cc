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

MenuItem Separator() { return MenuItem{.kind = MenuItem::Kind::kSeparator}; }

MenuItem Predefined(PredefinedItem item) {
  return MenuItem{.kind = MenuItem::Kind::kPredefined,
                  .label = std::string(PredefinedLabel(item)),
                  .predefined = item};
}

MenuEvent Event(const char* name, nlohmann::json payload) {
  return MenuEvent{name, std::move(payload)};
}

}  // namespace

std::string_view PredefinedLabel(PredefinedItem item) {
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
  menu.submenus = {
      {"Calamo",
       {Predefined(P::kAbout), Separator(), Own("check_for_updates", "Check for Updates..."),
        Separator(), Own("open_settings", "Settings...", "CmdOrCtrl+,"), Separator(),
        Predefined(P::kServices), Separator(), Predefined(P::kHide), Predefined(P::kHideOthers),
        Predefined(P::kShowAll), Separator(), Predefined(P::kQuit)}},
      {"File", {Predefined(P::kCloseWindow)}},
      {"Edit",
       {Predefined(P::kUndo), Predefined(P::kRedo), Separator(), Predefined(P::kCut),
        Predefined(P::kCopy), Predefined(P::kPaste), Predefined(P::kSelectAll)}},
      {"View", {Predefined(P::kToggleFullScreen)}},
      {"Window", {Predefined(P::kMinimize)}},
      {"Help",
       {Own("open_support", "Contact Support & Feedback..."),
        Own("report_bug", "Report an Issue / Bug..."),
        Own("request_feature", "Request a Feature..."), Separator(),
        Own("open_docs", "Calamo Guides & Blog"), Separator(),
        Own("check_for_updates_help", "Check for Updates...")}},
  };
  return menu;
}

std::optional<MenuEvent> MenuEventFor(std::string_view id) {
  // Select by length first, then compare the bytes: most clicks are decided by one comparison.
  switch (id.size()) {
    case 9:
      if (id == "open_docs") return Event(events::kOpenExternalUrl, std::string(kBlogAddress));
      break;
    case 10:
      if (id == "report_bug") return Event(events::kOpenSupport, "bug");
      break;
    case 12:
      if (id == "open_support") return Event(events::kOpenSupport, "general");
      break;
    case 13:
      if (id == "open_settings") return Event(events::kNavigateTo, "/app/settings");
      break;
    case 15:
      if (id == "request_feature") return Event(events::kOpenSupport, "feature");
      break;
    case 17:
      if (id == "check_for_updates") return Event(events::kCheckForUpdates, nullptr);
      break;
    case 22:
      if (id == "check_for_updates_help") return Event(events::kCheckForUpdates, nullptr);
      break;
    default:
      break;
  }
  return std::nullopt;
}

void HandleMenuEvent(std::string_view id, EventBus& events) {
  if (auto event = MenuEventFor(id)) events.Emit(event->event, event->payload);
}

}  // namespace calamo::host
