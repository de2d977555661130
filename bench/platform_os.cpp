// The OS layer's hot paths: listing a folder with statx, decoding names, comparing names in
// the user's locale, and loading the settings from the store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "settings/SettingsUnit.h"
#include "platform/DirList.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"

namespace fs = std::filesystem;

namespace {

// One folder of 10,000 small files, made once.
struct Folder {
  fs::path root;
  Folder() {
    root = fs::temp_directory_path() / ("veltrosa-bench-os-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (int i = 0; i < 10000; ++i)
      std::ofstream(root / ("IMG_" + std::to_string(100000 + i) + " - Copy (2).jpg")) << i;
  }
  ~Folder() { fs::remove_all(root); }
};

const Folder& TheFolder() {
  static Folder folder;
  return folder;
}

std::vector<std::u16string> Names(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < n; ++i) {
    std::u16string s = u"/home/user/Pictures/";
    for (int k = 0; k < 12; ++k) s.push_back(static_cast<char16_t>((rng() % 2 ? u'a' : u'A') + rng() % 26));
    s += u".jpg";
    names.push_back(std::move(s));
  }
  return names;
}

}  // namespace

// TDirReader: getdents64 + one statx per entry, names decoded to UTF-16.
static void BM_DirReaderList(benchmark::State& state) {
  const std::string dir = TheFolder().root.string();
  TDirReader reader;
  TDirEntry e;
  for (auto _ : state) {
    std::size_t n = 0;
    reader.OpenBytes(dir);
    while (reader.Next(e)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DirReaderList)->Unit(benchmark::kMillisecond);

// The same listing with std::filesystem and lstat, names kept as UTF-8 (the baseline).
static void BM_FilesystemList(benchmark::State& state) {
  const fs::path dir = TheFolder().root;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      n += static_cast<std::size_t>(st.st_size >= 0);
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FilesystemList)->Unit(benchmark::kMillisecond);

static void BM_DecodePath(benchmark::State& state) {
  const std::string name = "/home/user/Pictures/Urlaub \xC3\xA9t\xC3\xA9 2021/IMG_0042 - Copy (2).jpg";
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    DecodePathInto(name, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(name.size()));
}
BENCHMARK(BM_DecodePath);

// Sorting 100,000 paths case-insensitively in the user's locale (the grid's name sort).
static void BM_SortTextLocale(benchmark::State& state) {
  const std::vector<std::u16string> names = Names(100000);
  for (auto _ : state) {
    std::vector<std::u16string> v = names;
    std::sort(v.begin(), v.end(),
              [](const std::u16string& a, const std::u16string& b) { return CompareTextLocale(a, b) < 0; });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortTextLocale)->Unit(benchmark::kMillisecond);

// Loading every setting (about 90 typed reads) from a saved store.
static void BM_SettingsLoad(benchmark::State& state) {
  const fs::path file = TheFolder().root / "store" / "user.reg";
  TRegistryStore::SetCurrentUserFile(file.string());
  if (const TResult saved = TSettings(/*loads*/).Save(); !saved) {
    state.SkipWithError("cannot save the settings store");
    return;
  }
  for (auto _ : state) {
    TSettings s;
    benchmark::DoNotOptimize(s.Columns);
  }
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);
