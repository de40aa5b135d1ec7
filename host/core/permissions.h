// The host commands the interface may call. Everything not in this table is refused before any
// handler runs. Command names are "group.command".
#pragma once

#include <span>
#include <string_view>

namespace calamo::host {

struct GrantedGroup {
  std::string_view group;
  std::span<const std::string_view> commands;
};

// The whole table, for tests and diagnostics.
std::span<const GrantedGroup> GrantedCommands();

// True when `command` ("group.command") is granted.
bool IsCommandGranted(std::string_view command);

}  // namespace calamo::host
