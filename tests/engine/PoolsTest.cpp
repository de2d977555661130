#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/MemPools.h"
#include "engine/ThreadPool.h"

namespace {

TEST(MemPoolsTest, PoolOfCountCHasCPlusOneBuffers) {
  TByteArrayPool empty(0, 16);
  std::uint8_t* first = empty.Get();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(empty.Get(), nullptr);
  empty.Release(first);
  EXPECT_EQ(empty.Get(), first);

  TIntArrayPool ints(2, 32769);
  EXPECT_EQ(ints.BufferCount(), 3u);
  std::int32_t* a = ints.Get();
  std::int32_t* b = ints.Get();
  std::int32_t* c = ints.Get();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(ints.Get(), nullptr);
  a[32768] = 1;  // the whole length is usable
  c[32768] = 2;
  ints.Release(b);
  std::int32_t foreign = 0;
  ints.Release(&foreign);  // ignored
  EXPECT_EQ(ints.Get(), b);  // the first free one in creation order
}

struct Recorder {
  std::mutex lock;
  std::vector<int> order;
};
struct Job {
  Recorder* rec;
  int id;
};

TEST(ThreadPoolTest, OneWorkerRunsJobsInQueueOrder) {
  Recorder rec;
  std::vector<Job> jobs;
  for (int i = 0; i < 20; ++i) jobs.push_back({&rec, i});
  {
    TThreadPool pool(1, 3);
    for (auto& j : jobs)
      pool.QueueWork([](void* d) {
        auto* job = static_cast<Job*>(d);
        std::lock_guard<std::mutex> g(job->rec->lock);
        job->rec->order.push_back(job->id);
      }, &j);
    EXPECT_EQ(pool.WorkerCount(), 1);
  }
  ASSERT_EQ(rec.order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rec.order[static_cast<std::size_t>(i)], i);
}

// A job that throws is said on stderr; the worker goes on with the next jobs.
TEST(ThreadPoolTest, EveryJobRunsAndErrorsAreReported) {
  std::atomic<int> done{0};
  testing::internal::CaptureStderr();
  {
    TThreadPool pool(3, 3);
    for (int i = 0; i < 200; ++i)
      pool.QueueWork([](void* d) {
        auto* counter = static_cast<std::atomic<int>*>(d);
        if (counter->fetch_add(1) % 7 == 0) throw 42;
      }, &done);
    pool.WaitIdle();
    EXPECT_EQ(done.load(), 200);
    EXPECT_LE(pool.WorkerCount(), 3);
  }
  EXPECT_EQ(done.load(), 200);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("veltrosa: a worker job failed with an unknown error\n"), std::string::npos);
}

// A job that overruns the timeout is given up: the next job runs on a fresh worker in its
// slot, the overrunning job sees that it was abandoned, and nothing is dropped.
struct SlowJob {
  std::atomic<bool> release{false};
  std::atomic<bool> sawAbandoned{false};
};

TEST(ThreadPoolTest, OverrunningJobIsAbandonedAndTheNextJobStillRuns) {
  SlowJob slow;
  std::atomic<int> quick{0};
  {
    TThreadPool pool(1, 3, std::chrono::milliseconds(50));
    pool.QueueWork([](void* d) {
      auto* s = static_cast<SlowJob*>(d);
      while (!s->release.load()) {
        if (TThreadPool::CurrentJobAbandoned()) s->sawAbandoned = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }, &slow);
    pool.QueueWork([](void* d) { static_cast<std::atomic<int>*>(d)->fetch_add(1); }, &quick);
    pool.WaitIdle();
    EXPECT_EQ(quick.load(), 1);
    EXPECT_EQ(pool.AbandonedCount(), 1);
    // The abandoned job notices at its next poll; the destructor then waits for its thread.
    for (int i = 0; i < 2000 && !slow.sawAbandoned.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    slow.release = true;
  }
  EXPECT_TRUE(slow.sawAbandoned.load());
}

TEST(ThreadPoolTest, DestroyingAnIdlePoolDoesNotWait) {
  TThreadPool pool(4, 3);
  int x = 0;
  pool.QueueWork([](void* d) { ++*static_cast<int*>(d); }, &x);
  pool.WaitIdle();
  EXPECT_EQ(x, 1);
}

}  // namespace
