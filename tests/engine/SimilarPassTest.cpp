// The two similarity passes against slow literal versions of the specified double loops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "engine/Diff.h"
#include "engine/FindFile.h"
#include "engine/ScanPipeline.h"
#include "engine/ScanThread.h"
#include "engine/MemPools.h"
#include "engine/NameSimilarity.h"
#include "engine/SimilarPasses.h"
#include "ScanThreadRun.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace {

using Bytes = std::string;

// A finder run through one similarity pass the way the scan runs it: the pass's options,
// threads and self-scan zones are set on it, and the pass gets a scan context made from them.
struct TPassFinder : TDFinder {
  TScanOptions Options;
  int ProcessorCount = 1;
  std::stop_source Stop;  // the passes' stop source
  std::vector<std::int32_t> SelfScanZones;

  void SimilarNamePass() { Run(::SimilarNamePass); }
  void SimilarContentPass() { Run(::SimilarContentPass); }
  bool Terminated() const { return terminated_; }
  bool SelfScanBlocked(std::size_t i, std::size_t j) const {
    return !SelfScanZones.empty() && SelfScanZones[i] >= 0 && SelfScanZones[i] == SelfScanZones[j];
  }
  void AddPair(TDImage* a, TDImage* b, float s, bool /*takeLock*/) { TDFinder::AddPair(a, b, s); }

private:
  void Run(void (*pass)(TScanContext&)) {
    TScanContext scan(*this, Options, ProcessorCount, Stop.get_token());
    scan.SelfScanZones = SelfScanZones;
    pass(scan);
    terminated_ = scan.Terminated();
  }
  bool terminated_ = false;
};

// What a pass leaves behind, by FileList position: every group with its number and members,
// and every record's similarity.
struct Outcome {
  std::vector<std::pair<std::int32_t, std::vector<std::size_t>>> groups;
  std::vector<float> similarity;
  bool operator==(const Outcome&) const = default;
};

Outcome Snapshot(const TPassFinder& f) {
  std::map<const TDImage*, std::size_t> pos;
  for (std::size_t k = 0; k < f.FileList.size(); ++k) pos[f.FileList[k].get()] = k;
  Outcome o;
  for (const auto& g : f.GroupList) {
    std::vector<std::size_t> members;
    for (const TDImage* r : *g) members.push_back(pos.at(r));
    o.groups.emplace_back(g->GroupNumber, members);
  }
  for (const auto& r : f.FileList) o.similarity.push_back(r->Similarity);
  return o;
}

// The groups as sets, for passes whose workers may finish in any order.
std::set<std::set<std::size_t>> GroupSets(const Outcome& o) {
  std::set<std::set<std::size_t>> sets;
  for (const auto& g : o.groups) sets.emplace(g.second.begin(), g.second.end());
  return sets;
}

void AddRecord(TPassFinder& f, const std::u16string& folder, const std::u16string& name,
               std::int64_t size) {
  f.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(folder), false, name, size, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Similar names

std::u16string LiteralNameKey(const TDImage& r, bool dropExtension) {
  std::u16string name = r.FileName.str();
  if (dropExtension) {
    const auto dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
  }
  for (auto& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

// The double loop exactly as written: every pair, keys computed afresh for each pair.
void LiteralNamePass(TPassFinder& f) {
  const std::size_t n = f.FileList.size();
  const double t = f.Options.Similarity / 100.0;
  const bool drop = f.DoNotCompareExt.load();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      TDImage* a = f.FileList[i].get();
      TDImage* b = f.FileList[j].get();
      const std::u16string ka = LiteralNameKey(*a, drop), kb = LiteralNameKey(*b, drop);
      const double la = static_cast<double>(ka.size()), lb = static_cast<double>(kb.size());
      if (t > std::min(la, lb) / std::max(la, lb)) continue;
      if (f.Options.ScanEqualExtOnly && !a->SameExtension(*b)) continue;
      if (a->Group && b->Group) continue;
      if (f.SelfScanBlocked(i, j)) continue;
      double r;
      if (f.Options.Similarity == 100.0)
        r = SameTextAsciiFold(ka, kb) ? 1.0 : 0.0;
      else if (SameTextAsciiFold(ka, kb) || std::max(ka.size(), kb.size()) == 0)
        r = 1.0;
      else  // the measure from its full table, independent of the faster forms
        r = 1.0 - static_cast<double>(NameEditDistanceByTable(ka, kb)) /
                      static_cast<double>(std::max(ka.size(), kb.size()));
      if (r >= t) {
        a->Similarity = b->Similarity = static_cast<float>(r);
        f.AddPair(a, b, static_cast<float>(r), false);
      }
    }
  }
}

std::u16string RandomName(std::mt19937& gen) {
  static const char16_t letters[] = u"aabbcAB\u00e9\u00c9.";
  static const char16_t* const extensions[] = {u"", u".txt", u".TXT", u".doc", u".docx", u"."};
  std::u16string name;
  const std::size_t stem = gen() % 12;
  // Names drawn from a few stems with small edits, so that many pairs are alike.
  static const std::u16string stems[] = {u"holiday", u"report2019", u"abcab", u"x"};
  if (gen() % 3 != 0) name = stems[gen() % 4];
  for (std::size_t k = 0; k < stem % 4; ++k) {
    const std::size_t at = name.empty() ? 0 : gen() % (name.size() + 1);
    name.insert(name.begin() + static_cast<std::ptrdiff_t>(at), letters[gen() % 10]);
  }
  if (!name.empty() && gen() % 2) name.erase(gen() % name.size(), 1);
  return name + extensions[gen() % 6];
}

void FillNames(TPassFinder& f, const std::vector<std::u16string>& names,
               const std::vector<std::int32_t>& zones) {
  for (const auto& name : names) AddRecord(f, u"/data/", name, 10);
  f.SelfScanZones = zones;
}

TEST(SimilarNamePass, EqualsTheLiteralDoubleLoop) {
  std::mt19937 gen(2024);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = 2 + gen() % 60;
    std::vector<std::u16string> names(n);
    for (auto& name : names) name = RandomName(gen);
    std::vector<std::int32_t> zones;
    if (round % 3 == 0)
      for (std::size_t k = 0; k < n; ++k) zones.push_back(static_cast<std::int32_t>(gen() % 3) - 1);
    static const double thresholds[] = {30, 50, 80, 90, 95, 100};
    TScanOptions options;
    options.FindMode = fmSimilarNames;
    options.Similarity = thresholds[round % 6];
    options.ScanEqualExtOnly = round % 4 == 1;
    const bool dropExt = round % 5 >= 2;

    TPassFinder fast, slow;
    for (TPassFinder* f : {&fast, &slow}) {
      FillNames(*f, names, zones);
      f->Options = options;
      f->DoNotCompareExt = dropExt;
    }
    fast.SimilarNamePass();
    LiteralNamePass(slow);
    ASSERT_EQ(Snapshot(fast), Snapshot(slow)) << "round " << round;
    EXPECT_EQ(fast.Phase.load(), phPreparingResults);
  }
}

// The same with several workers and enough records for many batches: the matches are found in
// parallel but applied in list order, so groups, numbers and similarities are those of the loop.
TEST(SimilarNamePass, SeveralWorkersEqualTheLiteralDoubleLoop) {
  std::mt19937 gen(4048);
  for (int round = 0; round < 12; ++round) {
    const std::size_t n = 150 + gen() % 250;
    std::vector<std::u16string> names(n);
    for (auto& name : names) name = RandomName(gen);
    static const double thresholds[] = {30, 60, 90, 85, 95, 100};
    TPassFinder fast, slow;
    for (TPassFinder* f : {&fast, &slow}) {
      FillNames(*f, names, {});
      f->Options.FindMode = fmSimilarNames;
      f->Options.Similarity = thresholds[round % 6];
      f->Options.ScanEqualExtOnly = round % 4 == 1;
      f->DoNotCompareExt = round % 3 == 0;
      f->ProcessorCount = 2 + round % 3;
    }
    fast.SimilarNamePass();
    LiteralNamePass(slow);
    ASSERT_EQ(Snapshot(fast), Snapshot(slow)) << "round " << round;
    EXPECT_EQ(fast.PairProgress.PairsDone.load(), fast.PairProgress.PairsTotal.load());
    EXPECT_EQ(fast.PairProgress.GroupsFound.load(), fast.GroupList.size());
  }
}

TEST(SimilarNamePass, WorkedCasesOfTheOptions) {
  struct Case {
    double percent;
    bool dropExt, equalExtOnly;
    std::vector<std::u16string> names;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<float> similarities;
  };
  const Case cases[] = {
      // Without the extension: equal keys, also for two names that are an extension only.
      {95, true, false, {u"photo.jpg", u"PHOTO.png", u".htaccess", u".profile"},
       {{0, 1}, {2, 3}}, {1, 1, 1, 1}},
      // One empty key and one non-empty key never match.
      {30, true, false, {u".htaccess", u"a.txt"}, {}, {0, 0}},
      // Only the extension option keeps .jpg and .png apart.
      {95, true, true, {u"photo.jpg", u"PHOTO.png"}, {}, {0, 0}},
      // At 100 only equal keys match (ASCII folding only).
      {100, false, false, {u"Abc.txt", u"abc.TXT", u"\u00c4bc.txt", u"\u00e4bc.txt"},
       {{0, 1}}, {1, 1, 0, 0}},
      // One edit in 20 units is exactly 95 %; in 19 it is not enough.
      {95, false, false, {u"abcdefghijklmnopqrst", u"abcdefghijXlmnopqrst", u"zyxwvutsrqponmlkjih",
                          u"zyxwvutsrXponmlkjih"},
       {{0, 1}}, {1.0f, 0.95f, 0, 0}},
      // The first record of a new group shows 1.0 until a later pair from it brings in a new
      // member: both records of that pair are written first.
      {80, false, false, {u"aaaa1", u"aaaa2", u"bbbb1", u"bbbb2", u"aaaa3"},
       {{0, 1, 4}, {2, 3}}, {0.8f, 0.8f, 1.0f, 0.8f, 0.8f}},
      // Two files in two different groups are never compared, so the groups stay apart.
      {80, false, false, {u"aaaa1", u"aaaa2", u"bbbb1", u"bbbb2", u"aaab1"},
       {{0, 1, 4}, {2, 3}}, {0.8f, 0.8f, 1.0f, 0.8f, 0.8f}},
  };
  for (const auto& c : cases) {
    TPassFinder f;
    FillNames(f, c.names, {});
    f.Options.Similarity = c.percent;
    f.Options.ScanEqualExtOnly = c.equalExtOnly;
    f.DoNotCompareExt = c.dropExt;
    f.SimilarNamePass();
    const Outcome o = Snapshot(f);
    std::vector<std::vector<std::size_t>> groups;
    for (const auto& g : o.groups) groups.push_back(g.second);
    EXPECT_EQ(groups, c.groups) << EncodePath(c.names[0]);
    EXPECT_EQ(o.similarity, c.similarities) << EncodePath(c.names[0]);
  }
}

TEST(SimilarNamePass, VisitsOnlyPairsOfAdmissibleLengths) {
  TPassFinder f;
  // 100 names of 10 units and 100 of 20: at 95 % no pair of different lengths is visited.
  for (int k = 0; k < 100; ++k) {
    AddRecord(f, u"/d/", u"short" + std::u16string(5, char16_t(u'a' + k % 26)), 1);
    AddRecord(f, u"/d/", u"longername" + std::u16string(10, char16_t(u'a' + k % 26)), 1);
  }
  f.Options.Similarity = 95;
  f.SimilarNamePass();
  // Of the 19900 pairs only the 9900 of equal length pass the length pre-test. Of those, at
  // 10 units no edit is allowed, so only the 144 pairs of equal names can match; at 20 units
  // (one edit) the 4950 pairs are candidates until grouped partners are jumped over.
  EXPECT_LE(LastSimilarPassCounters().PairsVisited, 144u + 4950u);
  EXPECT_GE(LastSimilarPassCounters().PairsVisited, 144u);
  EXPECT_EQ(f.GroupList.size(), 52u);  // equal names, 26 in each length
}

TEST(SimilarNamePass, LongNamesAndStop) {
  TPassFinder f;
  std::u16string longName(4000, u'q');
  AddRecord(f, u"/d/", longName, 1);
  longName[2000] = u'r';
  AddRecord(f, u"/d/", longName, 1);
  AddRecord(f, u"/d/", u"", 1);
  AddRecord(f, u"/d/", u"", 1);
  f.Options.Similarity = 99;
  f.SimilarNamePass();
  ASSERT_EQ(f.GroupList.size(), 2u);
  EXPECT_EQ(f.FileList[1]->Similarity, static_cast<float>(1.0 - 1.0 / 4000));
  EXPECT_EQ(f.FileList[3]->Similarity, 1.0f);  // two empty keys are equal

  TPassFinder stopped;
  FillNames(stopped, {u"a.txt", u"a.txt"}, {});
  stopped.Stop.request_stop();
  stopped.SimilarNamePass();
  EXPECT_TRUE(stopped.GroupList.empty());
  EXPECT_TRUE(stopped.Terminated());
  EXPECT_EQ(stopped.Phase.load(), phPreparingResults);
}

// ---------------------------------------------------------------------------------------------
// Similar binary content

Bytes RandomBytes(std::size_t n, std::mt19937& gen, int lowest = 0) {
  std::uniform_int_distribution<int> dist(lowest, 255);
  Bytes b(n, '\0');
  for (auto& c : b) c = static_cast<char>(dist(gen));
  return b;
}

// Files written into one folder, with their records in a controller.
struct FileSet {
  testkit::TempDir dir;
  std::u16string folder = DecodePath(dir.path().string()) + u"/";

  void Add(TPassFinder& f, const std::string& name, const Bytes& content) const {
    dir.write(name, content);
    AddRecord(f, folder, DecodePath(name), static_cast<std::int64_t>(content.size()));
  }
  std::filesystem::path Path(const std::string& name) const { return dir.path() / name; }
};

// The double loop exactly as written, measuring every pair in order on this thread.
void LiteralContentPass(TPassFinder& f) {
  const std::size_t n = f.FileList.size();
  const double t = f.Options.Similarity / 100.0;
  TByteArrayPool mainPool(2, TDImage::BlockSize), bytePool(4, DiffBufferLength);
  TIntArrayPool intPool(8, DiffBufferLength);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      TDImage* a = f.FileList[i].get();
      TDImage* b = f.FileList[j].get();
      if (f.SelfScanBlocked(i, j)) continue;
      struct stat st {};
      if (::stat(EncodePath(a->GetFullName()).c_str(), &st) != 0) continue;
      if (::stat(EncodePath(b->GetFullName()).c_str(), &st) != 0) continue;
      if (a->Size <= 0 || b->Size <= 0) continue;
      if (f.Options.ScanEqualExtOnly && !a->SameExtension(*b)) continue;
      if (a->SameGroup(*b)) continue;
      if (static_cast<double>(std::min(a->Size, b->Size)) /
              static_cast<double>(std::max(a->Size, b->Size)) < t)
        continue;
      const TDiffOutcome out = a->BinarySimilarity(*b, mainPool, bytePool, intPool, t);
      if (out.End == TDiffEnd::Failed || out.End == TDiffEnd::Stopped) continue;
      const float x = out.Similarity;
      if (x >= t) f.AddPair(a, b, x, true);
    }
  }
}

// Files derived from a few originals by small edits, so that similarities fall on both sides
// of the thresholds; one file is removed after the walk and one is empty.
std::vector<std::pair<std::string, Bytes>> RandomFiles(std::mt19937& gen) {
  std::vector<Bytes> originals;
  for (int k = 0; k < 3; ++k) originals.push_back(RandomBytes(500 + gen() % 2500, gen));
  originals.push_back(Bytes(1500, '\0'));
  std::vector<std::pair<std::string, Bytes>> files;
  const std::size_t n = 8 + gen() % 10;
  static const char* const extensions[] = {".bin", ".dat", ".BIN"};
  for (std::size_t k = 0; k < n; ++k) {
    Bytes b = originals[gen() % originals.size()];
    const std::size_t edits = gen() % 4 == 0 ? 0 : gen() % 120;
    for (std::size_t e = 0; e < edits && !b.empty(); ++e) {
      const std::size_t at = gen() % b.size();
      switch (gen() % 3) {
        case 0: b[at] = static_cast<char>(gen()); break;
        case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(gen())); break;
        default: b.erase(at, 1);
      }
    }
    files.emplace_back("f" + std::to_string(k) + extensions[gen() % 3], b);
  }
  files.emplace_back("empty.bin", Bytes());
  return files;
}

TEST(SimilarContentPass, OneWorkerEqualsTheLiteralDoubleLoop) {
  std::mt19937 gen(99);
  for (int round = 0; round < 12; ++round) {
    const auto files = RandomFiles(gen);
    FileSet set;
    TPassFinder fast, slow;
    static const double thresholds[] = {30, 80, 90, 95, 98, 100};
    for (TPassFinder* f : {&fast, &slow}) {
      for (const auto& [name, content] : files) set.Add(*f, name, content);
      f->Options.FindMode = fmSimilarContent;
      f->Options.Similarity = thresholds[round % 6];
      f->Options.ScanEqualExtOnly = round % 4 == 3;
      f->ProcessorCount = 1;
    }
    if (round % 3 == 0) {  // some files below folders where self-scan is disabled
      std::vector<std::int32_t> zones;
      for (std::size_t k = 0; k < files.size(); ++k) zones.push_back(static_cast<std::int32_t>(gen() % 3) - 1);
      fast.SelfScanZones = slow.SelfScanZones = zones;
    }
    if (round % 2) std::filesystem::remove(set.Path(files[1].first));  // vanished after the walk
    fast.SimilarContentPass();
    LiteralContentPass(slow);
    ASSERT_EQ(Snapshot(fast), Snapshot(slow)) << "round " << round;
    EXPECT_EQ(fast.Phase.load(), phPreparingResults);
  }
}

TEST(SimilarContentPass, TwoWorkersFindTheSameClusters) {
  std::mt19937 gen(5);
  FileSet set;
  TPassFinder fast, slow;
  std::vector<std::pair<std::string, Bytes>> files;
  for (int cluster = 0; cluster < 4; ++cluster) {
    const Bytes original = RandomBytes(40000 + 3000 * cluster, gen, 1);
    for (int v = 0; v < 4; ++v) {
      Bytes b = original;
      for (int e = 0; e < 150; ++e) b[gen() % b.size()] = static_cast<char>(1 + gen() % 255);
      files.emplace_back("c" + std::to_string(cluster) + "v" + std::to_string(v), b);
    }
  }
  std::shuffle(files.begin(), files.end(), gen);
  for (TPassFinder* f : {&fast, &slow}) {
    for (const auto& [name, content] : files) set.Add(*f, name, content);
    f->Options.Similarity = 95;
    f->ProcessorCount = 2;
  }
  fast.SimilarContentPass();
  LiteralContentPass(slow);
  const auto sets = GroupSets(Snapshot(fast));
  EXPECT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets, GroupSets(Snapshot(slow)));
  for (const auto& r : fast.FileList) {
    ASSERT_NE(r->Group, nullptr);
    EXPECT_GT(r->Similarity, 0.98f);
  }
}

// Results do not depend on the number of workers or on the size of the sorted-chunk cache (one
// entry: nearly every chunk sorted again; the default: sorted once). Files of several chunks,
// and "bridge" files alike to two originals, which join whichever group their first pair
// reaching the threshold comes from: groups, numbers and similarities are those of the
// literal loop in every run.
TEST(SimilarContentPass, SameResultForAnyWorkerCountAndCacheSize) {
  std::mt19937 gen(2718);
  FileSet set;
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<Bytes> originals;
  for (int k = 0; k < 3; ++k) originals.push_back(RandomBytes(36000 + 500 * k, gen, 1));
  // A header common to all, so that every pair shares strings and has its old chunks sorted
  // (chunk pairs without a common string are counted without the cache).
  const Bytes header = RandomBytes(64, gen, 1);
  for (Bytes& o : originals) o.replace(0, header.size(), header);
  for (int k = 0; k < 3; ++k) {
    for (int v = 0; v < 3; ++v) {
      Bytes b = originals[static_cast<std::size_t>(k)];
      for (int e = 0; e < 150 * v; ++e) b[gen() % b.size()] = static_cast<char>(1 + gen() % 255);
      files.emplace_back("o" + std::to_string(k) + "v" + std::to_string(v), b);
    }
  }
  for (int k = 0; k < 3; ++k) {
    const Bytes& x = originals[static_cast<std::size_t>(k)];
    const Bytes& y = originals[static_cast<std::size_t>((k + 1) % 3)];
    files.emplace_back("bridge" + std::to_string(k), x.substr(0, 20000) + y.substr(20000, 16000));
  }
  std::shuffle(files.begin(), files.end(), gen);
  Outcome expected;
  {
    TPassFinder slow;
    for (const auto& [name, content] : files) set.Add(slow, name, content);
    slow.Options.Similarity = 50;
    LiteralContentPass(slow);
    expected = Snapshot(slow);
  }
  for (const std::size_t budget : {SortedChunkBytes(DiffChunkSize), std::size_t(0)}) {
    SetSuffixCacheBudget(budget);
    for (const int workers : {1, 3}) {
      for (int run = 0; run < (budget ? 1 : 2); ++run) {
        TPassFinder f;
        for (const auto& [name, content] : files)
          AddRecord(f, set.folder, DecodePath(name), static_cast<std::int64_t>(content.size()));
        f.Options.Similarity = 50;
        f.ProcessorCount = workers;
        f.SimilarContentPass();
        ASSERT_EQ(Snapshot(f), expected) << "budget " << budget << ", " << workers << " workers";
        EXPECT_EQ(f.PairProgress.PairsDone.load(), f.PairProgress.PairsTotal.load());
        EXPECT_EQ(f.PairProgress.GroupsFound.load(), f.GroupList.size());
      }
    }
    const auto figures = LastSuffixCacheFigures();
    EXPECT_LE(figures.PeakBytes, figures.BudgetBytes);
    if (budget) {
      EXPECT_GT(figures.Sorts, 20u);  // chunks sorted again after eviction
    }
  }
  SetSuffixCacheBudget(0);
  EXPECT_GE(expected.groups.size(), 2u);
}

TEST(SimilarContentPass, WorkedValuesThroughFiles) {
  std::mt19937 gen(77);
  FileSet set;
  TPassFinder f;
  const Bytes a = RandomBytes(32768, gen);
  Bytes b = a;
  b[16000] = static_cast<char>(~b[16000]);
  const Bytes c = RandomBytes(20000, gen);
  Bytes d = c;
  const Bytes inserted = RandomBytes(100, gen, 1);
  d.insert(60, inserted);
  const Bytes zeros(5000, '\0');
  Bytes tail = zeros + Bytes(200, '\x41');
  set.Add(f, "a", a);
  set.Add(f, "b", b);
  set.Add(f, "c", c);
  set.Add(f, "d", d);
  set.Add(f, "z", zeros);
  set.Add(f, "zz", zeros + Bytes(200, '\0'));
  set.Add(f, "zt", tail);
  set.Add(f, "copy", a);
  TByteArrayPool mainPool(2, TDImage::BlockSize), bytePool(4, DiffBufferLength);
  TIntArrayPool intPool(8, DiffBufferLength);
  auto sim = [&](int x, int y, double t = 0.95) {
    return f.FileList[x]->BinarySimilarity(*f.FileList[y], mainPool, bytePool, intPool, t).Similarity;
  };
  EXPECT_EQ(sim(0, 1), static_cast<float>(1.0 - 1.0 / 32768));
  EXPECT_EQ(sim(1, 0), static_cast<float>(1.0 - 1.0 / 32768));
  EXPECT_EQ(sim(2, 3), 0.995f);
  EXPECT_EQ(sim(3, 2), 0.995f);
  EXPECT_EQ(sim(4, 5), 1.0f);
  EXPECT_EQ(sim(4, 6), 0.96f);
  EXPECT_EQ(sim(0, 7), 1.0f);        // identical: the block hashes decide
  EXPECT_EQ(sim(0, 1, 1.0), 0.0f);  // at 100 % one counted byte is too many
  EXPECT_EQ(sim(0, 2), 0.0f);       // unrelated: stopped below the threshold
  for (const auto& pool : {&bytePool}) EXPECT_NE(pool->Get(), nullptr);  // buffers came back
}

TEST(SimilarContentPass, PreTestsKeepPairsFromBeingMeasured) {
  std::mt19937 gen(3);
  FileSet set;
  TPassFinder f;
  const Bytes base = RandomBytes(10000, gen);
  set.Add(f, "x.doc", base);
  set.Add(f, "x.docx", base);               // other extension
  set.Add(f, "short.doc", base.substr(0, 9000));  // size ratio 0.9 < 0.95
  set.Add(f, "empty.doc", Bytes());
  f.Options.Similarity = 95;
  f.Options.ScanEqualExtOnly = true;
  f.ProcessorCount = 2;
  f.SimilarContentPass();
  EXPECT_EQ(LastSimilarPassCounters().PairsVisited, 6u);
  EXPECT_EQ(LastSimilarPassCounters().PairsMeasured, 0u);
  EXPECT_TRUE(f.GroupList.empty());
  EXPECT_EQ(f.Progress.load(), 100);
}

TEST(SimilarContentPass, FilesChangedAfterTheWalkAreNotGrouped) {
  std::mt19937 gen(8);
  const Bytes base = RandomBytes(50000, gen);
  struct Change {
    const char* what;
    void (*apply)(const std::filesystem::path&);
  };
  const Change changes[] = {
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
      {"shrunk", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 100); }},
      {"emptied", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 0); }},
      {"grown", [](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::app | std::ios::binary) << "more";
       }},
      {"now a fifo", [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"now a folder", [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
  };
  for (const auto& change : changes) {
    FileSet set;
    TPassFinder f;
    Bytes other = base;
    other[10] = 'x';
    set.Add(f, "a", base);
    set.Add(f, "b", other);
    set.Add(f, "c", base);
    change.apply(set.Path("b"));
    change.apply(set.Path("c"));
    f.Options.Similarity = 90;
    f.ProcessorCount = 2;
    f.SimilarContentPass();
    EXPECT_TRUE(f.GroupList.empty()) << change.what;

    // Measured directly, the pair fails (with the reason) instead of giving a similarity.
    TByteArrayPool mainPool(2, TDImage::BlockSize), bytePool(4, DiffBufferLength);
    TIntArrayPool intPool(8, DiffBufferLength);
    const TDiffOutcome out =
        f.FileList[0]->BinarySimilarity(*f.FileList[1], mainPool, bytePool, intPool, 0.9);
    EXPECT_EQ(out.End, TDiffEnd::Failed) << change.what;
    EXPECT_NE(out.Error, 0) << change.what;
  }
}

TEST(SimilarContentPass, StopBeforeAndDuringMeasurement) {
  std::mt19937 gen(12);
  FileSet set;
  TPassFinder f;
  const Bytes base = RandomBytes(200000, gen);
  Bytes other = base;
  other[150000] ^= 1;
  set.Add(f, "a", base);
  set.Add(f, "b", other);
  TByteArrayPool mainPool(2, TDImage::BlockSize), bytePool(4, DiffBufferLength);
  TIntArrayPool intPool(8, DiffBufferLength);
  f.Stop.request_stop();
  // A measurement polls the token between chunks and gives up without a result (a return
  // value, not an exception).
  EXPECT_EQ(f.FileList[0]
                ->BinarySimilarity(*f.FileList[1], mainPool, bytePool, intPool, 0.9, f.Stop.get_token())
                .End,
            TDiffEnd::Stopped);
  f.SimilarContentPass();
  EXPECT_TRUE(f.GroupList.empty());
  EXPECT_TRUE(f.Terminated());
  EXPECT_EQ(f.Phase.load(), phPreparingResults);
}

// ---------------------------------------------------------------------------------------------
// Whole scans through the scan thread

std::vector<std::vector<std::string>> ScanGroups(const std::filesystem::path& root, int mode,
                                                 double similarity) {
  TDFinder finder;
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  finder.FolderList.push_back({DecodePath(root.string()) + u"/", 0});
  finder.FolderList.push_back({DecodePath((root / "x").string()) + u"/", FolderFlagNoSelfScan});
  TScanOptions options;
  options.FindMode = mode;
  options.Similarity = similarity;
  options.ProtectSysFiles = false;
  options.SkipZeroFiles = false;  // empty files are walked; the content method never pairs them
  RunScanOnThread(finder, walker, options);
  EXPECT_EQ(finder.Phase.load(), phPreparingResults);
  std::vector<std::vector<std::string>> groups;
  std::size_t grouped = 0;
  for (const auto& g : finder.GroupList) {
    std::vector<std::string> names;
    for (const TDImage* r : *g)
      names.push_back(std::filesystem::path(EncodePath(r->GetFullName())).lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    grouped += names.size();
    groups.push_back(names);
  }
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(finder.FileList.size(), grouped);  // only grouped records are left
  return groups;
}

TEST(SimilarScan, BothMethodsThroughTheScanThread) {
  std::mt19937 gen(21);
  testkit::TempDir dir;
  const Bytes p = RandomBytes(30000, gen, 1), q = RandomBytes(30000, gen, 1);
  Bytes p2 = p, q2 = q;
  p2[100] = 'x';
  q2[200] = 'y';
  dir.write("holiday.jpg", q);
  dir.write("sub/holliday.jpg", q2);
  dir.write("x/report1.txt", p);   // alike, but both below the folder flagged
  dir.write("x/report2.txt", p2);  // "self-scan disabled"
  dir.write("empty1.txt", "");
  dir.write("empty2.txt", "");
  using G = std::vector<std::vector<std::string>>;
  EXPECT_EQ(ScanGroups(dir.path(), fmSimilarContent, 95), (G{{"holiday.jpg", "sub/holliday.jpg"}}));
  EXPECT_EQ(ScanGroups(dir.path(), fmSimilarNames, 90),
            (G{{"empty1.txt", "empty2.txt"}, {"holiday.jpg", "sub/holliday.jpg"}}));
}

}  // namespace
