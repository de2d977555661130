/*
 * Applies a level from 0 to 5 to the calling thread by setting three things: the scheduling class,
 * the I/O priority and the nice value. It calls raw Linux system calls for the thread id and the
 * I/O priority.
 */
#include "platform/Priority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The I/O priority packs the class above bit 13 and the class data below it. Best effort with data
// 4 is (2<<13)|4 = 16388.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioWhoProcess = 1;  // with a thread id: that thread only

void SetIoClass(pid_t tid, int ioClass, int data) {
  // The result is ignored, so a refused I/O class never makes SetCurrentThreadPriority return
  // false.
  syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, (ioClass << kIoprioClassShift) | data);
}

}  // namespace

int PriorityNiceValue(int level) {
  // Out-of-range levels are clamped before indexing, so 9 gives -10 and -3 gives 19.
  static constexpr int kNice[6] = {19, 15, 10, 0, -5, -10};
  if (level < 0) level = 0;
  if (level > 5) level = 5;
  return kNice[level];
}

bool SetCurrentThreadPriority(int level) {
  // The kernel thread id is used because sched_setscheduler and setpriority given a thread id act
  // on that single thread on Linux, not on the whole process.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  bool ok = true;
  sched_param param{};
  if (level <= plIdle) {
    ok = sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
    SetIoClass(tid, kIoprioClassIdle, 0);
  } else {
    // Leave SCHED_IDLE (a thread may be reused at another level); best-effort I/O again.
    if (sched_getscheduler(tid) == SCHED_IDLE) ok = sched_setscheduler(tid, SCHED_OTHER, &param) == 0;
    SetIoClass(tid, kIoprioClassBestEffort, 4);
  }
  // Runs for every level, Idle included, where it sets 19. A refused negative value, for example
  // without CAP_SYS_NICE, makes the result false.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), PriorityNiceValue(level)) != 0) ok = false;
  return ok;
}
