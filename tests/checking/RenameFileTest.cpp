/*
 * Tests how one file record is renamed, both on disk and in the record, along with the helpers
 * that split a name at its extension. Each test writes a real file with the bytes "content" into
 * folder f of a temporary directory. It then makes a record that points to that file by its
 * decoded full path. RenameFile takes the new name and extension separately and returns a TResult,
 * whose Code is an errno value and whose Message explains it. In every failure shown, the record's
 * name and the files on disk stay as they were.
 */
#include "checking/RenameFileUnit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/DImage.h"
#include "platform/PathCodec.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

namespace {

namespace fs = std::filesystem;

class RenameFileTest : public ::testing::Test {
protected:
  // The file is written first so the record names one that exists. DecodePath turns the native
  // path bytes into the UTF-16 name that the record keeps.
  std::unique_ptr<TDImage> Record(const std::string& name) {
    const fs::path p = dir.write("f/" + name, "content");
    auto rec = std::make_unique<TDImage>();
    rec->SetFullName(DecodePath(p.string()));
    return rec;
  }
  fs::path Path(const std::string& name) const { return dir.path() / "f" / name; }
  testkit::TempDir dir;
};

TEST_F(RenameFileTest, SplitsNameAndExtensionAtTheLastDot) {
  EXPECT_EQ(NameWithoutExtension(u"photo.2024.JPG"), u"photo.2024");
  EXPECT_EQ(ExtensionWithDot(u"photo.2024.JPG"), u".JPG");
  EXPECT_EQ(NameWithoutExtension(u"README"), u"README");
  EXPECT_EQ(ExtensionWithDot(u"README"), u"");
  // A leading dot starts the extension, so ".bashrc" is all extension and its name is empty.
  EXPECT_EQ(NameWithoutExtension(u".bashrc"), u"");
  EXPECT_EQ(ExtensionWithDot(u".bashrc"), u".bashrc");
}

TEST_F(RenameFileTest, RefusesBadNamesAndChangesNothing) {
  auto rec = Record("a.txt");
  const std::u16string before = rec->GetFullName();
  // The NUL case uses the length-3 constructor, because a plain literal would end the string at b.
  const struct {
    std::u16string name, ext;
    const char16_t* says;
  } cases[] = {
      {u"", u"", u"empty"},
      {u"sub/b", u".txt", u"\"/\""},
      {u"../b", u".txt", u"\"/\""},
      {std::u16string(u"b\0c", 3), u".txt", u"NUL"},
      {u".", u"", u"not a file name"},
      {u".", u".", u"not a file name"},
  };
  // Every case must fail with EINVAL and a message naming its reason. The full name is compared
  // once, after all the cases have run.
  for (const auto& c : cases) {
    const TResult r = RenameFile(*rec, c.name, c.ext);
    EXPECT_EQ(r.Code, EINVAL);
    EXPECT_NE(r.Message.find(c.says), std::u16string::npos) << Utf16ToUtf8(r.Message);
  }
  EXPECT_EQ(rec->GetFullName(), before);
  EXPECT_TRUE(fs::exists(Path("a.txt")));
}

TEST_F(RenameFileTest, NeverReplacesWhatIsThereAndNamesIt) {
  auto rec = Record("a.txt");
  dir.write("f/taken.txt", "other");
  fs::create_directory(Path("folder.d"));
  // The link points at nothing, so fs::exists would report it as absent. RenameFile must still
  // treat its name as taken.
  fs::create_symlink(dir.path() / "nowhere", Path("broken.lnk"));
  for (const char16_t* taken : {u"taken", u"folder", u"broken"}) {
    const std::u16string ext = std::u16string(taken) == u"folder" ? u".d"
                               : std::u16string(taken) == u"broken" ? u".lnk" : u".txt";
    const TResult r = RenameFile(*rec, taken, ext);
    EXPECT_EQ(r.Code, EEXIST);
    EXPECT_NE(r.Message.find(u"\"" + std::u16string(taken) + ext + u"\" already exists"),
              std::u16string::npos) << Utf16ToUtf8(r.Message);
  }
  EXPECT_EQ(testkit::ReadFileBytes(Path("taken.txt")), "other");
  EXPECT_EQ(testkit::ReadFileBytes(Path("a.txt")), "content");
  EXPECT_EQ(rec->FileName, u"a.txt");
}

TEST_F(RenameFileTest, HardLinkUnderTheNewNameIsAnotherEntryAndIsKept) {
  auto rec = Record("a.txt");
  // b.txt is a second name for the same file, yet it still counts as an existing entry that the
  // rename refuses to replace.
  ASSERT_EQ(::link(Path("a.txt").c_str(), Path("b.txt").c_str()), 0);
  EXPECT_EQ(RenameFile(*rec, u"b", u".txt").Code, EEXIST);
  EXPECT_TRUE(fs::exists(Path("a.txt")));
  EXPECT_TRUE(fs::exists(Path("b.txt")));
}

TEST_F(RenameFileTest, RenamesOnDiskThenTheRecord) {
  auto rec = Record("a.txt");
  rec->CheckState = csUserChecked;
  rec->Size = 7;
  const TResult r = RenameFile(*rec, u"Holiday Photo", u".JPG");
  ASSERT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
  EXPECT_FALSE(fs::exists(Path("a.txt")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("Holiday Photo.JPG")), "content");
  EXPECT_EQ(rec->FileName, u"Holiday Photo.JPG");
  // Extension() gives the lower-case form, while FileName keeps the case as typed.
  EXPECT_EQ(rec->Extension(), u".jpg");
  EXPECT_EQ(rec->GetFullName(), DecodePath(Path("Holiday Photo.JPG").string()));
  EXPECT_EQ(rec->CheckState, csUserChecked);  // only the name changes
  EXPECT_EQ(rec->Size, 7);

  EXPECT_TRUE(RenameFile(*rec, u"Holiday Photo", u".JPG").ok());  // same name: nothing to do
  // A change of case alone still reaches the disk, as the next line checks.
  EXPECT_TRUE(RenameFile(*rec, u"holiday photo", u".jpg").ok());  // only the case differs
  EXPECT_TRUE(fs::exists(Path("holiday photo.jpg")));
}

TEST_F(RenameFileTest, NamesThatAreNotUtf8RenameAsThemselves) {
  auto rec = Record("bad\xff.txt");
  ASSERT_TRUE(RenameFile(*rec, u"good", u".txt").ok());
  EXPECT_TRUE(fs::exists(Path("good.txt")));
  // Bytes that are not UTF-8 pass through DecodePath unchanged, both in the old name and in the
  // new one.
  ASSERT_TRUE(RenameFile(*rec, DecodePath("back\xfe"), u".txt").ok());
  EXPECT_TRUE(fs::exists(Path("back\xfe.txt")));
}

TEST_F(RenameFileTest, FailedRenameLeavesRecordAndDiskAndSaysWhy) {
  auto gone = Record("gone.txt");
  fs::remove(Path("gone.txt"));
  TResult r = RenameFile(*gone, u"new", u".txt");
  EXPECT_EQ(r.Code, ENOENT);
  EXPECT_NE(r.Message.find(u"moved or deleted"), std::u16string::npos);
  EXPECT_EQ(gone->FileName, u"gone.txt");
  EXPECT_FALSE(fs::exists(Path("new.txt")));

  auto rec = Record("a.txt");
  // 300 characters plus ".txt" make 304 bytes.
  r = RenameFile(*rec, std::u16string(300, u'x'), u".txt");  // over the 255-byte name limit
  EXPECT_EQ(r.Code, ENAMETOOLONG);
  EXPECT_NE(r.Message.find(u"keeps its name"), std::u16string::npos);
  EXPECT_EQ(rec->FileName, u"a.txt");

  {
    // Mode 0555 takes write permission away from folder f, so the rename fails with EACCES. The
    // mode goes back to 0755 inside the block, before any check runs.
    testcaps::DropFileCapabilities guard;
    ::chmod(Path("").c_str(), 0555);
    r = RenameFile(*rec, u"b", u".txt");
    ::chmod(Path("").c_str(), 0755);
  }
  EXPECT_EQ(r.Code, EACCES);
  EXPECT_NE(r.Message.find(u"Permission denied"), std::u16string::npos);
  EXPECT_EQ(rec->FileName, u"a.txt");
  EXPECT_TRUE(fs::exists(Path("a.txt")));
}

}  // namespace
