// Clang's thread-safety annotations, and the mutexes they check. The ground floor shared by the
// backend and the host: it uses the standard library only.
//
// Every mutex of our code is one of these, and the data it protects says so with
// CALAMO_GUARDED_BY. The annotations compile to nothing under other compilers; Clang checks them
// with -Wthread-safety, as errors, in the thread-safety suite (scripts/suites/15-thread-safety.sh).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define CALAMO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CALAMO_THREAD_ANNOTATION(x)
#endif

#define CALAMO_CAPABILITY(x) CALAMO_THREAD_ANNOTATION(capability(x))
#define CALAMO_SCOPED_CAPABILITY CALAMO_THREAD_ANNOTATION(scoped_lockable)
#define CALAMO_GUARDED_BY(x) CALAMO_THREAD_ANNOTATION(guarded_by(x))
#define CALAMO_PT_GUARDED_BY(x) CALAMO_THREAD_ANNOTATION(pt_guarded_by(x))
#define CALAMO_REQUIRES(...) CALAMO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define CALAMO_REQUIRES_SHARED(...) \
  CALAMO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define CALAMO_EXCLUDES(...) CALAMO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define CALAMO_ACQUIRE(...) CALAMO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define CALAMO_ACQUIRE_SHARED(...) CALAMO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define CALAMO_RELEASE(...) CALAMO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define CALAMO_RELEASE_SHARED(...) CALAMO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Releases whichever way the capability is held (for a scoped lock that holds it shared).
#define CALAMO_RELEASE_GENERIC(...) \
  CALAMO_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))

namespace calamo {

// std::mutex with the capability annotation, so guarded fields are checked under Clang. Not
// recursive. Condition variables wait through Wait/WaitUntil, which keep the analysis informed
// that the mutex is held again on return.
class CALAMO_CAPABILITY("mutex") Mutex {
 public:
  void Lock() CALAMO_ACQUIRE() { mutex_.lock(); }
  void Unlock() CALAMO_RELEASE() { mutex_.unlock(); }

  // Releases the mutex until `cv` is notified (or wakes spuriously), then holds it again. Callers
  // wait in a loop on their own condition: `while (!ready_) mutex_.Wait(cv_);`.
  void Wait(std::condition_variable& cv) CALAMO_REQUIRES(this) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    cv.wait(lock);
    lock.release();
  }

  // As Wait, but gives up at `deadline`: false once it has passed.
  bool WaitUntil(std::condition_variable& cv, std::chrono::steady_clock::time_point deadline)
      CALAMO_REQUIRES(this) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    const bool in_time = cv.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return in_time;
  }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope.
class CALAMO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) CALAMO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() CALAMO_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// std::shared_mutex with the capability annotation: many readers or one writer.
class CALAMO_CAPABILITY("mutex") SharedMutex {
 public:
  void Lock() CALAMO_ACQUIRE() { mutex_.lock(); }
  void Unlock() CALAMO_RELEASE() { mutex_.unlock(); }
  void LockShared() CALAMO_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() CALAMO_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds a SharedMutex exclusively (to write what it guards) for its scope.
class CALAMO_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex) CALAMO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~WriterLock() CALAMO_RELEASE() { mutex_.Unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a SharedMutex shared (to read what it guards) for its scope.
class CALAMO_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex) CALAMO_ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.LockShared();
  }
  ~ReaderLock() CALAMO_RELEASE_GENERIC() { mutex_.UnlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mutex_;
};

}  // namespace calamo
