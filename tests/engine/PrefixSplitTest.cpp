// The exact scan narrows same-size files by their first 4 KiB before hashing block 0: the
// groups must be those of the plain loop over every bucket member, and a file whose prefix
// matches no other one is not read further.
#include <gtest/gtest.h>

#include <random>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace {

// Each group becomes one line, "number: name name ...", with names in the order the group holds
// them, so two equal strings mean the same numbering and the same members in the same order.
std::string Describe(const TDFinder& f) {
  std::string out;
  for (const auto& g : f.GroupList) {
    out += std::to_string(g->GroupNumber) + ":";
    for (const TDImage* r : *g) out += " " + EncodePath(r->FileName);
    out += "\n";
  }
  return out;
}

// The temp folder is the only folder, with a trailing "/" and flags 0. The walk is recursive with
// the filter *.* and makes one record per file. FillSizeBuckets then lets a pass look up every
// record of a given size.
void WalkInto(TScanContext& scan, TDFinder& f, TFindFile& walker, const testkit::TempDir& dir) {
  f.FolderList.push_back({DecodePath(dir.path().string()) + u"/", 0});
  walker.Recurse = true;
  walker.SetFilters({u"*.*"});
  walker.OnNewFileEvent = [&f, &scan](const TSharedFolder& folder, const TDirEntry& e) {
    f.FileList.push_back(std::make_unique<TDImage>(folder, false, e.Name, e.Size, 0, 0, 0));
  };
  walker.Folders = {f.FolderList[0].Folder};
  walker.Execute();
  FillSizeBuckets(scan);
}

// Groups of the plain loop: every pair of a size bucket through ContentEquals.
std::string PlainGroups(const testkit::TempDir& dir, bool extOnly) {
  // This plain loop is the reference. It uses one worker and no prefix narrowing: every record is
  // compared by content with every other record of its size.
  TDFinder f;
  TFindFile walker;
  TScanOptions o;
  o.FindMode = fmBinaryEqual;
  o.ScanEqualExtOnly = extOnly;
  TScanContext scan(f, o, 1);
  WalkInto(scan, f, walker, dir);
  TByteArrayPool& pool = *scan.MainPool;
  for (std::size_t i = 0; i < f.FileList.size(); ++i) {
    TDImage* a = f.FileList[i].get();
    // A record that an earlier pair already grouped is not used as a starting point again, so each
    // group grows from its first record in list order.
    if (a->Group) continue;
    // The bucket holds positions in FileList, and it includes a itself, which the next line skips.
    for (const std::uint32_t p : scan.SizeBuckets.Of(a->Size)) {
      TDImage* b = f.FileList[p].get();
      // In extension-only mode, records whose extensions differ are never compared.
      if (b == a || (extOnly && !b->SameExtension(*a))) continue;
      if (a->ContentEquals(*b, pool)) f.AddPair(a, b, 1.0f);
    }
  }
  // The same Prune as in the real scan runs before the groups are described, so both sides are
  // compared after the same last step.
  Prune(scan);
  return Describe(f);
}

TEST(PrefixSplitTest, SameSizeFilesDifferingBeforeAfterAndAtTheEndGroupAsThePlainLoop) {
  // A fixed seed gives the same contents, names and layout on every run.
  std::mt19937 rng(31);
  // Sizes: shorter than the prefix, inside block 0, and over several blocks.
  for (const std::size_t size : {std::size_t{3000}, std::size_t{20000},
                                 std::size_t(TDImage::FirstBlockSize + TDImage::BlockSize + 77)}) {
    std::string base(size, '\0');
    for (char& c : base) c = static_cast<char>(rng());
    std::vector<std::string> variants(5, base);
    variants[1][100] ^= 1;                       // inside the first 4 KiB
    // For the 3000-byte file, offset 5000 is past the end, so the flip lands at size / 2 = 1500.
    // For 20000 bytes it lands at 5000.
    variants[2][std::min<std::size_t>(5000, size / 2)] ^= 1;  // after it (or mid-file)
    variants[3].back() ^= 1;                     // last byte
    variants[4][0] ^= 1;
    variants[4].back() ^= 1;
    for (int round = 0; round < 4; ++round) {
      testkit::TempDir dir;
      // Between 12 and 23 files. Every third one (i % 3 == 0) sits at the top level and the others
      // in x/, each with a random extension, so one bucket mixes folders and extensions.
      const int n = 12 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) {
        const char* ext[] = {".bin", ".dat"};
        dir.write((i % 3 ? "x/f" : "f") + std::to_string(i) + ext[rng() % 2],
                  variants[rng() % variants.size()]);
      }
      // Odd rounds check extension-only mode and even rounds all extensions.
      const bool extOnly = round % 2;
      TScanOptions o;
      o.FindMode = fmBinaryEqual;
      o.ScanEqualExtOnly = extOnly;
      o.ProtectSysFiles = false;
      TDFinder f;
      TFindFile walker;
      f.FolderList.push_back({DecodePath(dir.path().string()) + u"/", 0});
      f.RunScan(walker, o);
      // The full scan, with its prefix split, must give exactly the groups and numbers of the
      // plain loop.
      EXPECT_EQ(Describe(f), PlainGroups(dir, extOnly)) << "size " << size << " round " << round;
      // No file may be lost on the way: the count still equals the files written.
      EXPECT_EQ(f.FileCount.load(), n);
    }
  }
}

TEST(PrefixSplitTest, FileAloneInItsPrefixIsNotReadFurther) {
  // Three first blocks of 'a'. The odd file differs at byte 10, inside the 4 KiB prefix, so its
  // prefix matches neither copy.
  std::string base(3 * TDImage::FirstBlockSize, 'a');
  std::string other = base;
  other[10] = 'b';
  testkit::TempDir dir;
  dir.write("copy1", base);
  dir.write("copy2", base);
  dir.write("other", other);
  TDFinder f;
  TFindFile walker;
  TScanOptions o;
  o.FindMode = fmBinaryEqual;
  TScanContext scan(f, o, 2);
  WalkInto(scan, f, walker, dir);
  // The steps are run by hand and stop before Prune, so the records can be inspected as the pass
  // left them.
  Preprocess(scan);
  ComputeSelfScanZones(scan);
  SizeBucketPass(scan);
  ASSERT_EQ(f.FileList.size(), 3u);
  for (const auto& r : f.FileList) {
    const bool alone = r->FileName == u"other";
    EXPECT_EQ(r->Group == nullptr, alone);
    // Only the odd file has no block hashes: it was left after its prefix and never hashed.
    EXPECT_EQ(r->BlockHashes.empty(), alone) << EncodePath(r->FileName);
  }
  Prune(scan);
  // The two copies make the one group.
  EXPECT_EQ(f.GroupList.size(), 1u);
}

}  // namespace
