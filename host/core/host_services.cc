/*
 * Answers page commands that end or restart the program, hand over waiting deep links, report the
 * program's identity, relay events and compute paths. Each command is a lambda registered with the
 * CommandRouter that takes JSON arguments and returns JSON or an Error. RegisterCoreCommands adds
 * the app, event and path groups; the two services are made separately and register their own. The
 * lambdas reach the services, the inbox and the event bus by pointer or reference, so these must
 * live as long as the router can run commands.
 */
#include "core/host_services.h"

#include <cstdlib>

#include "core/config.h"

namespace calamo::host {
namespace {

namespace fs = std::filesystem;

class ProcessControlService final : public HostService {
 public:
  explicit ProcessControlService(ProcessControlHooks hooks) : hooks_(std::move(hooks)) {}
  std::string_view name() const override { return "process"; }
  void RegisterCommands(CommandRouter& router) override {
    router.RegisterSync("process.exit", [this](const json& args) -> Result<json> {
      int code = 0;
      // A missing or null code means 0.
      if (const auto it = args.find("code"); it != args.end() && !it->is_null()) {
        // The range is checked as long long before the value is narrowed to int, so a number too
        // large for int is refused rather than cut short: 255 passes, 256 and 4294967296 do not.
        // 1.0 is refused too, since JSON holds it as a floating-point number.
        if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 255) {
          return Error("the exit code must be an integer from 0 to 255");
        }
        code = it->get<int>();
      }
      hooks_.exit(code);
      return json(nullptr);
    });
    router.RegisterSync("process.restart", [this](const json&) -> Result<json> {
      hooks_.restart();
      return json(nullptr);
    });
    router.RegisterSync("process.flushed", [this](const json&) -> Result<json> {
      // Calling an empty std::function throws, hence the test for this optional hook. The exit and
      // restart hooks are called without one, so the platform must set both.
      if (hooks_.flushed) hooks_.flushed();
      return json(nullptr);
    });
  }

 private:
  ProcessControlHooks hooks_;
};

class DeepLinkService final : public HostService {
 public:
  explicit DeepLinkService(DeepLinkInbox& inbox) : inbox_(inbox) {}
  std::string_view name() const override { return "deep-link"; }
  void RegisterCommands(CommandRouter& router) override {
    router.RegisterSync("deep_link.get_current", [this](const json&) -> Result<json> {
      // This is more than a read: it empties the queue and switches the inbox to direct sending,
      // so the page must already be listening when it asks. Asking again gives null unless the
      // page was replaced and links came in between.
      auto links = inbox_.TakeWaiting();
      if (links.empty()) return json(nullptr);
      return json(std::move(links));
    });
  }

 private:
  DeepLinkInbox& inbox_;
};

// An absolute path from the environment, or the fallback when the variable is unset, empty or
// relative. An empty value needs no test of its own, because its first character is the
// terminating zero, not '/'.
fs::path EnvPath(const char* name, const fs::path& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? fs::path(value) : fallback;
}

// One item of another type refuses the whole list, so callers never work on part of it. An empty
// list is accepted.
Result<std::vector<std::string>> StringListArg(const json& args, std::string_view name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_array()) {
    return Error("the argument \"" + std::string(name) + "\" must be a list of strings");
  }
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string()) {
      return Error("the argument \"" + std::string(name) + "\" must be a list of strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Works on the text alone: the path need not exist and symbolic links are not followed. "a/b/.."
// becomes "a/" and then "a", "/" keeps its slash, and an empty path becomes ".". Basename and
// dirname rely on the trailing slash being gone, since std::filesystem sees an empty last
// component after it.
std::string Normalize(const fs::path& path) {
  std::string out = path.lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

void RegisterAppCommands(CommandRouter& router, std::string shell_version,
                         std::string app_version) {
  router.RegisterSync("app.name",
                      [](const json&) -> Result<json> { return json(kHostConfig.product_name); });
  router.RegisterSync(
      "app.version",
      [version = std::move(app_version)](const json&) -> Result<json> { return json(version); });
  router.RegisterSync("app.identifier",
                      [](const json&) -> Result<json> { return json(kHostConfig.identifier); });
  // Not installed from a system package format that we could name.
  router.RegisterSync("app.package_type",
                      [](const json&) -> Result<json> { return json(nullptr); });
  router.RegisterSync(
      "app.shell_version",
      [version = std::move(shell_version)](const json&) -> Result<json> { return json(version); });
  router.RegisterSync("app.supports_multiple_windows",
                      [](const json&) -> Result<json> { return json(false); });
}

void RegisterEventCommands(CommandRouter& router, EventBus& events) {
  // Registered twice below, as two copies that share the one bus. Emit runs the sinks before the
  // command answers, and a missing payload reaches them as null.
  auto emit = [&events](const json& args) -> Result<json> {
    auto event = StringArg(args, "event");
    if (!event) return std::unexpected(event.error());
    if (!IsValidEventName(*event)) return Error("invalid event name: " + *event);
    events.Emit(*event, args.value("payload", json(nullptr)));
    return json(nullptr);
  };
  router.RegisterSync("event.emit", emit);
  // There is one window with one page, so every target is that page.
  router.RegisterSync("event.emit_to", emit);
  // Events are broadcast to every page and filtered there, so listening only needs a valid name;
  // the answer is an id the page may pass back to unlisten.
  router.RegisterSync("event.listen",
                      [next = uint64_t{1}](const json& args) mutable -> Result<json> {
                        // The name is checked although nothing is stored, so the page learns of a
                        // bad one here. Ids count up from 1 inside this closure, which is why it
                        // is mutable, and a refused name uses none up.
                        auto event = StringArg(args, "event");
                        if (!event) return std::unexpected(event.error());
                        if (!IsValidEventName(*event))
                          return Error("invalid event name: " + *event);
                        return json(next++);
                      });
  router.RegisterSync("event.unlisten", [](const json&) -> Result<json> { return json(nullptr); });
}

void RegisterPathCommands(CommandRouter& router, BaseDirectories dirs) {
  router.RegisterSync("path.join", [](const json& args) -> Result<json> {
    auto parts = StringListArg(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    fs::path joined;
    for (const auto& part : *parts) joined /= part;
    return json(Normalize(joined));
  });
  // The current directory is copied at registration, so a later change of it has no effect here.
  // An absolute part discards what came before it: from "/home/u", the parts "a", "/b" and "c"
  // give "/b/c".
  router.RegisterSync("path.resolve", [cwd = dirs.current](const json& args) -> Result<json> {
    auto parts = StringListArg(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    fs::path resolved = cwd;
    for (const auto& part : *parts) resolved /= part;
    return json(Normalize(resolved));
  });
  router.RegisterSync("path.normalize", [](const json& args) -> Result<json> {
    auto path = StringArg(args, "path");
    if (!path) return std::unexpected(path.error());
    return json(Normalize(*path));
  });
  router.RegisterSync("path.basename", [](const json& args) -> Result<json> {
    auto path = StringArg(args, "path");
    if (!path) return std::unexpected(path.error());
    // Normalizing first makes "a/b/" give "b" rather than an empty name.
    std::string name = fs::path(Normalize(*path)).filename().string();
    if (const auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      const auto suffix = ext->get<std::string>();
      // The name must be longer than the suffix, so it is never cut to nothing: with ".txt",
      // "a.txt" becomes "a" but ".txt" stays whole.
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
      }
    }
    return json(name);
  });
  router.RegisterSync("path.dirname", [](const json& args) -> Result<json> {
    auto path = StringArg(args, "path");
    if (!path) return std::unexpected(path.error());
    // "a/b/" gives "a", a lone "a" has an empty parent and gives ".", and "/" is its own parent.
    const auto parent = fs::path(Normalize(*path)).parent_path().string();
    return json(parent.empty() ? "." : parent);
  });
  router.RegisterSync("path.extname", [](const json& args) -> Result<json> {
    auto path = StringArg(args, "path");
    if (!path) return std::unexpected(path.error());
    // Only the last extension counts, without its dot: "a.tar.gz" gives "gz". A leading dot starts
    // no extension, so ".profile" gives an empty string.
    const auto ext = fs::path(*path).extension().string();
    return json(ext.empty() ? "" : ext.substr(1));
  });
  router.RegisterSync("path.is_absolute", [](const json& args) -> Result<json> {
    auto path = StringArg(args, "path");
    if (!path) return std::unexpected(path.error());
    return json(fs::path(*path).is_absolute());
  });
  router.RegisterSync("path.resolve_directory", [dirs](const json& args) -> Result<json> {
    auto directory = StringArg(args, "directory");
    if (!directory) return std::unexpected(directory.error());
    // Names match exactly, including case. Data and LocalData share a folder, as do AppData and
    // AppLocalData, while AppConfig and AppCache are package-named folders inside the general
    // ones.
    const std::pair<std::string_view, fs::path> known[] = {
        {"Home", dirs.home},
        {"Data", dirs.data},
        {"LocalData", dirs.data},
        {"Config", dirs.config},
        {"Cache", dirs.cache},
        {"Temp", dirs.temp},
        {"AppData", dirs.app_data},
        {"AppLocalData", dirs.app_data},
        {"AppConfig", dirs.config / kHostConfig.package_name},
        {"AppCache", dirs.cache / kHostConfig.package_name},
        {"AppLog", dirs.app_data / "logs"},
    };
    for (const auto& [name, base] : known) {
      if (name != *directory) continue;
      fs::path out = base;
      if (const auto sub = args.find("path"); sub != args.end() && sub->is_string()) {
        const fs::path relative = sub->get<std::string>();
        // Stay inside the base folder.
        if (relative.is_absolute()) return Error("the path must be relative to the folder");
        // Appending an absolute path would replace the base, so the test above has to come first.
        out /= relative;
        const auto normal = out.lexically_normal();
        // Compares whole components, not characters. With the base "/d/app", "x/../y" gives "y"
        // and passes, while "../app-x" gives "../app-x" and is refused, although "/d/app-x" begins
        // with the same text as the base. A name like "..x" is allowed, because only a first
        // component of exactly ".." leads out.
        const auto rel = normal.lexically_relative(base.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") return Error("the path leaves the folder");
        out = normal;
      }
      return json(Normalize(out));
    }
    return Error("unknown base directory: " + *directory);
  });
}

}  // namespace

std::unique_ptr<HostService> MakeProcessControlService(ProcessControlHooks hooks) {
  return std::make_unique<ProcessControlService>(std::move(hooks));
}

std::unique_ptr<HostService> MakeDeepLinkService(DeepLinkInbox& inbox) {
  return std::make_unique<DeepLinkService>(inbox);
}

BaseDirectories BaseDirectoriesFromEnvironment(const fs::path& app_data) {
  // Found first, because the data, config and cache fallbacks are built on it. Without a usable
  // HOME it is "/", and data falls back to "/.local/share".
  const fs::path home = EnvPath("HOME", "/");
  std::error_code ec;
  // The error_code form does not throw when the current directory cannot be read, for instance
  // because it was deleted; the home folder then stands in below.
  fs::path current = fs::current_path(ec);
  return BaseDirectories{
      .home = home,
      .data = EnvPath("XDG_DATA_HOME", home / ".local/share"),
      .config = EnvPath("XDG_CONFIG_HOME", home / ".config"),
      .cache = EnvPath("XDG_CACHE_HOME", home / ".cache"),
      .temp = EnvPath("TMPDIR", "/tmp"),
      .app_data = app_data,
      .current = ec ? home : current,
  };
}

// Call this before the page can send commands, with an event bus that outlives them. The folders
// and version strings are taken over by value, so the caller need not keep them.
void RegisterCoreCommands(CommandRouter& router, EventBus& events, BaseDirectories dirs,
                          std::string shell_version, std::string app_version) {
  RegisterAppCommands(router, std::move(shell_version), std::move(app_version));
  RegisterEventCommands(router, events);
  RegisterPathCommands(router, std::move(dirs));
}

}  // namespace calamo::host
