// Small files per second of each file operation of "Perform": trash, permanent delete, move
// and copy within one filesystem, and symbolic links. Each round makes N groups of two 4 KiB
// files (one kept, one checked) and times only the run. HOME and XDG_DATA_HOME point at a
// temporary folder, so the real trash is never touched.
// The compare_* runs show what the byte comparison with the kept copy costs a permanent
// delete of an equal-content result: the same delete of 1 MiB files with the comparison
// (method binary) and without it (method size), files cold and warm in the page cache.
//   bench_fileops_actions [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "checking/DeleteFilesUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"

namespace fs = std::filesystem;

namespace {

fs::path gScratch;

class SilentHost final : public TDeleteFilesHost {
public:
  void AddMessage(const std::u16string&) override {}
  bool Confirm(const std::u16string&) override { return true; }
  bool Retry(const std::u16string&) override { return false; }
};

std::unique_ptr<TDImage> RecordOf(const fs::path& file, bool checked) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  const std::uint64_t mtime = TimespecToFileTime(st.st_mtim);
  auto record = std::make_unique<TDImage>(TSharedFolder(DecodePath(file.parent_path().string() + "/")),
                                          false, DecodePath(file.filename().string()),
                                          static_cast<std::int64_t>(st.st_size), mtime, mtime, mtime);
  record->CheckState = checked ? csUserChecked : csUnchecked;
  return record;
}

// N groups of two files of the given size, spread over folders of 100 files each.
void MakeResult(TDFinder& finder, const fs::path& root, int groups, std::size_t fileSize = 4096) {
  const std::string data(fileSize, 'v');
  finder.FolderList.push_back({DecodePath(root.string() + "/"), 0});
  for (int g = 0; g < groups; ++g) {
    auto group = std::make_unique<TDGroup>();
    group->GroupNumber = g + 1;
    for (const char* side : {"keep", "dups"}) {
      const fs::path folder = root / side / std::to_string(g / 100);
      fs::create_directories(folder);
      const fs::path file = folder / ("f" + std::to_string(g) + ".bin");
      std::ofstream(file, std::ios::binary) << data;
      auto record = RecordOf(file, side[0] == 'd');
      record->Group = group.get();
      group->push_back(record.get());
      finder.FileList.push_back(std::move(record));
    }
    finder.GroupList.push_back(std::move(group));
  }
}

// Drops the page cache (needs root; without it the files stay warm).
void DropCaches() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

void BM_Perform(benchmark::State& state, int action, int findMode = 1, std::size_t fileSize = 4096,
                bool cold = false) {
  const int groups = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    const fs::path root = gScratch / ("round" + std::to_string(round));
    // The target lies outside the scanned folder, as the run requires.
    const fs::path target = gScratch / ("target" + std::to_string(round++));
    TDFinder finder;
    MakeResult(finder, root, groups, fileSize);
    TDeleteFilesOptions options;
    options.OperationName = PerformOperationName(action);
    options.PerformAction = action;
    options.FindMode = findMode;
    options.MoveToFolder = DecodePath(target.string());
    options.KeepFolderStructure = false;
    fs::create_directories(target);
    ::sync();  // earlier rounds' writes must not be flushed inside the timed run
    if (cold) DropCaches();

    SilentHost host;
    TDeleteFilesRun run(finder, options, host);
    const auto start = std::chrono::steady_clock::now();
    run.RunOperation();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (run.Failed() != 0) state.SkipWithError("some files failed");
    fs::remove_all(root);
    fs::remove_all(target);
    fs::remove_all(gScratch / "data/Trash");
  }
  state.SetItemsProcessed(state.iterations() * groups);
  state.SetBytesProcessed(state.iterations() * groups * static_cast<std::int64_t>(fileSize));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Perform, trash, 0)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, delete, 1)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, move, 2)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, copy, 3)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, link, 4)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
// Permanent delete of 1 MiB files: with the byte comparison (binary) and without (size).
BENCHMARK_CAPTURE(BM_Perform, compare_warm_binary, 1, 1, 1 << 20)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, compare_warm_size, 1, 4, 1 << 20)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, compare_cold_binary, 1, 1, 1 << 20, true)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perform, compare_cold_size, 1, 4, 1 << 20, true)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  char templ[] = "/tmp/veltrosa-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  gScratch = templ;
  ::setenv("HOME", templ, 1);
  ::setenv("XDG_DATA_HOME", (gScratch / "data").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(gScratch, ec);
  return 0;
}
