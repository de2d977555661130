/*
 * QueueWork assigns each job to a slot under lock_ and wakes that worker through its own condition
 * variable. Workers signal freeSignal_ when they become free, which wakes QueueWork and WaitIdle.
 * All worker fields are guarded by lock_ except abandonedFlag, which the running job reads.
 * Workers are shared_ptrs, so an abandoned thread keeps its TWorker after its slot gets a
 * replacement.
 */
#include "engine/ThreadPool.h"

#include <cstdio>
#include <exception>

#include "platform/Priority.h"

namespace {
// Set at the start of each worker thread. On any other thread it stays null, so
// CurrentJobAbandoned returns false there.
thread_local const std::atomic<bool>* currentAbandonFlag = nullptr;
}

struct TThreadPool::TWorker {
  std::thread thread;
  std::condition_variable wake;
  TJobProc proc = nullptr;
  void* data = nullptr;
  bool hasJob = false;   // a job was given and not yet taken up
  // Unlike hasJob, stays true until the job ends; FindIdleSlot and WaitIdle test this flag.
  bool busy = false;     // reserved or running a job
  bool stop = false;
  std::chrono::steady_clock::time_point started{};
  bool running = false;  // the job is running now (started is valid)
  std::atomic<bool> abandonedFlag{false};
};

TThreadPool::TThreadPool(int maxWorkers, int priorityLevel, std::chrono::milliseconds workerTimeout)
    : maxWorkers_(maxWorkers < 1 ? 1 : maxWorkers),
      priorityLevel_(priorityLevel),
      timeout_(workerTimeout) {
  slots_.reserve(static_cast<std::size_t>(maxWorkers_));
}

TThreadPool::~TThreadPool() {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> guard(lock_);
    shuttingDown_ = true;
    // Threads are moved out under the lock and joined after it is released, so a worker still
    // finishing a job can take lock_ again and see stop.
    for (auto& w : slots_) {
      w->stop = true;
      w->wake.notify_one();
      threads.push_back(std::move(w->thread));
    }
    for (auto& t : abandonedThreads_) threads.push_back(std::move(t));
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

int TThreadPool::WorkerCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(slots_.size());
}

bool TThreadPool::CurrentJobAbandoned() {
  return currentAbandonFlag && currentAbandonFlag->load(std::memory_order_relaxed);
}

void TThreadPool::StartWorker(int slot) {
  auto worker = std::make_shared<TWorker>();
  // Marked busy before the thread exists, so FindIdleSlot cannot pick a new worker before
  // QueueWork gives it its job.
  worker->busy = true;
  worker->thread = std::thread(&TThreadPool::WorkerLoop, this, worker);
  if (slot == static_cast<int>(slots_.size()))
    slots_.push_back(std::move(worker));
  else
    slots_[static_cast<std::size_t>(slot)] = std::move(worker);
}

void TThreadPool::WorkerLoop(TThreadPool* pool, std::shared_ptr<TWorker> worker) {
  SetCurrentThreadPriority(pool->priorityLevel_);
  currentAbandonFlag = &worker->abandonedFlag;
  std::unique_lock<std::mutex> guard(pool->lock_);
  for (;;) {
    // Also returns at once if a job was handed over before this thread first waited.
    worker->wake.wait(guard, [&] { return worker->hasJob || worker->stop; });
    if (!worker->hasJob) break;  // stop command
    worker->hasJob = false;
    worker->running = true;
    worker->started = std::chrono::steady_clock::now();
    const TJobProc proc = worker->proc;
    void* const data = worker->data;
    // The job runs without lock_, so QueueWork and other workers are never blocked by it.
    guard.unlock();
    // Jobs report their own failures (the scan's jobs through their scan context); one that
    // throws anyway is said on stderr, and the worker stays usable.
    try {
      proc(data);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "veltrosa: a worker job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "veltrosa: a worker job failed with an unknown error\n");
    }
    guard.lock();
    worker->running = false;
    // An abandoned worker's slot belongs to its replacement now: it just ends.
    if (worker->abandonedFlag.load(std::memory_order_relaxed)) break;
    worker->busy = false;
    // notify_all, because both QueueWork and WaitIdle wait on freeSignal_.
    pool->freeSignal_.notify_all();
  }
}

int TThreadPool::FindIdleSlot() const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i]->busy) return static_cast<int>(i);
  return -1;
}

int TThreadPool::RecoverOverrunSlot() {
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    auto& w = slots_[i];
    // An idle worker exists after all, so -1 sends QueueWork back to FindIdleSlot.
    if (!w->busy) return -1;
    if (w->running && now - w->started > timeout_) {
      w->abandonedFlag.store(true, std::memory_order_relaxed);
      // The thread is kept so the destructor can join it.
      abandonedThreads_.push_back(std::move(w->thread));
      abandoned_.fetch_add(1, std::memory_order_relaxed);
      StartWorker(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TThreadPool::QueueWork(TJobProc proc, void* data) {
  if (!proc) return;
  std::unique_lock<std::mutex> guard(lock_);
  int slot = -1;
  // Until the limit is reached, each call starts a new worker even if others are idle.
  if (static_cast<int>(slots_.size()) < maxWorkers_) {
    slot = static_cast<int>(slots_.size());
    StartWorker(slot);
  }
  while (slot < 0) {
    slot = FindIdleSlot();
    if (slot >= 0) break;
    // Returns true as soon as a worker frees up. After a full timeout with none free, an
    // overrunning job is taken back instead. If none has overrun, the loop waits again.
    if (freeSignal_.wait_for(guard, timeout_, [&] { return FindIdleSlot() >= 0; })) continue;
    slot = RecoverOverrunSlot();  // no worker came free in time: take back an overrunning one
  }
  auto& w = *slots_[static_cast<std::size_t>(slot)];
  w.busy = true;
  w.proc = proc;
  w.data = data;
  w.hasJob = true;
  w.wake.notify_one();
}

// Abandoned workers are no longer in slots_, so they are not waited for.
void TThreadPool::WaitIdle() {
  std::unique_lock<std::mutex> guard(lock_);
  freeSignal_.wait(guard, [&] {
    for (auto& w : slots_)
      if (w->busy) return false;
    return true;
  });
}
