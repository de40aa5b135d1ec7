// The host commands the interface may call. Everything not in this table is refused before any
// handler runs. Command names are "group.command". The table is the "commands" of the host
// contract, host/contract/host_interface.json.
#pragma once

#include <span>
#include <string_view>

#include "core/host_contract.h"

namespace calamo::host {

using GrantedGroup = contract::CommandGroup;

// The whole table, for tests and diagnostics.
std::span<const GrantedGroup> GrantedCommands();

// True when `command` ("group.command") is granted.
bool IsCommandGranted(std::string_view command);

}  // namespace calamo::host
