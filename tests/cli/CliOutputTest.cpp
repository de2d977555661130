// Text for the terminal: names with control characters and multi-line messages.
#include <gtest/gtest.h>

#include "cli/CliOutput.h"

using namespace veltrosa::cli;

TEST(CliOutput, ControlCharactersAndBadBytesAreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain /home/u/a b.txt", "plain /home/u/a b.txt"},
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},  // UTF-8 stays
      {"esc\x1b[31mred", "esc\\x1b[31mred"},
      {"tab\tnl\ncr\r", "tab\\tnl\\ncr\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "2J", "c1 \\u009b2J"},            // CSI as a UTF-8 C1 control
      {"raw \x9b" "2J", "raw \\x9b2J"},                 // a lone byte that is not UTF-8
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"back\\slash", "back\\\\slash"},
  };
  // Streaming the expected output names which case failed.
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.out;
}

TEST(CliOutput, MessagesBecomeOneLine) {
  // Only CRLF breaks join lines: a break becomes ": ", a trailing one is dropped, and blank lines
  // collapse.
  EXPECT_EQ(OneLine(std::string("Error while opening /a/p.vltr\r\nThe file is damaged.\r\n")),
            "Error while opening /a/p.vltr: The file is damaged.");
  EXPECT_EQ(OneLine(std::string("Error while exporting to /x\r\n\r\nNo space left on device")),
            "Error while exporting to /x: No space left on device");
  // A bare "\n" inside a name is escaped rather than treated as a line break.
  EXPECT_EQ(OneLine(std::string("cannot scan '/a\nb'")), "cannot scan '/a\\nb'");
  EXPECT_EQ(OneLine(std::u16string(u"one\r\ntwo\u001b")), "one: two\\x1b");
  EXPECT_EQ(Counted(1, "file", "files"), "1 file");
  // Zero takes the plural form.
  EXPECT_EQ(Counted(0, "file", "files"), "0 files");
}
