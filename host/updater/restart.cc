#include <fmt/format.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "updater/updater.h"

namespace calamo::updater {
namespace {

class ExecRestarter final : public Restarter {
 public:
  Result<void> Restart(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments) override {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Sockets and files of this run (the backend's listener, the display connection) must not
    // live on in the new program; marking them close-on-exec keeps them usable if exec fails.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(owned[0].c_str(), argv.data());
    return Error(fmt::format("cannot start {}: {}", program.string(),
                             std::generic_category().message(errno)));
  }
};

}  // namespace

std::unique_ptr<Restarter> MakeExecRestarter() { return std::make_unique<ExecRestarter>(); }

Result<std::filesystem::path> RunningProgram() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(fmt::format("cannot find the running program: {}", ec.message()));
  return path;
}

}  // namespace calamo::updater
