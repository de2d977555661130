// A whole "100% Equal - Binary Comparison" scan (walk, preprocessing, size-bucket pass) of a
// generated tree: 4,000 files in 100 folders, a quarter of them copies of others, sizes from
// 1 KiB to 2 MiB. The tree is made once in a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root;
  Tree() {
    root = fs::temp_directory_path() / ("veltrosa-bench-" + std::to_string(::getpid()));
    std::mt19937_64 rng(9);
    std::vector<std::string> originals;
    for (int i = 0; i < 4000; ++i) {
      const fs::path dir = root / ("d" + std::to_string(i % 100));
      fs::create_directories(dir);
      std::string data;
      if (i % 4 == 3 && !originals.empty()) {
        data = originals[rng() % originals.size()];
      } else {
        const std::size_t size = 1024 + rng() % (i % 50 == 0 ? 2097152 : 65536);
        data.resize(size);
        for (auto& c : data) c = static_cast<char>(rng());
        if (originals.size() < 500) originals.push_back(data);
      }
      std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << data;
    }
  }
  ~Tree() { fs::remove_all(root); }
};

void BM_BinaryScan(benchmark::State& state) {
  static Tree tree;
  for (auto _ : state) {
    TDFinder f;
    TFindFile walker;
    f.FolderList.push_back({DecodePath(tree.root.string()) + u"/", 0});
    TScanOptions o;
    o.FindMode = fmBinaryEqual;
    o.ProtectSysFiles = false;
    f.RunScan(walker, o);
    state.counters["groups"] = static_cast<double>(f.GroupList.size());
    state.counters["grouped"] = static_cast<double>(f.GroupedFileCount());
  }
}
// Process CPU time: the first blocks are hashed on worker threads too.
BENCHMARK(BM_BinaryScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
