// What the run's guards cost per file on a real tree (bench/gen_tree.py), split by guard:
//   by_path         the checks a path-based run makes: the checked file and its kept copy
//                   looked up by path (two statx).
//   through_folder  the checks made through open folders: the checked file's folder opened
//                   without following a link and its (device, inode) compared, the file looked
//                   up in it, the kept copy's folder opened the same way and the kept file
//                   looked up twice (before, and right before the checked file goes).
//   move_aside      moving the checked file aside to a scratch name and back, with a look at
//                   what was moved: the extra step of "move first, then check".
// Nothing is deleted: the tree stays as it is, so every run sees the same files.
//   bench_fileops_guards --tree=DIR [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FolderHandle.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string folder, name, path;
};
std::vector<Entry> gFiles;

void Load(const std::string& tree) {
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file() && !e.is_symlink())
      gFiles.push_back({e.path().parent_path().string(), e.path().filename().string(), e.path().string()});
}

// The kept copy of file i: the next file of the list (any other file does for a look-up).
const Entry& Kept(std::size_t i) { return gFiles[(i + 1) % gFiles.size()]; }

void BM_ByPath(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < gFiles.size(); ++i) {
      struct statx a {}, b {};
      benchmark::DoNotOptimize(::statx(AT_FDCWD, gFiles[i].path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &a));
      benchmark::DoNotOptimize(::statx(AT_FDCWD, Kept(i).path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &b));
    }
  }
  state.counters["per_file_us"] = benchmark::Counter(
      static_cast<double>(gFiles.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ThroughFolder(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < gFiles.size(); ++i) {
      TFileDescriptor folder, keptFolder, again;
      TFileState file, kept, keptAgain;
      std::uint64_t device = 0, inode = 0;
      OpenFolderNoFollow(gFiles[i].folder, folder);
      FolderIdentity(folder.Get(), device, inode);
      StateAt(folder.Get(), gFiles[i].name, file);
      OpenFolderNoFollow(Kept(i).folder, keptFolder);
      FolderIdentity(keptFolder.Get(), device, inode);
      StateAt(keptFolder.Get(), Kept(i).name, kept);
      OpenFolderNoFollow(Kept(i).folder, again);
      FolderIdentity(again.Get(), device, inode);
      StateAt(again.Get(), Kept(i).name, keptAgain);
      benchmark::DoNotOptimize(keptAgain.size + file.size + kept.size);
    }
  }
  state.counters["per_file_us"] = benchmark::Counter(
      static_cast<double>(gFiles.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MoveAside(benchmark::State& state) {
  for (auto _ : state) {
    for (const Entry& e : gFiles) {
      TFileDescriptor folder;
      OpenFolderNoFollow(e.folder, folder);
      std::string aside;
      if (MoveAside(folder.Get(), e.name, ".vltr-aside", aside) != 0) continue;
      TFileState moved;
      StateAt(folder.Get(), aside, moved);
      RenameNoReplaceAt(folder.Get(), aside, folder.Get(), e.name);
    }
  }
  state.counters["per_file_us"] = benchmark::Counter(
      static_cast<double>(gFiles.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ByPath)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ThroughFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MoveAside)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  std::string tree;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--tree=", 7) == 0)
      tree = argv[i] + 7;
    else
      rest.push_back(argv[i]);
  }
  if (tree.empty()) {
    std::fprintf(stderr, "usage: bench_fileops_guards --tree=DIR (a tree made by bench/gen_tree.py)\n");
    return 2;
  }
  Load(tree);
  std::fprintf(stderr, "%zu files\n", gFiles.size());
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
