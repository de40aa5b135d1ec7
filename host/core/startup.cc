/*
 * Turns the argument list into a CommandLine, checks the window settings and embedded assets, and
 * builds the Context the window is made from. BuildContextOrExit is the outermost step: it runs
 * the caller's build function through RunOnThreadWithStack, then returns the context or ends the
 * process with kFatalExitStatus. The functions below it report failure as a Result, so printing
 * and exiting stay in that one place.
 */
#include "core/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/deep_link.h"

namespace calamo::host {

void HostRuntime::AddService(std::unique_ptr<HostService> service) {
  // Registration comes before the move, which leaves `service` null. Services stay in the order
  // they were added.
  service->RegisterCommands(router_);
  services_.push_back(std::move(service));
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--backup" || arg == "--restore") {
      // A following word that starts with "--" counts as an option, not a file name: for `--backup
      // --yes`, missing_value becomes "--backup" and the next pass still sets yes. If several
      // options lack a value, the last one is reported.
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--")) {
        line.missing_value = arg;
        continue;
      }
      (arg == "--backup" ? line.backup_file : line.restore_file) = args[++i];
    } else if (arg == "--include-keys") {
      line.include_keys = true;
    } else if (arg == "--yes") {
      line.yes = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--automation") {
      line.automation = true;
    }
  }
  // Gets the whole list, so links may stand before, between or after the options.
  line.deep_links = DeepLinksIn(args);
  return line;
}

std::string UsageText(std::string_view version) {
  return "Usage: calamo-desktop [OPTION]... [calamo:LINK]...\n"
         "Calamo " +
         std::string(version) +
         ", the desktop program: one window with the interface and the data service running\n"
         "inside it. Needs a graphical session (X11 or Wayland).\n"
         "\n"
         "A calamo: link opens that place of the interface; when the program already runs, the\n"
         "link is handed to its window and this launch ends.\n"
         "\n"
         "Options:\n"
         "  -h, --help      print this text and end\n"
         "      --version   print the version and end\n"
         "      --automation  let WebKitWebDriver drive this run (for the desktop tests; needs "
         "the\n"
         "                  driver's WEBKIT_INSPECTOR_SERVER as well)\n"
         "      --backup FILE  write the whole library (database, stored files, settings) into\n"
         "                  FILE and end; works while the program runs. With --include-keys\n"
         "                  the secret keys go in too (without them every device signs in\n"
         "                  again after a restore)\n"
         "      --restore FILE  replace the library by the one in FILE and end; asks first\n"
         "                  (--yes does not). The replaced library is kept beside it as\n"
         "                  calamo-desktop.replaced-DATE. Close the program first.\n"
         "\n"
         "Environment:\n"
         "  XDG_DATA_HOME   data goes to $XDG_DATA_HOME/calamo-desktop "
         "(~/.local/share/calamo-desktop)\n"
         "  CALAMO_DEV_URL  1: load the interface from the development server "
         "(http://localhost:8080/)\n"
         "\n"
         "The library is backed up once a day into its backups folder, kept 7 days;\n"
         "\"automatic_backups\": false in its settings.json turns that off.\n"
         "\n"
         "Close the window (or Calamo > Quit Calamo, Ctrl+Q) to end the program.\n";
}

bool AutomationAllowed(const CommandLine& command_line, const char* inspector_server) {
  // A variable that is set but empty counts as unset.
  return command_line.automation && inspector_server != nullptr && *inspector_server != '\0';
}

Result<Context> BuildContext(AssetTable assets, bool dev_server, bool automation,
                             std::filesystem::path data_dir) {
  const auto& window = kHostConfig.main_window;
  if (window.width < window.min_width || window.height < window.min_height) {
    return Error("the main window is configured smaller than its minimum size");
  }
  // The development server supplies the pages itself, so the embedded entry page is required only
  // without it.
  if (!dev_server && !assets.Find(window.entry_page)) {
    return Error("the embedded interface has no entry page " + std::string(window.entry_page) +
                 "; build the interface before the host");
  }
  return Context{&kHostConfig, assets, dev_server, automation, std::move(data_dir)};
}

// `work` is passed to the thread by address, not copied. That is sound because the join keeps this
// call, and so the caller's function object, alive until the thread has finished.
Result<void> RunOnThreadWithStack(size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error("cannot set up a thread");
  // The pthread calls return their error code instead of setting errno, so `status` carries the
  // first failure past the attribute cleanup to strerror. A rejected stack size skips the thread
  // creation.
  int status = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (status == 0) {
    status = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          (*static_cast<const std::function<void()>*>(arg))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attr);
  if (status != 0) return Error(std::strerror(status));
  pthread_join(thread, nullptr);
  return {};
}

Context BuildContextOrExit(const std::function<Result<Context>()>& build) {
  // The placeholder error gives the lambda something to assign over. The new thread writes
  // `context` through the reference, and the join inside RunOnThreadWithStack completes that write
  // before it is read below.
  Result<Context> context = Error("not built");
  const auto ran = RunOnThreadWithStack(kContextStackBytes, [&] { context = build(); });
  if (!ran) {
    std::fprintf(stderr, "calamo-desktop: unable to create thread with 8MiB stack (%s)\n",
                 ran.error().c_str());
    std::exit(kFatalExitStatus);
  }
  if (!context) {
    std::fprintf(stderr, "calamo-desktop: error while creating the generated context: %s\n",
                 context.error().c_str());
    std::exit(kFatalExitStatus);
  }
  return std::move(*context);
}

}  // namespace calamo::host
