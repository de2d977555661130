// Similar-names pass over 100,000 generated names at thresholds 95 and 80: time, and the
// fraction of all pairs that the pass visited and measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/NameSimilarity.h"
#include "engine/SimilarPasses.h"

namespace {

// Names in the shapes a photo, document and music collection has: camera numbers, dated
// reports with versions and copies, and titles made of words.
std::vector<std::u16string> GenerateNames(std::size_t n) {
  // The 24 words are drawn with gen() % 24 and the 9 extensions below with gen() % 9, so a list
  // can grow only together with its modulus.
  static const char* const words[] = {
      "holiday", "report", "invoice", "summer", "beach",   "family", "draft", "final",
      "meeting", "notes",  "budget",  "photo",  "scan",    "letter", "song",  "live",
      "remix",   "intro",  "chapter", "backup", "project", "plan",   "old",   "new"};
  static const char* const extensions[] = {".jpg", ".JPG", ".png", ".docx", ".pdf",
                                           ".mp3", ".txt", ".xlsx", ".mov"};
  // A fixed seed gives the same names on every run, and since each name draws from one running
  // sequence, the 30,000-name list is the first 30,000 names of the 100,000-name list.
  std::mt19937 gen(42);
  std::vector<std::u16string> names;
  names.reserve(n);
  auto word = [&] { return std::string(words[gen() % 24]); };
  for (std::size_t k = 0; k < n; ++k) {
    std::string s;
    // Four shapes with equal odds: camera numbers IMG_1000 to IMG_9999, a word with a year from
    // 2000 to 2024 and a version v0 to v4 (one in four ending in " - Copy"), two words and a
    // number below 100, or five words.
    switch (gen() % 4) {
      case 0: s = "IMG_" + std::to_string(1000 + gen() % 9000); break;
      case 1:
        s = word() + " " + std::to_string(2000 + gen() % 25) + " v" + std::to_string(gen() % 5);
        if (gen() % 4 == 0) s += " - Copy";
        break;
      case 2: s = word() + "_" + word() + "_" + std::to_string(gen() % 100); break;
      default: s = word() + " " + word() + " " + word() + " (" + word() + " " + word() + ")";
    }
    s += extensions[gen() % 9];
    // Each char is widened to one char16_t, which keeps the text because every generated character
    // is ASCII.
    names.emplace_back(s.begin(), s.end());
  }
  return names;
}

void BM_SimilarNamePass(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(1));
  const auto names = GenerateNames(n);
  for (auto _ : state) {
    // Building the records and the scan context stays out of the timing, and a fresh finder each
    // iteration keeps groups from an earlier pass out of the count.
    state.PauseTiming();
    TDFinder f;
    for (const auto& name : names)
      f.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(u"/data/"), false, name, 1, 0, 0, 0));
    TScanOptions options;
    options.Similarity = static_cast<double>(state.range(0));
    TScanContext scan(f, options, static_cast<int>(state.range(2)));
    state.ResumeTiming();
    SimilarNamePass(scan);
    state.counters["groups"] = static_cast<double>(f.GroupList.size());
  }
  // All unordered pairs, n(n-1)/2, computed in double: 100,000 names give 4,999,950,000 pairs, and
  // the counters divided by it are read once, after the last pass.
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  const auto c = LastSimilarPassCounters();
  state.counters["visited_fraction"] = static_cast<double>(c.PairsVisited) / pairs;
  state.counters["measured_fraction"] = static_cast<double>(c.PairsMeasured) / pairs;
}
BENCHMARK(BM_SimilarNamePass)
    ->ArgNames({"threshold", "names", "workers"})
    ->Args({95, 100000, 1})
    ->Args({80, 100000, 1})
    ->Args({95, 100000, 2})
    ->Args({80, 100000, 2})
    ->Args({95, 30000, 1})
    ->Args({80, 30000, 1})
    ->Args({95, 30000, 2})
    ->Args({80, 30000, 2})
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The measure alone on two typical names.
void BM_NameSimilarity(benchmark::State& state) {
  // The row buffer is kept outside the loop and handed to every call.
  const std::u16string a = u"summer holiday 2019 v2 - copy.jpg", b = u"summer holidays 2019 v3.jpg";
  std::vector<std::size_t> row;
  for (auto _ : state) benchmark::DoNotOptimize(NameSimilarity(a, b, row));
}
BENCHMARK(BM_NameSimilarity);

}  // namespace

