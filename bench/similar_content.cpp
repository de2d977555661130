// Similar-content measure: throughput of BinarySimilarity on pairs of 1 MiB files (figures in
// MB/s of the smaller file), and the similar-content pass over 200 files on 1 and 2 workers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/Diff.h"
#include "engine/MemPools.h"
#include "engine/SimilarPasses.h"
#include "platform/PathCodec.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMiB = 1 << 20;

std::string RandomBytes(std::size_t n, std::mt19937& gen) {
  std::string b(n, '\0');
  for (auto& c : b) c = static_cast<char>(gen());
  return b;
}

// About 1 % of the bytes replaced at random places.
std::string Mutated(std::string b, std::mt19937& gen) {
  for (std::size_t k = 0; k < b.size() / 100; ++k) b[gen() % b.size()] = static_cast<char>(gen());
  return b;
}

// A folder of benchmark files below the system's temporary folder, removed at the end.
class BenchDir {
public:
  BenchDir() {
    path_ = fs::temp_directory_path() / ("veltrosa-bench-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::u16string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return DecodePath(path_.string()) + u"/";
  }

private:
  fs::path path_;
};

std::unique_ptr<TDImage> Record(const std::u16string& folder, const std::string& name,
                                std::size_t size) {
  return std::make_unique<TDImage>(TSharedFolder(folder), false, DecodePath(name),
                                   static_cast<std::int64_t>(size), 0, 0, 0);
}

enum PairKind { kNearlyEqual, kIdentical, kUnrelated };

void BM_BinarySimilarity(benchmark::State& state) {
  std::mt19937 gen(1);
  const std::string a = RandomBytes(kMiB, gen);
  std::string b;
  switch (state.range(0)) {
    case kNearlyEqual: b = Mutated(a, gen); break;
    case kIdentical: b = a; break;
    default: b = RandomBytes(kMiB, gen);
  }
  BenchDir dir;
  const std::u16string folder = dir.Write("a.bin", a);
  dir.Write("b.bin", b);
  TByteArrayPool mainPool(2, TDImage::BlockSize), bytePool(4, DiffBufferLength);
  TIntArrayPool intPool(8, DiffBufferLength);
  float x = 0;
  for (auto _ : state) {
    // Fresh records each time: the block-hash cache would otherwise make identical files free.
    auto ra = Record(folder, "a.bin", a.size()), rb = Record(folder, "b.bin", b.size());
    x = ra->BinarySimilarity(*rb, mainPool, bytePool, intPool, 0.95).Similarity;
    benchmark::DoNotOptimize(x);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
  state.counters["similarity"] = x;
}
BENCHMARK(BM_BinarySimilarity)
    ->ArgName("kind")  // 0 nearly equal (~1 % bytes changed), 1 identical, 2 unrelated
    ->Arg(kNearlyEqual)
    ->Arg(kIdentical)
    ->Arg(kUnrelated)
    ->Unit(benchmark::kMillisecond);

// The kernel alone, in memory: suffix sort of one 32 KiB chunk.
void BM_SuffixSortChunk(benchmark::State& state) {
  std::mt19937 gen(2);
  const std::string chunk = RandomBytes(DiffChunkSize, gen);
  std::vector<std::int32_t> I(DiffBufferLength), V(DiffBufferLength);
  const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                          chunk.size());
  for (auto _ : state) {
    SuffixSort(I, V, old);
    benchmark::DoNotOptimize(I.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_SuffixSortChunk)->Unit(benchmark::kMicrosecond);

// The scan of one 32 KiB chunk pair with the old chunk already sorted: the plain binary search
// against the search started from the chunk's table (arg 1). Unrelated chunks (kind 2) run the
// whole chunk without a match; nearly equal ones (kind 0) find long matches.
void BM_ChunkScan(benchmark::State& state) {
  std::mt19937 gen(4);
  const std::string oldText = RandomBytes(DiffChunkSize, gen);
  const std::string newText = state.range(0) == kNearlyEqual ? Mutated(oldText, gen) : RandomBytes(DiffChunkSize, gen);
  const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(oldText.data()), oldText.size());
  const std::span<const std::uint8_t> nw(reinterpret_cast<const std::uint8_t*>(newText.data()), newText.size());
  std::vector<std::int32_t> I(DiffBufferLength), V(DiffBufferLength);
  SuffixSort(I, V, old);
  std::vector<std::uint8_t> storage(SortedChunkBytes(DiffChunkSize));
  std::copy(old.begin(), old.end(), SortedChunkBytesAt(storage));
  const TSortedChunk sorted = SortChunkInto(storage, DiffChunkSize, V);
  const bool table = state.range(1) != 0;
  for (auto _ : state) {
    std::uint64_t count = 0;
    if (table)
      CountChunkDiff(sorted, nw, count, 1 << 30, 0.3);
    else
      CountChunkDiff(I, old, nw, count, 1 << 30, 0.3);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DiffChunkSize));
}
BENCHMARK(BM_ChunkScan)
    ->ArgNames({"kind", "table"})
    ->Args({kNearlyEqual, 0})
    ->Args({kNearlyEqual, 1})
    ->Args({kUnrelated, 0})
    ->Args({kUnrelated, 1})
    ->Unit(benchmark::kMicrosecond);

// One unrelated 32 KiB chunk pair counted without a sort: the sampled-string test and the
// count of the single segment, in full (arg 0) or stopped once 95 % is out of reach (arg 1).
void BM_ChunkWithoutMatches(benchmark::State& state) {
  std::mt19937 gen(5);
  const std::string oldText = RandomBytes(DiffChunkSize, gen), newText = RandomBytes(DiffChunkSize, gen);
  const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(oldText.data()), oldText.size());
  const std::span<const std::uint8_t> nw(reinterpret_cast<const std::uint8_t*>(newText.data()), newText.size());
  for (auto _ : state) {
    std::uint64_t count = 0;
    const bool stop = state.range(0) != 0;
    if (CountChunkWithoutMatches(old, nw, count, stop ? DiffChunkSize : std::int64_t(1) << 40,
                                 stop ? 0.95 : 0.3) == TChunkCount::NeedsScan)
      state.SkipWithError("the chunks share a string");
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DiffChunkSize));
}
BENCHMARK(BM_ChunkWithoutMatches)->ArgName("stop")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The pass over 200 files of 1 MiB: 50 originals with three copies each changed in ~1 % of
// their bytes, so each original and its copies form a group and every other pair is unrelated.
void BM_SimilarContentPass(benchmark::State& state) {
  std::mt19937 gen(3);
  BenchDir dir;
  std::u16string folder;
  std::vector<std::string> names;
  for (int cluster = 0; cluster < state.range(1) / 4; ++cluster) {
    const std::string original = RandomBytes(kMiB, gen);
    for (int v = 0; v < 4; ++v) {
      std::string name = "c";
      name += std::to_string(cluster);
      name += 'v';
      name += std::to_string(v);
      name += ".bin";
      names.push_back(name);
      folder = dir.Write(names.back(), v == 0 ? original : Mutated(original, gen));
    }
  }
  std::shuffle(names.begin(), names.end(), gen);
  const std::uint64_t unsortedBefore = ChunksCountedWithoutSort();
  for (auto _ : state) {
    state.PauseTiming();
    TDFinder f;
    for (const auto& name : names) f.FileList.push_back(Record(folder, name, kMiB));
    TScanOptions options;
    options.Similarity = 95;
    TScanContext scan(f, options, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    SimilarContentPass(scan);
    state.counters["groups"] = static_cast<double>(f.GroupList.size());
  }
  const auto counters = LastSimilarPassCounters();
  state.counters["pairs_measured"] = static_cast<double>(counters.PairsMeasured);
  const auto cache = LastSuffixCacheFigures();
  state.counters["cache_budget_MiB"] = static_cast<double>(cache.BudgetBytes) / kMiB;
  state.counters["cache_peak_MiB"] = static_cast<double>(cache.PeakBytes) / kMiB;
  state.counters["chunks_sorted"] = static_cast<double>(cache.Sorts);
  state.counters["chunks_reused"] = static_cast<double>(cache.Hits);
  state.counters["chunks_unsorted"] =
      static_cast<double>(ChunksCountedWithoutSort() - unsortedBefore);
}
BENCHMARK(BM_SimilarContentPass)
    ->ArgNames({"workers", "files"})
    ->Args({1, 200})
    ->Args({2, 200})
    ->Args({1, 40})
    ->Args({2, 40})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

