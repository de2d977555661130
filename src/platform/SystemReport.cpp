/*
 * Builds the computer report: SystemReport gathers the executable's folder and the raw texts of
 * three system files, and SystemReportFrom parses them, so tests can pass fixed texts. Each value
 * comes from the first line whose trimmed key matches; a missing file or key yields an empty text
 * or zero instead of failing. Text is built as bytes and decoded to UTF-16 once at the end.
 */
#include "platform/SystemReport.h"

#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/PathCodec.h"

namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives empty text, read as every key missing.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of the first line "key<sep>value" (key compared after trimming).
std::string_view FindValue(std::string_view text, std::string_view key, char sep) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const std::size_t colon = line.find(sep);
    if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == key)
      return Trim(line.substr(colon + 1));
    pos = end + 1;
  }
  return {};
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// A /proc/meminfo value in bytes ("MemTotal:  16384000 kB"); -1 when missing.
double MemValue(std::string_view memInfo, std::string_view key) {
  const std::string_view v = FindValue(memInfo, key, ':');
  if (v.empty()) return -1;
  const double n = std::strtod(std::string(v).c_str(), nullptr);
  // A "kB" unit scales by 1024; "MemTotal: 16384000 kB" gives 16777216000 bytes.
  return v.find("kB") != std::string_view::npos ? n * 1024.0 : n;
}

}  // namespace

std::u16string SystemReportFrom(std::u16string_view programFolder, std::string_view osRelease,
                                std::string_view cpuInfo, std::string_view memInfo) {
  std::string out = "Application Directory: " + EncodePath(programFolder) + "\r\n";
  std::string name = Unquote(FindValue(osRelease, "PRETTY_NAME", '='));
  if (name.empty()) name = Unquote(FindValue(osRelease, "NAME", '='));
  out += name + "\r\n";

  std::string cpu(FindValue(cpuInfo, "model name", ':'));
  const std::string_view mhz = FindValue(cpuInfo, "cpu MHz", ':');
  if (!mhz.empty()) {
    const double v = std::strtod(std::string(mhz).c_str(), nullptr);
    // The MHz reading is rounded to a whole number, e.g. "1992.004" gives ", 1992Mhz".
    cpu += ", " + std::to_string(static_cast<long long>(std::llround(v))) + "Mhz";
  }
  out += cpu + "\r\n";

  const double total = MemValue(memInfo, "MemTotal");
  const double avail = MemValue(memInfo, "MemAvailable");
  // Total megabytes plus one, rounded to the nearest integer with halves to even.
  std::fesetround(FE_TONEAREST);
  // 16384000 kB is 16000 MB, reported as 16001; a missing MemTotal (-1) gives 0.
  const double mb = total >= 0 ? std::nearbyint(total / 1048576.0 + 1.0) : 0.0;
  out += std::to_string(static_cast<long long>(mb)) + " MB of RAM\r\n";
  long long load = 0;
  // Stays 0 when either value is missing or total is 0; otherwise the used share rounded to a
  // percent.
  if (total > 0 && avail >= 0) load = std::llround((total - avail) * 100.0 / total);
  out += std::to_string(load) + "% memory in use\r\n";
  return DecodePath(out);
}

std::u16string SystemReport() {
  std::u16string folder;
  char buf[4096];
  // readlink does not terminate the buffer; the length n bounds the copy, and a failed or empty
  // read leaves folder empty.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<std::size_t>(n));
    // Keeps the folder with its trailing slash, e.g. "/usr/bin/prog" becomes "/usr/bin/".
    path.erase(path.rfind('/') + 1);
    folder = DecodePath(path);
  }
  return SystemReportFrom(folder, ReadText("/etc/os-release"), ReadText("/proc/cpuinfo"),
                          ReadText("/proc/meminfo"));
}
