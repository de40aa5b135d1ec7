// The storage API under /storage/v1: buckets, object upload, download (authenticated, public
// and signed), list, move and remove, as supabase-js's storage client calls them. Object bytes
// live in files under the data folder (one per object version, named by its id); each object
// has a metadata row in the database's "storage" component.
//
// Access: the service role may do anything. Anyone may read objects of a public bucket. A
// signed-in user may write (and read) only below the folders a bucket grants them, by default
// a first folder named by their user id.
//
// Threads: Handle() is called from many handler threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "db/database.h"
#include "settings/settings.h"

namespace calamo::backend::storage {

struct StorageOptions {
  db::Database* db = nullptr;            // outlives the service
  const settings::Keys* keys = nullptr;  // signs and checks signed URLs
  std::filesystem::path root;            // the objects' folder, e.g. DATA/storage
  std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system clock
};

class StorageService {
 public:
  // Applies the storage component's migrations (which create the program's buckets) and
  // creates the objects' folder owner-only.
  static Result<std::unique_ptr<StorageService>> Create(StorageOptions options);
  virtual ~StorageService() = default;

  // Answers a request under /storage/v1/; `path` follows "/storage/v1/". Never throws.
  virtual HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                              std::string_view path) = 0;

  // Removes every object below the folders each bucket grants the user (by default "{uid}/"),
  // rows in one transaction and then their files; answers how many went. For a deleted account.
  virtual Result<int64_t> RemoveUserFolders(std::string_view user_id) = 0;
};

// The storage area's error body: {"statusCode": "<status>", "error": code, "message": message}.
HttpResponse StorageErrorResponse(const Error& error);

// Paths under /storage/v1/ that browsers load without an apikey (public and signed objects).
bool IsOpenStoragePath(std::string_view method, std::string_view path);

}  // namespace calamo::backend::storage
