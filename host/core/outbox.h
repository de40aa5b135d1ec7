// The mails the in-process backend kept in the data folder's outbox because no mail server is
// configured. The page lists them ("Messages on this computer") through the host command
// "outbox.list", so that a reset or confirmation link still reaches the author. Only the window
// asks: the outbox is never served over the backend's loopback port, which other accounts of the
// computer can reach too.
//
// Threads: any; reads files only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/commands.h"
#include "core/result.h"

namespace calamo::host {

// One .eml file as the page shows it: {"id", "to", "subject", "date" (ISO 8601 or ""), "text"
// (the plain-text part)}.
nlohmann::json ReadOutboxMessage(std::string_view id, std::string_view eml);

// The newest `limit` messages of `outbox_dir`, newest first (file names sort in sending order).
// A missing folder is an empty list; unreadable or oversized files are skipped.
Result<nlohmann::json> ListOutbox(const std::filesystem::path& outbox_dir, size_t limit = 50);

// Registers "outbox.list" for data_dir/outbox.
void RegisterOutboxCommands(CommandRouter& router, std::filesystem::path data_dir);

}  // namespace calamo::host
