/*
 * Finds a shared module by name, opens it with dlopen and hands out the object its entry function
 * reports. A request first consults a process-wide map under one mutex; on a miss it walks the
 * folders in order, and the first file that exists is opened, checked and, if accepted,
 * remembered. Failures come back as text and are not remembered, so a later request searches
 * again.
 */
#include "calamo/base/module.h"

#include <dlfcn.h>

#include <map>
#include <system_error>

#include "calamo/base/thread_annotations.h"

namespace calamo {
namespace {

using ModuleEntryFunction = const ModuleEntry* (*)();

struct Registry {
  Mutex mutex;
  // The modules found so far, by name.
  std::map<std::string, const void*, std::less<>> loaded CALAMO_GUARDED_BY(mutex);
  // Set by tests; empty: beside the program.
  std::vector<std::filesystem::path> test_folders CALAMO_GUARDED_BY(mutex);
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The folders a module is looked for in, in order.
std::vector<std::filesystem::path> DefaultFolders() {
  std::error_code error;
  // The link names the running executable whatever the current directory is. If it cannot be read,
  // the list is empty and the lookup ends in the "not in the program's folder" error.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = program.parent_path();
  return {folder, (folder / CALAMO_INSTALLED_MODULE_DIR).lexically_normal()};
}

std::expected<const void*, std::string> Open(const std::filesystem::path& file,
                                             std::string_view interface) {
  // RTLD_LOCAL: the module's own symbols (its copies of shared code) never stand in for the
  // program's, nor the other way round.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? std::string(why)
                                          : file.string() + ": cannot be loaded");
  }
  const auto entry_function =
      reinterpret_cast<ModuleEntryFunction>(::dlsym(handle, "calamo_module_entry"));
  const ModuleEntry* entry = entry_function != nullptr ? entry_function() : nullptr;
  std::string refused;
  // The null checks come first because the comparisons below read these strings.
  if (entry == nullptr || entry->interface == nullptr || entry->build == nullptr ||
      entry->object == nullptr) {
    refused = file.string() + " is not a module of this program";
  } else if (interface != entry->interface) {
    refused = file.string() + " implements " + entry->interface + ", not " + std::string(interface);
  } else if (std::string_view(entry->build) != CALAMO_MODULE_BUILD) {
    refused = file.string() + " belongs to version " + entry->build + " of the program, not " +
              CALAMO_MODULE_BUILD;
  }
  // The entry and its strings live inside the module, so the refusal text is copied out before
  // dlclose unmaps them.
  if (!refused.empty()) {
    ::dlclose(handle);
    return std::unexpected(refused);
  }
  return entry->object;
}

}  // namespace

std::expected<const void*, std::string> LoadModuleObject(std::string_view name,
                                                         std::string_view interface) {
  Registry& registry = TheRegistry();
  // Held through dlopen, so two threads asking for the same module cannot both open it. The mutex
  // is not recursive: a module's initialisers and entry function must not call back into
  // LoadModule.
  MutexLock lock(registry.mutex);
  if (const auto found = registry.loaded.find(name); found != registry.loaded.end()) {
    return found->second;
  }
  const std::vector<std::filesystem::path> folders =
      registry.test_folders.empty() ? DefaultFolders() : registry.test_folders;
  const std::string file_name = std::string(name) + ".so";
  for (const auto& folder : folders) {
    const std::filesystem::path file = folder / file_name;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) continue;
    auto object = Open(file, interface);
    // A file that exists but is refused ends the search; later folders are not tried.
    if (!object) return object;
    registry.loaded.emplace(std::string(name), *object);
    return object;
  }
  std::string looked_in;
  for (const auto& folder : folders) {
    looked_in += (looked_in.empty() ? "" : ", ") + folder.string();
  }
  return std::unexpected(file_name + " is not in " +
                         (looked_in.empty() ? std::string("the program's folder") : looked_in));
}

void TEST_SetModuleFolders(std::vector<std::filesystem::path> folders) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  registry.test_folders = std::move(folders);
  registry.loaded.clear();
}

}  // namespace calamo
