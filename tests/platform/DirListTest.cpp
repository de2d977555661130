/*
 * Checks that TDirReader lists a folder's entries with their type, size, attributes, times, link
 * count and identity, and that StatPath and IsDirectoryPath agree with it. ListAll opens a folder
 * by its raw byte path and reads with Next until it returns false. It then expects Error to be 0,
 * so a failure partway through fails the test instead of passing as the end of the list. Entries
 * are keyed by their decoded UTF-16 name, so a raw non-UTF-8 name must round-trip through
 * DecodePath.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DirList.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace {

std::map<std::u16string, TDirEntry> ListAll(const std::filesystem::path& dir) {
  std::map<std::u16string, TDirEntry> out;
  TDirReader reader;
  EXPECT_EQ(reader.OpenBytes(dir.string()), 0);
  // One TDirEntry is reused across calls; each Next overwrites it, and the map keeps a copy.
  for (TDirEntry e; reader.Next(e);) out[e.Name] = e;
  EXPECT_EQ(reader.Error(), 0);
  return out;
}

}  // namespace

TEST(DirList, ReportsEveryEntryWithItsFacts) {
  testkit::TempDir tmp;
  const auto file = tmp.write("data.bin", "12345");
  tmp.write(".hidden", "");
  tmp.write("sub/inner.txt", "x");
  const std::string rawName = "bad\xE9name";  // not UTF-8
  tmp.write(rawName, "abc");
  ASSERT_EQ(::symlink("sub", (tmp.path() / "dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("data.bin", (tmp.path() / "filelink").c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), (tmp.path() / "hardlink").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp.path() / "pipe").c_str(), 0600), 0);
  // The access time comes first and the modification time second, as utimensat takes them. The
  // distinct nanosecond parts show whether sub-second precision survives the conversion.
  const timespec times[2] = {{1000000000, 5}, {1234567890, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const auto all = ListAll(tmp.path());
  // There are eight entries: data.bin, .hidden, sub, the raw-named file, dirlink, filelink,
  // hardlink and pipe. inner.txt lies inside sub and is not counted.
  ASSERT_EQ(all.size(), 8u);  // no "." or ".."

  const TDirEntry& d = all.at(u"data.bin");
  EXPECT_EQ(d.Type, TFileType::Regular);
  EXPECT_EQ(d.Size, 5);
  EXPECT_EQ(d.Attributes, static_cast<std::uint32_t>(faArchive));
  EXPECT_EQ(d.LastAccessTime, TimespecToFileTime(times[0]));
  EXPECT_EQ(d.LastWriteTime, TimespecToFileTime(times[1]));
  EXPECT_NE(d.CreationTime, 0u);
  // The hard link makes two names for one file. Both report link count 2 and the same inode and
  // device.
  EXPECT_EQ(d.LinkCount, 2u);
  EXPECT_EQ(d.Inode, all.at(u"hardlink").Inode);
  EXPECT_EQ(d.Device, all.at(u"hardlink").Device);

  EXPECT_EQ(all.at(u".hidden").Attributes & faHidden, static_cast<std::uint32_t>(faHidden));
  EXPECT_EQ(all.at(u"sub").Attributes, static_cast<std::uint32_t>(faDirectory));
  EXPECT_EQ(all.at(u"pipe").Type, TFileType::Fifo);

  const TDirEntry& dl = all.at(u"dirlink");
  EXPECT_EQ(dl.Type, TFileType::Symlink);
  EXPECT_TRUE(dl.TargetIsDirectory);
  // A link to a folder carries both the folder and the reparse-point bits; a link to a file
  // carries the reparse-point bit only.
  EXPECT_EQ(dl.Attributes, static_cast<std::uint32_t>(faDirectory | faReparsePoint));
  EXPECT_EQ(all.at(u"filelink").Attributes, static_cast<std::uint32_t>(faReparsePoint));

  // The non-UTF-8 name decodes losslessly and opens as itself.
  const std::u16string decoded = DecodePath(rawName);
  ASSERT_TRUE(all.count(decoded));
  EXPECT_EQ(all.at(decoded).Size, 3);
  TDirEntry again;
  ASSERT_EQ(StatPath(DecodePath(tmp.path().string()) + u"/" + decoded, again), 0);
  EXPECT_EQ(again.Inode, all.at(decoded).Inode);
  // StatPath on the joined decoded path must reach the same file and give back the same decoded
  // name.
  EXPECT_EQ(again.Name, decoded);
}

TEST(DirList, ReadOnlyFilesAndErrors) {
  testkit::TempDir tmp;
  const auto file = tmp.write("ro.txt", "x");
  ::chmod(file.c_str(), 0444);
  if (geteuid() != 0) {
    EXPECT_EQ(ListAll(tmp.path()).at(u"ro.txt").Attributes & faReadOnly,
              static_cast<std::uint32_t>(faReadOnly));
  }

  TDirReader reader;
  EXPECT_EQ(reader.Open(DecodePath((tmp.path() / "missing").string())), ENOENT);
  TDirEntry e;
  // After a failed Open the reader has nothing to list.
  EXPECT_FALSE(reader.Next(e));
  EXPECT_EQ(reader.Open(DecodePath(file.string())), ENOTDIR);
  EXPECT_EQ(StatPath(DecodePath((tmp.path() / "missing").string()), e), ENOENT);
  EXPECT_TRUE(IsDirectoryPath(DecodePath(tmp.path().string())));
  EXPECT_FALSE(IsDirectoryPath(DecodePath(file.string())));
  EXPECT_FALSE(IsDirectoryPath(u""));
}

TEST(DirList, ManyEntriesSpanSeveralReads) {
  testkit::TempDir tmp;
  // The long names make the listing large enough that it cannot come back from a single small
  // read. The exact count of 1500 catches entries lost or repeated between reads.
  for (int i = 0; i < 1500; ++i) tmp.write("file-with-a-longish-name-" + std::to_string(i), "");
  EXPECT_EQ(ListAll(tmp.path()).size(), 1500u);
}
