// A bounded pool of database connections, shared by the engines. Borrow() waits while all
// connections are in use; a connection that reports itself unhealthy (one with a `healthy()`
// member returning false) is dropped and replaced.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <vector>

#include "calamo/base/thread_annotations.h"
#include "common/result.h"

namespace calamo::backend::db {

template <typename C>
class ConnectionPool {
 public:
  using Factory = std::function<Result<std::unique_ptr<C>>()>;

  ConnectionPool(int max_connections, Factory open)
      : max_(max_connections), open_connection_(std::move(open)) {}

  Result<std::unique_ptr<C>> Borrow() CALAMO_EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      while (idle_.empty() && open_ >= max_) mutex_.Wait(cv_);
      while (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        if (Healthy(*c)) return c;
        --open_;  // dropped by the server: replaced below
      }
      ++open_;
    }
    auto c = open_connection_();
    if (!c) {
      MutexLock relock(mutex_);
      --open_;
      cv_.notify_one();
    }
    return c;
  }

  void Return(std::unique_ptr<C> c) CALAMO_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    idle_.push_back(std::move(c));
    cv_.notify_one();
  }

 private:
  static bool Healthy(C& c) {
    if constexpr (requires { c.healthy(); }) {
      return c.healthy();
    } else {
      return true;
    }
  }

  const int max_;
  Factory open_connection_;
  Mutex mutex_;
  std::condition_variable cv_;  // a connection was returned, or an open one failed
  std::vector<std::unique_ptr<C>> idle_ CALAMO_GUARDED_BY(mutex_);
  int open_ CALAMO_GUARDED_BY(mutex_) = 0;  // connections lent out or idle
};

}  // namespace calamo::backend::db
