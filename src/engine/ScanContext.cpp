/*
 * Ties one scan's working state to the finder: the lists and counters are references to the
 * finder's own, while the buffer pool, log, stop token and failure record live and die with the
 * context. Loops poll CheckStop or StopPending, which wait out a pause and then report a requested
 * stop or a reported failure. Only the first non-ok failure is kept, under failureLock_.
 * CurrentExceptionFailure turns whatever a catch block caught into that kind of failure.
 */
#include "engine/ScanContext.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "engine/Log.h"
#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"
#include "platform/SystemReport.h"

TScanContext::TScanContext(TDFinder& finder, const TScanOptions& options, int processorCount,
                           std::stop_token stop)
    : FolderList(finder.FolderList),
      FileList(finder.FileList),
      GroupList(finder.GroupList),
      UnreadableFiles(finder.UnreadableFiles),
      Phase(finder.Phase),
      Progress(finder.Progress),
      FileCount(finder.FileCount),
      PairProgress(finder.PairProgress),
      DoNotCompareExt(finder.DoNotCompareExt),
      Options(options),
      ProcessorCount(processorCount < 1 ? 1 : processorCount),
      finder_(finder),
      stop_(std::move(stop)) {
  // ProcessorCount is already clamped to 1 or more here, so the pool gets at least two block-sized
  // buffers: one per pass thread plus one spare.
  mainPool_ = std::make_unique<TByteArrayPool>(static_cast<std::size_t>(ProcessorCount) + 1,
                                               static_cast<std::size_t>(TDImage::BlockSize));
  MainPool = mainPool_.get();
}

TScanContext::~TScanContext() = default;

void TScanContext::AddPair(TDImage* a, TDImage* b, float s, bool takeLock) {
  // The lock is deferred so the guard owns the mutex only when takeLock asks for it, and it is
  // still released if the finder's AddPair throws.
  std::unique_lock<std::mutex> guard(Lock, std::defer_lock);
  if (takeLock) guard.lock();
  finder_.AddPair(a, b, s);
}

bool TScanContext::StopPending() {
  finder_.WaitWhilePaused(stop_);
  // Checking failed_ lets a failure reported on any thread stop the loops of all the others.
  return stop_.stop_requested() || failed_.load(std::memory_order_relaxed);
}

bool TScanContext::CheckStop() {
  if (StopPending()) {
    // Only CheckStop marks the scan terminated; StopPending reports the same condition without
    // marking it.
    terminated_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void TScanContext::ReportFailure(TResult failure) {
  // An ok result is ignored, so a success can never clear a failure that was reported earlier.
  if (failure.ok()) return;
  std::lock_guard<std::mutex> guard(failureLock_);
  // The first report wins; any later one is dropped here under the lock.
  if (failed_.load(std::memory_order_relaxed)) return;
  failure_ = std::move(failure);
  failed_.store(true, std::memory_order_release);
}

TResult TScanContext::Failure() const {
  std::lock_guard<std::mutex> guard(failureLock_);
  return failure_;
}

void TScanContext::SetPassProgress(std::size_t i, std::size_t n) {
  // Trunc(100 * i / n - 2), computed in double precision.
  const double v = n ? 100.0 * static_cast<double>(i) / static_cast<double>(n) - 2.0 : -2.0;
  // The cast truncates toward zero, so i=1, n=200 gives 0.5-2=-1.5, which is stored as -1. Both
  // i=0 and n=0 store -2.
  Progress.store(static_cast<std::int32_t>(v), std::memory_order_relaxed);
}

void TScanContext::OpenScanLog() {
  // The old log is closed first, so a scan that finds no folder leaves no log open.
  log_.reset();
  std::u16string folder = Options.LogFolder.empty() ? UserDocumentsFolder() : Options.LogFolder;
  if (folder.empty()) return;
  if (folder.back() != u'/') folder += u'/';
  log_ = std::make_unique<TLog>();
  log_->MessageMode = lmmSimple;
  log_->SetFileName(folder + u"Veltrofind_Log.txt");
  log_->WriteEntry(0, SystemReport());
}

void TScanContext::ScanLogLine(const std::u16string& text) {
  if (Options.EnableLog && log_) log_->WriteEntry(0, text);
}

TResult CurrentExceptionFailure() {
  try {
    // Rethrows the active exception so it can be sorted by type; outside a catch block this calls
    // std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return TResult::Failure(ENOMEM, u"Not enough memory to finish the scan. Close other programs or "
                                    u"scan fewer folders at once, then start the scan again.");
  } catch (const std::system_error& e) {
    // Values from the generic and system categories are errno numbers and are kept as they are;
    // values from any other category become EIO.
    const int code = e.code().category() == std::generic_category() ||
                             e.code().category() == std::system_category()
                         ? e.code().value()
                         : EIO;
    return TResult::Failure(code, u"The scan could not go on (" + DecodePath(e.what()) +
                                      u"). Start the scan again.");
  } catch (const std::exception& e) {
    return TResult::Failure(EIO, u"The scan could not go on (" + DecodePath(e.what()) +
                                     u"). Start the scan again.");
  } catch (...) {
    return TResult::Failure(EIO, u"An unknown error ended the scan. Start the scan again.");
  }
}
