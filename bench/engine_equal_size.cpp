// The bucketed equal-size pass over 1,000,000 records held in memory, and the memory one
// record takes (reported as the counter bytes_per_record).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"

namespace {

constexpr int kRecords = 1000000;

// 1,000,000 records in 10,000 folders; sizes spread so that about a third of the files have
// a same-size partner; names from a pool so that some same-size files share a name.
void Fill(TDFinder& f, bool normalize) {
  std::mt19937_64 rng(5);
  f.FileList.reserve(kRecords);
  TSharedFolder folder;
  for (int i = 0; i < kRecords; ++i) {
    if (i % 100 == 0)
      folder = TSharedFolder(u"/home/user/photos/2024/folder" + std::u16string(1, u'a' + i % 26) +
                             std::u16string(u"/") + char16_t(u'0' + (i / 100) % 10) + u"/");
    const std::int64_t size = static_cast<std::int64_t>(rng() % 3000000);
    std::u16string name = u"IMG_";
    for (char c : std::to_string(rng() % 200000)) name += static_cast<char16_t>(c);
    name += u".jpg";
    f.FileList.push_back(std::make_unique<TDImage>(folder, normalize, std::move(name), size,
                                                   0, 0, 0));
  }
}

void BM_EqualSizePass(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TDFinder f;
    TScanOptions options;
    options.FindMode = mode;
    options.TreatCopyXAsSameName = true;
    Fill(f, mode == fmSameSizeAndName);
    TScanContext scan(f, options, 1);
    state.ResumeTiming();
    EqualSizePass(scan);
    benchmark::DoNotOptimize(f.GroupList.size());
    state.PauseTiming();
    state.counters["groups"] = static_cast<double>(f.GroupList.size());
    state.counters["grouped"] = static_cast<double>(f.GroupedFileCount());
    f.Clear(false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EqualSizePass)->Arg(fmSameSize)->Arg(fmSameSizeAndName)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordMemory(benchmark::State& state) {
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    TDFinder f;
    Fill(f, false);
    const std::size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_record"] = static_cast<double>(after - before) / kRecords;
    state.counters["sizeof_TDImage"] = sizeof(TDImage);
  }
}
BENCHMARK(BM_RecordMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
