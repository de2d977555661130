#pragma once
// TThreadPool: runs jobs on at most MaxWorkers threads, created lazily (one per job until the
// limit), never one thread per job. The single producer calls QueueWork, which hands the job
// to an idle worker and waits while all workers are busy (back-pressure: at most one job per
// worker, no queue builds up).
//
// A job that runs longer than WorkerTimeout while the producer waits for a worker is
// abandoned: its thread is left to finish on its own (never killed, so it cannot leave a lock
// held), its slot gets a fresh worker, and CurrentJobAbandoned() turns true inside the job so
// it can stop early and must not report its result. The destructor waits for every thread,
// abandoned ones included, so no job ever outlives the data the pool's owner frees after it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using TJobProc = void (*)(void* data);

class TThreadPool {
public:
  static constexpr int WorkerTimeoutMs = 10000;

  // maxWorkers >= 1; priorityLevel 0..5 as the setting "Priority" (applied to each worker).
  TThreadPool(int maxWorkers, int priorityLevel,
              std::chrono::milliseconds workerTimeout = std::chrono::milliseconds(WorkerTimeoutMs));
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // Hands the job to a worker; returns once a worker has it. A job that finds no worker
  // within the timeout is retried (after abandoning an overrunning job when there is one),
  // never dropped.
  void QueueWork(TJobProc proc, void* data);
  // Waits until no job is running (abandoned jobs excluded).
  void WaitIdle();

  int MaxWorkers() const { return maxWorkers_; }
  int WorkerCount() const;
  // Jobs abandoned so far because they overran the timeout.
  int AbandonedCount() const { return abandoned_.load(std::memory_order_relaxed); }

  // Inside a job: true once the pool has given the job up; its result must be discarded.
  static bool CurrentJobAbandoned();

private:
  struct TWorker;
  void StartWorker(int slot);
  static void WorkerLoop(TThreadPool* pool, std::shared_ptr<TWorker> worker);
  int FindIdleSlot() const;
  int RecoverOverrunSlot();

  const int maxWorkers_;
  const int priorityLevel_;
  const std::chrono::milliseconds timeout_;
  mutable std::mutex lock_;
  std::condition_variable freeSignal_;
  std::vector<std::shared_ptr<TWorker>> slots_;
  std::vector<std::thread> abandonedThreads_;
  std::atomic<int> abandoned_{0};
  bool shuttingDown_ = false;
};

// Runs body(i) for every i in [0, count) on the pool's workers (pool may be null) and on the
// calling thread, which hand themselves contiguous runs of `chunk` indices from a shared
// counter; returns when every index is done. The body must not throw.
template <typename Body>
void ParallelRange(TThreadPool* pool, std::size_t count, std::size_t chunk, Body& body) {
  if (count == 0) return;
  chunk = std::max<std::size_t>(chunk, 1);
  struct TRange {
    std::atomic<std::size_t> next{0};
    std::size_t count;
    std::size_t chunk;
    Body* body;
  } range;
  range.count = count;
  range.chunk = chunk;
  range.body = &body;
  const TJobProc run = [](void* data) {
    auto* r = static_cast<TRange*>(data);
    for (;;) {
      const std::size_t start = r->next.fetch_add(r->chunk, std::memory_order_relaxed);
      if (start >= r->count) break;
      const std::size_t stop = std::min(start + r->chunk, r->count);
      for (std::size_t i = start; i < stop; ++i) (*r->body)(i);
    }
  };
  const std::size_t chunks = (count + chunk - 1) / chunk;
  const std::size_t helpers =
      pool ? std::min<std::size_t>(static_cast<std::size_t>(pool->MaxWorkers()), chunks - 1) : 0;
  for (std::size_t h = 0; h < helpers; ++h) pool->QueueWork(run, &range);
  run(&range);
  if (helpers) pool->WaitIdle();
}
