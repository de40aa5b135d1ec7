/*
 * Splits a command name at its first dot and looks up the two halves in the contract's table of
 * groups.
 */
#include "core/permissions.h"

#include <algorithm>

namespace calamo::host {

std::span<const GrantedGroup> GrantedCommands() { return contract::kGrantedCommands; }

bool IsCommandGranted(std::string_view command) {
  // "a.b.c" gives group "a" and name "b.c"; a command without a dot is refused.
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view group = command.substr(0, dot);
  const std::string_view name = command.substr(dot + 1);
  for (const auto& granted : contract::kGrantedCommands) {
    if (granted.group == group) {
      return std::find(granted.commands.begin(), granted.commands.end(), name) !=
             granted.commands.end();
    }
  }
  return false;
}

}  // namespace calamo::host
