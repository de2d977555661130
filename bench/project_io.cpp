// Project save and open, CSV and XML export of a large result (500,000 files by default;
// VELTROSA_BENCH_FILES overrides). Each benchmark writes or reads a real file in a
// temporary folder and reports files/s, the size of the file and the peak resident memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/PathCodec.h"
#include "project/Export.h"
#include "project/Project.h"

#include "BenchResult.h"

namespace fs = std::filesystem;

namespace {

std::size_t FileCount() {
  const char* env = std::getenv("VELTROSA_BENCH_FILES");
  return env ? std::strtoul(env, nullptr, 10) : 500000;
}

TDFinder& SharedResult() {
  static TDFinder* finder = [] {
    auto* f = new TDFinder;
    FillResult(*f, FileCount());
    return f;
  }();
  return *finder;
}

struct TTempFolder {
  fs::path path;
  TTempFolder() {
    std::string templ = (fs::temp_directory_path() / "veltrosa-bench-XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A value in kB from /proc/self/status ("VmRSS", "VmHWM").
double StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr);
  return 0;
}

// Memory the operation needs beyond what the process held before it: the peak resident
// size afterwards against the resident size before. Run one benchmark per process
// (--benchmark_filter) so the peak is this operation's.
struct TPeakMeter {
  double base;
  TPeakMeter() { base = StatusKb("VmRSS"); }
  double ExtraMB() const { return (StatusKb("VmHWM") - base) / 1024.0; }
};

void Report(benchmark::State& state, std::size_t files, const fs::path& file, const TPeakMeter& meter) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  const double fileMB = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["file_MB"] = fileMB;
  state.counters["extra_peak_MB"] = meter.ExtraMB();
  state.counters["peak_per_file_size"] = meter.ExtraMB() * 1.048576 / fileMB;
}

void BM_SaveProject(benchmark::State& state) {
  TDFinder& finder = SharedResult();
  TTempFolder dir;
  TProject project(finder);
  project.FileName = DecodePath((dir.path / "bench.vltr").string());
  const TPeakMeter meter;
  for (auto _ : state)
    if (!project.Save()) state.SkipWithError("save failed");
  Report(state, finder.FileList.size(), dir.path / "bench.vltr", meter);
}

void BM_OpenProject(benchmark::State& state) {
  TDFinder& source = SharedResult();
  TTempFolder dir;
  const std::u16string file = DecodePath((dir.path / "bench.vltr").string());
  {
    TProject writer(source);
    writer.FileName = file;
    if (!writer.Save()) state.SkipWithError("save failed");
  }
  const TPeakMeter meter;
  for (auto _ : state) {
    TDFinder finder;
    TProject project(finder);
    if (!project.Open(file)) state.SkipWithError("open failed");
  }
  Report(state, source.FileList.size(), dir.path / "bench.vltr", meter);
}

void BM_ExportCsv(benchmark::State& state) {
  TDFinder& finder = SharedResult();
  TTempFolder dir;
  TProject project(finder);
  const std::u16string file = DecodePath((dir.path / "bench.csv").string());
  const TPeakMeter meter;
  for (auto _ : state)
    if (!project.ExportCsv(file)) state.SkipWithError("export failed");
  Report(state, finder.FileList.size(), dir.path / "bench.csv", meter);
}

void BM_ExportXml(benchmark::State& state) {
  TDFinder& finder = SharedResult();
  TTempFolder dir;
  TProject project(finder);
  const std::u16string file = DecodePath((dir.path / "bench.xml").string());
  const TPeakMeter meter;
  for (auto _ : state)
    if (!project.ExportXml(file)) state.SkipWithError("export failed");
  Report(state, finder.FileList.size(), dir.path / "bench.xml", meter);
}

}  // namespace

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
