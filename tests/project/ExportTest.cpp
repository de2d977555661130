// CSV and XML exports, the target list, placeholders and the command-line switches.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "project/Export.h"
#include "project/ProjectFormat.h"
#include "project/ResultKit.h"
#include "project/XmlReader.h"
#include "testkit/ResultText.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Converts a filesystem path to the UTF-16 form that the export and project functions take.
std::u16string U(const fs::path& p) { return DecodePath(p.string()); }
// Formats a file time with the same display routine the exports use, so the expected rows need no
// hand-written date text.
std::string Date(std::uint64_t ft) { return EncodePath(FileTimeToDisplayText(ft)); }

// Three distinct times that FillSample passes as created, modified and accessed. The expected rows
// show how the exports reorder them: the CSV writes modified, then created, then accessed.
constexpr std::uint64_t T1 = 132000000000000000ULL;
constexpr std::uint64_t T2 = 133000000000000000ULL;
constexpr std::uint64_t T3 = 134000000000000000ULL;

// Builds three groups. Group 4 holds two files whose folder or name needs CSV quoting or XML
// escaping. Group 9 holds one name containing a double quote. Group 12 has no files: the CSV
// leaves it out, while the XML writes it as an empty element.
void FillSample(TDFinder& finder) {
  AddGroup(finder, 4, {{u"/data/A,B/x.txt", 10, 0, 1.0f, T1, T2, T3}, {u"/data/y&<z>.txt", 10, 2, 0.97f, T1, T2, T3}});
  AddGroup(finder, 9, {{u"/data/q\"uote.txt", 20, 1, 0.0f, T1, T2, T3}});
  AddGroup(finder, 12, {});
}

// Appends the CRLF that ends every CSV record, including the last one.
std::string Csv(const std::string& fields) { return fields + "\r\n"; }

// Reads an XML text to its end; returns the error, empty when it is well-formed.
std::u16string XmlProblem(const std::string& utf8) {
  std::u16string text;
  std::size_t bad = 0;
  // Output that is not valid UTF-8 is reported before the XML reader ever sees it. The value left
  // in bad is not examined.
  if (!DecodeUtf8Strict(utf8, text, bad)) return u"bad UTF-8";
  TXmlReader reader(text);
  // Stepping stops at the first End token, which means the document closed properly. If Next
  // returns false first, the reader's Error says why.
  while (reader.Next())
    if (reader.Kind == TXmlTokenKind::End) return {};
  return reader.Error;
}

}  // namespace

// The Line column counts 1 to 3 across groups rather than restarting in each group, and group 12
// has no row. The folder "/data/A,B/" is quoted because of its comma, and q"uote.txt has its quote
// doubled. 0.97f prints as 0.970000028610229, the float's exact value shown to 15 significant
// digits.
TEST(CsvExport, LayoutQuotingAndRunningLineNumbers) {
  TDFinder finder;
  FillSample(finder);
  const std::string d = Date(T2) + "," + Date(T1) + "," + Date(T3);
  EXPECT_EQ(BuildCsvExport(finder),
            Csv("Checked, Line, FileName, Folder, FileSize, ModifiedDateTime, CreatedDateTime, "
                "AccessedDateTime, Similarity, Group") +
                Csv("0,1,x.txt,\"/data/A,B/\",10," + d + ",1,4") +
                Csv("2,2,y&<z>.txt,/data/,10," + d + ",0.970000028610229,4") +
                Csv("1,3,\"q\"\"uote.txt\",/data/,20," + d + ",0,9"));
}

// With no groups, the export is only the header and its CRLF.
TEST(CsvExport, EmptyResultIsTheHeaderLine) {
  TDFinder finder;
  EXPECT_EQ(BuildCsvExport(finder), std::string(CsvHeader) + "\r\n");
}

// Each case pairs a name with the exact bytes AppendCsvField appends. A comma, a double quote or a
// line break causes quoting, and inner quotes are doubled. Tabs, semicolons and apostrophes on
// their own stay bare.
TEST(CsvExport, FieldQuoting) {
  const struct {
    std::u16string field;
    std::string written;
  } cases[] = {
      {u"plain name.txt", "plain name.txt"},
      {u"a,b", "\"a,b\""},
      {u"say \"hi\"", "\"say \"\"hi\"\"\""},
      {u"\"lead.txt", "\"\"\"lead.txt\""},     // a leading quote must not open a quoted field
      {u"it's", "it's"},
      {u"a,\"b\"", "\"a,\"\"b\"\"\""},          // quote and comma: RFC 4180
      {u"line\nbreak", "\"line\nbreak\""},
      {u"\"q\"\r\n", "\"\"\"q\"\"\r\n\""},
      {u"tab\t\"q\"", "\"tab\t\"\"q\"\"\""},    // quote and another control character
      {u"tab\tonly", "tab\tonly"},
      {u"semi;colon", "semi;colon"},
      {u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
      {DecodePath("bad\xff"), "bad\xef\xbf\xbd"},  // not UTF-8: the export stays UTF-8
  };
  // Each case starts from an empty string, so the output is exactly one field.
  for (const auto& c : cases) {
    std::string out;
    AppendCsvField(out, c.field);
    EXPECT_EQ(out, c.written) << c.written;
  }
}

namespace {

// A plain RFC 4180 reader, as spreadsheet programs and CSV libraries read.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Starts with one open record. Fields go into the last record, and each LF opens a new one.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  // quoted is true inside a quoted field. wasQuoted records that the current field opened with a
  // quote, so a quote that comes after the closing one is kept as data instead of opening the
  // field again.
  bool quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote adds one quote and skips its partner, while a lone quote
      // ends the quoted part.
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else quoted = false;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      // A quote opens quoting only at the very start of a field.
      quoted = wasQuoted = true;
    } else if (c == ',' || c == '\n') {
      // A CR right before the LF belongs to the CRLF record ending and is dropped. A CR anywhere
      // else, as in "cr\r.txt", stays in the field.
      if (!field.empty() && field.back() == '\r' && c == '\n') field.pop_back();
      records.back().push_back(field);
      field.clear();
      wasQuoted = false;
      if (c == '\n') records.emplace_back();
    } else {
      field += c;
    }
  }
  // Text that ends in a newline leaves an empty last record, which is removed, so "a\r\n" gives
  // one record.
  if (records.back().empty()) records.pop_back();
  return records;
}

}  // namespace

// Names that break naive quoting still read back as ten fields holding exactly the name.
TEST(CsvExport, EveryNameReadsBackWithAStandardReader) {
  // The names put quotes at the start, middle and end, and add commas, an LF and a CR. The folder
  // "/data/\"q,f\"/" needs quoting in column 3 as well.
  const std::u16string names[] = {u"\"lead.txt", u"mid\"dle.txt", u"end\"", u"a,b.txt",
                                  u"\"a,\"b\".txt", u"two\nlines.txt", u"cr\r.txt", u"plain.txt"};
  TDFinder finder;
  const auto in = [](const std::u16string& n) { return TFileSpec{u"/data/\"q,f\"/" + n}; };
  AddGroup(finder, 1, {in(names[0]), in(names[1]), in(names[2]), in(names[3]), in(names[4]),
                       in(names[5]), in(names[6]), in(names[7])});
  // One header record, plus one record per name.
  const auto records = ReadCsv(BuildCsvExport(finder));
  ASSERT_EQ(records.size(), std::size(names) + 1);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(EncodePath(names[i]));
    ASSERT_EQ(records[i + 1].size(), 10u);
    // Column 1 is the running Line value, starting at 1 for the first file.
    EXPECT_EQ(records[i + 1][1], std::to_string(i + 1));
    EXPECT_EQ(records[i + 1][2], EncodePath(names[i]));
    EXPECT_EQ(records[i + 1][3], "/data/\"q,f\"/");
  }
}

// Attribute values escape &, < , > and " as entities, while a comma needs no escaping. The dates
// appear in modified, created, accessed order. Empty group 12 still gets an opening and a closing
// tag. Nothing follows </Project>.
TEST(XmlExport, LayoutEscapingAndEmptyGroups) {
  TDFinder finder;
  FillSample(finder);
  const auto file = [](const std::string& name, const char* size, const char* sim, const char* checked) {
    return "\t\t<File FileName=\"" + name + "\" FileSize=\"" + size + "\" ModifiedFileDate=\"" +
           Date(T2) + "\" CreatedFileDate=\"" + Date(T1) + "\" AccessedFileDate=\"" + Date(T3) +
           "\" Similarity=\"" + sim + "\" Checked=\"" + checked + "\" />\r\n";
  };
  EXPECT_EQ(BuildXmlExport(finder),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Project>\r\n"
            "\t<G Number=\"4\">\r\n" +
                file("/data/A,B/x.txt", "10", "1", "0") +
                file("/data/y&amp;&lt;z&gt;.txt", "10", "0.970000028610229", "2") +
                "\t</G>\r\n\t<G Number=\"9\">\r\n" + file("/data/q&quot;uote.txt", "20", "0", "1") +
                "\t</G>\r\n\t<G Number=\"12\">\r\n\t</G>\r\n</Project>");
}

// The empty export is the declaration, the root start tag and the root end tag, joined by CRLF
// with no final line break.
TEST(XmlExport, EmptyResultIsThreeLines) {
  TDFinder finder;
  EXPECT_EQ(BuildXmlExport(finder), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Project>\r\n</Project>");
}

// LF, TAB and CR become numeric character references. The 0x01 character, which XML 1.0 cannot
// carry even as a reference, and each invalid byte of the second name are replaced by the same
// three-byte sequence. XmlProblem then checks that the whole output still parses.
TEST(XmlExport, AwkwardNamesStayWellFormed) {
  TDFinder finder;
  AddGroup(finder, 1,
           {{u"/d/a\"b\nc\td\re\x01.txt"}, {DecodePath("/d/bad\xff\xfe.txt")}, {u"/d/\U0001F600.txt"}});
  const std::string xml = BuildXmlExport(finder);
  EXPECT_EQ(XmlProblem(xml), u"");
  EXPECT_NE(xml.find("/d/a&quot;b&#10;c&#9;d&#13;e\xef\xbf\xbd.txt"), std::string::npos);
  EXPECT_NE(xml.find("/d/bad\xef\xbf\xbd\xef\xbf\xbd.txt"), std::string::npos);
  EXPECT_NE(xml.find("/d/\xf0\x9f\x98\x80.txt"), std::string::npos);
}

TEST(ExportFiles, UnknownTimeReadsUnknown) {
  TDFinder finder;
  // A time of all ones means unknown, and each of the three date columns then reads "Unknown.".
  AddGroup(finder, 1, {{u"/d/a", 1, 0, 1.0f, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL}});
  EXPECT_NE(BuildCsvExport(finder).find(",Unknown.,Unknown.,Unknown.,"), std::string::npos);
}

TEST(TargetList, Parsing) {
  using V = std::vector<std::u16string>;
  // Entries are split at semicolons and their surrounding spaces are kept. A trailing entry that
  // is empty or only spaces is dropped, but an empty entry in the middle is kept. A quoted entry
  // may contain semicolons and uses "" for a quote.
  EXPECT_EQ(ParseTargetList(u"/r_{DATE}.csv;/r_{DATE}.xml;"), (V{u"/r_{DATE}.csv", u"/r_{DATE}.xml"}));
  EXPECT_EQ(ParseTargetList(u" /a b.csv ; /c.xml"), (V{u" /a b.csv ", u" /c.xml"}));
  EXPECT_EQ(ParseTargetList(u"\"/x;y.csv\";/z.xml;  "), (V{u"/x;y.csv", u"/z.xml"}));
  EXPECT_EQ(ParseTargetList(u"\"/a \"\"q\"\".csv\""), (V{u"/a \"q\".csv"}));
  EXPECT_EQ(ParseTargetList(u""), V{});
  EXPECT_EQ(ParseTargetList(u"/a.csv;;/b.csv"), (V{u"/a.csv", u"", u"/b.csv"}));

  // The kind comes from the extension of the last path part and is matched case-sensitively, so
  // "/R.CSV" and a folder named "dir.csv" both give None. Placeholders do not change the kind.
  EXPECT_EQ(ExportKindOf(u"/r.csv"), TExportKind::Csv);
  EXPECT_EQ(ExportKindOf(u"/r.xml"), TExportKind::Xml);
  EXPECT_EQ(ExportKindOf(u"/r.vltr"), TExportKind::Project);
  EXPECT_EQ(ExportKindOf(u"/R.CSV"), TExportKind::None);
  EXPECT_EQ(ExportKindOf(u"/dir.csv/file"), TExportKind::None);
  EXPECT_EQ(ExportKindOf(u"/r_{TIME}.csv"), TExportKind::Csv);
  // Only the last dot-suffix of the final path part counts, so dots in folder names are ignored.
  EXPECT_EQ(TargetExtension(u"/a.b/c.tar.gz"), u".gz");
  EXPECT_EQ(TargetExtension(u"/a.b/c"), u"");
}

TEST(TargetList, Placeholders) {
  // Only the upper-case {DATE} and {TIME} are replaced, at every occurrence. This form supplies
  // fixed texts, while the one-argument form uses the current date and time.
  EXPECT_EQ(ExpandDateTimePlaceholders(u"r_{DATE}_{TIME}_{DATE}.csv", u"14-12-2026", u"08-05-09"),
            u"r_14-12-2026_08-05-09_14-12-2026.csv");
  EXPECT_EQ(ExpandDateTimePlaceholders(u"r_{date}_{Time}.csv"), u"r_{date}_{Time}.csv");
  const std::u16string now = ExpandDateTimePlaceholders(u"{DATE}|{TIME}");
  EXPECT_EQ(now.find(u'{'), std::u16string::npos);
  // The current date and time texts hold no slash, colon or dot, so expanding them cannot add a
  // folder level or a new extension.
  for (char16_t c : now) EXPECT_TRUE(c != u'/' && c != u':' && c != u'.') << EncodePath(now);
}

// The R.CSV target has no known kind and is skipped without an error. The project target also
// renames the project. Afterwards the folder holds exactly three files: the dated CSV, r.xml and
// p.vltr.
TEST(TargetList, ExportToTargetsWritesEachKind) {
  testkit::TempDir dir;
  TDFinder finder;
  FillSample(finder);
  TProject project(finder);
  const std::u16string d = U(dir.path()) + u"/";
  std::u16string error;
  ASSERT_TRUE(testkit::Ok(ExportToTargets(project, d + u"r_{DATE}.csv;" + d + u"r.xml;" + d + u"R.CSV;" + d + u"p.vltr;"), error))
      << EncodePath(error);
  EXPECT_TRUE(fs::exists(fs::path(EncodePath(ExpandDateTimePlaceholders(d + u"r_{DATE}.csv")))));
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "r.xml"), BuildXmlExport(finder));
  EXPECT_FALSE(fs::exists(dir.path() / "R.CSV"));
  EXPECT_EQ(project.FileName, d + u"p.vltr");
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "p.vltr"), BuildProjectFile(finder, project.Settings));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(TargetList, FailuresAreReported) {
  testkit::TempDir dir;
  TDFinder finder;
  TProject project(finder);
  const std::u16string d = U(dir.path()) + u"/";
  std::u16string error;
  // A CSV target that cannot be written ends the run.
  EXPECT_FALSE(testkit::Ok(ExportToTargets(project, d + u"no/r.csv;" + d + u"r.xml"), error));
  // The error is "Error while exporting to <path>", then CRLF, then the system's message. Because
  // the CSV failure ends the run, r.xml is never written.
  EXPECT_EQ(error, u"Error while exporting to " + d + u"no/r.csv\r\nNo such file or directory");
  EXPECT_FALSE(fs::exists(dir.path() / "r.xml"));
  // A project target that cannot be written is reported, and later targets are still written.
  EXPECT_FALSE(testkit::Ok(ExportToTargets(project, d + u"no/p.vltr;" + d + u"r.xml"), error));
  // Project failures use the "Error while saving" prefix, yet the run goes on and writes r.xml.
  EXPECT_EQ(error.rfind(u"Error while saving " + d + u"no/p.vltr\r\n", 0), 0u);
  EXPECT_TRUE(fs::exists(dir.path() / "r.xml"));
}

// Switches match in any letter case. -exp takes the next parameter as the target list, and -s sets
// Terminate. An empty target list, or an -exp with nothing after it, leaves Export false, and only
// the first -exp counts.
TEST(CommandLineExport, Switches) {
  using P = std::vector<std::u16string>;
  const auto parse = [](P p) { return ParseCommandLineExport(p); };
  EXPECT_FALSE(parse({u"-s"}).Terminate);  // fewer than two parameters: nothing
  EXPECT_FALSE(parse({u"-exp"}).Export);
  auto r = parse({u"-EXP", u"/a.csv"});
  EXPECT_TRUE(r.Export);
  EXPECT_EQ(r.Targets, u"/a.csv");
  EXPECT_FALSE(r.Terminate);
  r = parse({u"-exp", u"/a.csv", u"-S"});
  EXPECT_TRUE(r.Export && r.Terminate);
  r = parse({u"-exp", u"", u"-s"});
  EXPECT_FALSE(r.Export);
  EXPECT_TRUE(r.Terminate);
  r = parse({u"x", u"-exp"});
  EXPECT_FALSE(r.Export);
  r = parse({u"-exp", u"/first.csv", u"-exp", u"/second.csv"});
  EXPECT_EQ(r.Targets, u"/first.csv");

  testkit::TempDir dir;
  TDFinder finder;
  TProject project(finder);
  const std::u16string out = U(dir.path() / "out.vltr");
  // A project-kind target saves through the project, so FileName becomes the output path. With -s,
  // the result also asks the caller to end the program.
  const TCommandLineExportResult run = RunCommandLineExport(project, {u"-exp", out, u"-s"});
  EXPECT_TRUE(run.Ok);
  EXPECT_TRUE(run.Terminate);
  EXPECT_EQ(project.FileName, out);
  EXPECT_TRUE(fs::exists(dir.path() / "out.vltr"));
}
