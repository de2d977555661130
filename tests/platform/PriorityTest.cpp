/*
 * Checks the table from priority level to nice value, and that SetCurrentThreadPriority changes
 * only the calling thread, including the idle scheduling class.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/Priority.h"

TEST(Priority, LevelsMapToNiceValues) {
  // Levels 5 and 6 both map to -10.
  const int expected[] = {19, 15, 10, 0, -5, -10, -10};
  for (int level = 0; level <= 6; ++level) EXPECT_EQ(PriorityNiceValue(level), expected[level]);
}

TEST(Priority, AppliesToTheCallingThreadOnly) {
  const int before = getpriority(PRIO_PROCESS, 0);
  std::thread([] {
    // On Linux the nice value belongs to each thread, so the kernel thread id from gettid reads
    // back just this thread's value, and the main thread's value must be unchanged after join.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    EXPECT_TRUE(SetCurrentThreadPriority(plLower));
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid), 10);
    SetCurrentThreadPriority(plIdle);
    EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    SetCurrentThreadPriority(plHighest);  // refused without privilege: no crash, no throw
  }).join();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}
