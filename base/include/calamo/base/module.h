// Modules of the program's own: the parts that bring large libraries with them (PostgreSQL's
// client, libcurl with its TLS, LDAP and SASL libraries) are built as shared modules, NAME.so, and
// loaded the first time they are needed, so that a start which does not use them does not pay
// the dynamic linker's work for them.
//
// Each module implements one interface: a class with
//   static constexpr char kModuleName[] = "calamo-...";   // the file name without ".so"
//   static constexpr char kInterface[] = "name/1";        // a new number whenever its functions
//                                                         // change
// and const virtual functions, made in one source of the module by
// CALAMO_DEFINE_MODULE(Interface, object). The program then asks LoadModule<Interface>() for it.
//
// Where a module is looked for: the folder of the running program (the build tree's bin/, a
// release package's folder), then the installed layout's module folder relative to it
// (bin/../lib/calamo). Never the current directory or the environment. A module and the program
// come from one build: a module of another version (a program whose folder an update replaced
// while it ran) is refused, as is one that implements another interface.
//
// Threads: LoadModule may be called from any thread. A module is loaded once and never unloaded,
// so the object it hands out lives until the process ends.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace calamo {

// What a module's entry function, calamo_module_entry, answers.
struct ModuleEntry {
  const char* interface;  // the interface's kInterface
  const char* build;      // the version of the program the module was built with
  const void* object;     // the implementation, as a `const Interface*`
};

// Loads (once) the module `name` and returns its object when it implements `interface`. The error
// is for the program's log: it names the file and why it could not be used; callers show the
// user a message of their own.
std::expected<const void*, std::string> LoadModuleObject(std::string_view name,
                                                         std::string_view interface);

template <typename Interface>
std::expected<const Interface*, std::string> LoadModule() {
  auto object = LoadModuleObject(Interface::kModuleName, Interface::kInterface);
  if (!object) return std::unexpected(std::move(object).error());
  return static_cast<const Interface*>(*object);
}

// Tests only: looks for modules in `folders` instead of beside the program (empty: as usual), and
// forgets which modules were found (loaded ones stay loaded).
void TEST_SetModuleFolders(std::vector<std::filesystem::path> folders);

}  // namespace calamo

// The module's entry, in one source of the module; CALAMO_MODULE_BUILD is set by the build
// (calamo_add_module).
#define CALAMO_DEFINE_MODULE(Interface, object)                                          \
  extern "C" __attribute__((visibility("default"))) const ::calamo::ModuleEntry*         \
  calamo_module_entry() {                                                                \
    static const ::calamo::ModuleEntry entry{Interface::kInterface, CALAMO_MODULE_BUILD, \
                                             static_cast<const Interface*>(&(object))};  \
    return &entry;                                                                       \
  }
