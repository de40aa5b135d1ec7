// calamo-host-contract-gen CONTRACT_JSON OUT_HEADER: the host<->interface contract
// (host/contract/host_interface.json) as C++ constants for the host: event names, menu ids with the
// event each sends, and the granted command table.
//
// The contract is checked while generating, so a broken one fails the build: names well formed and
// unique, every menu item names a declared event, every interface command is granted.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

// Turns a parsed JSON contract into the text of one C++ header, held in memory until it is
// complete. main parses the input and hands it to Generate, which writes the sections in order and
// keeps sets of the events, ids and commands seen so far, so later sections can be checked against
// earlier ones. Names pass through PlainName before ConstantName and Literal turn them into code.
// Any broken rule throws through Fail, and main turns the exception into a message and exit status
// 1.
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// "deep-link://new-url" -> "kDeepLinkNewUrl"; "check_for_updates" -> "kCheckForUpdates".
std::string ConstantName(const std::string& name) {
  std::string out = "k";
  bool upper = true;
  for (const char c : name) {
    // The cast matters: isalnum is undefined for a negative char. A separator is dropped and only
    // marks the next letter or digit for upper case; the other letters keep their case, so
    // "openFile" gives "kOpenFile".
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  // Only the leading "k" is left when the name was all separators, such as "--", which PlainName
  // accepts.
  if (out.size() == 1) Fail("the name \"" + name + "\" has no letters");
  return out;
}

// Names are plain: letters, digits and - _ . : / only, so they need no escaping in C++.
const std::string& PlainName(const json& value, const char* what) {
  if (!value.is_string()) Fail(std::string(what) + " must be a string");
  // This refers to the string inside value, and so does the returned reference: it is valid only
  // as long as the caller's json object.
  const auto& name = value.get_ref<const std::string&>();
  if (name.empty() || name.size() > 256) Fail(std::string(what) + " must be 1 to 256 characters");
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 &&
        std::string_view("-_.:/").find(c) == std::string_view::npos) {
      Fail(std::string(what) + " \"" + name +
           "\" has a character other than letters, digits, -_.:/");
    }
  }
  return name;
}

// A C++ string literal for any text.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      // The two quotes close the literal and open a new one, because a \x escape takes in every
      // hex digit after it. A newline followed by "b" becomes \x0a""b, which the compiler joins as
      // two characters. The longest result is six characters plus the terminator, within the eight
      // bytes.
      std::snprintf(escaped, sizeof escaped, "\\x%02x\"\"", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Generate(const json& contract) {
  std::ostringstream out;
  out << "// Generated from host/contract/host_interface.json by calamo-host-contract-gen: edit "
         "that file,\n// not this one.\n"
         "#pragma once\n\n#include <span>\n#include <string_view>\n\n"
         "namespace calamo::host {\n\n";

  // Events.
  std::set<std::string> events;
  out << "// Event names the host sends to the interface.\nnamespace events {\n";
  for (const auto& event : contract.at("events")) {
    const auto& name = PlainName(event.at("name"), "an event name");
    if (!events.insert(name).second) Fail("the event \"" + name + "\" is declared twice");
    out << "inline constexpr char " << ConstantName(name) << "[] = " << Literal(name) << ";\n";
  }
  out << "}  // namespace events\n\n";

  // Menu items.
  std::set<std::string> ids;
  out << "// The ids of the program's own menu items.\nnamespace menu_ids {\n";
  for (const auto& item : contract.at("menu")) {
    const auto& id = PlainName(item.at("id"), "a menu id");
    if (!ids.insert(id).second) Fail("the menu id \"" + id + "\" is declared twice");
    out << "inline constexpr char " << ConstantName(id) << "[] = " << Literal(id) << ";\n";
  }
  const json no_items = json::array();
  // host_menu is optional, and its absence counts as an empty list. The reference may point at
  // no_items, so that must outlive both loops over host_menu.
  const json& host_menu = contract.contains("host_menu") ? contract.at("host_menu") : no_items;
  for (const auto& item : host_menu) {
    const auto& id = PlainName(item.at("id"), "a menu id");
    // The same set covers both menus, so an id cannot appear in menu and host_menu at once.
    if (!ids.insert(id).second) Fail("the menu id \"" + id + "\" is declared twice");
    out << "inline constexpr char " << ConstantName(id) << "[] = " << Literal(id) << ";\n";
  }
  out << "}  // namespace menu_ids\n\n";

  out << "namespace contract {\n\n"
         "// A menu item's event and its payload as JSON text.\n"
         "struct MenuBinding {\n  std::string_view id;\n  std::string_view event;\n"
         "  std::string_view payload_json;\n};\n\n"
         "inline constexpr MenuBinding kMenuBindings[] = {\n";
  for (const auto& item : contract.at("menu")) {
    // The id was checked by PlainName in the first pass over the menu, so it is read directly
    // here.
    const auto& id = item.at("id").get_ref<const std::string&>();
    const auto& event = PlainName(item.at("event"), "a menu item's event");
    if (!events.contains(event)) {
      Fail("the menu item \"" + id + "\" sends \"" + event + "\", which is not a declared event");
    }
    // The payload key is required even when there is nothing to send: at() throws if it is
    // missing, so null has to be written out.
    const json& payload = item.at("payload");
    if (!payload.is_null() && !payload.is_string()) {
      Fail("the menu item \"" + id + "\" has a payload other than a string or null");
    }
    // dump() keeps the JSON quotes and Literal then escapes them: the payload abc is stored as
    // "\"abc\"", and null as "null".
    out << "    {menu_ids::" << ConstantName(id) << ", events::" << ConstantName(event) << ", "
        << Literal(payload.dump()) << "},\n";
  }
  out << "};\n\n";

  out << "// The menu items the host carries out itself; they send the page nothing.\n"
         "inline constexpr std::string_view kHostMenuItems[] = {";
  for (const auto& item : host_menu) {
    out << "menu_ids::" << ConstantName(item.at("id").get_ref<const std::string&>()) << ", ";
  }
  out << "};\n\n";

  // Commands.
  std::set<std::string> granted;
  out << "// The granted commands, \"group.command\", by group.\n"
         "struct CommandGroup {\n  std::string_view group;\n"
         "  std::span<const std::string_view> commands;\n};\n\n";
  // The table rows wait here while the loop writes the command arrays to out, since each row
  // refers to an array that must be declared before it.
  std::ostringstream groups;
  // nlohmann's default object type keeps its keys sorted, so groups come out in key order whatever
  // their order in the file.
  for (const auto& [group, commands] : contract.at("commands").items()) {
    // Called for the check alone; the returned reference would point into the temporary json,
    // which is gone after this statement.
    PlainName(json(group), "a command group");
    out << "inline constexpr std::string_view " << ConstantName(group) << "Commands[] = {";
    for (const auto& command : commands) {
      const auto& name = PlainName(command, "a command name");
      if (!granted.insert(group + "." + name).second) {
        Fail("the command \"" + group + "." + name + "\" is granted twice");
      }
      out << Literal(name) << ", ";
    }
    out << "};\n";
    groups << "    {" << Literal(group) << ", " << ConstantName(group) << "Commands},\n";
  }
  out << "\ninline constexpr CommandGroup kGrantedCommands[] = {\n" << groups.str() << "};\n\n";

  out << "// The granted commands the interface's host module types.\n"
         "inline constexpr std::string_view kInterfaceCommands[] = {\n";
  for (const auto& command : contract.at("interface_commands")) {
    const auto& name = PlainName(command, "an interface command");
    // granted holds the joined form, so an interface command must be given as "group.command":
    // command "close" in group "window" matches only "window.close".
    if (!granted.contains(name)) {
      Fail("the interface command \"" + name + "\" is not granted");
    }
    out << "    " << Literal(name) << ",\n";
  }
  out << "};\n\n}  // namespace contract\n}  // namespace calamo::host\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: calamo-host-contract-gen CONTRACT_JSON OUT_HEADER\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) Fail("cannot read the contract");
    // The header is generated in full before the output is opened, so a contract that fails a
    // check leaves an existing output file untouched.
    const std::string header = Generate(json::parse(in));
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << header;
    // Flushing here brings out write errors while they can still be reported; the destructor would
    // close the file without a word.
    if (!file.flush()) Fail("cannot write the header");
  } catch (const std::exception& error) {
    std::cerr << "calamo-host-contract-gen: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
