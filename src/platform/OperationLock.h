#pragma once
// TOperationLock: the file operation runs of one user take turns. Two runs acting on the same
// files at once (two projects of one result with opposite checks, the window and a script)
// could each remove the copy the other one keeps, so a run holds this lock from its first
// check to its last act.
//
// The lock is flock(2) on $XDG_RUNTIME_DIR/veltrosa/operations.lock, or on the same name under
// the cache folder ($XDG_CACHE_HOME/veltrosa/) when there is no runtime folder. The kernel
// drops it when the process ends, however it ends. flock belongs to the open file description,
// so two locks in one process contend as well.
//
//   TOperationLock lock;
//   switch (lock.Acquire(!noWait, [] { return stop.load(); }, [] { Say(kOperationWaitText); }))
//     case TLockOutcome::Taken: ...run...; lock.Release();
#include <functional>
#include <string>

#include "platform/FileDescriptor.h"

enum class TLockOutcome {
  Taken,    // the lock is held now
  Busy,     // another run holds it (only without waiting)
  Stopped,  // the stop request came while waiting
  Failed,   // the lock file could not be made or locked: Error() and Path() say which and why
};

// What a run says while another one holds the lock.
inline constexpr char kOperationWaitText[] = "waiting for another Veltrosa operation to finish…";

class TOperationLock {
public:
  TOperationLock() = default;
  ~TOperationLock() { Release(); }
  TOperationLock(const TOperationLock&) = delete;
  TOperationLock& operator=(const TOperationLock&) = delete;

  // The file the runs of this user lock: under $XDG_RUNTIME_DIR when it names an existing
  // folder of this user, else under the cache folder; empty when neither is known.
  static std::string LockFilePath();

  // Takes the lock. Without wait: Busy when another run holds it. With wait: onWait is called
  // once when another run holds it, then the lock is tried again every tenth of a second
  // until it is free (Taken) or stopRequested answers true (Stopped). stopRequested is asked
  // before the first try too, so a stop that came earlier is never overtaken.
  TLockOutcome Acquire(bool wait, const std::function<bool()>& stopRequested,
                       const std::function<void()>& onWait);
  // Lets the next run go (also done by the destructor).
  void Release();

  bool Held() const { return held_; }
  // After Failed: the errno of the failed step and the file it concerned.
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }
  // After Failed, one sentence: what failed, why, and what to do.
  std::string FailureText() const;

private:
  bool Open();
  // One try: 0 taken, EWOULDBLOCK held by another, else errno.
  int TryLock();

  TFileDescriptor fd_;
  bool held_ = false;
  int error_ = 0;
  std::string path_;
};
