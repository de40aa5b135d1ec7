/*
 * Checks for, downloads and installs updates on background threads, which share their state under
 * mutex_. A check stores the update it found; download, install and the combined command first
 * take it with Claim, which lets one of them run at a time, and give it back through Release or
 * Finish. A download leaves its package for a later install, and a successful install records the
 * new program in the RestartTarget that the restart reads.
 */
#include "core/updater_service.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace calamo::host {
namespace {

using updater::DownloadEvent;
using updater::Update;

class UpdaterService final : public HostService {
 public:
  UpdaterService(updater::UpdaterOptions options, EventBus& events, RestartTarget& restart_target)
      : updater_(std::move(options)), events_(events), restart_target_(restart_target) {}

  // Threads still running (a slow download at exit) are waited for: they use this service.
  ~UpdaterService() override {
    // The list is swapped out under the lock, and its threads are joined after the lock is gone,
    // when `workers` is destroyed. Joining while holding mutex_ would deadlock with a worker
    // waiting for it.
    std::vector<Worker> workers;
    {
      MutexLock lock(mutex_);
      workers.swap(workers_);
    }
  }

  std::string_view name() const override { return "updater"; }

  void RegisterCommands(CommandRouter& router) override {
    router.Register("updater.check", [this](const json&, CommandReply reply) {
      InBackground([this, reply = std::move(reply)] {
        auto found = updater_.Check();
        // A failed check returns here and keeps the update and package stored earlier.
        if (!found) return reply(std::unexpected(found.error()));
        MutexLock lock(mutex_);
        last_update_ = *found;
        package_.reset();
        reply(*found ? updater::UpdateRecord(**found) : json(nullptr));
      });
    });

    router.Register("updater.download", [this](const json& args, CommandReply reply) {
      auto update = Claim(args);
      if (!update) return reply(std::unexpected(update.error()));
      InBackground([this, update = *update, channel = Channel(args), reply = std::move(reply)] {
        auto package = updater_.Download(update, Progress(channel));
        // Gives the claim back before looking at the result, so a failed download does not block
        // the next attempt.
        Release();
        if (!package) return reply(std::unexpected(package.error()));
        MutexLock lock(mutex_);
        package_ = std::move(*package);
        reply(json(nullptr));
      });
    });

    router.Register("updater.install", [this](const json& args, CommandReply reply) {
      // Looked at before Claim, because returning without a package after a claim would leave
      // busy_ set. The lock ends with this block, since Claim locks mutex_ itself.
      std::optional<std::string> package;
      {
        MutexLock lock(mutex_);
        package = package_;
      }
      if (!package) return reply(Error("no update has been downloaded; download it first"));
      auto update = Claim(args);
      if (!update) return reply(std::unexpected(update.error()));
      InBackground(
          [this, update = *update, package = std::move(*package), reply = std::move(reply)] {
            auto installed = updater_.Install(update, package);
            Finish(installed);
            reply(installed ? Result<json>(json(nullptr))
                            : Result<json>(std::unexpected(installed.error())));
          });
    });

    router.Register("updater.download_and_install", [this](const json& args, CommandReply reply) {
      auto update = Claim(args);
      if (!update) return reply(std::unexpected(update.error()));
      InBackground([this, update = *update, channel = Channel(args), reply = std::move(reply)] {
        auto installed = updater_.DownloadAndInstall(update, Progress(channel));
        Finish(installed);
        reply(installed ? Result<json>(json(nullptr))
                        : Result<json>(std::unexpected(installed.error())));
      });
    });
  }

 private:
  // The channel named by the page, when it names a valid one; progress is not sent otherwise.
  static std::optional<std::string> Channel(const json& args) {
    const auto it = args.find("channel");
    if (it == args.end() || !it->is_string()) return std::nullopt;
    std::string channel = it->get<std::string>();
    if (!IsValidEventName(channel)) return std::nullopt;
    return channel;
  }

  updater::DownloadProgress Progress(std::optional<std::string> channel) {
    if (!channel) return {};
    return [this, channel = *channel](const DownloadEvent& event) {
      events_.Emit(channel, DownloadProgressPayload(event));
    };
  }

  // The update found by the last check, reserved for one download or install at a time.
  Result<Update> Claim(const json& args) CALAMO_EXCLUDES(mutex_) {
    // An absent or null channel is accepted and means no progress events; {"channel": 5} or an
    // invalid name fails here, before busy_ is set.
    if (const auto it = args.find("channel");
        it != args.end() && !it->is_null() && (!it->is_string() || !Channel(args))) {
      return Error("the progress channel must be a valid event name");
    }
    MutexLock lock(mutex_);
    if (!last_update_ || !*last_update_) {
      return Error("there is no update to install; check for updates first");
    }
    if (busy_) return Error("an update is already being installed");
    busy_ = true;
    // A copy, so a later check can replace last_update_ while the worker still uses this one.
    return **last_update_;
  }

  void Release() CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    busy_ = false;
  }

  void Finish(const Result<void>& installed) CALAMO_EXCLUDES(mutex_) {
    // Set before busy_ clears and before the caller replies, so a restart made in answer to the
    // reply already finds the new program. A failed install leaves the target, update and package
    // as they were.
    if (installed) restart_target_.Set(updater_.InstalledProgram());
    MutexLock lock(mutex_);
    busy_ = false;
    if (installed) {
      // The installed version is now the running one's successor; a new check starts afresh.
      last_update_.reset();
      package_.reset();
    }
  }

  struct Worker {
    // Shared with the thread, so the flag stays in place when the Worker moves within the vector.
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  void InBackground(std::function<void()> work) CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    // Finished threads are joined here, so the list stays as short as the work in flight.
    std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{done, std::jthread([work = std::move(work), done] {
                                work();
                                // Set last, after work() has let go of mutex_, so joining a
                                // finished thread under the lock cannot deadlock.
                                done->store(true);
                              })});
  }

  // Used by the workers without mutex_, through const methods only; a check takes no claim, so it
  // can run beside a download.
  const updater::Updater updater_;
  EventBus& events_;
  RestartTarget& restart_target_;
  Mutex mutex_;
  // The outer optional is empty before the first successful check and after an install; the inner
  // one is empty when the check found nothing newer. Claim refuses both.
  std::optional<std::optional<Update>> last_update_ CALAMO_GUARDED_BY(mutex_);
  std::optional<std::string> package_ CALAMO_GUARDED_BY(mutex_);
  bool busy_ CALAMO_GUARDED_BY(mutex_) = false;
  std::vector<Worker> workers_ CALAMO_GUARDED_BY(mutex_);
};

}  // namespace

void RestartTarget::Set(std::filesystem::path program) {
  MutexLock lock(mutex_);
  program_ = std::move(program);
}

std::filesystem::path RestartTarget::Get() const {
  MutexLock lock(mutex_);
  return program_;
}

std::unique_ptr<HostService> MakeUpdaterService(updater::UpdaterOptions options, EventBus& events,
                                                RestartTarget& restart_target) {
  return std::make_unique<UpdaterService>(std::move(options), events, restart_target);
}

json DownloadProgressPayload(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::kStarted:
      return {{"event", "Started"},
              {"data",
               {{"contentLength",
                 event.content_length ? json(*event.content_length) : json(nullptr)}}}};
    case DownloadEvent::Kind::kChunk:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::kFinished:
      return {{"event", "Finished"}};
  }
  // Reached only for a kind outside the three above; gives JSON null.
  return nullptr;
}

}  // namespace calamo::host
