// The lock that makes file operation runs take turns: two locks contend even in one process
// (flock is per open file description), a waiting run sees Stop, and a freed lock is taken.
#include "platform/OperationLock.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Points XDG_RUNTIME_DIR somewhere else for one test and puts it back afterwards.
class RuntimeDirSwap {
public:
  explicit RuntimeDirSwap(const char* value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value)
      setenv("XDG_RUNTIME_DIR", value, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  ~RuntimeDirSwap() { setenv("XDG_RUNTIME_DIR", old_.c_str(), 1); }

private:
  std::string old_;
};

}  // namespace

TEST(OperationLock, LivesInTheRuntimeFolderElseInTheCache) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(TOperationLock::LockFilePath(), runtime + "/veltrosa/operations.lock");
  const std::string cache = std::string(std::getenv("XDG_CACHE_HOME")) + "/veltrosa/operations.lock";
  {
    RuntimeDirSwap unset(nullptr);
    EXPECT_EQ(TOperationLock::LockFilePath(), cache);
    TOperationLock lock;
    ASSERT_EQ(lock.Acquire(false, nullptr, nullptr), TLockOutcome::Taken) << lock.FailureText();
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    RuntimeDirSwap missing((testkit::TestHome() / "no-such-runtime").c_str());
    EXPECT_EQ(TOperationLock::LockFilePath(), cache);
  }
}

TEST(OperationLock, TwoLocksInOneProcessTakeTurns) {
  TOperationLock first, second;
  ASSERT_EQ(first.Acquire(false, nullptr, nullptr), TLockOutcome::Taken) << first.FailureText();
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(second.Acquire(false, nullptr, nullptr), TLockOutcome::Busy);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.Acquire(false, nullptr, nullptr), TLockOutcome::Taken);
  // The destructor lets go as well.
  { TOperationLock third; EXPECT_EQ(third.Acquire(false, nullptr, nullptr), TLockOutcome::Busy); }
  second.Release();
  {
    TOperationLock fourth;
    EXPECT_EQ(fourth.Acquire(false, nullptr, nullptr), TLockOutcome::Taken);
  }
  TOperationLock fifth;
  EXPECT_EQ(fifth.Acquire(false, nullptr, nullptr), TLockOutcome::Taken);
}

TEST(OperationLock, AWaitingRunStopsOnRequestAndTakesAFreedLock) {
  TOperationLock holder;
  ASSERT_EQ(holder.Acquire(false, nullptr, nullptr), TLockOutcome::Taken);

  // Stop asked while waiting: the waiter gives up without the lock.
  std::atomic<bool> stop{false};
  std::promise<void> waitingSaid;
  TOperationLock waiter;
  auto stopped = std::async(std::launch::async, [&] {
    return waiter.Acquire(true, [&] { return stop.load(); }, [&] { waitingSaid.set_value(); });
  });
  waitingSaid.get_future().wait();
  stop = true;
  EXPECT_EQ(stopped.get(), TLockOutcome::Stopped);
  EXPECT_FALSE(waiter.Held());

  // A stop that came before the run never lets it take the lock, free or not.
  holder.Release();
  TOperationLock late;
  EXPECT_EQ(late.Acquire(true, [] { return true; }, nullptr), TLockOutcome::Stopped);
  ASSERT_EQ(holder.Acquire(false, nullptr, nullptr), TLockOutcome::Taken);

  // The holder lets go once the waiter said it waits: the waiter takes the lock.
  std::promise<void> secondWait;
  TOperationLock next;
  auto taken = std::async(std::launch::async, [&] {
    return next.Acquire(true, [] { return false; }, [&] { secondWait.set_value(); });
  });
  secondWait.get_future().wait();
  holder.Release();
  EXPECT_EQ(taken.get(), TLockOutcome::Taken);
  EXPECT_TRUE(next.Held());
}

TEST(OperationLock, AFolderThatCannotBeMadeIsAFailureWithItsReason) {
  // The cache "folder" is a file: neither the folder nor the lock can be made.
  RuntimeDirSwap unset(nullptr);
  const std::string oldCache = std::getenv("XDG_CACHE_HOME");
  testkit::TempDir dir;
  const fs::path blocker = dir.write("cache", "not a folder");
  setenv("XDG_CACHE_HOME", blocker.c_str(), 1);
  TOperationLock lock;
  EXPECT_EQ(lock.Acquire(true, nullptr, nullptr), TLockOutcome::Failed);
  setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
  EXPECT_NE(lock.Error(), 0);
  EXPECT_NE(lock.FailureText().find(blocker.string() + "/veltrosa/operations.lock"), std::string::npos)
      << lock.FailureText();
}
