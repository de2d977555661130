// The project file: byte layout, round trips, refusal of damaged files, safe saving.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/PathCodec.h"
#include "project/Project.h"
#include "project/XmlReader.h"
#include "project/ProjectFormat.h"
#include "project/ResultKit.h"
#include "testkit/ResultText.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Converts a filesystem path to the UTF-16 form the project functions take.
std::u16string U(const fs::path& p) { return DecodePath(p.string()); }

// Wraps XML text in the on-disk project image, so tests can build files, damaged ones included,
// from hand-written XML.
std::string Image(const std::u16string& xml) { return BuildProjectImage(xml); }

// Writes raw bytes, so damaged images reach the disk unchanged.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The sample result of the byte-layout test.
void FillSample(TDFinder& finder) {
  // The times exercise the split into two 32-bit halves. 0x180000000 has a high half of 1 and a
  // low half with its top bit set, and 0xFFFFFFFF fills only the low half. Group 7 is empty, and
  // the two folders carry flags 1 and 2.
  AddGroup(finder, 1,
           {{u"/home/u/a&b/x<1>.txt", 1234, 2, 1.0f, 0, 0x0000000180000000ULL, 0xFFFFFFFFULL},
            {u"/home/u/it's \"q\".txt", 0, 1, 0.97f, 132000000000000000ULL, 132000000000000000ULL,
             132000000000000000ULL}});
  AddGroup(finder, 7, {});
  finder.FolderList.push_back({u"/home/u/", 1});
  finder.FolderList.push_back({u"/mnt/x&y/", 2});
}

// The exact XML the sample saves. There is no whitespace between elements, and the settings come
// first, then the groups, then Folders. Each time is written as "low,high" signed 32-bit halves,
// so 0x180000000 becomes "-2147483648,1".
constexpr char16_t kSampleXml[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><Mode>1</Mode>"
    u"<Similarity>97.3000030517578</Similarity><DoNotCompareExt>True</DoNotCompareExt>"
    u"<ScanEqualExtOnly>False</ScanEqualExtOnly>"
    u"<G ID=\"1\"><F FS=\"1234\" FN=\"/home/u/a&amp;b/x&lt;1&gt;.txt\" C=\"2\" S=\"1\" CFD64=\"0,0\" "
    u"FD64=\"-2147483648,1\" AFD64=\"-1,0\" />"
    u"<F FS=\"0\" FN=\"/home/u/it's &quot;q&quot;.txt\" C=\"1\" S=\"0.970000028610229\" "
    u"CFD64=\"-161873920,30733644\" FD64=\"-161873920,30733644\" AFD64=\"-161873920,30733644\" />"
    u"</G><G ID=\"7\"></G>"
    u"<Folders><Folder V=\"1\">/home/u/</Folder><Folder V=\"2\">/mnt/x&amp;y/</Folder></Folders>"
    u"</Project>";

// Mode 1, similarity 97.3, DoNotCompareExt true and ScanEqualExtOnly false, matching the first
// four elements of kSampleXml.
TProjectSettings SampleSettings() { return {1, 97.3f, true, false}; }

}  // namespace

TEST(ProjectFormat, NumberTimeAndEscapeTexts) {
  EXPECT_EQ(FloatToDotText(95.0f), "95");
  EXPECT_EQ(FloatToDotText(97.5f), "97.5");
  EXPECT_EQ(FloatToDotText(0.97f), "0.970000028610229");
  EXPECT_EQ(FloatToDotText(97.3f), "97.3000030517578");
  EXPECT_EQ(FloatToDotText(1.0f), "1");
  EXPECT_EQ(FloatToDotText(0.0f), "0");

  EXPECT_EQ(FileTimeToPairText(0), "0,0");
  EXPECT_EQ(FileTimeToPairText(0x80000000ULL), "-2147483648,0");
  EXPECT_EQ(FileTimeToPairText(0xFFFFFFFFULL), "-1,0");
  EXPECT_EQ(FileTimeToPairText(0xFFFFFFFFFFFFFFFFULL), "-1,-1");
  EXPECT_EQ(FileTimeToPairText(0x0000000500000007ULL), "7,5");

  EXPECT_EQ(EscapeXmlText(u"a&b<c>d\"e'f\u00e9"), u"a&amp;b&lt;c&gt;d&quot;e'f\u00e9");
}

// The image is a 4-byte length of everything after it, then UTF-8 text made of a five-character
// tag followed by the XML. Each UTF-16 unit of the XML is XORed with one of two alternating
// constants.
TEST(ProjectFormat, ImageIsLengthTagAndScrambledText) {
  const std::string image = Image(u"<?A\u00e9");
  ASSERT_GE(image.size(), 9u);
  // Reads the length field as little-endian.
  const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(image[0])) |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[1])) << 8 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[2])) << 16 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(image[3])) << 24;
  EXPECT_EQ(n, image.size() - 4);
  EXPECT_EQ(image.substr(4, 5), "dpckd");
  std::u16string text;
  std::size_t bad = 0;
  ASSERT_TRUE(DecodeUtf8Strict(image.substr(4), text, bad));
  // Four XML units plus the five tag units make nine.
  ASSERT_EQ(text.size(), 9u);  // exactly five more code units than the XML text
  // The units at 5 and 7 use ProjectScrambleOdd, and those at 6 and 8 use ProjectScrambleEven.
  EXPECT_EQ(text[5], u'<' ^ ProjectScrambleOdd);
  EXPECT_EQ(text[6], u'?' ^ ProjectScrambleEven);
  EXPECT_EQ(text[7], u'A' ^ ProjectScrambleOdd);
  EXPECT_EQ(text[8], u'\u00e9' ^ ProjectScrambleEven);
  // Both constants fit in one byte, so scrambling changes only the low byte of each unit.
  EXPECT_LT(ProjectScrambleOdd, 256u);
  EXPECT_LT(ProjectScrambleEven, 256u);
}

// The saved file must equal the image of kSampleXml byte for byte, and decoding it must give the
// same XML back.
TEST(ProjectFile, SaveWritesTheExactLayout) {
  testkit::TempDir dir;
  TDFinder finder;
  FillSample(finder);
  TProject project(finder);
  project.Settings = SampleSettings();
  std::u16string error;
  ASSERT_TRUE(testkit::Ok(project.SaveAs(U(dir.path() / "p.vltr")), error)) << ToUtf8(error);
  EXPECT_TRUE(error.empty());
  const std::string bytes = testkit::ReadFileBytes(dir.path() / "p.vltr");
  EXPECT_EQ(bytes, Image(kSampleXml));
  std::u16string xml, problem;
  ASSERT_TRUE(testkit::Ok(DecodeProjectFile(bytes, xml), problem));
  EXPECT_EQ(xml, kSampleXml);
  EXPECT_TRUE(project.Modified);  // saving leaves the flag to the window
}

// Even with no groups and default settings, all four setting elements are written (mode 0,
// similarity 95, both flags False), followed by the Folders list.
TEST(ProjectFile, EmptyResultHoldsSettingsAndFolders) {
  TDFinder finder;
  finder.FolderList.push_back({u"/data/", 0});
  std::u16string xml, problem;
  ASSERT_TRUE(testkit::Ok(DecodeProjectFile(BuildProjectFile(finder, {}), xml), problem));
  EXPECT_EQ(xml,
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><Mode>0</Mode><Similarity>95"
            u"</Similarity><DoNotCompareExt>False</DoNotCompareExt><ScanEqualExtOnly>False"
            u"</ScanEqualExtOnly><Folders><Folder V=\"0\">/data/</Folder></Folders></Project>");
}

// The names mix control characters, bytes that are not UTF-8, a character outside the BMP and
// U+FFFE/U+FFFF. Reopening must rebuild groups, files and folders exactly, and saving again must
// reproduce the first file's bytes.
TEST(ProjectFile, OpenRestoresResultAndSavesIdenticalBytes) {
  testkit::TempDir dir;
  const std::u16string nonUtf8 = DecodePath("/data/bad\xff\xfe name/f\x80.bin");
  TDFinder finder;
  FillSample(finder);
  AddGroup(finder, 3,
           {{u"/data/line\nbreak\ttab\rcr\x01/a,b \"c\".txt", 5, 0, 0.5f, 1, 2, 3},
            {nonUtf8, 5, 2, 1.0f, 4, 5, 6},
            {u"/data/\U0001F600 smile/\u00fcber\uFFFE\uFFFF.txt", 5, 1, 0.75f, 7, 8, 9}});
  finder.FolderList.push_back({u"/data/line\nbreak\ttab/", 3});
  TProject project(finder);
  project.Settings = {3, 42.5f, false, true};
  const std::u16string file = U(dir.path() / "round.vltr");
  std::u16string error;
  ASSERT_TRUE(testkit::Ok(project.SaveAs(file), error)) << ToUtf8(error);
  const std::string first = testkit::ReadFileBytes(dir.path() / "round.vltr");

  TDFinder reopened;
  // A folder already in the receiving finder must be replaced by the file's folders, not kept; the
  // size check of 3 below depends on this.
  reopened.FolderList.push_back({u"/old/", 0});
  TProject second(reopened);
  ASSERT_TRUE(testkit::Ok(second.Open(file), error)) << ToUtf8(error);
  EXPECT_EQ(second.FileName, file);
  // Opening clears Modified and records the opened path as FileName.
  EXPECT_FALSE(second.Modified);
  EXPECT_EQ(second.Settings.FindMode, 3);
  EXPECT_EQ(second.Settings.Similarity, 42.5f);
  EXPECT_FALSE(second.Settings.DoNotCompareExt);
  EXPECT_TRUE(second.Settings.ScanEqualExtOnly);

  ASSERT_EQ(reopened.GroupList.size(), finder.GroupList.size());
  ASSERT_EQ(reopened.FileList.size(), finder.FileList.size());
  // FileCount must match the number of files loaded.
  EXPECT_EQ(reopened.FileCount.load(), static_cast<int>(finder.FileList.size()));
  for (std::size_t g = 0; g < finder.GroupList.size(); ++g) {
    const TDGroup& a = *finder.GroupList[g];
    const TDGroup& b = *reopened.GroupList[g];
    EXPECT_EQ(a.GroupNumber, b.GroupNumber);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->GetFullName(), b[i]->GetFullName());
      EXPECT_EQ(a[i]->Folder.str(), b[i]->Folder.str());
      EXPECT_EQ(a[i]->FileName, b[i]->FileName);
      EXPECT_EQ(a[i]->Extension(), b[i]->Extension());
      EXPECT_EQ(a[i]->Size, b[i]->Size);
      EXPECT_EQ(a[i]->CheckState, b[i]->CheckState);
      EXPECT_EQ(a[i]->Similarity, b[i]->Similarity);
      EXPECT_EQ(a[i]->CreatedTime, b[i]->CreatedTime);
      EXPECT_EQ(a[i]->ModifiedTime, b[i]->ModifiedTime);
      EXPECT_EQ(a[i]->AccessedTime, b[i]->AccessedTime);
      // Every loaded file must point back to its own group in the new finder.
      EXPECT_EQ(b[i]->Group, &b);
    }
  }
  EXPECT_TRUE(reopened.GroupList[1]->empty());  // a group whose files were all removed
  ASSERT_EQ(reopened.FolderList.size(), 3u);
  EXPECT_EQ(reopened.FolderList[2].Folder, u"/data/line\nbreak\ttab/");
  EXPECT_EQ(reopened.FolderList[2].Flags, 3u);
  // The name that held non-UTF-8 bytes encodes back to those original bytes.
  EXPECT_EQ(EncodePath(reopened.GroupList[2]->at(1)->GetFullName()), "/data/bad\xff\xfe name/f\x80.bin");

  std::u16string again = U(dir.path() / "again.vltr");
  ASSERT_TRUE(testkit::Ok(second.SaveAs(again), error));
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "again.vltr"), first);
}

// Accented letters, spaces, parentheses and apostrophes are written as plain characters, and no
// numeric character reference appears anywhere.
TEST(ProjectFile, OrdinaryNamesNeedNoCharacterReferences) {
  TDFinder finder;
  AddGroup(finder, 1, {{u"/a/b c/\u00e9t\u00e9 (2).jpg"}, {u"/a/x'y.jpg"}});
  std::u16string xml, problem;
  ASSERT_TRUE(testkit::Ok(DecodeProjectFile(BuildProjectFile(finder, {}), xml), problem));
  EXPECT_NE(xml.find(u"FN=\"/a/b c/\u00e9t\u00e9 (2).jpg\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"FN=\"/a/x'y.jpg\""), std::u16string::npos);
  EXPECT_EQ(xml.find(u"&#"), std::u16string::npos);
}

// Whether the file is read in mode 0 or mode 1, the first file's NormalizedName comes out as
// "report.txt", without the " - Copy (2)" part.
TEST(ProjectFile, NormalizedNameFollowsTheNameReadInEveryMode) {
  TDFinder finder;
  AddGroup(finder, 1, {{u"/a/report - Copy (2).txt"}, {u"/a/report.txt"}});
  for (int mode : {0, 1}) {
    TProjectContent content;
    std::u16string problem;
    ASSERT_TRUE(testkit::Ok(ParseProjectFile(BuildProjectFile(finder, {mode, 95, false, false}), content), problem));
    EXPECT_EQ(content.FileList[0]->NormalizedName(), u"report.txt");
  }
}

// The progress callback fires once per ten thousand files, with a running count, both when
// building and when parsing. For 25000 files that means calls at 10000 and 20000 and none at the
// end.
TEST(ProjectFile, ProgressEveryTenThousandFiles) {
  TDFinder finder;
  TDGroup& g = AddGroup(finder, 1, {});
  for (int i = 0; i < 25000; ++i) {
    auto record = std::make_unique<TDImage>(TSharedFolder(u"/f/"), false, u"n", 1, 0, 0, 0);
    // The group holds raw pointers, while FileList owns the records, so each record is linked to
    // its group before ownership moves.
    record->Group = &g;
    g.push_back(record.get());
    finder.FileList.push_back(std::move(record));
  }
  std::vector<std::int64_t> calls;
  const std::string image = BuildProjectFile(finder, {}, [&](std::int64_t n) { calls.push_back(n); });
  EXPECT_EQ(calls, (std::vector<std::int64_t>{10000, 20000}));
  calls.clear();
  TProjectContent content;
  std::u16string problem;
  ASSERT_TRUE(testkit::Ok(ParseProjectFile(image, content, [&](std::int64_t n) { calls.push_back(n); }), problem));
  EXPECT_EQ(calls, (std::vector<std::int64_t>{10000, 20000}));
  EXPECT_EQ(content.FileList.size(), 25000u);
}

// Damaged and foreign files: each is refused with a message naming the file and the fault,
// and the current result stays as it was.
TEST(ProjectFile, OpenRefusesDamagedFiles) {
  // head plus folders makes a complete empty project. Each case below damages it in a single way.
  const std::u16string head =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><Mode>0</Mode><Similarity>95</Similarity>"
      u"<DoNotCompareExt>False</DoNotCompareExt><ScanEqualExtOnly>False</ScanEqualExtOnly>";
  const std::u16string folders = u"<Folders></Folders></Project>";
  const std::u16string goodF =
      u"<F FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" />";
  const auto withF = [&](std::u16string f) { return Image(head + u"<G ID=\"1\">" + f + u"</G>" + folders); };
  std::string good = Image(head + folders);
  // Raising the low length byte by one claims one more byte than actually follows.
  std::string longer = good;
  longer[0] = static_cast<char>(longer[0] + 1);
  // A correct length followed by one extra byte.
  std::string shorter = good + "x";
  std::string negative = good;
  // Setting the top bit of the last length byte makes the length negative when read as signed.
  negative[3] = '\x80';
  std::string badUtf8 = good;
  // A lone 0xC0 byte inside the text breaks the UTF-8.
  badUtf8[20] = '\xC0';
  std::string noTag = good;
  // Byte 5 lies inside the tag, so the tag no longer matches.
  noTag[5] = 'q';

  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* says;
  };
  // Each case gives the bytes to write and a fragment the error must contain. The cases cover the
  // frame, UTF-8, XML syntax, element and attribute names, value ranges, repeats and required
  // elements. A long value is quoted as a shortened excerpt ending in "...", with its line break
  // shown as "?".
  const Case cases[] = {
      {"empty", "", u"too short"},
      {"three bytes", "abc", u"too short"},
      {"length too large", longer, u"does not match"},
      {"trailing bytes", shorter, u"does not match"},
      {"negative length", negative, u"does not match"},
      {"bad utf-8", badUtf8, u"not valid UTF-8"},
      {"no tag", noTag, u"dpckd"},
      {"not xml", Image(u"hello"), u"malformed"},
      {"unterminated", Image(head), u"malformed"},
      {"wrong root", Image(u"<Other></Other>"), u"root element"},
      {"unknown element", Image(head + u"<Extra/>" + folders), u"unknown element <Extra>"},
      {"unknown attribute", withF(u"<F X=\"1\" FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1\" CFD64=\"0,0\" "
                                  u"FD64=\"0,0\" AFD64=\"0,0\" />"),
       u"unknown attribute X"},
      {"missing attribute", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1\" FD64=\"0,0\" AFD64=\"0,0\" />"),
       u"lacks its attribute CFD64"},
      {"state out of range", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"3\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" "
                                   u"AFD64=\"0,0\" />"),
       u"attribute C"},
      {"negative size", withF(u"<F FS=\"-1\" FN=\"/a/b\" C=\"0\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" "
                              u"AFD64=\"0,0\" />"),
       u"attribute FS"},
      {"similarity above one", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1.5\" CFD64=\"0,0\" "
                                     u"FD64=\"0,0\" AFD64=\"0,0\" />"),
       u"attribute S"},
      {"bad time pair", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1\" CFD64=\"0\" FD64=\"0,0\" "
                              u"AFD64=\"0,0\" />"),
       u"attribute CFD64"},
      {"time half beyond 32 bits", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"0\" S=\"1\" CFD64=\"0,0\" "
                                         u"FD64=\"4294967296,0\" AFD64=\"0,0\" />"),
       u"attribute FD64"},
      {"name without folder", withF(u"<F FS=\"1\" FN=\"b\" C=\"0\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" "
                                    u"AFD64=\"0,0\" />"),
       u"attribute FN"},
      {"folder without name", withF(u"<F FS=\"1\" FN=\"/a/\" C=\"0\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" "
                                    u"AFD64=\"0,0\" />"),
       u"attribute FN"},
      {"long value with a line break", withF(u"<F FS=\"1\" FN=\"/a/b\" C=\"&#10;" + std::u16string(60, u'3') +
                                             u"\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" />"),
       u"\"?33333333333333333333333333333333333333333333333...\" of the attribute C"},
      {"file outside a group", Image(head + goodF + folders), u"unknown element <F>"},
      {"mode out of range", Image(u"<Project><Mode>6</Mode></Project>"), u"<Mode>"},
      {"boolean spelled otherwise", Image(u"<Project><DoNotCompareExt>true</DoNotCompareExt></Project>"),
       u"<DoNotCompareExt>"},
      {"mode twice", Image(head + u"<Mode>0</Mode>" + folders), u"appears twice"},
      {"no folders", Image(head + u"</Project>"), u"no <Folders>"},
      {"no mode", Image(u"<Project><Folders/></Project>"), u"no <Mode>"},
      {"bad folder flags", Image(head + u"<Folders><Folder V=\"8\">/a/</Folder></Folders></Project>"),
       u"folder flags"},
      {"empty folder", Image(head + u"<Folders><Folder V=\"0\"></Folder></Folders></Project>"),
       u"folder"},
      {"text between elements", Image(head + u"junk" + folders), u"text where an element"},
      {"unknown entity", withF(u"<F FS=\"1\" FN=\"/a/&nbsp;\" C=\"0\" S=\"1\" CFD64=\"0,0\" "
                               u"FD64=\"0,0\" AFD64=\"0,0\" />"),
       u"unknown entity"},
      {"mismatched end tag", Image(head + u"<G ID=\"1\"></F>" + folders), u"does not match"},
      {"second root", Image(head + folders + u"<Project/>"), u"second root"},
      {"comment", Image(head + u"<!-- x -->" + folders), u"comments"},
  };
  // One project and finder serve every case, so a case that changed them would also fail the
  // checks of all later cases.
  testkit::TempDir dir;
  TDFinder finder;
  FillSample(finder);
  TProject project(finder);
  // A non-default name and a set Modified flag show whether a failed open resets them.
  project.FileName = u"/keep/me.vltr";
  project.Modified = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "damaged.vltr";
    WriteBytes(file, c.bytes);
    std::u16string error;
    EXPECT_FALSE(testkit::Ok(project.Open(U(file)), error));
    // Every error starts with "Error while opening <path>" and CRLF, followed by the particular
    // fault.
    EXPECT_EQ(error.rfind(u"Error while opening " + U(file) + u"\r\n", 0), 0u) << ToUtf8(error);
    EXPECT_NE(error.find(c.says), std::u16string::npos) << ToUtf8(error);
    EXPECT_EQ(project.FileName, u"/keep/me.vltr");
    EXPECT_TRUE(project.Modified);
    EXPECT_EQ(finder.GroupList.size(), 2u);
    EXPECT_EQ(finder.FileList.size(), 2u);
    EXPECT_EQ(finder.FolderList.size(), 2u);
  }
}

// A crafted element with very many attributes is refused in linear time (a pairwise repeat
// check takes far longer than the test timeout here); repeats are found among few and many.
TEST(ProjectFile, ElementWithVeryManyAttributesIsRefusedQuickly) {
  // Builds " a0=''", " a1=''" and so on as ASCII text, then converts it to UTF-16.
  const auto attributes = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return AsciiToU16(text);
  };
  // 600000 distinct attributes followed by a repeat of a599998. The reader itself, before any
  // element or attribute names are checked, must refuse the element with "a repeated attribute".
  const std::u16string many = u"<F" + attributes(600000) + u" a599998='' />";
  TXmlReader reader(many);
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(reader.Error, u"a repeated attribute");

  struct Case {
    const char* name;
    std::u16string attributes;
    const char16_t* says;
  };
  // With 100 distinct attributes the parse fails on the unknown a0. The other cases place a repeat
  // among few attributes, among many, or after an unrelated attribute, and each must be reported
  // as a repeat.
  const Case cases[] = {
      {"many different", attributes(100), u"unknown attribute a0"},
      {"repeated among few", attributes(5) + u" a3=\"\"", u"repeated attribute"},
      {"repeated among many", attributes(100) + u" a0=\"\"", u"repeated attribute"},
      {"repeated late", attributes(100) + u" b=\"\"" + attributes(2), u"repeated attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image =
        Image(u"<Project><Mode>0</Mode><G ID=\"1\"><F" + c.attributes + u" /></G></Project>");
    TProjectContent content;
    std::u16string problem;
    EXPECT_FALSE(testkit::Ok(ParseProjectFile(image, content), problem));
    EXPECT_NE(problem.find(c.says), std::u16string::npos) << ToUtf8(problem);
    // This failure comes back with code EBADMSG.
    EXPECT_EQ(ParseProjectFile(image, content).Code, EBADMSG);
  }
}

// A missing file gives the system's "No such file or directory" text and ENOENT. Opening a folder
// fails with a message that names it, and FileName stays the untitled name afterwards.
TEST(ProjectFile, OpenReportsMissingFileAndFolder) {
  testkit::TempDir dir;
  TDFinder finder;
  TProject project(finder);
  std::u16string error;
  EXPECT_FALSE(testkit::Ok(project.Open(U(dir.path() / "none.vltr")), error));
  EXPECT_NE(error.find(u"No such file or directory"), std::u16string::npos) << ToUtf8(error);
  EXPECT_EQ(project.Open(U(dir.path() / "none.vltr")).Code, ENOENT);  // the read's errno
  EXPECT_FALSE(testkit::Ok(project.Open(U(dir.path())), error));
  EXPECT_NE(error.find(U(dir.path())), std::u16string::npos);
  EXPECT_EQ(project.FileName, UntitledProjectName);
}

// A new project is called untitled.vltr and starts out modified. SaveAs keeps the new name even
// when the write fails, so the following Save aims at the same path and fails with the write's
// ENOENT.
TEST(ProjectFile, FailedSaveReportsAndKeepsTheNewName) {
  testkit::TempDir dir;
  TDFinder finder;
  TProject project(finder);
  EXPECT_EQ(project.FileName, u"untitled.vltr");
  EXPECT_TRUE(project.Modified);
  const std::u16string path = U(dir.path() / "missing" / "p.vltr");
  std::u16string error;
  EXPECT_FALSE(testkit::Ok(project.SaveAs(path), error));
  EXPECT_EQ(error, u"Error while saving " + path + u"\r\nNo such file or directory");
  EXPECT_EQ(project.Save().Code, ENOENT);  // the write's errno
  EXPECT_EQ(project.FileName, path);
}

TEST(ProjectFile, UntitledAndCaption) {
  TDFinder finder;
  TProject project(finder);
  EXPECT_TRUE(project.IsUntitled());
  EXPECT_EQ(ProjectCaption(u"Veltrosa", project), u"Veltrosa - [untitled.vltr] *");
  project.FileName = u"/home/u/untitled.vltr";
  project.Modified = false;
  EXPECT_FALSE(project.IsUntitled());
  EXPECT_EQ(ProjectCaption(u"Veltrosa", project), u"Veltrosa - [/home/u/untitled.vltr]");
}

// A write that fails half-way (here: the file size limit) leaves the old project intact and
// no temporary file behind.
TEST(ProjectFile, FailedSaveKeepsThePreviousFile) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "p.vltr";
  WriteBytes(file, "previous project");
  // Owner read/write plus group read (0640), so the later successful save can show these bits are
  // kept.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TDFinder finder;
  TDGroup& g = AddGroup(finder, 1, {});
  // 2000 records whose names alone exceed the 4096-byte size limit set below, so the write must
  // fail partway.
  for (int i = 0; i < 2000; ++i) {
    auto record = std::make_unique<TDImage>(TSharedFolder(u"/some/folder/"), false, u"file.bin", 1, 0, 0, 0);
    g.push_back(record.get());
    finder.FileList.push_back(std::move(record));
  }
  TProject project(finder);
  project.FileName = U(file);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // With SIGXFSZ ignored, the write past the limit returns an error instead of ending the process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  // Only the soft limit is lowered, so raising it back afterwards is allowed.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::u16string error;
  const bool saved = testkit::Ok(project.Save(), error);
  // The limit and the handler are restored before any check, so a failing check cannot leave them
  // in place.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(error.rfind(u"Error while saving " + U(file) + u"\r\n", 0), 0u);
  EXPECT_EQ(testkit::ReadFileBytes(file), "previous project");
  // The old file is untouched, and it is the only entry left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A save that works keeps the file's permissions.
  ASSERT_TRUE(testkit::Ok(project.Save(), error)) << ToUtf8(error);
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The link is relative, so it resolves against its own folder. After the save it is still a link,
// and real.vltr holds the new project.
TEST(ProjectFile, SaveThroughASymbolicLinkReplacesTheTarget) {
  testkit::TempDir dir;
  WriteBytes(dir.path() / "real.vltr", "old");
  fs::create_symlink("real.vltr", dir.path() / "link.vltr");
  TDFinder finder;
  TProject project(finder);
  std::u16string error;
  ASSERT_TRUE(testkit::Ok(project.SaveAs(U(dir.path() / "link.vltr")), error)) << ToUtf8(error);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.vltr"));
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "real.vltr"), BuildProjectFile(finder, {}));
}

// Projects of the similar-images method carry each picture's size (W, H); the other methods'
// files stay as they were, and a file without the sizes (or of another method) still opens.
TEST(ProjectFile, PictureSizesRoundTripOnlyForSimilarImages) {
  // Two pictures, 4000x3000 and 800x600, are saved under the similar-images mode and the binary
  // mode in turn.
  TDFinder finder;
  AddGroup(finder, 1, {{u"/p/a.jpg", 900}, {u"/p/b.png", 400}});
  ASSERT_TRUE(finder.FileList[0]->SetPictureSize({4000, 3000}));
  ASSERT_TRUE(finder.FileList[1]->SetPictureSize({800, 600}));
  finder.FolderList.push_back({u"/p/", 0});
  for (const int mode : {fmSimilarImages, fmBinaryEqual}) {
    SCOPED_TRACE(mode);
    const std::string image = BuildProjectFile(finder, {mode, 90, false, false});
    std::u16string xml, problem;
    ASSERT_TRUE(testkit::Ok(DecodeProjectFile(image, xml), problem));
    // The W and H attributes are written only in similar-images mode.
    EXPECT_EQ(xml.find(u" W=\"4000\" H=\"3000\"") != std::u16string::npos, mode == fmSimilarImages);
    TProjectContent content;
    ASSERT_TRUE(testkit::Ok(ParseProjectFile(image, content), problem)) << ToUtf8(problem);
    EXPECT_EQ(content.Settings.FindMode, mode);
    // In the other mode the sizes are not written, so they read back as 0.
    const std::uint32_t w = mode == fmSimilarImages ? 800 : 0, h = mode == fmSimilarImages ? 600 : 0;
    EXPECT_EQ(content.FileList[1]->ImageWidth(), w);
    EXPECT_EQ(content.FileList[1]->ImageHeight(), h);
  }
  // A similar-images project written without the sizes opens with them unknown.
  TProjectContent old;
  std::u16string problem;
  // ParseProjectXml takes the XML directly, without the image frame. This text has no W or H
  // attributes.
  ASSERT_TRUE(testkit::Ok(ParseProjectXml(
      u"<Project><Mode>5</Mode><Similarity>90</Similarity><DoNotCompareExt>False</DoNotCompareExt>"
      u"<ScanEqualExtOnly>False</ScanEqualExtOnly><G ID=\"1\"><F FS=\"1\" FN=\"/p/a.jpg\" C=\"0\" "
      u"S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" /></G><Folders></Folders></Project>",
      old), problem)) << ToUtf8(problem);
  // A missing size reads back as 0.
  EXPECT_EQ(old.FileList[0]->ImageWidth(), 0u);
  // A size that is not a number is refused with the attribute named.
  TProjectContent bad;
  EXPECT_FALSE(testkit::Ok(ParseProjectXml(
      u"<Project><Mode>5</Mode><Similarity>90</Similarity><DoNotCompareExt>False</DoNotCompareExt>"
      u"<ScanEqualExtOnly>False</ScanEqualExtOnly><G ID=\"1\"><F FS=\"1\" FN=\"/p/a.jpg\" C=\"0\" "
      u"S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" W=\"-3\" H=\"2\" /></G><Folders></Folders>"
      u"</Project>",
      bad), problem));
  // The negative W is refused, and the message names the attribute.
  EXPECT_NE(problem.find(u"attribute W"), std::u16string::npos) << ToUtf8(problem);
}
