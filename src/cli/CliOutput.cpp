#include "cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PathCodec.h"

namespace veltrosa::cli {

namespace {
int g_outError = 0;
}  // namespace

void PrintError(const std::string& text) { std::fprintf(stderr, "veltrosa-cli: %s\n", text.c_str()); }

void PrintWarning(const std::string& text) {
  std::fprintf(stderr, "veltrosa-cli: warning: %s\n", text.c_str());
}

bool WriteOut(std::string_view text) {
  if (g_outError) return false;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    g_outError = errno ? errno : EIO;
    return false;
  }
  return true;
}

int FinishOut() {
  if (!g_outError && std::fflush(stdout) != 0) g_outError = errno ? errno : EIO;
  if (!g_outError) return 0;
  if (g_outError != EPIPE) PrintError("cannot write to standard output: " + ErrnoText(g_outError));
  return 1;
}

std::string ErrnoText(int err) { return std::strerror(err); }

std::string Narrow(std::u16string_view text) { return EncodePath(text); }

}  // namespace veltrosa::cli
