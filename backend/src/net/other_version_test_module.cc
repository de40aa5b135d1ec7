// A module as another version of the program built it (test only): modules_test.cc puts it where
// the PostgreSQL engine is looked for, as after an update replaced the program's folder.
#include "calamo/base/module.h"

extern "C" __attribute__((visibility("default"))) const calamo::ModuleEntry* calamo_module_entry() {
  // Never used: the loader must refuse the module before it hands the object out.
  static const int object = 0;
  static const calamo::ModuleEntry entry{"calamo.db.PostgresEngine/1", "0.0.1-other", &object};
  return &entry;
}
