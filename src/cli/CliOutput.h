#pragma once
// Small output helpers of veltrosa-cli: one-line errors on stderr, and writes to stdout that
// notice a closed pipe or a full disk instead of dying or failing silently.
#include <string>
#include <string_view>

namespace veltrosa::cli {

// "veltrosa-cli: <text>" on stderr.
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);

// Writes to stdout; false once a write failed (later writes are dropped).
bool WriteOut(std::string_view text);
// Flushes stdout. Returns 0, or 1 after a write error; reports it unless it was a closed pipe
// (the reader went away on purpose, e.g. `veltrosa-cli show p.vltr | head`).
int FinishOut();

// Text of errno.
std::string ErrnoText(int err);
// The bytes of a UTF-16 name, for messages (lone surrogates back to their raw bytes).
std::string Narrow(std::u16string_view text);

}  // namespace veltrosa::cli
