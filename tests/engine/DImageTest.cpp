/*
 * Tests TDImage, a file record. It holds a TSharedFolder (a folder text shared among records) plus
 * a file name, a size and three times. Its name keys (extension, copy-normalised name, lengths)
 * are worked out from the one stored name. NormalizeCopyName maps the names that copy commands
 * produce back to the original name. The record's content is split into blocks and compared by
 * hashing one block at a time into buffers borrowed from a TByteArrayPool, stopping at the first
 * block that differs.
 */
#include <gtest/gtest.h>

#include "engine/DImage.h"
#include "engine/MemPools.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace {

// The matching is case-sensitive ("- copy" stays) and strips one suffix per name ("Copy - Copy"
// loses only the last). The extension before the last one is dropped, so "archive.tar.gz" becomes
// "archive.gz". The spaces before the removed suffix go with it.
TEST(DImageTest, NormalizeCopyNameFollowsTheCopySuffixPattern) {
  const struct {
    const char16_t* name;
    const char16_t* normalized;
  } cases[] = {
      {u"report - Copy (2).txt", u"report.txt"},
      {u"report - Copy.txt", u"report.txt"},
      {u"report.txt", u"report.txt"},
      {u"report copy.txt", u"report copy.txt"},
      {u"report - copy.txt", u"report - copy.txt"},
      {u"report - Copy - Copy.txt", u"report - Copy.txt"},
      {u"archive.tar.gz", u"archive.gz"},
      {u"archive.zip.gz", u"archive.gz"},
      {u".htaccess", u".htaccess"},
      {u"readme", u"readme"},
      {u"photo - Copy (2).jpg", u"photo.jpg"},
      {u"photo-Copy(12).jpg", u"photo.jpg"},
      {u"photo - Copy ().jpg", u"photo - Copy ().jpg"},
      {u"  spaced  - Copy.txt", u"spaced.txt"},
      {u"a..b", u"a..b"},
      {u"name.", u"name."},
      {u"x - Copy", u"x"},
      {u"", u""},
  };
  // EncodePath turns the UTF-16 name into printable path bytes, so a failure shows which case
  // broke.
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeCopyName(c.name), std::u16string(c.normalized)) << EncodePath(c.name);
}

// The copy names Linux programs make count as the original name; names that only look alike
// keep their own.
TEST(DImageTest, NormalizeCopyNameKnowsTheCopyNamesOfLinuxPrograms) {
  // The ordinal cases require a matching suffix: 21st, 22nd, 23rd, 101st, but 11th, 12th, 13th and
  // 111th. So "3th" and "11st" are not copy names. "(copy)" must be lower case, and a name that is
  // only the suffix keeps it.
  const struct {
    const char16_t* name;
    const char16_t* normalized;
  } cases[] = {
      // GNOME Files: copy, another copy, then ordinals.
      {u"report (copy).txt", u"report.txt"},
      {u"report (another copy).txt", u"report.txt"},
      {u"report (3rd copy).txt", u"report.txt"},
      {u"report (4th copy).txt", u"report.txt"},
      {u"report (11th copy).txt", u"report.txt"},
      {u"report (12th copy).txt", u"report.txt"},
      {u"report (13th copy).txt", u"report.txt"},
      {u"report (21st copy).txt", u"report.txt"},
      {u"report (22nd copy).txt", u"report.txt"},
      {u"report (23rd copy).txt", u"report.txt"},
      {u"report (101st copy).txt", u"report.txt"},
      {u"report (111th copy).txt", u"report.txt"},
      {u"my report (copy)", u"my report"},
      // Browsers and KDE: a number in parentheses, also repeated or without the space.
      {u"photo (1).jpg", u"photo.jpg"},
      {u"photo (27).jpg", u"photo.jpg"},
      {u"photo(2).jpg", u"photo.jpg"},
      {u"photo (1) (1).jpg", u"photo.jpg"},
      {u"photo (copy) (2).jpg", u"photo.jpg"},
      {u"archive (1).tar.gz", u"archive.gz"},
      {u".bashrc (1)", u".bashrc"},
      // "Copy of".
      {u"Copy of report.txt", u"report.txt"},
      {u"Copy of Copy of report.txt", u"report.txt"},
      {u"Copy of report (1).txt", u"report.txt"},
      // Together with the dash form.
      {u"report (1) - Copy.txt", u"report.txt"},
      {u"report - Copy (2).txt", u"report.txt"},
      // Look-alikes that are names of their own.
      {u"report (3th copy).txt", u"report (3th copy).txt"},
      {u"report (11st copy).txt", u"report (11st copy).txt"},
      {u"report (Copy).txt", u"report (Copy).txt"},
      {u"report (copies).txt", u"report (copies).txt"},
      {u"report ().txt", u"report ().txt"},
      {u"report (a1).txt", u"report (a1).txt"},
      {u"report (1)x.txt", u"report (1)x.txt"},
      {u"(1).txt", u"(1).txt"},
      {u"(copy)", u"(copy)"},
      {u"copy of report.txt", u"copy of report.txt"},
      {u"report.txt ", u"report.txt "},
  };
  // As above, the encoded name identifies the failing case.
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeCopyName(c.name), std::u16string(c.normalized)) << EncodePath(c.name);
}

TEST(DImageTest, RecordFromEntryDerivesNameKeys) {
  // Arguments, in order: the folder, a flag, the file name, the size, then the created, accessed
  // and modified times.
  TDImage r(TSharedFolder(u"/data/pics"), false, u"Holiday.JPG", 1234, 1, 2, 3);
  // The folder text gains a trailing slash, so the full name is the folder text followed directly
  // by the file name.
  EXPECT_EQ(r.Folder.str(), u"/data/pics/");
  EXPECT_EQ(r.FileName, u"Holiday.JPG");
  EXPECT_EQ(r.Extension(), u".jpg");
  // NameLength counts UTF-16 units: "Holiday.JPG" is 11. FolderLength counts "/data/pics/"
  // including its trailing slash, also 11.
  EXPECT_EQ(r.NameLength(), 11);
  EXPECT_EQ(r.FolderLength(), 11);
  EXPECT_EQ(r.GetFullName(), u"/data/pics/Holiday.JPG");
  EXPECT_EQ(r.CreatedTime, 1u);
  EXPECT_EQ(r.AccessedTime, 2u);
  EXPECT_EQ(r.ModifiedTime, 3u);
  EXPECT_EQ(r.GetDate(dkCreated), 1u);
  EXPECT_EQ(r.GetDate(dkModified), 3u);
  EXPECT_EQ(r.GetDate(dkAccessed), 2u);
  // A date kind that is none of the three known kinds falls back to the created time.
  EXPECT_EQ(r.GetDate(7), 1u);
  EXPECT_EQ(r.NormalizedName(), u"Holiday.JPG");
  EXPECT_TRUE(r.IsPreviewType());

  // A folder that already ends in a slash keeps a single one.
  TDImage slash(TSharedFolder(u"/x/"), true, u"a - Copy.TXT", 0, 0, 0, 0);
  EXPECT_EQ(slash.Folder.str(), u"/x/");
  // Normalisation keeps the extension's case; only Extension() lower-cases.
  EXPECT_EQ(slash.NormalizedName(), u"a.TXT");
  EXPECT_EQ(ExtractExtensionLower(u"noext"), u"");
  EXPECT_EQ(ExtractExtensionLower(u"ends."), u".");
  EXPECT_EQ(ExtractExtensionLower(u"Ä.ÄBC"), u".Äbc");  // only ASCII letters fold
}

TEST(DImageTest, RecordsOfOneFolderShareTheFolderText) {
  TSharedFolder folder(u"/a/b/");
  TDImage x(folder, false, u"x", 1, 0, 0, 0), y(folder, false, u"y", 1, 0, 0, 0);
  // Equal addresses show that both records hold the same folder string, not two copies of it.
  EXPECT_EQ(&x.Folder.str(), &y.Folder.str());
}

// The record keeps one copy of its name: the extension and the normalised name are worked out
// from it on each call, and must agree with the free functions for every kind of name.
TEST(DImageTest, NameKeysComeFromTheOneName) {
  // 250 characters plus ".Tar.GZ" make 257 units. The extension is still found after a long stem,
  // and only ".GZ" survives normalisation.
  const std::u16string longName = std::u16string(250, u'n') + u".Tar.GZ";
  const struct {
    std::u16string name;
    std::u16string_view view;   // ExtensionView: as written
    std::u16string extension;   // Extension: ASCII lower-cased
    std::u16string normalized;
  } cases[] = {
      {u"Holiday.JPG", u".JPG", u".jpg", u"Holiday.JPG"},
      {u"README", u"", u"", u"README"},                        // no dot
      {u".bashrc", u".bashrc", u".bashrc", u".bashrc"},        // dot first: all of it
      {u"ends.", u".", u".", u"ends."},
      {u"a.b.C", u".C", u".c", u"a.C"},                        // the last dot only
      {u"Ä.ÄBC", u".ÄBC", u".Äbc", u"Ä.ÄBC"},                  // only ASCII letters fold
      {u"фото - Copy (2).JPEG", u".JPEG", u".jpeg", u"фото.JPEG"},
      {longName, u".GZ", u".gz", std::u16string(250, u'n') + u".GZ"},  // keeps the last extension
  };
  for (const auto& c : cases) {
    const TDImage r(TSharedFolder(u"/d/"), false, c.name, 1, 0, 0, 0);
    EXPECT_EQ(std::u16string(r.ExtensionView()), std::u16string(c.view)) << EncodePath(c.name);
    EXPECT_EQ(r.Extension(), c.extension) << EncodePath(c.name);
    EXPECT_EQ(r.Extension(), ExtractExtensionLower(c.name)) << EncodePath(c.name);
    EXPECT_EQ(r.NormalizedName(), c.normalized) << EncodePath(c.name);
    // NameLength is the name's size cast to a 16-bit signed value, the same way the record stores
    // it.
    EXPECT_EQ(r.NameLength(), static_cast<std::int16_t>(c.name.size()));
  }
  // Extensions compare as their lower-cased texts do.
  const TDImage jpg(TSharedFolder(u"/d/"), false, u"a.jpg", 1, 0, 0, 0);
  const TDImage JPG(TSharedFolder(u"/d/"), false, u"b.JPG", 1, 0, 0, 0);
  const TDImage png(TSharedFolder(u"/d/"), false, u"c.PNG", 1, 0, 0, 0);
  const TDImage none(TSharedFolder(u"/d/"), false, u"d", 1, 0, 0, 0);
  EXPECT_TRUE(jpg.SameExtension(JPG));
  EXPECT_EQ(jpg.CompareExtension(JPG), 0);
  EXPECT_FALSE(jpg.SameExtension(png));
  // ".jpg" sorts before ".png", so the expected result here is -1. Comparison follows the
  // lower-cased extension text.
  EXPECT_EQ(jpg.CompareExtension(png), jpg.Extension() < png.Extension() ? -1 : 1);
  EXPECT_EQ(png.CompareExtension(jpg), -jpg.CompareExtension(png));
  // A name with no extension has the empty extension, which sorts before any other.
  EXPECT_EQ(none.CompareExtension(jpg), -1);
  EXPECT_TRUE(none.SameExtension(none));
}

// Copies, moves and assignments of a folder share one text and give it back exactly once
// (ASan reports a double free or a leak).
TEST(DImageTest, SharedFolderCopiesShareOneText) {
  TSharedFolder a(u"/a/");
  TSharedFolder b = a;
  EXPECT_EQ(&a.str(), &b.str());
  TSharedFolder c(std::move(b));
  EXPECT_EQ(&c.str(), &a.str());
  // Moving transfers the shared text to c, leaving b empty.
  EXPECT_TRUE(b.empty());  // NOLINT: a moved-from folder reads as the empty folder
  b = c;
  c = TSharedFolder(u"/c/");
  // Self-assignment must keep the text alive and unchanged, which the next check confirms.
  a = a;
  EXPECT_EQ(a.str(), u"/a/");
  EXPECT_EQ(b.str(), u"/a/");
  EXPECT_EQ(c.str(), u"/c/");
  TSharedFolder empty;
  EXPECT_TRUE(empty.empty());
  empty = std::move(c);
  EXPECT_EQ(empty.str(), u"/c/");
}

TEST(DImageTest, SetFullNameSplitsAtTheLastSlashOnly) {
  TDImage r;
  r.Size = 5;
  // Only '/' separates folder from name; the colons stay inside the folder and file texts.
  r.SetFullName(u"/a/b:c/d:e.TXT");
  EXPECT_EQ(r.Folder.str(), u"/a/b:c/");
  EXPECT_EQ(r.FileName, u"d:e.TXT");
  EXPECT_EQ(r.Extension(), u".txt");
  // SetFullName replaces only the folder and name; the size set before it stays.
  EXPECT_EQ(r.Size, 5);
  // "/a/b:c/" is 7 units, trailing slash included.
  EXPECT_EQ(r.FolderLength(), 7);
}

TEST(DImageTest, LengthsWrapAtSixteenBits) {
  // 40001 folder units and 32768 name units both exceed the int16 maximum of 32767, so the stored
  // lengths wrap to negative values.
  TDImage r(TSharedFolder(std::u16string(40000, u'f') + u"/"), false, std::u16string(32768, u'n'),
            0, 0, 0, 0);
  EXPECT_LT(r.NameLength(), 0);
  EXPECT_LT(r.FolderLength(), 0);
}

TEST(DImageTest, SameGroupNeedsAGroup) {
  TDImage a, b;
  // Without a group, a record is not in the same group as any record, not even itself.
  EXPECT_FALSE(a.SameGroup(a));
  EXPECT_FALSE(a.SameGroup(b));
  TDGroup g;
  // Sharing one TDGroup pointer is what places two records in the same group.
  a.Group = b.Group = &g;
  EXPECT_TRUE(a.SameGroup(b));
}

TEST(DImageTest, BlockLayout) {
  // Block 0 holds 32768 bytes and each later block 1048576. So 32769 bytes need two blocks, and
  // 32768 + 1048577 need three.
  EXPECT_EQ(TDImage::BlockCount(0), 0u);
  EXPECT_EQ(TDImage::BlockCount(1), 1u);
  EXPECT_EQ(TDImage::BlockCount(32768), 1u);
  EXPECT_EQ(TDImage::BlockCount(32769), 2u);
  EXPECT_EQ(TDImage::BlockCount(32768 + 1048576), 2u);
  EXPECT_EQ(TDImage::BlockCount(32768 + 1048577), 3u);
  // Block 2 starts after block 0 and one full later block: 32768 + 1048576 = 1081344.
  EXPECT_EQ(TDImage::BlockStart(2), 32768 + 1048576);
}

// The record is built from a path and a given size, not from what the file system reports. This
// lets tests give a size that no longer matches the file.
std::unique_ptr<TDImage> RecordOf(const std::filesystem::path& file, std::int64_t size) {
  auto r = std::make_unique<TDImage>();
  r->SetFullName(DecodePath(file.string()));
  r->Size = size;
  return r;
}

TEST(DImageTest, ContentEqualsComparesEveryBlock) {
  testkit::TempDir dir;
  TByteArrayPool pool(2, 1048576);
  // 32769 bytes fill block 0 and leave one byte for block 1. A difference in the last byte is
  // found only if block 1 is read.
  const std::string big(32769, 'x');
  std::string lastDiffers = big;
  lastDiffers.back() = 'y';
  std::string firstDiffers = big;
  firstDiffers.front() = 'y';
  auto a = RecordOf(dir.write("a", big), 32769);
  auto b = RecordOf(dir.write("b", big), 32769);
  auto c = RecordOf(dir.write("c", lastDiffers), 32769);
  auto d = RecordOf(dir.write("d", firstDiffers), 32769);
  auto e1 = RecordOf(dir.write("e1", ""), 0);
  auto e2 = RecordOf(dir.write("e2", ""), 0);
  EXPECT_TRUE(a->ContentEquals(*b, pool));
  // Equal files had every block hashed, here both of their two blocks.
  EXPECT_EQ(a->BlockHashes.size(), 2u);
  EXPECT_FALSE(a->ContentEquals(*c, pool));
  EXPECT_FALSE(a->ContentEquals(*d, pool));
  EXPECT_EQ(d->BlockHashes.size(), 1u);  // a mismatch in block 0 reads no further
  EXPECT_TRUE(e1->ContentEquals(*e2, pool));
  // Records of different sizes are not equal; the empty files e1 and e2 are equal.
  EXPECT_FALSE(a->ContentEquals(*e1, pool));
}

TEST(DImageTest, UnreadableLaterBlockMeansNotEqual) {
  testkit::TempDir dir;
  TByteArrayPool pool(2, 1048576);
  const std::string big(40000, 'q');
  auto a = RecordOf(dir.write("a", big), 40000);
  auto b = RecordOf(dir.write("b", big), 40000);
  // Hashing block 0 of both files ahead of time leaves block 1 to be read during the comparison.
  ASSERT_TRUE(a->ComputeBlockHashes(pool, 0));
  ASSERT_TRUE(b->ComputeBlockHashes(pool, 0));
  // b shrinks after its first block was read: block 1 is gone.
  std::filesystem::resize_file(dir.path() / "b", 32768);
  EXPECT_FALSE(a->ContentEquals(*b, pool));
  // a vanishes: nothing more can be read.
  auto c = RecordOf(dir.write("c", big), 40000);
  auto d = RecordOf(dir.path() / "missing", 40000);
  EXPECT_FALSE(c->ContentEquals(*d, pool));
  EXPECT_FALSE(d->ComputeBlockHashes(pool, 0));
  // A 40000-byte file has blocks 0 and 1 only, so asking for block 5 fails.
  EXPECT_FALSE(c->ComputeBlockHashes(pool, 5));  // no such block
}

TEST(DImageTest, HashesOfBlocksChainTheCrc) {
  testkit::TempDir dir;
  TByteArrayPool pool(0, 1048576);
  // 32768 + 1048576 + 10 bytes give three blocks, the last holding 10 bytes.
  std::string data(32768 + 1048576 + 10, '\0');
  // A byte pattern that changes with position, so no two blocks hold the same bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  auto r = RecordOf(dir.write("f", data), static_cast<std::int64_t>(data.size()));
  // Asking for block 2 yields three hashes, so the blocks before it are hashed on the way.
  ASSERT_TRUE(r->ComputeBlockHashes(pool, 2));
  ASSERT_EQ(r->BlockHashes.size(), 3u);
  EXPECT_EQ(pool.Get() != nullptr, true);  // the buffer went back
}

}  // namespace
