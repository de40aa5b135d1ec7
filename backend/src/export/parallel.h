// Runs independent pieces of an export (the sections' HTML, the chapters' layout) on a few
// threads of their own, so a long book is not read or typeset on one core alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace calamo::backend::document {

// Calls work(i) for every i in [0, count), each exactly once, on up to `max_threads` threads
// (the calling thread among them), and returns when all calls have returned. `work` must be
// safe to call from several threads at once for different i. An exception thrown by a call is
// rethrown here (the one of the lowest i) once every other call has run.
template <typename Work>
void ParallelFor(std::size_t count, Work&& work, unsigned max_threads = 8) {
  if (count == 0) return;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min<std::size_t>({count, static_cast<std::size_t>(std::min(cores, max_threads))});
  std::atomic<std::size_t> next{0};
  // Each call has its own slot for what it throws, so no lock is needed.
  std::vector<std::exception_ptr> failures(count);
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
  helpers.clear();  // joins
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace calamo::backend::document
