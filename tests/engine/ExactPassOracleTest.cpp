// The bucketed exact passes against the plain double loops they replace, on random small
// inputs: the groups, their numbers, member order and similarities must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"
#include "testkit/TempHome.h"

namespace {

// Both records lie below one folder entry flagged "self-scan disabled".
bool Blocked(const TScanContext& f, const TDImage& a, const TDImage& b) {
  // A pair is blocked only when a single flagged entry is a prefix of both full names; entries
  // without the flag are skipped. For example, /r/x/ blocks /r/x/a.txt with /r/x/y/b.jpg, but not
  // /r/x/a.txt with /r/a.txt.
  for (const auto& e : f.FolderList)
    if ((e.Flags & FolderFlagNoSelfScan) && StartsTextLocale(e.Folder, a.GetFullName()) &&
        StartsTextLocale(e.Folder, b.GetFullName()))
      return true;
  return false;
}

// The equal-size pass as a literal double loop.
void OracleEqualSizePass(TScanContext& f) {
  const std::size_t n = f.FileList.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      TDImage* a = f.FileList[i].get();
      TDImage* b = f.FileList[j].get();
      // The pair is skipped only when both records already have a group, so a pair in which one
      // record is still ungrouped still reaches AddPair. Sizes must match exactly.
      if ((a->Group && b->Group) || a->Size != b->Size) continue;
      if (Blocked(f, *a, *b)) continue;
      // In same-size mode every unblocked pair of equal size counts. Otherwise the names must
      // match in ASCII case only, so Ä.txt and ä.txt stay apart, or must match after
      // NormalizedName when copy names count as the same name.
      if (f.Options.FindMode == fmSameSize) {
        f.AddPair(a, b, 1.0f, false);
      } else if (SameTextAscii(a->FileName, b->FileName) ||
                 (f.Options.TreatCopyXAsSameName &&
                  SameTextAscii(a->NormalizedName(), b->NormalizedName()))) {
        f.AddPair(a, b, 1.0f, false);
      }
    }
  }
}

// The size-bucket pass in its plain form: every bucket member, in bucket order.
void OracleSizeBucketPass(TScanContext& f) {
  for (std::size_t i = 0; i < f.FileList.size(); ++i) {
    TDImage* a = f.FileList[i].get();
    if (a->Group) continue;
    // Each bucket lists FileList indices of one size, earlier and later records alike, so a record
    // meets every other member of its bucket and is skipped itself by pointer.
    for (const std::uint32_t p : f.SizeBuckets.Of(a->Size)) {
      TDImage* b = f.FileList[p].get();
      if (b == a) continue;
      if (f.Options.ScanEqualExtOnly && !b->SameExtension(*a)) continue;
      if (Blocked(f, *a, *b)) continue;
      // ContentEquals reads through MainPool and needs the block hashes that the tests compute
      // before calling this loop.
      if (a->ContentEquals(*b, *f.MainPool)) f.AddPair(a, b, 1.0f, false);
    }
  }
}

// Groups as text: "number: name@similarity name@similarity ..." per group.
std::string Describe(const TDFinder& f) {
  // The two texts are equal only when group order, group numbers, member order and similarities
  // all agree; each member's Group must also point back at the group that lists it.
  std::string out;
  for (const auto& g : f.GroupList) {
    out += std::to_string(g->GroupNumber) + ":";
    for (const TDImage* r : *g) {
      EXPECT_EQ(r->Group, g.get());
      out += " " + EncodePath(r->GetFullName()) + "@" + std::to_string(r->Similarity);
    }
    out += "\n";
  }
  return out;
}

// Case variants, copy suffixes, a non-ASCII case pair and a name without extension, so the names
// meet the exact, case-folded and normalized comparisons.
const char16_t* const kNames[] = {u"a.txt", u"A.TXT", u"a - Copy.txt", u"a - Copy (2).txt",
                                  u"b.jpg", u"B.jpg", u"b - copy.jpg", u"c", u"Ä.txt", u"ä.txt"};
// Nested folders, so the /r/x/ entry blocks some pairs and leaves others.
const char16_t* const kFolders[] = {u"/r/", u"/r/x/", u"/r/x/y/", u"/s/"};

// Folder, name and size are drawn in that order for each record, so two generators in the same
// state build identical lists. Sizes of 0 to 3 make equal sizes common.
void Fill(TDFinder& f, std::mt19937& rng, int n, bool normalize) {
  for (int i = 0; i < n; ++i) {
    const auto* folder = kFolders[rng() % 4];
    const auto* name = kNames[rng() % 10];
    const std::int64_t size = static_cast<std::int64_t>(rng() % 4);
    f.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(folder), normalize, name, size,
                                                   0, 0, 0));
  }
}

TEST(ExactPassOracleTest, EqualSizePassMatchesTheDoubleLoop) {
  std::mt19937 rng(7);
  int withGroups = 0;
  for (int round = 0; round < 400; ++round) {
    // Odd rounds compare by size only and even rounds by size and name; the copy flag flips every
    // two rounds, so all four combinations recur.
    const int mode = round % 2 ? fmSameSize : fmSameSizeAndName;
    const bool copyX = (round / 2) % 2;
    const int n = static_cast<int>(rng() % 40);
    TDFinder fast, slow;
    TScanOptions options;
    options.FindMode = mode;
    options.TreatCopyXAsSameName = copyX;
    TScanContext fastScan(fast, options, 1), slowScan(slow, options, 1);
    // The generator is copied before filling so that both finders get the same records; the fast
    // fill advances rng for later rounds.
    std::mt19937 copy = rng;
    Fill(fast, rng, n, mode == fmSameSizeAndName);
    Fill(slow, copy, n, mode == fmSameSizeAndName);
    // On every third round /r/X/Y/ differs in case from the generated /r/x/y/, and /s/ is excluded
    // only, which the oracle does not treat as blocking.
    if (round % 3 == 0) {
      for (TDFinder* f : {&fast, &slow}) {
        f->FolderList.push_back({u"/r/x/", FolderFlagNoSelfScan});
        f->FolderList.push_back({u"/r/X/Y/", FolderFlagNoSelfScan | FolderFlagExcluded});
        f->FolderList.push_back({u"/s/", FolderFlagExcluded});
      }
    }
    // The fast pass relies on the zones computed here; the oracle instead reads FolderList through
    // Blocked.
    ComputeSelfScanZones(fastScan);
    EqualSizePass(fastScan);
    OracleEqualSizePass(slowScan);
    EXPECT_EQ(fast.Phase.load(), phPreparingResults);
    ASSERT_EQ(Describe(fast), Describe(slow)) << "round " << round;
    withGroups += !fast.GroupList.empty();
    // After pruning, both sides must keep the same records in the same order.
    Prune(fastScan);
    Prune(slowScan);
    ASSERT_EQ(fast.FileList.size(), slow.FileList.size());
    for (std::size_t i = 0; i < fast.FileList.size(); ++i)
      ASSERT_EQ(fast.FileList[i]->GetFullName(), slow.FileList[i]->GetFullName());
  }
  // Over half of the 400 rounds must produce groups, so the comparisons are not vacuous.
  EXPECT_GT(withGroups, 200);
}

TEST(ExactPassOracleTest, SizeBucketPassMatchesThePlainLoop) {
  std::mt19937 rng(11);
  int withGroups = 0;
  // Empty, two one-byte files that differ, and 40000-byte files that differ only in the last byte,
  // so an equal size does not always mean equal content.
  const std::string contents[] = {"", "x", "y", std::string(40000, 'z'),
                                  std::string(39999, 'z') + "q", std::string(32768, 'w')};
  for (int round = 0; round < 40; ++round) {
    testkit::TempDir dir;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      const char* sub[] = {"", "x/", "x/y/", "z/"};
      const char* ext[] = {".txt", ".TXT", ".log"};
      dir.write(std::string(sub[rng() % 4]) + "f" + std::to_string(i) + ext[rng() % 3],
                contents[rng() % 6]);
    }
    // The extension rule alternates, the self-scan zone comes every third round, and zero-size
    // files are skipped every fourth round.
    const bool extOnly = round % 2;
    const bool flagged = round % 3 == 0;
    std::string describe[2];
    for (int pass = 0; pass < 2; ++pass) {
      TDFinder f;
      TFindFile walker;
      f.FolderList.push_back({DecodePath(dir.path().string()) + u"/", 0});
      if (flagged)
        f.FolderList.push_back({DecodePath((dir.path() / "x").string()) + u"/", FolderFlagNoSelfScan});
      TScanOptions o;
      o.FindMode = fmBinaryEqual;
      o.ScanEqualExtOnly = extOnly;
      o.SkipZeroFiles = round % 4 == 0;
      o.ProtectSysFiles = false;
      // Pass 0 runs the whole scan. Pass 1 repeats the walk by hand, then fills the buckets,
      // hashes, runs the oracle and prunes, in the order RunScan is compared against.
      if (pass == 0) {
        f.RunScan(walker, o);
      } else {
        // The same walk, then the literal preprocessing and pass.
        TScanContext scan(f, o, 2);
        walker.Recurse = true;
        walker.SetFilters({u"*.*"});
        walker.SkipZeroFiles = o.SkipZeroFiles;
        walker.OnNewFileEvent = [&](const TSharedFolder& folder, const TDirEntry& e) {
          f.FileList.push_back(std::make_unique<TDImage>(folder, false, e.Name, e.Size,
                                                         e.CreationTime, e.LastAccessTime,
                                                         e.LastWriteTime));
        };
        walker.Folders = {f.FolderList[0].Folder};
        walker.Execute();
        FillSizeBuckets(scan);
        // ContentEquals in the oracle needs every record's block hashes; a failed hash stops the
        // test.
        for (auto& r : f.FileList) ASSERT_TRUE(r->ComputeBlockHashes(*scan.MainPool, 0));
        OracleSizeBucketPass(scan);
        Prune(scan);
      }
      describe[pass] = Describe(f);
    }
    ASSERT_EQ(describe[0], describe[1]) << "round " << round;
    withGroups += !describe[0].empty();
  }
  EXPECT_GT(withGroups, 20);
}

TEST(ExactPassTest, GroupsAreNeverMerged) {
  TDFinder f;
  TDImage* r[4];
  for (int i = 0; i < 4; ++i) {
    f.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(u"/d/"), false,
                                                   std::u16string(1, u'a' + i), 1, 0, 0, 0));
    r[i] = f.FileList.back().get();
  }
  f.AddPair(r[0], r[1], 1.0f);
  f.AddPair(r[2], r[3], 0.5f);
  // r[1] and r[2] already sit in different groups, and the expectations below show the groups stay
  // two groups of two.
  f.AddPair(r[1], r[2], 1.0f);
  ASSERT_EQ(f.GroupList.size(), 2u);
  EXPECT_EQ(f.GroupList[0]->size(), 2u);
  EXPECT_EQ(f.GroupList[1]->GroupNumber, 2);
  // In the second group r[3] carries that pair's 0.5 and r[2] reads 1.0.
  EXPECT_EQ(r[3]->Similarity, 0.5f);
  EXPECT_EQ(r[2]->Similarity, 1.0f);
  EXPECT_EQ(f.GroupedFileCount(), 4);
  r[0]->CheckState = csUserChecked;
  r[1]->CheckState = csAutoChecked;
  EXPECT_TRUE(f.AnyUserChecked());
  // Only group 1 has every member checked, by user or automatically.
  EXPECT_EQ(f.FullyCheckedGroups(), u"1");
  std::int64_t cb, cc, tb, tc;
  // Each file is one byte: 2 checked files, and 4 grouped files totalling 4 bytes.
  f.CheckedTotals(cb, cc, tb, tc);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(tc, 4);
  EXPECT_EQ(tb, 4);
}

}  // namespace

namespace {

// Files of several blocks that differ in one block only, scanned with later blocks read ahead
// on several workers: the groups must be those of the plain loop on one thread.
TEST(ExactPassOracleTest, SizeBucketPassWithWorkersMatchesThePlainLoopOnLongFiles) {
  std::mt19937 rng(23);
  // One first block, two full blocks and 1000 further bytes give four blocks, and one variant
  // below changes each of them.
  std::string base(TDImage::FirstBlockSize + 2 * TDImage::BlockSize + 1000, '\0');
  for (char& c : base) c = static_cast<char>(rng());
  std::vector<std::string> contents(6, base);
  contents[1][0] ^= 1;                                                // block 0
  contents[2][TDImage::FirstBlockSize + 7] ^= 1;                      // block 1
  contents[3][TDImage::FirstBlockSize + TDImage::BlockSize + 5] ^= 1;  // block 2
  contents[4].back() ^= 1;                                            // last block
  contents[5] += 'x';                                                 // other size
  int withGroups = 0;
  for (int round = 0; round < 10; ++round) {
    testkit::TempDir dir;
    const int n = 3 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      const char* ext[] = {".bin", ".dat"};
      // Odd-numbered files go into x/, so the records span two folders.
      dir.write((i % 2 ? "x/f" : "f") + std::to_string(i) + ext[rng() % 2],
                contents[static_cast<std::size_t>(std::max(0, static_cast<int>(rng() % 8) - 2))]);
    }
    TScanOptions o;
    o.FindMode = fmBinaryEqual;
    o.ScanEqualExtOnly = round % 2;
    std::string describe[2];
    for (int pass = 0; pass < 2; ++pass) {
      TDFinder f;
      TFindFile walker;
      // Pass 0 reads ahead on three workers with Preprocess, the zones and the bucketed pass. Pass
      // 1 hashes on one worker and runs the plain loop.
      TScanContext scan(f, o, pass == 0 ? 3 : 1);
      f.FolderList.push_back({DecodePath(dir.path().string()) + u"/", 0});
      walker.Recurse = true;
      walker.SetFilters({u"*.*"});
      walker.OnNewFileEvent = [&](const TSharedFolder& folder, const TDirEntry& e) {
        f.FileList.push_back(std::make_unique<TDImage>(folder, false, e.Name, e.Size, 0, 0, 0));
      };
      walker.Folders = {f.FolderList[0].Folder};
      walker.Execute();
      FillSizeBuckets(scan);
      if (pass == 0) {
        Preprocess(scan);
        ComputeSelfScanZones(scan);
        SizeBucketPass(scan);
      } else {
        for (auto& r : f.FileList) ASSERT_TRUE(r->ComputeBlockHashes(*scan.MainPool, 0));
        OracleSizeBucketPass(scan);
      }
      Prune(scan);
      describe[pass] = Describe(f);
    }
    ASSERT_EQ(describe[0], describe[1]) << "round " << round;
    withGroups += !describe[0].empty();
  }
  // More than half of the 10 rounds must group something.
  EXPECT_GT(withGroups, 5);
}

}  // namespace
