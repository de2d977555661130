/*
 * Tests the command-line parser without running any command. It covers the scan defaults, options
 * in any position and in both the spaced and the "=" form, rule and method names, and the help,
 * version and project commands. It also covers usage errors, options given more than once, and the
 * reading and showing of sizes. ParseCommandLine returns a result whose Ok() reports success;
 * Options is filled on success and Error holds the message on failure. ParseSize and SizeText
 * convert between size text and bytes in powers of 1024.
 */
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

using namespace veltrosa::cli;

namespace {

// Lets the tests pass a braced list where a vector is expected.
ParseResult Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(CliOptions, ScanDefaultsMatchTheScanWindow) {
  auto r = Parse({"scan", "/a"});
  ASSERT_TRUE(r.Ok()) << r.Error;
  const CliOptions& o = r.Options;
  EXPECT_EQ(o.Cmd, Command::Scan);
  EXPECT_EQ(o.Folders, std::vector<std::string>{"/a"});
  // Method 1 and similarity 95 are the scan window's starting values. AutoCheckType is -1 when no
  // --autocheck is given.
  EXPECT_EQ(o.FindMode, 1);
  EXPECT_DOUBLE_EQ(o.Similarity, 95);
  EXPECT_TRUE(o.Recurse);
  EXPECT_TRUE(o.ProtectSystem);
  EXPECT_FALSE(o.IncludeZero);
  EXPECT_EQ(o.AutoCheckType, -1);
  EXPECT_EQ(o.Perform.Action, PerformAction::None);
}

TEST(CliOptions, ScanOptionsAnywhereAndBothValueForms) {
  auto r = Parse({"scan", "--method=size-name", "/a", "--similarity", "97.25", "--no-recurse",
                  "--equal-ext-only", "--no-compare-ext", "--copy-x-same-name", "--include-zero",
                  "--no-protect", "--autocheck", "longer-path", "--date-kind=modified",
                  "--export", "r.csv;r.xml", "--progress", "/b", "--", "--odd-folder"});
  ASSERT_TRUE(r.Ok()) << r.Error;
  const CliOptions& o = r.Options;
  // Options and folders mix freely. After "--" every word is a folder, so "--odd-folder" is one.
  EXPECT_EQ(o.Folders, (std::vector<std::string>{"/a", "/b", "--odd-folder"}));
  EXPECT_EQ(o.FindMode, 0);
  EXPECT_DOUBLE_EQ(o.Similarity, 97.3);  // one decimal, like the scan window
  EXPECT_FALSE(o.Recurse);
  EXPECT_TRUE(o.EqualExtOnly && o.DoNotCompareExt && o.TreatCopyXAsSameName && o.IncludeZero);
  EXPECT_FALSE(o.ProtectSystem);
  // The name longer-path maps to rule 8, and modified maps to date kind 1.
  EXPECT_EQ(o.AutoCheckType, 8);
  EXPECT_EQ(o.DateKind, 1);
  // A single --export value stays a single entry, because the semicolon does not split it.
  EXPECT_EQ(o.ExportLists, std::vector<std::string>{"r.csv;r.xml"});
  EXPECT_TRUE(o.Progress);
}

TEST(CliOptions, RulesByNumberOrName) {
  // For rules 0 to 8, the number and the name at that index of AutoCheckNames() must give the same
  // rule. The test uses --method size, where all nine are accepted.
  for (int i = 0; i <= 8; ++i) {
    auto byNumber = Parse({"scan", "--method", "size", "--autocheck", std::to_string(i), "/a"});
    auto byName = Parse({"scan", "--method", "size", "--autocheck", AutoCheckNames()[i], "/a"});
    ASSERT_TRUE(byNumber.Ok() && byName.Ok()) << byNumber.Error << byName.Error;
    EXPECT_EQ(byNumber.Options.AutoCheckType, i);
    EXPECT_EQ(byName.Options.AutoCheckType, i);
  }
}

TEST(CliOptions, HelpAndVersion) {
  EXPECT_EQ(Parse({"--help"}).Options.Cmd, Command::Help);
  EXPECT_EQ(Parse({"-h"}).Options.Cmd, Command::Help);
  EXPECT_EQ(Parse({"--version"}).Options.Cmd, Command::Version);
  // A --help at the end does not rescue a command line that has an unknown option before it.
  auto topic = Parse({"scan", "/a", "--bogus-is-not-reached-first", "--help"});
  EXPECT_FALSE(topic.Ok());  // options are read in order: the bad one is reported
  auto scanHelp = Parse({"scan", "--help"});
  ASSERT_TRUE(scanHelp.Ok());
  EXPECT_EQ(scanHelp.Options.Cmd, Command::Help);
  // --help after a command asks for that command's help, the same as help followed by the command
  // name.
  EXPECT_EQ(scanHelp.Options.HelpTopic, "scan");
  EXPECT_EQ(Parse({"help", "export"}).Options.HelpTopic, "export");
}

TEST(CliOptions, ProjectCommands) {
  auto show = Parse({"show", "p.vltr"});
  ASSERT_TRUE(show.Ok());
  EXPECT_EQ(show.Options.ProjectFile, "p.vltr");
  auto exp = Parse({"export", "p.vltr", "out.csv"});
  ASSERT_TRUE(exp.Ok());
  EXPECT_EQ(exp.Options.ExportTarget, "out.csv");
  // --flat clears KeepFolderStructure. --yes is given because move changes files, which the error
  // cases below require to be confirmed.
  auto perform = Parse({"perform", "p.vltr", "move", "--target", "/dups", "--flat",
                        "--delete-empty-folders", "--yes"});
  ASSERT_TRUE(perform.Ok()) << perform.Error;
  EXPECT_EQ(perform.Options.Perform.Action, PerformAction::Move);
  EXPECT_EQ(perform.Options.Perform.Target, "/dups");
  EXPECT_FALSE(perform.Options.Perform.KeepFolderStructure);
  EXPECT_TRUE(perform.Options.Perform.DeleteEmptyFolders);
  auto copy = Parse({"perform", "p.vltr", "copy", "--target", "/dups"});
  EXPECT_TRUE(copy.Ok()) << copy.Error;  // copying changes nothing: no --yes needed
  // scan can perform an action itself, once --autocheck has chosen the files.
  auto scanPerform = Parse({"scan", "--autocheck", "older", "--perform", "trash", "--yes", "/a"});
  ASSERT_TRUE(scanPerform.Ok()) << scanPerform.Error;
  EXPECT_EQ(scanPerform.Options.Perform.Action, PerformAction::Trash);
}

// Each bad command line gives a usage error that names the bad argument.
TEST(CliOptions, UsageErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{}, "no command given"},
      {{"scna", "/a"}, "unknown command 'scna'"},
      {{"--recurse"}, "unknown option '--recurse'"},
      {{"scan", "--recuse", "/a"}, "unknown option '--recuse'"},
      {{"scan", "--recuse=1", "/a"}, "unknown option '--recuse'"},
      {{"scan", "-r", "/a"}, "unknown option '-r'"},
      {{"scan"}, "scan: no folder given"},
      {{"scan", "/a", "--method"}, "option '--method' needs a value"},
      {{"scan", "--method", "md5", "/a"}, "unknown method 'md5'"},
      {{"scan", "--similarity", "120", "/a"}, "'120' is not a number from 30 to 100"},
      {{"scan", "--similarity", "29.9", "/a"}, "'29.9'"},
      {{"scan", "--similarity", "9x", "/a"}, "'9x'"},
      {{"scan", "--similarity", "nan", "/a"}, "'nan'"},
      {{"scan", "--autocheck", "10", "/a"}, "unknown rule '10'"},
      {{"scan", "--autocheck", "smaller", "/a"}, "not applicable in equal files scan mode"},
      {{"scan", "--autocheck", "lower-resolution", "/a"}, "only --method similar-image knows"},
      {{"scan", "--date-kind", "changed", "/a"}, "unknown date kind 'changed'"},
      {{"scan", "--export", "", "/a"}, "--export: the target list is empty"},
      {{"scan", "--progress=yes", "/a"}, "option '--progress' takes no value"},
      {{"scan", "--perform", "shred", "/a"}, "unknown action 'shred'"},
      {{"scan", "--perform", "delete", "--yes", "/a"}, "--perform needs --autocheck"},
      {{"scan", "--autocheck", "older", "--perform", "delete", "/a"}, "add --yes to confirm"},
      {{"scan", "--autocheck", "older", "--perform", "move", "--yes", "/a"}, "needs --target DIR"},
      {{"scan", "--autocheck", "older", "--perform", "trash", "--target", "/t", "--yes", "/a"},
       "takes no target folder"},
      {{"scan", "--yes", "/a"}, "--yes needs --perform"},
      {{"scan", "--target", "/t", "/a"}, "--target needs --perform"},
      {{"show"}, "show: no project file given"},
      {{"show", "a.vltr", "b.vltr"}, "show: unexpected argument 'b.vltr'"},
      {{"show", "--autocheck", "1", "a.vltr"}, "show: unknown option '--autocheck'"},
      {{"export", "a.vltr"}, "export: no target file given"},
      {{"export", "a.vltr", "out.txt"}, "export: 'out.txt' must end in .csv or .xml"},
      {{"perform", "a.vltr"}, "perform: no action given"},
      {{"perform", "a.vltr", "burn", "--yes"}, "perform: unknown action 'burn'"},
      {{"perform", "a.vltr", "link"}, "perform link changes or removes files: add --yes"},
      {{"help", "frobnicate"}, "help: unknown command 'frobnicate'"},
  };
  // Each case is joined into one line for the failure message. Only a part of the error text must
  // appear, so the wording around it may change.
  for (const auto& c : cases) {
    auto r = ParseCommandLine(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_FALSE(r.Ok()) << joined;
    EXPECT_NE(r.Error.find(c.expected), std::string::npos)
        << joined << "\n  error: " << r.Error << "\n  expected: " << c.expected;
  }
}

}  // namespace

namespace {

TEST(CliOptions, SizesReadAndShown) {
  // Suffixes are powers of 1024 whatever their case or an added iB: 1.5M is 1.5 × 1048576 =
  // 1572864. A space before the unit is allowed.
  const std::pair<const char*, std::int64_t> read[] = {
      {"700", 700}, {"64K", 65536}, {"64k", 65536}, {"1.5M", 1572864}, {"2GiB", 2147483648LL},
      {"4 KiB", 4096}, {"1T", 1099511627776LL}, {"0", 0}};
  for (const auto& [text, bytes] : read) {
    std::int64_t value = -1;
    EXPECT_TRUE(ParseSize(text, value)) << text;
    EXPECT_EQ(value, bytes) << text;
  }
  // An empty text, a unit with no number, a negative value, an unknown unit, "1e30" and a doubled
  // unit must all be refused.
  for (const char* bad : {"", "K", "-5", "12 parsecs", "1e30", "5KK"}) {
    std::int64_t value = -1;
    EXPECT_FALSE(ParseSize(bad, value)) << bad;
  }
  // Below 1024 the exact count is shown, with "byte" in the singular for 1. Larger sizes get one
  // decimal in a unit that keeps the rounded value under 1024. 1048524 / 1024 = 1023.949… and
  // stays 1023.9 KiB, but 1048525 / 1024 = 1023.95 would round to 1024.0, so it shows as 1.0 MiB.
  const std::pair<std::int64_t, const char*> shown[] = {
      {0, "0 bytes"}, {1, "1 byte"}, {1023, "1023 bytes"}, {1024, "1.0 KiB"},
      {70000, "68.4 KiB"}, {1048524, "1023.9 KiB"}, {1048525, "1.0 MiB"}, {1503238554LL, "1.4 GiB"},
      {INT64_MAX, "8.0 EiB"}};
  for (const auto& [bytes, text] : shown) EXPECT_EQ(SizeText(bytes, false), text) << bytes;
  // With the second argument true, the exact byte count is shown instead of a unit.
  EXPECT_EQ(SizeText(1503238554LL, true), "1503238554 bytes");
}

TEST(CliOptions, RepeatedOptionsAddUp) {
  // --ext values split at commas and lose a leading "." or "*.". --name, --keep and --export add
  // one entry each time they appear.
  auto r = Parse({"scan", "--ext", "jpg", "--ext", ".png,*.gif", "--name", "a", "--name", "b*",
                  "--keep", "/k1", "--keep", "/k2", "--export", "x.csv", "--export", "y.json", "/a"});
  ASSERT_TRUE(r.Ok()) << r.Error;
  const CliOptions& o = r.Options;
  EXPECT_EQ(o.Filter.Extensions, (std::vector<std::string>{"jpg", "png", "gif"}));
  EXPECT_EQ(o.Filter.NameWords, (std::vector<std::string>{"a", "b*"}));
  EXPECT_EQ(o.KeepFolders, (std::vector<std::string>{"/k1", "/k2"}));
  EXPECT_EQ(o.ExportLists, (std::vector<std::string>{"x.csv", "y.json"}));
  // Filter.Any turns true once any filter is given, and it stays false for a plain scan.
  EXPECT_TRUE(o.Filter.Any);
  // -0 alone sets the list format, with no --list needed.
  EXPECT_EQ(Parse({"scan", "-0", "/a"}).Options.List, ListFormat::Null);
  EXPECT_EQ(Parse({"scan", "--list", "--format", "json", "/a"}).Options.List, ListFormat::Json);
  EXPECT_FALSE(Parse({"scan", "/a"}).Options.Filter.Any);
  // A dry run needs no --yes.
  EXPECT_TRUE(Parse({"perform", "p.vltr", "delete", "--dry-run"}).Ok());
  // delete with neither --dry-run nor --yes is refused.
  EXPECT_FALSE(Parse({"perform", "p.vltr", "delete"}).Ok());
}

}  // namespace
