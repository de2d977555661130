#pragma once
// Small output helpers of veltrosa-cli: one-line errors on stderr, and writes to stdout that
// notice a closed pipe or a full disk instead of dying or failing silently.
#include <string>
#include <string_view>
#include <vector>

namespace veltrosa::cli {

// "veltrosa-cli: <text>" on stderr, always one line (OneLine): the CR LF between the parts of
// a message ("Error while opening x" CR LF reason) become ": ", control characters in names
// are shown escaped.
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
void PrintNote(const std::string& text);  // "veltrosa-cli: note: ..."

// Bytes of a name or message safe for a terminal: control characters (C0, DEL, C1) as \t, \n,
// \r or \xHH / \u00HH, bytes that are not UTF-8 as \xHH, a backslash as \\; everything else
// as it is. Without anything to escape the text comes back unchanged.
std::string EscapeControls(std::string_view bytes);
// The parts of a message (separated by CR LF, as the program's messages are), each escaped;
// empty parts stay (a message "a" CR LF CR LF "b" has three).
std::vector<std::string> MessageParts(std::string_view text);
// The non-empty parts of a message joined with ": " (just a blank after a part that ends
// with one): one line for stderr.
std::string OneLine(std::string_view text);
std::string OneLine(std::u16string_view text);
// 'name' for a message (the name escaped later by PrintError / EscapeControls).
std::string Quoted(std::string_view name);
// "1 file", "2 files".
std::string Counted(long long count, const char* singular, const char* plural);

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
