// Clang's thread-safety annotations; they compile to nothing under other compilers.
#pragma once

#include <mutex>

#if defined(__clang__)
#define CALAMO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CALAMO_THREAD_ANNOTATION(x)
#endif

#define CALAMO_CAPABILITY(x) CALAMO_THREAD_ANNOTATION(capability(x))
#define CALAMO_GUARDED_BY(x) CALAMO_THREAD_ANNOTATION(guarded_by(x))
#define CALAMO_REQUIRES(...) CALAMO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// For functions that lock the mutex themselves: std::mutex is not recursive, so calling one with
// the lock already held would deadlock.
#define CALAMO_EXCLUDES(...) CALAMO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define CALAMO_ACQUIRE(...) CALAMO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define CALAMO_RELEASE(...) CALAMO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define CALAMO_SCOPED_CAPABILITY CALAMO_THREAD_ANNOTATION(scoped_lockable)

namespace calamo::host {

// std::mutex with the capability annotation, so guarded fields are checked under Clang.
class CALAMO_CAPABILITY("mutex") Mutex {
 public:
  void Lock() CALAMO_ACQUIRE() { mutex_.lock(); }
  void Unlock() CALAMO_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds the mutex from construction to the end of the scope, so an early return cannot leave it
// locked. Copying is deleted because two copies would unlock the same mutex twice.
class CALAMO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) CALAMO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() CALAMO_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  // A reference, so the Mutex must outlive the lock.
  Mutex& mutex_;
};

}  // namespace calamo::host
