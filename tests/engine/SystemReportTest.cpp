/*
 * Checks the system report built from given OS-release, CPU and memory text: one CRLF-ended line
 * each for the application folder, the pretty OS name, the CPU model with its speed, total RAM and
 * memory in use, with empty input leaving blank or zero lines.
 */
#include <gtest/gtest.h>

#include "platform/PathCodec.h"
#include "platform/SystemReport.h"

namespace {

TEST(SystemReportTest, ReportLinesFromTheSystemFiles) {
  const std::string osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  const std::string cpu = "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\ncpu MHz\t\t: 1995.6\n";
  const std::string mem = "MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:   10569646 kB\n";
  // The speed 1995.6 rounds to 1996, and memory in use comes from MemAvailable, not MemFree:
  // (16777216 − 10569646) / 16777216 ≈ 0.37, so 37%.
  EXPECT_EQ(EncodePath(SystemReportFrom(u"/opt/veltrosa/", osRelease, cpu, mem)),
            "Application Directory: /opt/veltrosa/\r\n"
            "Debian GNU/Linux 12 (bookworm)\r\n"
            "Test CPU @ 2.00GHz, 1996Mhz\r\n"
            "16385 MB of RAM\r\n"
            "37% memory in use\r\n");
  // Missing values leave their place empty; nothing fails.
  EXPECT_EQ(EncodePath(SystemReportFrom(u"", "", "", "")),
            "Application Directory: \r\n\r\n\r\n0 MB of RAM\r\n0% memory in use\r\n");
  // SystemReport() reads the running machine, so only the fixed RAM suffix can be checked.
  EXPECT_NE(SystemReport().find(u" MB of RAM\r\n"), std::u16string::npos);
}

}  // namespace
