// The modules loaded on first use (the PostgreSQL engine, the SMTP and language model transfers):
// when one is missing, damaged or another module's file, the point of use fails with a message
// that says which module and what to do, and nothing crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "assistant/language_model.h"
#include "calamo/base/module.h"
#include "db/database.h"
#include "mail/mailer.h"

namespace calamo::backend {
namespace {

namespace fs = std::filesystem;

struct ModuleFolder {
  fs::path path;
  explicit ModuleFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("calamo-modules-test-" + name)) {
    fs::remove_all(path);
    fs::create_directories(path);
    TEST_SetModuleFolders({path});
  }
  ~ModuleFolder() {
    TEST_SetModuleFolders({});
    fs::remove_all(path);
  }
};

const fs::path kProgramFolder = fs::read_symlink("/proc/self/exe").parent_path();

struct User {
  std::string module;  // the file it needs
  std::function<Result<void>()> use;
};

const User kUsers[] = {
    {"calamo-postgres.so",
     [] {
       auto db = db::Database::Open("postgresql://calamo@127.0.0.1:1/none");
       if (!db) return Result<void>(std::unexpected(db.error()));
       return Result<void>();
     }},
    {"calamo-backend-net.so",
     [] {
       settings::Settings s;
       s.smtp_url = "smtp://127.0.0.1:1";
       return mail::MakeMailer(s, fs::temp_directory_path())
           ->Send({"a@example.com", "Hi", "text", ""});
     }},
    {"calamo-backend-net.so",
     [] {
       settings::Settings s;
       s.llm_base_url = "http://127.0.0.1:1/v1";
       s.llm_model = "m";
       auto reply = assistant::MakeLanguageModel(s)->Complete({{"user", "Hello"}}, 0.2);
       if (!reply) return Result<void>(std::unexpected(reply.error()));
       return Result<void>();
     }},
};

TEST(ModulesTest, AMissingDamagedOrForeignModuleFailsWhereItIsUsed) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder, const std::string& module)> lay;
  } cases[] = {
      {"missing", [](const fs::path&, const std::string&) {}},
      {"damaged",
       [](const fs::path& folder, const std::string& module) {
         std::ofstream(folder / module) << "not a shared object";
       }},
      {"foreign",
       [](const fs::path& folder, const std::string& module) {
         // A real module of this build, but one that implements another interface.
         const std::string other =
             module == "calamo-postgres.so" ? "calamo-backend-net.so" : "calamo-postgres.so";
         fs::copy_file(kProgramFolder / other, folder / module);
       }},
  };
  for (const auto& c : cases) {
    for (const auto& user : kUsers) {
      SCOPED_TRACE(c.name + " " + user.module);
      const ModuleFolder folder(c.name);
      c.lay(folder.path, user.module);
      const auto used = user.use();
      ASSERT_FALSE(used.has_value());
      EXPECT_NE(used.error().message.find(user.module), std::string::npos) << used.error().message;
      EXPECT_NE(used.error().message.find("einstall Calamo"), std::string::npos)
          << used.error().message;
      EXPECT_EQ(used.error().message.find(folder.path.string()), std::string::npos)
          << "the message shows a path: " << used.error().message;
    }
  }
}

TEST(ModulesTest, AModuleOfAnotherVersionIsRefused) {
  // As after an update replaced the folder of a running program: the file is a module of the
  // right interface, built for another version.
  const ModuleFolder folder("other-version");
  fs::copy_file(kProgramFolder / "calamo-other-version-test-module.so",
                folder.path / "calamo-postgres.so");
  const auto used = kUsers[0].use();
  ASSERT_FALSE(used.has_value());
  EXPECT_NE(used.error().message.find("calamo-postgres.so"), std::string::npos);
  EXPECT_NE(used.error().message.find("einstall Calamo"), std::string::npos);
}

TEST(ModulesTest, TheModulesBesideTheProgramAreFound) {
  // Reaches each module and gets past loading it: the transfers fail on the closed port, the
  // engine on the refused connection, each with its own error.
  for (const auto& user : kUsers) {
    SCOPED_TRACE(user.module);
    const auto used = user.use();
    ASSERT_FALSE(used.has_value());
    EXPECT_EQ(used.error().message.find("einstall Calamo"), std::string::npos)
        << used.error().message;
  }
}

}  // namespace
}  // namespace calamo::backend
