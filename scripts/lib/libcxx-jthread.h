// Force-included by the thread-safety check only (scripts/lib/thread-safety.mjs), never by a
// build: libc++ 16 has no std::jthread (it arrived in libc++ 18), so this declares a small one on
// std::thread, enough for Clang to check the sources that use it. libstdc++ has its own.
#pragma once

#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 180000
#include <thread>
#include <utility>

namespace std {

class jthread {
 public:
  jthread() noexcept = default;
  template <class F, class... Args>
  explicit jthread(F&& f, Args&&... args)
      : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~jthread() {
    if (thread_.joinable()) thread_.join();
  }
  bool joinable() const noexcept { return thread_.joinable(); }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace std
#endif
