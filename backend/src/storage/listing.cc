/*
 * Turns a flat list of object names into one page of a folder view. ParseListQuery reduces the
 * body to a ListQuery whose folder is empty or ends in '/', and ListPage relies on that to strip
 * the folder by its length. Access is checked per object before names are grouped, so a sub-folder
 * shows only when the caller may list something inside it.
 */
#include "storage/listing.h"

#include <algorithm>
#include <set>

#include "storage/access.h"

namespace calamo::backend::storage {

using nlohmann::json;

Result<ListQuery> ParseListQuery(const json& body) {
  if (!body.is_object())
    return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
  ListQuery q;
  // The type is tested first because value() throws when a field is present but cannot be
  // converted.
  std::string prefix = body.value("prefix", json("")).is_string() ? body.value("prefix", "") : "";
  while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  q.folder = prefix.empty() ? "" : prefix + "/";
  q.search = body.value("search", json("")).is_string() ? body.value("search", "") : "";
  // A limit of 0 becomes 1 and 5000 becomes 1000.
  q.limit = std::clamp<int64_t>(
      body.value("limit", json(100)).is_number() ? body.value("limit", 100) : 100, 1, 1000);
  q.offset =
      std::max<int64_t>(0, body.value("offset", json(0)).is_number() ? body.value("offset", 0) : 0);
  if (auto sort = body.find("sortBy"); sort != body.end() && sort->is_object()) {
    const std::string c = sort->value("column", "name");
    if (c == "created_at" || c == "updated_at" || c == "last_accessed_at") q.column = c;
    q.descending = sort->value("order", "asc") == "desc";
  }
  return q;
}

json ListPage(const Bucket& bucket, const std::vector<Object>& objects, const Caller& caller,
              const ListQuery& query) {
  std::vector<json> folders, files;
  std::set<std::string> seen;
  for (const auto& o : objects) {
    if (!o.name.starts_with(query.folder) || !CanList(bucket, o, caller)) continue;
    const std::string rest = o.name.substr(query.folder.size());
    // With folder "a/", "a/b/c.png" leaves "b/c.png" and gives the folder entry "b"; "a/d.png" has
    // no further slash, so substr takes all of "d.png" as a file.
    const size_t slash = rest.find('/');
    const std::string entry = rest.substr(0, slash);
    if (!query.search.empty() && !entry.starts_with(query.search)) continue;
    if (slash != std::string::npos) {
      if (seen.insert(entry).second) {
        folders.push_back({{"name", entry},
                           {"id", nullptr},
                           {"updated_at", nullptr},
                           {"created_at", nullptr},
                           {"last_accessed_at", nullptr},
                           {"metadata", nullptr}});
      }
      continue;
    }
    json j = o.ToJson(bucket.id);
    j["name"] = entry;
    files.push_back(std::move(j));
  }
  const std::string& column = query.column;
  auto by = [&](const json& a, const json& z) {
    // An entry whose chosen column is not a string is compared by its name instead.
    const auto& x = a[column].is_string() ? a[column] : a["name"];
    const auto& y = z[column].is_string() ? z[column] : z["name"];
    return query.descending ? y < x : x < y;
  };
  std::stable_sort(files.begin(), files.end(), by);
  // Folders have no times to sort by: they keep the order in which `objects` first named them, or
  // its reverse.
  if (query.descending) std::reverse(folders.begin(), folders.end());
  json all = json::array();
  for (auto& f : folders) all.push_back(std::move(f));
  for (auto& f : files) all.push_back(std::move(f));
  json page = json::array();
  // Offset and limit count folders and files as one list; an offset past the end gives an empty
  // page.
  for (int64_t i = query.offset;
       i < static_cast<int64_t>(all.size()) && i < query.offset + query.limit; ++i) {
    page.push_back(all[static_cast<size_t>(i)]);
  }
  return page;
}

}  // namespace calamo::backend::storage
