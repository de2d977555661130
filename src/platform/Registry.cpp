/*
 * Keeps settings as a tree of keys and named values in memory, stored as a text file in the layout
 * of registry exports. Reads go through Impl::Refresh, which reloads the file when its identity,
 * size or timestamp changes. Each change becomes an Op that is applied to the view and queued in
 * pending. Commit takes the lock file, reads the file again, replays the queued ops on it and
 * replaces it through AtomicWrite, so values another process wrote since the last read are kept.
 * Batches delay Commit until the outermost EndBatch. The setting functions at the end reach one
 * shared store below RegistryRoot.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/FileTime.h"
#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"

// The leading and trailing backslashes, and the extra one SectionKey adds, are harmless:
// NormalizeKey collapses every run of separators before a key is looked up or stored.
std::u16string RegistryRoot = u"\\Software\\Orvalis\\Veltrosa\\";

namespace {

// 16u<<20 is 16 MiB. LoadFile reads at most this many bytes and marks a larger file damaged.
constexpr std::size_t kMaxFileSize = 16u << 20;  // a bigger file is damaged: read its start
// Written before every key path in the file. On reading it is stripped, ignoring case, only when
// it forms a whole first component.
constexpr std::string_view kHive = "HKEY_CURRENT_USER";

// ---------------------------------------------------------------- values and the key tree

struct NamedValue {
  std::u16string Name;
  // Name with ASCII letters lowered. Lookups compare this, so "Width" and "WIDTH" are one value,
  // while Name keeps the spelling of the first write.
  std::u16string Folded;
  TRegValue Value;
};

struct Key {
  std::u16string Path;  // as first written, components joined by '\'
  // Kept in insertion order, which Serialize preserves in the file.
  std::vector<NamedValue> Values;
};

using Tree = std::map<std::u16string, Key>;  // by folded path

// Only A..Z are lowered, so non-ASCII letters such as "Ä" and "ä" stay distinct names.
std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// "\a\\b\" -> "a\b"; empty for the hive itself.
std::u16string NormalizeKey(std::u16string_view key) {
  std::u16string out;
  std::size_t i = 0;
  // Each pass skips a run of separators and then takes one component. Empty components never reach
  // out, so "\\\\" gives an empty path, which callers treat as the hive itself.
  while (i < key.size()) {
    while (i < key.size() && key[i] == u'\\') ++i;
    const std::size_t start = i;
    while (i < key.size() && key[i] != u'\\') ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(u'\\');
      out.append(key.substr(start, i - start));
    }
  }
  return out;
}

// Refuses control characters and surrogates that are not part of a pair, except escaped bytes
// U+DC80..U+DCFF, which encode back to their byte. A newline in a name would break the line-based
// file.
bool StorableName(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x20 || c == 0x7F) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF && (c < 0xDC80 || c > 0xDCFF)) {
      return false;  // only escaped file-name bytes may stand alone
    }
  }
  return true;
}

// For "a\b\c" this inserts "a", then "a\b", then "a\b\c". try_emplace leaves an existing key with
// its first spelling and its values, and the returned reference stays valid because std::map
// inserts never move nodes.
Key& EnsureKey(Tree& tree, const std::u16string& path) {
  // Parents first, so the file lists every key like an export does.
  for (std::size_t pos = path.find(u'\\'); pos != std::u16string::npos; pos = path.find(u'\\', pos + 1)) {
    const std::u16string parent = path.substr(0, pos);
    tree.try_emplace(Fold(parent), Key{parent, {}});
  }
  return tree.try_emplace(Fold(path), Key{path, {}}).first->second;
}

// Normalizes and folds, so callers may pass raw key text with any case or extra separators.
Key* FindKey(Tree& tree, std::u16string_view path) {
  const auto it = tree.find(Fold(NormalizeKey(path)));
  return it == tree.end() ? nullptr : &it->second;
}

// A matching name keeps its place and first spelling and only its value is replaced. A new name
// goes to the end. The search is linear.
void SetValue(Key& key, std::u16string_view name, TRegValue value) {
  const std::u16string folded = Fold(name);
  for (NamedValue& v : key.Values)
    if (v.Folded == folded) {
      v.Value = std::move(value);
      return;
    }
  key.Values.push_back({std::u16string(name), folded, std::move(value)});
}

// One change, kept until it is written so it can be replayed over a fresh read of the file.
struct Op {
  enum Kind { Set, Delete, Clear, DeleteKey } kind;
  std::u16string key;  // normalized
  // Value name as given. The empty name is the default value, written as @.
  std::u16string name;
  // Used only by Set.
  TRegValue value;
};

// The same function updates both the view and the fresh tree in Commit, so the two agree when
// nobody else changed the file.
void Apply(Tree& tree, const Op& op) {
  switch (op.kind) {
    case Op::Set:
      SetValue(EnsureKey(tree, op.key), op.name, op.value);
      break;
    // A missing key is not created just to remove a value from it.
    case Op::Delete:
      if (Key* k = FindKey(tree, op.key)) {
        const std::u16string folded = Fold(op.name);
        std::erase_if(k->Values, [&](const NamedValue& v) { return v.Folded == folded; });
      }
      break;
    case Op::Clear:
      if (Key* k = FindKey(tree, op.key)) k->Values.clear();
      break;
    // Removes the key and every key below it. The trailing separator in below keeps "a\bc" when
    // "a\b" is removed. op.key is already normalized, so only folding is needed.
    case Op::DeleteKey: {
      const std::u16string folded = Fold(op.key);
      const std::u16string below = folded + u"\\";
      std::erase_if(tree, [&](const auto& kv) {
        return kv.first == folded || kv.first.compare(0, below.size(), below) == 0;
      });
      break;
    }
  }
}

// ---------------------------------------------------------------- text form

int HexDigit(char c) {
  // Returns -1 for any other character, so one call both tests and converts.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// A quoted text with \\ and \" escapes; s starts at the opening quote and is left after the
// closing one. False when the quote is not closed.
bool ParseQuoted(std::string_view& s, std::string& out) {
  // A backslash keeps the character after it, so "a\"b" reads as a"b. On a false return out holds
  // the partial text and s has been advanced.
  if (s.empty() || s.front() != '"') return false;
  s.remove_prefix(1);
  out.clear();
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\' && !s.empty()) {
      out.push_back(s.front());
      s.remove_prefix(1);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

// "dword:0000002a", "hex:01,02", "hex(2):..", "\"text\"". False when malformed.
bool ParseData(std::string_view s, TRegValue& value) {
  SkipBlanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // After a quoted text nothing but trailing blanks may follow.
  if (!s.empty() && s.front() == '"') {
    std::string text;
    if (!ParseQuoted(s, text) || !s.empty()) return false;
    // Decoded through DecodePath so escaped file-name bytes come back as lone surrogates.
    value = MakeStringValue(DecodePath(text));
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    s.remove_prefix(6);
    // At most 8 digits, so the value fits in 32 bits. "0000002a" and "2a" both give 42.
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    value = MakeDwordValue(v);
    return true;
  }
  if (s.substr(0, 3) != "hex") return false;
  s.remove_prefix(3);
  // Plain "hex:" means binary, and "hex(N):" carries the type number N in hex.
  std::uint32_t type = kRegBinary;
  if (!s.empty() && s.front() == '(') {
    s.remove_prefix(1);
    std::uint64_t t = 0;
    std::size_t digits = 0;
    // Stopping at 9 digits keeps t within 36 bits, where the range test below catches it. A tenth
    // digit leaves s off the ')' and fails.
    while (!s.empty() && HexDigit(s.front()) >= 0 && digits < 9) {
      t = (t << 4) | static_cast<std::uint64_t>(HexDigit(s.front()));
      s.remove_prefix(1);
      ++digits;
    }
    if (digits == 0 || t > 0xFFFFFFFFu || s.empty() || s.front() != ')') return false;
    s.remove_prefix(1);
    type = static_cast<std::uint32_t>(t);
  }
  if (s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  // Type and bytes are set before parsing finishes, so on a false return value holds partial data;
  // Parse throws such a value away.
  value.Type = type;
  value.Data.clear();
  value.Data.reserve(s.size() / 3 + 1);
  for (;;) {
    SkipBlanks(s);
    if (s.empty()) break;
    const int hi = HexDigit(s.front());
    if (hi < 0) return false;
    s.remove_prefix(1);
    int byte = hi;
    // A lone digit counts as one byte, so "hex:1,ff" gives 01 FF.
    if (!s.empty() && HexDigit(s.front()) >= 0) {
      byte = byte * 16 + HexDigit(s.front());
      s.remove_prefix(1);
    }
    value.Data.push_back(static_cast<std::uint8_t>(byte));
    SkipBlanks(s);
    if (s.empty()) break;
    // A trailing comma is accepted: "01," gives one byte, because the loop ends on the empty rest.
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
  return true;
}

// Reads the text of a store into a tree; sets damaged for lines that cannot be read.
void Parse(std::string_view text, Tree& tree, bool& damaged) {
  // A UTF-8 byte order mark at the start is skipped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Key* current = nullptr;
  bool seenContent = false;
  std::string line, part, name;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One logical line: a line ending with '\' continues on the next (long hex data).
    line.clear();
    for (;;) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view l = text.substr(pos, end - pos);
      // pos moves past the newline. On the last line it becomes size+1, which ends the outer loop.
      pos = end + 1;
      while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
      // Trailing CR and blanks were trimmed above so the continuation test sees the last real
      // character. Continuation lines also lose their leading indent, so `"a"=hex:01,\` followed
      // by `  02` joins to `"a"=hex:01,02`.
      if (!line.empty()) SkipBlanks(l);
      // Section headers never continue, and neither does the last line of the text, so a final '\'
      // stays part of the data.
      if (!l.empty() && l.back() == '\\' && !(l.front() == '[') && pos < text.size()) {
        line.append(l.substr(0, l.size() - 1));
        continue;
      }
      line.append(l);
      break;
    }
    std::string_view l(line);
    SkipBlanks(l);
    // Blank lines and ';' comments are skipped before firstLine is decided, so a comment above a
    // format header does not use up its exemption.
    if (l.empty() || l.front() == ';') continue;
    const bool firstLine = !seenContent;
    seenContent = true;
    if (l.front() == '[') {
      // A broken header clears current, so the values after it are counted as damaged instead of
      // landing in the previous key.
      if (l.back() != ']') {
        damaged = true;
        current = nullptr;
        continue;
      }
      std::string_view inner = l.substr(1, l.size() - 2);
      // A "[-key]" section neither creates nor removes anything here.
      if (!inner.empty() && inner.front() == '-') {  // a deletion marker of an import file
        current = nullptr;
        continue;
      }
      // "HKEY_CURRENT_USER\a" becomes "\a", but "HKEY_CURRENT_USERX" is kept as a key name because
      // the prefix must end at a separator.
      if (inner.size() >= kHive.size() && strncasecmp(inner.data(), kHive.data(), kHive.size()) == 0 &&
          (inner.size() == kHive.size() || inner[kHive.size()] == '\\'))
        inner.remove_prefix(kHive.size());
      const std::u16string path = NormalizeKey(DecodePath(inner));
      // A header naming only the hive leaves current null, so values below it count as damaged.
      current = path.empty() ? nullptr : &EnsureKey(tree, path);
      continue;
    }
    if (l.front() == '"' || l.front() == '@') {
      if (l.front() == '@') {
        name.clear();
        l.remove_prefix(1);
      } else if (!ParseQuoted(l, name)) {
        damaged = true;
        continue;
      }
      SkipBlanks(l);
      if (l.empty() || l.front() != '=') {
        damaged = true;
        continue;
      }
      l.remove_prefix(1);
      SkipBlanks(l);
      // `"name"=-` is skipped without changing the tree or the damaged flag.
      if (l == "-") continue;  // deletion marker: no value
      TRegValue value;
      if (!current || !ParseData(l, value)) {
        damaged = true;
        continue;
      }
      // A later line with the same name, in any case, replaces the earlier value.
      SetValue(*current, DecodePath(name), std::move(value));
      continue;
    }
    if (!firstLine) damaged = true;  // the first line may be a format header
  }
}

void AppendEscaped(std::string& out, std::u16string_view text) {
  out.push_back('"');
  for (char c : EncodePath(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// True when a string value can be written as quoted text and read back identically.
bool QuotableString(const TRegValue& v, std::u16string& text) {
  // Only REG_SZ with an even size and a final 00 00 qualifies. Other types, including expandable
  // strings, are written as hex.
  if (v.Type != kRegSz || v.Data.size() < 2 || v.Data.size() % 2 != 0) return false;
  // n counts the UTF-16 units before the terminator. The six bytes 61 00 62 00 00 00 give n = 2.
  const std::size_t n = v.Data.size() / 2 - 1;
  if (v.Data[2 * n] != 0 || v.Data[2 * n + 1] != 0) return false;
  text.resize(n);
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(v.Data[2 * i] | (v.Data[2 * i + 1] << 8));
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    // Code 0 is below 0x20, so an inner NUL also forces the hex form.
    if (c < 0x20 || c == 0x7F) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string Serialize(const Tree& tree) {
  // The map orders keys by folded path, so every parent is written before its children. Values
  // keep their stored order.
  static const char kHex[] = "0123456789abcdef";
  std::string out = "; Veltrosa settings, in the text form of registry exports.\n";
  std::u16string text;
  for (const auto& [folded, key] : tree) {
    out += "\n[";
    out += kHive;
    out += '\\';
    out += EncodePath(key.Path);
    out += "]\n";
    for (const NamedValue& v : key.Values) {
      if (v.Name.empty()) out += '@';
      else AppendEscaped(out, v.Name);
      out += '=';
      if (QuotableString(v.Value, text)) {
        AppendEscaped(out, text);
      } else if (v.Value.Type == kRegDword && v.Value.Data.size() == 4) {
        // Data is little-endian, so 2a 00 00 00 becomes "dword:0000002a".
        const std::uint32_t d = v.Value.Data[0] | (v.Value.Data[1] << 8) | (v.Value.Data[2] << 16) |
                                (static_cast<std::uint32_t>(v.Value.Data[3]) << 24);
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(d >> shift) & 0xF];
      } else {
        // Every other value is written as comma-separated hex on a single line. The type number is
        // omitted for binary, so a REG_EXPAND_SZ value appears as "hex(2):".
        out += "hex";
        if (v.Value.Type != kRegBinary) {
          out += '(';
          // 16 bytes hold the at most 8 hex digits of a 32-bit type and the terminator.
          char buf[16];
          std::snprintf(buf, sizeof buf, "%x", v.Value.Type);
          out += buf;
          out += ')';
        }
        out += ':';
        for (std::size_t i = 0; i < v.Value.Data.size(); ++i) {
          if (i) out += ',';
          out += kHex[v.Value.Data[i] >> 4];
          out += kHex[v.Value.Data[i] & 0xF];
        }
      }
      out += '\n';
    }
  }
  return out;
}

// ---------------------------------------------------------------- file access

struct FileId {
  // A change in any field triggers a reload. Two states where the file is missing compare equal,
  // so a missing file is not re-read over and over.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeSec = 0;
  long mtimeNsec = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& file) {
  FileId id;
  struct stat st {};
  // stat follows symbolic links, so the identity is that of the link's target.
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  return id;
}

// Reads the file into a tree. A missing file is an empty store; an unreadable one too.
void LoadFile(const std::string& file, Tree& tree, bool& damaged, bool& exists) {
  // The outputs are reset first, so a failed open leaves an empty tree.
  tree.clear();
  damaged = false;
  exists = false;
  if (file.empty()) return;
  TFileDescriptor fd;
  do {
    // O_NONBLOCK keeps a FIFO at this path from blocking the open, and the S_ISREG test below then
    // rejects it.
    fd.Reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!fd && errno == EINTR);
  if (!fd) {
    // ENOENT and ENOTDIR mean there is no store, which reads as empty and undamaged. Any other
    // error, such as EACCES, counts as an existing damaged file.
    exists = errno != ENOENT && errno != ENOTDIR;
    damaged = exists;
    return;
  }
  exists = true;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    damaged = true;
    return;
  }
  std::string text;
  const std::size_t want = static_cast<std::size_t>(st.st_size) < kMaxFileSize
                               ? static_cast<std::size_t>(st.st_size) : kMaxFileSize;
  text.resize(want);
  std::size_t got = 0;
  // The loop handles short reads and stops at an early end of file, for example when the file
  // shrank after fstat.
  while (got < want) {
    const ssize_t n = ::read(fd.Get(), text.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  fd.Reset();
  text.resize(got);
  // An oversized file is still parsed from its first 16 MiB, so its readable settings are kept.
  // Parse only ever sets damaged, never clears it.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) damaged = true;
  Parse(text, tree, damaged);
}

std::u16string ErrorText(int code, const std::string& file, const char* what) {
  return DecodePath(std::string(what) + " " + file + ": ") + ErrnoMessage(code) + u".";
}

TResult Failure(int code, const std::string& file) {
  return TResult::Failure(code, ErrorText(code, file, "Cannot save the settings to"));
}

// Holds the lock file of a store for one read-modify-write.
class FileLock {
public:
  // The lock is taken on "<store>.lock" beside the store, so the lock stays on the same inode when
  // the store file itself is replaced.
  explicit FileLock(const std::string& file) {
    do {
      fd_.Reset(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    } while (!fd_ && errno == EINTR);
    if (!fd_) {
      error_ = errno;
      return;
    }
    // Blocks until every other holder lets go, retrying when a signal interrupts the wait.
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int error() const { return error_; }

private:
  TFileDescriptor fd_;  // closing it releases the lock
  int error_ = 0;
};

// Temporary files of interrupted writes (the writer died before its rename).
void RemoveStaleTemps(const std::string& dir, const std::string& prefix) {
  // Removes every entry whose name starts with prefix. It runs only under the store's lock, as
  // AtomicWrite notes.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Copies a file (up to the size limit of a store) without touching the original.
void CopyBytes(const std::string& from, const std::string& to) {
  // Every failure is silent, so the .damaged copy may be missing or partial.
  const TFileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return;
  const TFileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return;
  std::string buf(64 * 1024, '\0');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || WriteAll(out.Get(), std::string_view(buf).substr(0, static_cast<std::size_t>(n))) != 0) break;
    total += static_cast<std::size_t>(n);
    // The copy stops once it passes the size limit, so a huge damaged file is not copied in full.
    if (total > kMaxFileSize) break;
  }
}

// Replaces the file by data (see ReplaceFile), readable by the user alone. Runs under the
// store's lock, so temporaries left by a writer that died can go first.
TResult AtomicWrite(const std::string& file, const std::string& data) {
  RemoveStaleTemps(ParentFolder(file), NamePart(ReplaceTempPrefix(file)));
  return ReplaceFileContents(file, data, TReplaceOptions{.NewFileMode = 0600, .KeepMode = false});
}

}  // namespace

// ---------------------------------------------------------------- values

TRegValue MakeStringValue(std::u16string_view text, std::uint32_t type) {
  // UTF-16LE plus a two-byte terminator: u"ab" gives 61 00 62 00 00 00.
  TRegValue v;
  v.Type = type;
  v.Data.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    v.Data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    v.Data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  v.Data.push_back(0);
  v.Data.push_back(0);
  return v;
}

TRegValue MakeDwordValue(std::uint32_t value) {
  TRegValue v;
  v.Type = kRegDword;
  // Little-endian: 42 gives 2a 00 00 00.
  for (int i = 0; i < 4; ++i) v.Data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return v;
}

TRegValue MakeBinaryValue(const void* data, std::size_t size) {
  TRegValue v;
  v.Type = kRegBinary;
  const auto* p = static_cast<const std::uint8_t*>(data);
  v.Data.assign(p, p + size);
  return v;
}

bool StringOfValue(const TRegValue& value, std::u16string& text) {
  // Reading stops at the first NUL unit or the end of the data. An odd last byte is ignored, and
  // empty data gives "" with true.
  if (value.Type != kRegSz && value.Type != kRegExpandSz) return false;
  text.clear();
  for (std::size_t i = 0; i + 1 < value.Data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value.Data[i] | (value.Data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return true;
}

// ---------------------------------------------------------------- the store

struct TRegistryStore::Impl {
  std::mutex mu;
  std::string file;
  Tree view;          // the file as last read, with the pending changes applied
  // Compared with IdOf(file) on every Refresh to decide whether to reload.
  FileId seen;        // identity of the file the view was read from
  bool loaded = false;
  bool damaged = false;
  // Nesting count of BeginBatch calls. Only the return to 0 commits.
  int batchDepth = 0;
  // Changes not yet written. They stay queued so Refresh can replay them over a newer copy of the
  // file.
  std::vector<Op> pending;

  void Reset(std::string f) {
    file = std::move(f);
    view.clear();
    // seen is left as it is. loaded = false alone forces the next Refresh to read the new file.
    loaded = false;
    damaged = false;
    pending.clear();
    batchDepth = 0;
  }

  // Re-reads the file when it changed since the last read.
  void Refresh() {
    const FileId id = IdOf(file);
    if (loaded && id == seen) return;
    bool exists = false;
    // LoadFile clears view, so replaying pending keeps unwritten changes visible across the
    // reload.
    LoadFile(file, view, damaged, exists);
    for (const Op& op : pending) Apply(view, op);
    seen = id;
    loaded = true;
  }

  TResult Commit() {
    std::vector<Op> ops;
    // pending is emptied before any step can fail, so the ops of a failed commit are not retried.
    // loaded = false then makes the next read show the file without them.
    ops.swap(pending);
    if (ops.empty()) return {};
    loaded = false;  // whatever happens, read the file again next time
    if (file.empty()) return Failure(ENOENT, file);
    // A store file that is a symbolic link (dotfiles kept elsewhere) is written where it
    // points, so the link stays; only links of this user (or root) are followed, and only to
    // a regular file.
    std::string target, offending;
    if (const int err = ResolveWriteTarget(file, target, offending).Code; err != 0)
      return TResult::Failure(err, DecodePath("Cannot save the settings: " + WriteTargetRefusal(err, offending)));
    if (int err = ForceFolders(ParentFolder(target), 0700).Code) return Failure(err, target);
    // The lock lives until Commit returns, covering the read, the replay and the write.
    FileLock lock(target);
    if (lock.error()) return Failure(lock.error(), target);
    Tree tree;
    bool wasDamaged = false, exists = false;
    // The file is read again under the lock so values other processes wrote since this view was
    // read are kept, with this store's ops applied on top.
    LoadFile(target, tree, wasDamaged, exists);
    for (const Op& op : ops) Apply(tree, op);
    // Only an existing, damaged file is preserved, as "<target>.damaged", replacing any earlier
    // copy. The hard link costs no copying, and CopyBytes is the fallback.
    if (wasDamaged && exists) {
      // Keep the damaged file for the user before the readable part replaces it.
      const std::string keep = target + ".damaged";
      ::unlink(keep.c_str());
      if (::link(target.c_str(), keep.c_str()) != 0) CopyBytes(target, keep);  // no hard links here
    }
    if (const TResult written = AtomicWrite(target, Serialize(tree)); !written)
      return Failure(written.Code, target);
    // pending is empty now, so the view matches the file. seen is taken from file, which stat
    // resolves to the same target it just wrote.
    view = std::move(tree);
    damaged = false;
    seen = IdOf(file);
    loaded = true;
    return {};
  }

  // True when a removal would find nothing to remove in the current view.
  bool RemovesNothing(const Op& op) {
    // A Set always counts as a change.
    if (op.kind == Op::Set) return false;
    Key* k = FindKey(view, op.key);
    if (!k) return true;
    if (op.kind == Op::Delete) {
      const std::u16string folded = Fold(op.name);
      for (const NamedValue& v : k->Values)
        if (v.Folded == folded) return false;
      return true;
    }
    // DeleteKey on an existing key always counts as a change. Clear counts only when the key holds
    // values.
    return op.kind == Op::Clear && k->Values.empty();
  }

  TResult Change(Op op) {
    std::lock_guard<std::mutex> guard(mu);
    Refresh();
    // Outside a batch, a removal that would find nothing returns success without writing the file.
    // Inside a batch every op is queued.
    if (batchDepth == 0 && RemovesNothing(op)) return {};  // no rewrite for nothing
    Apply(view, op);
    pending.push_back(std::move(op));
    // Inside a batch the outermost EndBatch writes the change.
    if (batchDepth > 0) return {};
    return Commit();
  }
};

// Nothing is read here; the first Refresh loads the file.
TRegistryStore::TRegistryStore(std::string file) : impl_(std::make_unique<Impl>()) {
  impl_->file = std::move(file);
}

TRegistryStore::~TRegistryStore() = default;

const std::string& TRegistryStore::FileName() const { return impl_->file; }

bool TRegistryStore::KeyExists(std::u16string_view key) {
  std::lock_guard<std::mutex> guard(impl_->mu);
  impl_->Refresh();
  return FindKey(impl_->view, key) != nullptr;
}

bool TRegistryStore::ReadValue(std::u16string_view key, std::u16string_view name, TRegValue& value) {
  std::lock_guard<std::mutex> guard(impl_->mu);
  impl_->Refresh();
  const Key* k = FindKey(impl_->view, key);
  if (!k) return false;
  const std::u16string folded = Fold(name);
  for (const NamedValue& v : k->Values)
    if (v.Folded == folded) {
      value = v.Value;
      return true;
    }
  return false;
}

std::vector<std::u16string> TRegistryStore::ValueNames(std::u16string_view key) {
  std::lock_guard<std::mutex> guard(impl_->mu);
  impl_->Refresh();
  std::vector<std::u16string> names;
  if (const Key* k = FindKey(impl_->view, key))
    for (const NamedValue& v : k->Values) names.push_back(v.Name);
  return names;
}

TResult TRegistryStore::WriteValue(std::u16string_view key, std::u16string_view name,
                                        const TRegValue& value) {
  const std::u16string path = NormalizeKey(key);
  if (path.empty() || !StorableName(path) || !StorableName(name))
    return TResult::Failure(EINVAL, u"The setting name cannot be stored.");
  return impl_->Change({Op::Set, path, std::u16string(name), value});
}

TResult TRegistryStore::DeleteValue(std::u16string_view key, std::u16string_view name) {
  return impl_->Change({Op::Delete, NormalizeKey(key), std::u16string(name), {}});
}

TResult TRegistryStore::ClearKey(std::u16string_view key) {
  return impl_->Change({Op::Clear, NormalizeKey(key), {}, {}});
}

TResult TRegistryStore::DeleteKey(std::u16string_view key) {
  const std::u16string path = NormalizeKey(key);
  if (path.empty()) return TResult::Failure(EINVAL, u"The setting name cannot be stored.");
  return impl_->Change({Op::DeleteKey, path, {}, {}});
}

void TRegistryStore::BeginBatch() {
  std::lock_guard<std::mutex> guard(impl_->mu);
  ++impl_->batchDepth;
}

TResult TRegistryStore::EndBatch() {
  std::lock_guard<std::mutex> guard(impl_->mu);
  // An EndBatch without a matching BeginBatch returns success and writes nothing. For Begin,
  // Begin, End, End, only the second End commits.
  if (impl_->batchDepth == 0 || --impl_->batchDepth > 0) return {};
  return impl_->Commit();
}

bool TRegistryStore::Damaged() {
  std::lock_guard<std::mutex> guard(impl_->mu);
  // Refresh runs first, so the flag describes the file as it is now.
  impl_->Refresh();
  return impl_->damaged;
}

std::string TRegistryStore::DefaultFile() {
  const std::u16string config = ConfigFolder();
  // With no config folder the store file name is empty: reads give an empty store and Commit fails
  // with ENOENT.
  if (config.empty()) return {};
  return EncodePath(config) + "veltrosa/user.reg";
}

TRegistryStore& TRegistryStore::CurrentUser() {
  // A function-local static, created once on the first call and shared by all callers. C++
  // guarantees its initialization happens only once even across threads.
  static TRegistryStore store(DefaultFile());
  return store;
}

void TRegistryStore::SetCurrentUserFile(std::string file) {
  TRegistryStore& store = CurrentUser();
  std::lock_guard<std::mutex> guard(store.impl_->mu);
  // Reset also drops queued ops and the batch depth, so an open batch on the old file is not
  // written to the new one.
  store.impl_->Reset(std::move(file));
}

// ---------------------------------------------------------------- registry access functions

namespace {

std::u16string SectionKey(std::u16string_view section) {
  // Section "View" gives RegistryRoot + "\" + "View". The doubled separator is removed by
  // NormalizeKey.
  std::u16string key = RegistryRoot;
  key += u'\\';
  key += section;
  return key;
}

bool ReadTyped(std::u16string_view section, std::u16string_view name, TRegValue& v) {
  return TRegistryStore::CurrentUser().ReadValue(SectionKey(section), name, v);
}

int Write(std::u16string_view section, std::u16string_view name, const TRegValue& v) {
  return TRegistryStore::CurrentUser().WriteValue(SectionKey(section), name, v).Code;
}

bool ReadDword(std::u16string_view section, std::u16string_view name, std::uint32_t& out) {
  TRegValue v;
  // Only 4-byte dwords are accepted. Any other type or size makes the callers fall back to their
  // default.
  if (!ReadTyped(section, name, v) || v.Type != kRegDword || v.Data.size() != 4) return false;
  out = v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) | (static_cast<std::uint32_t>(v.Data[3]) << 24);
  return true;
}

bool ReadDouble(std::u16string_view section, std::u16string_view name, double& out) {
  TRegValue v;
  if (!ReadTyped(section, name, v) || v.Type != kRegBinary || v.Data.size() != sizeof(double))
    return false;
  std::memcpy(&out, v.Data.data(), sizeof out);  // little-endian, as stored
  return true;
}

}  // namespace

bool ReadBoolSetting(std::u16string_view section, std::u16string_view name, bool def) {
  std::uint32_t v = 0;
  // Any nonzero dword reads as true.
  return ReadDword(section, name, v) ? v != 0 : def;
}

std::int32_t ReadIntSetting(std::u16string_view section, std::u16string_view name, std::int32_t def) {
  std::uint32_t v = 0;
  // The bits are reinterpreted, so 0xFFFFFFFF reads as -1.
  return ReadDword(section, name, v) ? static_cast<std::int32_t>(v) : def;
}

double ReadFloatSetting(std::u16string_view section, std::u16string_view name, double def) {
  double v = 0;
  return ReadDouble(section, name, v) ? v : def;
}

double ReadDateTimeSetting(std::u16string_view section, std::u16string_view name, double def) {
  return ReadFloatSetting(section, name, def);
}

std::uint8_t ReadIndexSetting(std::u16string_view section, std::u16string_view name, int max,
                              std::uint8_t def) {
  const std::int32_t v = ReadIntSetting(section, name, def);
  // Values outside 0..max fall back to def. With max 3, a stored 7 gives def.
  return v >= 0 && v <= max ? static_cast<std::uint8_t>(v) : def;
}

double ReadDateTimeSettingWithLegacy(std::u16string_view section, std::u16string_view name,
                                     std::u16string_view legacyName, double def) {
  double date = ReadDateTimeSetting(section, name, def);
  // NaN and infinities are replaced by def.
  if (!std::isfinite(date)) date = def;
  const std::int32_t legacy = ReadIntSetting(section, legacyName, 0);
  double converted = 0.0;
  // A nonzero legacy value that converts takes precedence over the new one.
  if (legacy != 0 && DosDateTimeToDateTime(legacy, converted)) date = converted;
  // Runs on every call. Outside a batch it writes the file only when the legacy value still
  // exists.
  DeleteSettingValue(section, legacyName);
  return date;
}

std::u16string SettingIndexName(std::size_t i) {
  std::u16string name;
  // Decimal digits: 12 gives u"12".
  for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
  return name;
}

std::u16string ReadStringSetting(std::u16string_view section, std::u16string_view name,
                                 std::u16string_view def) {
  TRegValue v;
  std::u16string text;
  // A value of another type reads as def.
  if (ReadTyped(section, name, v) && StringOfValue(v, text)) return text;
  return std::u16string(def);
}

bool ReadBinarySetting(std::u16string_view section, std::u16string_view name,
                       std::vector<std::uint8_t>& data) {
  TRegValue v;
  if (!ReadTyped(section, name, v) || v.Type != kRegBinary) return false;
  data = std::move(v.Data);
  return true;
}

bool SettingExists(std::u16string_view section, std::u16string_view name) {
  TRegValue v;
  // A value of any type counts.
  return ReadTyped(section, name, v);
}

std::vector<std::u16string> SettingNames(std::u16string_view section) {
  return TRegistryStore::CurrentUser().ValueNames(SectionKey(section));
}

int WriteBoolSetting(std::u16string_view section, std::u16string_view name, bool value) {
  return Write(section, name, MakeDwordValue(value ? 1 : 0));
}

int WriteIntSetting(std::u16string_view section, std::u16string_view name, std::int32_t value) {
  return Write(section, name, MakeDwordValue(static_cast<std::uint32_t>(value)));
}

int WriteFloatSetting(std::u16string_view section, std::u16string_view name, double value) {
  // The double's bytes are stored in memory order, the same way ReadDouble copies them back.
  return Write(section, name, MakeBinaryValue(&value, sizeof value));
}

int WriteDateTimeSetting(std::u16string_view section, std::u16string_view name, double value) {
  return WriteFloatSetting(section, name, value);
}

int WriteStringSetting(std::u16string_view section, std::u16string_view name, std::u16string_view value) {
  return Write(section, name, MakeStringValue(value));
}

int WriteBinarySetting(std::u16string_view section, std::u16string_view name, const void* data,
                       std::size_t size) {
  return Write(section, name, MakeBinaryValue(data, size));
}

int ClearSettingsSection(std::u16string_view section) {
  return TRegistryStore::CurrentUser().ClearKey(SectionKey(section)).Code;
}

int DeleteSettingValue(std::u16string_view section, std::u16string_view name) {
  return TRegistryStore::CurrentUser().DeleteValue(SectionKey(section), name).Code;
}

TSettingValue BoolSettingValue(std::u16string_view section, std::u16string_view name, bool value) {
  // These builders only make values. Nothing is written until WriteSettingValue.
  return {std::u16string(section), std::u16string(name), MakeDwordValue(value ? 1 : 0)};
}

TSettingValue IntSettingValue(std::u16string_view section, std::u16string_view name, std::int32_t value) {
  return {std::u16string(section), std::u16string(name), MakeDwordValue(static_cast<std::uint32_t>(value))};
}

TSettingValue FloatSettingValue(std::u16string_view section, std::u16string_view name, double value) {
  return {std::u16string(section), std::u16string(name), MakeBinaryValue(&value, sizeof value)};
}

TSettingValue StringSettingValue(std::u16string_view section, std::u16string_view name,
                                 std::u16string_view value) {
  return {std::u16string(section), std::u16string(name), MakeStringValue(value)};
}

int WriteSettingValue(const TSettingValue& value) {
  return Write(value.Section, value.Name, value.Value);
}

// Opens one batch level on the shared store. Every write through the setting functions is then
// queued until Commit or the destructor.
TSettingsBatch::TSettingsBatch() { TRegistryStore::CurrentUser().BeginBatch(); }

TSettingsBatch::~TSettingsBatch() {
  // A batch left without Commit (an early return, an exception) is still written; a caller
  // that reports the outcome calls Commit, a destructor has nobody to tell.
  if (open_) static_cast<void>(TRegistryStore::CurrentUser().EndBatch());
}

TResult TSettingsBatch::Commit() {
  // After the first call, Commit returns success without closing another batch level.
  if (!open_) return {};
  open_ = false;
  return TRegistryStore::CurrentUser().EndBatch();
}
