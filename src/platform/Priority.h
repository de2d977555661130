#pragma once
// The six priority levels of the scan and worker threads mapped to per-thread nice values:
// 0 Idle (SCHED_IDLE and the idle I/O class), 1 Lowest (15), 2 Lower (10), 3 Normal (0),
// 4 Higher (-5), 5 Highest (-10). Levels above 5 count as Highest.
enum TPriorityLevel : int {
  plIdle = 0, plLowest = 1, plLower = 2, plNormal = 3, plHigher = 4, plHighest = 5
};

// The nice value of a level (Idle gives 19, the nicest value, for systems without SCHED_IDLE).
int PriorityNiceValue(int level);

// Applies a level to the calling thread only. A raise the system refuses (no CAP_SYS_NICE)
// is ignored; returns false when the level could not be applied in full.
bool SetCurrentThreadPriority(int level);
