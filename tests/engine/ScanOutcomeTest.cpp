// How a scan ends: completed, stopped (a return value, never an exception) or failed with a
// message, through RunScan and through the scan thread, for every method.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanPipeline.h"
#include "engine/ScanThread.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::u16string Folder(const fs::path& p) { return DecodePath(p.string()) + u"/"; }

// Removes the step hook, whatever the test did.
struct HookReset {
  ~HookReset() { SetScanStepHook(nullptr); }
};

struct Tree {
  testkit::TempDir dir;
  testkit::TempDir logs;
  Tree() {
    for (const char* name : {"a.txt", "b/a.txt", "c.txt"}) dir.write(name, std::string(5000, 'x'));
    dir.write("d.bin", "other");
  }
  TScanOptions Options(int mode) const {
    TScanOptions o;
    o.FindMode = mode;
    o.Similarity = 90;
    o.ProtectSysFiles = false;
    o.EnableLog = true;
    o.LogFolder = Folder(logs.path());
    return o;
  }
  std::string Log() const { return testkit::ReadFileBytes(logs.path() / "Veltrofind_Log.txt"); }
};

// running: set to the scan thread before it starts (for step hooks that stop it).
TScanOutcome RunThroughThread(TDFinder& finder, TFindFile& walker, const TScanOptions& options,
                              TDFinderThread** running = nullptr) {
  TDFinderThread thread(finder, walker, options);
  if (running) *running = &thread;
  std::promise<void> ended;
  thread.OnTerminate = [&] { ended.set_value(); };
  thread.Start();
  ended.get_future().wait();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.Outcome().End, finder.LastOutcome().End);
  return thread.Outcome();
}

const int kMethods[] = {fmSameSizeAndName, fmBinaryEqual, fmSimilarContent, fmSimilarNames,
                        fmSameSize};

TEST(ScanOutcome, CompletedScanOfEveryMethod) {
  Tree tree;
  for (const int mode : kMethods) {
    SCOPED_TRACE(mode);
    TDFinder finder;
    TFindFile walker;
    finder.FolderList.push_back({Folder(tree.dir.path()), 0});
    const TScanOutcome out = RunThroughThread(finder, walker, tree.Options(mode));
    EXPECT_EQ(out.End, TScanEnd::Completed);
    EXPECT_TRUE(out.Error.ok());
    EXPECT_FALSE(finder.GroupList.empty());
  }
}

// An allocation that fails in any step ends the scan as failed, with a message that says what
// to do; the finder keeps only whole groups, and the log says how the scan ended.
TEST(ScanOutcome, FailureInAnyStepEndsTheScanAsFailed) {
  HookReset reset;
  Tree tree;
  for (const char* failing : {"walk", "preprocess", "pass", "prune"}) {
    for (const int mode : kMethods) {
      SCOPED_TRACE(std::string(failing) + " " + std::to_string(mode));
      SetScanStepHook([failing](std::string_view step) {
        if (step == failing) throw std::bad_alloc();
      });
      TDFinder finder;
      TFindFile walker;
      finder.FolderList.push_back({Folder(tree.dir.path()), 0});
      const TScanOutcome out = RunThroughThread(finder, walker, tree.Options(mode));
      EXPECT_EQ(out.End, TScanEnd::Failed);
      EXPECT_EQ(out.Error.Code, ENOMEM);
      EXPECT_EQ(out.Error.Message.rfind(u"Not enough memory to finish the scan.", 0), 0u);
      for (const auto& r : finder.FileList) EXPECT_NE(r->Group, nullptr);
      for (const auto& g : finder.GroupList) EXPECT_GE(g->size(), 2u);
      EXPECT_EQ(finder.FileCount.load(), static_cast<std::int32_t>(finder.FileList.size()));
      EXPECT_NE(tree.Log().find("Scan failed: Not enough memory"), std::string::npos) << tree.Log();
    }
  }
  // Other failures keep their own text and code.
  SetScanStepHook([](std::string_view step) {
    if (step == "pass") throw std::system_error(EAGAIN, std::generic_category(), "thread");
  });
  TDFinder finder;
  TFindFile walker;
  finder.FolderList.push_back({Folder(tree.dir.path()), 0});
  TScanOutcome out = finder.RunScan(walker, tree.Options(fmSimilarContent));
  EXPECT_EQ(out.End, TScanEnd::Failed);
  EXPECT_EQ(out.Error.Code, EAGAIN);
  EXPECT_NE(out.Error.Message.find(u"thread"), std::u16string::npos);
  SetScanStepHook([](std::string_view) { throw 42; });
  out = finder.RunScan(walker, tree.Options(fmSameSize));
  EXPECT_EQ(out.End, TScanEnd::Failed);
  EXPECT_FALSE(out.Error.Message.empty());

  // The next scan starts afresh.
  SetScanStepHook(nullptr);
  out = finder.RunScan(walker, tree.Options(fmSameSize));
  EXPECT_EQ(out.End, TScanEnd::Completed);
  EXPECT_EQ(finder.LastOutcome().End, TScanEnd::Completed);
  EXPECT_FALSE(finder.GroupList.empty());
}

// A stop asked for at any step ends the scan as stopped, for every method: no exception is
// involved, and the groups formed so far are whole.
TEST(ScanOutcome, StopAtAnyStepEndsTheScanAsStopped) {
  HookReset reset;
  Tree tree;
  for (const char* stopping : {"walk", "preprocess", "pass", "prune"}) {
    for (const int mode : kMethods) {
      SCOPED_TRACE(std::string(stopping) + " " + std::to_string(mode));
      TDFinderThread* thread = nullptr;
      SetScanStepHook([stopping, &thread](std::string_view step) {
        if (step == stopping) thread->Stop();
      });
      TDFinder finder;
      TFindFile walker;
      finder.FolderList.push_back({Folder(tree.dir.path()), 0});
      const TScanOutcome out = RunThroughThread(finder, walker, tree.Options(mode), &thread);
      EXPECT_EQ(out.End, TScanEnd::Stopped);
      EXPECT_TRUE(out.Error.ok());
      for (const auto& g : finder.GroupList) EXPECT_GE(g->size(), 2u);
      EXPECT_NE(tree.Log().find("Aborted by user"), std::string::npos);
    }
  }
}

// A failure reported from a worker thread stops the loops of the scan and counts once.
TEST(ScanOutcome, ReportedFailureStopsTheLoopsAndTheFirstOneCounts) {
  TDFinder finder;
  TScanContext scan(finder, TScanOptions{}, 2);
  EXPECT_FALSE(scan.StopPending());
  EXPECT_FALSE(scan.Failed());
  scan.ReportFailure(TResult::Success());  // not a failure
  EXPECT_FALSE(scan.Failed());
  scan.ReportFailure(TResult::Failure(ENOMEM, u"first"));
  scan.ReportFailure(TResult::Failure(EIO, u"second"));
  EXPECT_TRUE(scan.Failed());
  EXPECT_EQ(scan.Failure().Message, u"first");
  EXPECT_TRUE(scan.StopPending());
  EXPECT_FALSE(scan.Terminated());
  EXPECT_TRUE(scan.CheckStop());
  EXPECT_TRUE(scan.Terminated());
}

}  // namespace
