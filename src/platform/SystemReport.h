#pragma once
// A short report on the computer for the head of the scan log: program folder, system name,
// processor, memory. Read from /proc/self/exe, /etc/os-release, /proc/cpuinfo, /proc/meminfo.
#include <string>
#include <string_view>

// The report, each line followed by CR LF:
//   Application Directory: /usr/bin/
//   Debian GNU/Linux 12 (bookworm)
//   Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz, 1992Mhz
//   16385 MB of RAM
//   37% memory in use
std::u16string SystemReport();

// The same from given texts (the contents of the three files); a missing value gives an
// empty text in its place.
std::u16string SystemReportFrom(std::u16string_view programFolder, std::string_view osRelease,
                                std::string_view cpuInfo, std::string_view memInfo);
