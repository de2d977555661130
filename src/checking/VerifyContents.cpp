/*
 * Verifies checked files by comparing their bytes with the unchecked copies of the same group.
 * First, the sizes of all checked files are summed as the progress total. Then each checked file
 * tries the kept copies in turn: first by file identity, then by a full read through TComparer in
 * 1 MiB chunks. The first equal copy settles a file; otherwise the first reason found is reported.
 * The Stop flag is polled before each file and each chunk, and the run returns at once with
 * Stopped set.
 */
#include "checking/VerifyContents.h"

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileDescriptor.h"
#include "platform/FileHelpers.h"
#include "platform/PathCodec.h"
#include "platform/Result.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// CheckedUnreadable ends the search over kept copies. KeptUnreadable only moves on to the next
// kept copy.
enum class TCompare { Equal, Differ, CheckedUnreadable, KeptUnreadable, Stopped };

constexpr std::size_t kChunk = 1 << 20;

// Reads up to `size` bytes, retrying short reads; the count read, or -1 with errno.
ssize_t ReadFull(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A read of 0 means end of file, so the count falls below size only at the end or on an error.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

struct TComparer {
  TVerifyProgress& progress;
  std::vector<char> a = std::vector<char>(kChunk);
  std::vector<char> b = std::vector<char>(kChunk);
  int error = 0;

  // The checked file against one kept copy, to the end of both.
  TCompare Compare(const std::string& checked, const std::string& kept) {
    const TFileDescriptor fa(::open(checked.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // O_NOFOLLOW makes a symbolic link at either path fail to open, which is reported as
    // unreadable.
    if (!fa) return error = errno, TCompare::CheckedUnreadable;
    const TFileDescriptor fb(::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fb) return error = errno, TCompare::KeptUnreadable;
    for (;;) {
      if (progress.Stop.load(std::memory_order_relaxed)) return TCompare::Stopped;
      const ssize_t na = ReadFull(fa.Get(), a.data(), a.size());
      if (na < 0) return error = errno, TCompare::CheckedUnreadable;
      const ssize_t nb = ReadFull(fb.Get(), b.data(), b.size());
      if (nb < 0) return error = errno, TCompare::KeptUnreadable;
      // Only the checked file's bytes count, matching BytesTotal, which sums only checked sizes.
      progress.BytesDone.fetch_add(na, std::memory_order_relaxed);
      // Chunks of different lengths mean the sizes differ. Two reads of 0 in the same round pass
      // this test and end as Equal below.
      if (na != nb || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(na)) != 0)
        return TCompare::Differ;
      if (na == 0) return TCompare::Equal;
    }
  }
};

}  // namespace

TVerifyOutcome VerifyCheckedContents(const TDFinder& finder, TVerifyProgress& progress) {
  TVerifyOutcome outcome;
  std::int64_t total = 0;
  for (const auto& g : finder.GroupList)
    if (g)
      for (const TDImage* f : *g)
        if (f->CheckState != csUnchecked) total += f->Size;
  progress.BytesTotal.store(total);

  TComparer comparer {progress};
  std::vector<const TDImage*> kept;
  for (const auto& g : finder.GroupList) {
    if (!g) continue;
    kept.clear();
    for (const TDImage* f : *g)
      if (f->CheckState == csUnchecked) kept.push_back(f);
    for (TDImage* f : *g) {
      if (f->CheckState == csUnchecked) continue;
      if (progress.Stop.load()) {
        outcome.Stopped = true;
        return outcome;
      }
      if (kept.empty()) {
        outcome.Differ.push_back({f, u"its group keeps no unchecked copy to compare with"});
        continue;
      }
      const std::string path = EncodePath(f->GetFullName());
      FileIdentity self;
      // When the checked file cannot be identified, the identity shortcut is skipped and every
      // kept copy is read.
      const bool selfKnown = IdentifyFile(path, self).Code == 0;
      std::u16string reason;
      bool equal = false;
      for (const TDImage* k : kept) {
        const std::string keptPath = EncodePath(k->GetFullName());
        FileIdentity other;
        // Two names of one inode, such as hard links, are equal without reading any bytes.
        if (selfKnown && IdentifyFile(keptPath, other).Code == 0 && self.SameFile(other)) {
          equal = true;
          break;
        }
        const TCompare result = comparer.Compare(path, keptPath);
        if (result == TCompare::Stopped) {
          outcome.Stopped = true;
          return outcome;
        }
        if (result == TCompare::Equal) {
          equal = true;
          break;
        }
        if (result == TCompare::CheckedUnreadable) {
          reason = u"cannot be read: " + ErrnoMessage(comparer.error);
          break;
        }
        // The first differing or unreadable kept copy gives the reason, and later copies do not
        // overwrite it.
        if (reason.empty())
          reason = result == TCompare::Differ
                       ? u"differs from the kept file " + k->GetFullName()
                       : u"the kept file " + k->GetFullName() + u" cannot be read: " +
                             ErrnoMessage(comparer.error);
      }
      if (equal)
        ++outcome.FilesEqual;
      else
        outcome.Differ.push_back({f, reason});
    }
  }
  return outcome;
}
