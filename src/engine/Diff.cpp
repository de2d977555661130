#include "engine/Diff.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <memory>

namespace {

using Index = std::int32_t;

// bsdiff's constants: groups shorter than this are sorted by selection; a match is taken when
// it beats the current alignment by more than kMatchMargin bytes.
constexpr Index kSmallGroup = 16;
constexpr Index kMatchMargin = 8;
// Nesting limit of the ternary split. Ordinary data stays far below it (about 2 log2 n); a
// chunk built to defeat the middle pivot switches to the selection split, which is slower but
// sorts any group correctly, instead of exhausting the thread's stack.
constexpr int kMaxSplitDepth = 1000;

// Sorts the group I[start .. start+len) on the key V[I[x] + h], splitting it into new groups.
void Split(Index* I, Index* V, Index start, Index len, Index h, int depth) {
  for (;;) {
    if (len < kSmallGroup || depth > kMaxSplitDepth) {
      // Repeatedly move the entries with the smallest key to the front and rank them.
      Index j = 1;
      for (Index k = start; k < start + len; k += j) {
        j = 1;
        Index x = V[I[k] + h];
        for (Index i = 1; k + i < start + len; i++) {
          if (V[I[k + i] + h] < x) {
            x = V[I[k + i] + h];
            j = 0;
          }
          if (V[I[k + i] + h] == x) {
            std::swap(I[k + j], I[k + i]);
            j++;
          }
        }
        for (Index i = 0; i < j; i++) V[I[k + i]] = k + j - 1;
        if (j == 1) I[k] = -1;
      }
      return;
    }

    const Index x = V[I[start + len / 2] + h];
    Index jj = 0, kk = 0;
    for (Index i = start; i < start + len; i++) {
      if (V[I[i] + h] < x) jj++;
      if (V[I[i] + h] == x) kk++;
    }
    jj += start;
    kk += jj;

    Index i = start, j = 0, k = 0;
    while (i < jj) {
      if (V[I[i] + h] < x) {
        i++;
      } else if (V[I[i] + h] == x) {
        std::swap(I[i], I[jj + j]);
        j++;
      } else {
        std::swap(I[i], I[kk + k]);
        k++;
      }
    }
    while (jj + j < kk) {
      if (V[I[jj + j] + h] == x) {
        j++;
      } else {
        std::swap(I[jj + j], I[kk + k]);
        k++;
      }
    }

    if (jj > start) Split(I, V, start, jj - start, h, depth + 1);

    for (i = 0; i < kk - jj; i++) V[I[jj + i]] = kk - 1;
    if (jj == kk - 1) I[jj] = -1;

    // The part above the pivot: bsdiff's last recursive call, as a loop.
    if (start + len <= kk) return;
    len = start + len - kk;
    start = kk;
  }
}

}  // namespace

void SuffixSort(std::span<std::int32_t> Ispan, std::span<std::int32_t> Vspan,
                std::span<const std::uint8_t> oldSpan) {
  const Index oldsize = static_cast<Index>(oldSpan.size());
  assert(Ispan.size() >= oldSpan.size() + 1 && Vspan.size() >= oldSpan.size() + 1);
  Index* I = Ispan.data();
  Index* V = Vspan.data();
  const std::uint8_t* old = oldSpan.data();

  Index buckets[256] = {};
  for (Index i = 0; i < oldsize; i++) buckets[old[i]]++;
  for (int i = 1; i < 256; i++) buckets[i] += buckets[i - 1];
  for (int i = 255; i > 0; i--) buckets[i] = buckets[i - 1];
  buckets[0] = 0;

  for (Index i = 0; i < oldsize; i++) I[++buckets[old[i]]] = i;
  I[0] = oldsize;
  for (Index i = 0; i < oldsize; i++) V[i] = buckets[old[i]];
  V[oldsize] = 0;
  for (int i = 1; i < 256; i++)
    if (buckets[i] == buckets[i - 1] + 1) I[buckets[i]] = -1;
  I[0] = -1;

  for (Index h = 1; I[0] != -(oldsize + 1); h += h) {
    Index len = 0;
    Index i = 0;
    while (i < oldsize + 1) {
      if (I[i] < 0) {
        len -= I[i];
        i -= I[i];
      } else {
        if (len) I[i - len] = -len;
        len = V[I[i]] + 1 - i;
        Split(I, V, i, len, h, 0);
        i += len;
        len = 0;
      }
    }
    if (len) I[i - len] = -len;
  }

  for (Index i = 0; i < oldsize + 1; i++) I[V[i]] = i;
}

std::int32_t MatchLength(const std::uint8_t* x, std::int32_t xlen, const std::uint8_t* y,
                         std::int32_t ylen) {
  const Index n = std::min(xlen, ylen);
  Index i = 0;
  // Eight bytes at a time while they agree; the first differing byte is found bytewise.
  while (i + 8 <= n) {
    std::uint64_t a, b;
    std::memcpy(&a, x + i, 8);
    std::memcpy(&b, y + i, 8);
    if (a != b) break;
    i += 8;
  }
  while (i < n && x[i] == y[i]) i++;
  return i;
}

namespace {

// The binary search of FindLongestMatch from the range (st, en).
inline Index SearchFrom(const Index* I, const std::uint8_t* o, Index oldsize, const std::uint8_t* n,
                        Index newlen, Index st, Index en, Index& pos) {
  while (en - st >= 2) {
    const Index x = st + (en - st) / 2;
    const Index common = std::min(oldsize - I[x], newlen);
    // Is the suffix below new over the common length? The first bytes decide almost always;
    // memcmp only sees the rest.
    const std::uint8_t* suffix = o + I[x];
    Index k = 0;
    while (k < common && k < 4 && suffix[k] == n[k]) ++k;
    bool below;
    if (k == common)
      below = false;
    else if (k < 4)
      below = suffix[k] < n[k];
    else
      below = std::memcmp(suffix + k, n + k, static_cast<std::size_t>(common - k)) < 0;
    if (below)
      st = x;
    else
      en = x;
  }
  const Index x = MatchLength(o + I[st], oldsize - I[st], n, newlen);
  const Index y = MatchLength(o + I[en], oldsize - I[en], n, newlen);
  if (x > y) {
    pos = I[st];
    return x;
  }
  pos = I[en];
  return y;
}

}  // namespace

std::int32_t FindLongestMatch(std::span<const std::int32_t> I, std::span<const std::uint8_t> old,
                              std::span<const std::uint8_t> newBytes, std::int32_t st,
                              std::int32_t en, std::int32_t& pos) {
  return SearchFrom(I.data(), old.data(), static_cast<Index>(old.size()), newBytes.data(),
                    static_cast<Index>(newBytes.size()), st, en, pos);
}

namespace {

// The scan of one chunk pair; search(scan, pos) is FindLongestMatch of new from scan on.
template <typename Search>
bool CountChunkDiffWith(std::span<const std::uint8_t> oldSpan, std::span<const std::uint8_t> newSpan,
                        std::uint64_t& count, std::int64_t m, double threshold,
                        const Search& search) {
  const Index oldsize = static_cast<Index>(oldSpan.size());
  const Index newsize = static_cast<Index>(newSpan.size());
  const std::uint8_t* old = oldSpan.data();
  const std::uint8_t* nw = newSpan.data();
  const double allowed = 1.0 - threshold;

  Index scan = 0, len = 0, pos = 0;
  Index lastscan = 0, lastpos = 0, lastoffset = 0;
  while (scan < newsize) {
    Index oldscore = 0;
    scan += len;
    // Bytes before scsc are already counted in oldscore, so scsc never moves back.
    Index scsc = scan;
    for (; scan < newsize; scan++) {
      len = search(scan, pos);
      for (; scsc < scan + len; scsc++)
        if (scsc + lastoffset < oldsize && old[scsc + lastoffset] == nw[scsc]) oldscore++;
      if ((len == oldscore && len != 0) || len > oldscore + kMatchMargin) break;
      if (scan + lastoffset < oldsize && old[scan + lastoffset] == nw[scan]) oldscore--;
    }
    if (len == oldscore && scan != newsize) continue;

    // Extend the previous match forwards and the new one backwards.
    Index s = 0, best = 0, lenf = 0;
    for (Index i = 0; lastscan + i < scan && lastpos + i < oldsize;) {
      if (old[lastpos + i] == nw[lastscan + i]) s++;
      i++;
      if (s * 2 - i > best * 2 - lenf) {
        best = s;
        lenf = i;
      }
    }
    Index lenb = 0;
    if (scan < newsize) {
      s = 0;
      best = 0;
      for (Index i = 1; scan >= lastscan + i && pos >= i; i++) {
        if (old[pos - i] == nw[scan - i]) s++;
        if (s * 2 - i > best * 2 - lenb) {
          best = s;
          lenb = i;
        }
      }
    }
    if (lastscan + lenf > scan - lenb) {
      const Index overlap = (lastscan + lenf) - (scan - lenb);
      s = 0;
      best = 0;
      Index lens = 0;
      for (Index i = 0; i < overlap; i++) {
        if (nw[lastscan + lenf - overlap + i] == old[lastpos + lenf - overlap + i]) s++;
        if (nw[scan - lenb + i] == old[pos - lenb + i]) s--;
        if (s > best) {
          best = s;
          lens = i + 1;
        }
      }
      lenf += lens - overlap;
      lenb -= lens;
    }

    // Non-zero bytes of the difference block, then of the extra block.
    for (Index i = 0; i < lenf; i++)
      if (nw[lastscan + i] != old[lastpos + i]) count++;
    for (Index i = lastscan + lenf; i < scan - lenb; i++)
      if (nw[i] != 0) count++;
    if (static_cast<double>(count) / static_cast<double>(m) > allowed) return true;

    lastscan = scan - lenb;
    lastpos = pos - lenb;
    lastoffset = pos - scan;
  }
  return false;
}

}  // namespace

bool CountChunkDiff(std::span<const std::int32_t> I, std::span<const std::uint8_t> oldSpan,
                    std::span<const std::uint8_t> newSpan, std::uint64_t& count, std::int64_t m,
                    double threshold) {
  const Index oldsize = static_cast<Index>(oldSpan.size());
  const Index newsize = static_cast<Index>(newSpan.size());
  return CountChunkDiffWith(oldSpan, newSpan, count, m, threshold, [&](Index scan, Index& pos) {
    return SearchFrom(I.data(), oldSpan.data(), oldsize, newSpan.data() + scan, newsize - scan, 0,
                      oldsize, pos);
  });
}

int SortedChunkBits(std::int32_t size) {
  int bits = 8;
  while (bits < 16 && (Index(1) << bits) < 2 * size) ++bits;
  return bits;
}

namespace {

// Layout of a sorted chunk in its storage: bytes, then I, then the table, each 8-aligned.
std::size_t Align8(std::size_t n) { return (n + 7) & ~std::size_t(7); }
std::size_t IndexOffset(Index capacity) { return Align8(static_cast<std::size_t>(capacity)); }
std::size_t TableOffset(Index capacity) {
  return IndexOffset(capacity) + Align8((static_cast<std::size_t>(capacity) + 1) * sizeof(Index));
}

// Fills table[lo..hi] (keys of `bits` bits of the first two bytes of new) with the range the
// search from (st, en) narrows to before it meets a suffix those bits cannot decide.
void FillStartTable(const Index* I, const std::uint8_t* old, Index oldsize, int bits,
                    std::uint32_t* table, Index st, Index en, std::uint32_t lo, std::uint32_t hi) {
  for (;;) {
    if (lo > hi) return;
    if (en - st < 2) {
      const std::uint32_t packed = static_cast<std::uint32_t>(st) | static_cast<std::uint32_t>(en) << 16;
      std::fill(table + lo, table + hi + 1, packed);
      return;
    }
    const Index x = st + (en - st) / 2;
    const Index p = I[x];
    const Index rest = oldsize - p;  // at least 1: the empty suffix is at 0 and never probed
    if (rest >= 2) {
      // Keys below the suffix's key: the suffix is larger than new, the search goes to
      // (st, x); keys above it: to (x, en); its own key cannot be decided here.
      const std::uint32_t k = (std::uint32_t(old[p]) << 8 | old[p + 1]) >> (16 - bits);
      if (k > lo) FillStartTable(I, old, oldsize, bits, table, st, x, lo, std::min(hi, k - 1));
      if (k >= lo && k <= hi)
        table[k] = static_cast<std::uint32_t>(st) | static_cast<std::uint32_t>(en) << 16;
      if (k >= hi) return;
      lo = std::max(lo, k + 1);
      st = x;
    } else {
      // A one-byte suffix b is compared over one byte only: new goes right only when its
      // first byte is above b, and a first byte equal to b goes left.
      const std::uint32_t firstAbove = (std::uint32_t(old[p]) + 1) << (bits - 8);
      if (firstAbove > lo)
        FillStartTable(I, old, oldsize, bits, table, st, x, lo, std::min(hi, firstAbove - 1));
      if (firstAbove > hi) return;
      lo = std::max(lo, firstAbove);
      st = x;
    }
  }
}

}  // namespace

std::size_t SortedChunkBytes(std::int32_t size) {
  const Index capacity = std::max<Index>(size, 1);
  return TableOffset(capacity) + (std::size_t(1) << SortedChunkBits(size)) * sizeof(std::uint32_t);
}

TSortedChunk SortChunkInto(std::span<std::uint8_t> storage, std::int32_t size,
                           std::span<std::int32_t> V) {
  assert(storage.size() >= SortedChunkBytes(size));
  const Index capacity = std::max<Index>(size, 1);
  const int bits = SortedChunkBits(size);
  std::uint8_t* bytes = storage.data();
  auto* I = reinterpret_cast<Index*>(storage.data() + IndexOffset(capacity));
  auto* table = reinterpret_cast<std::uint32_t*>(storage.data() + TableOffset(capacity));
  const std::span<const std::uint8_t> old(bytes, static_cast<std::size_t>(size));
  SuffixSort(std::span<Index>(I, static_cast<std::size_t>(size) + 1), V, old);
  const std::uint32_t keys = std::uint32_t(1) << bits;
  FillStartTable(I, bytes, size, bits, table, 0, size, 0, keys - 1);
  TSortedChunk chunk;
  chunk.Bytes = old;
  chunk.I = std::span<const Index>(I, static_cast<std::size_t>(size) + 1);
  chunk.Start = std::span<const std::uint32_t>(table, keys);
  chunk.Bits = bits;
  return chunk;
}

namespace {

inline Index SearchSorted(const TSortedChunk& old, const std::uint8_t* n, Index newlen, Index& pos) {
  const Index oldsize = static_cast<Index>(old.Bytes.size());
  Index st = 0, en = oldsize;
  if (newlen >= 2 && oldsize >= 2) {
    const std::uint32_t packed = old.Start[(std::uint32_t(n[0]) << 8 | n[1]) >> (16 - old.Bits)];
    st = static_cast<Index>(packed & 0xFFFF);
    en = static_cast<Index>(packed >> 16);
  }
  return SearchFrom(old.I.data(), old.Bytes.data(), oldsize, n, newlen, st, en, pos);
}

}  // namespace

std::int32_t FindLongestMatch(const TSortedChunk& old, std::span<const std::uint8_t> newBytes,
                              std::int32_t& pos) {
  return SearchSorted(old, newBytes.data(), static_cast<Index>(newBytes.size()), pos);
}

bool CountChunkDiff(const TSortedChunk& old, std::span<const std::uint8_t> newSpan,
                    std::uint64_t& count, std::int64_t m, double threshold) {
  const Index newsize = static_cast<Index>(newSpan.size());
  return CountChunkDiffWith(old.Bytes, newSpan, count, m, threshold, [&](Index scan, Index& pos) {
    return SearchSorted(old, newSpan.data() + scan, newsize - scan, pos);
  });
}

namespace {

// A measurement ends below the threshold once count / m exceeds 1 - threshold.
inline bool BeyondAllowed(std::uint64_t count, std::int64_t m, double threshold) {
  const double allowed = 1.0 - threshold;
  return static_cast<double>(count) / static_cast<double>(m) > allowed;
}

// Strings of old sampled to find out whether a chunk pair shares a string of kTakenMatch bytes:
// kGram bytes at every kGramStep-th position, so every such string of old holds one sample.
constexpr Index kTakenMatch = kMatchMargin + 1;
constexpr Index kGram = 5;
constexpr Index kGramStep = kTakenMatch - kGram + 1;
constexpr int kGramTableBits = 14;  // at least twice the 6,554 samples of a full chunk

// Open-addressing set of sampled strings, one per thread, allocated on first use. An entry is
// the string's bytes with the generation that wrote it above them: a new generation empties
// the table without clearing it. After the table, a bitmap of the strings' hashes, small
// enough for the first-level cache, answers most probes before the table is looked at.
struct TGramTable {
  std::unique_ptr<std::uint64_t[]> Slots;
  std::uint64_t Generation = 0;
};
constexpr std::size_t kGramSlots = std::size_t(1) << kGramTableBits;
constexpr int kSeenBits = 17;
constexpr std::size_t kSeenWords = (std::size_t(1) << kSeenBits) / 64;
thread_local TGramTable gramTable;
constexpr int kGramKeyBits = 8 * kGram;
constexpr std::uint64_t kGramGenerations = std::uint64_t(1) << (64 - kGramKeyBits);

std::atomic<std::uint64_t> chunksWithoutSort{0};

inline std::uint64_t GramKey(const std::uint8_t* p) {
  std::uint32_t low;
  std::memcpy(&low, p, 4);
  return std::uint64_t(low) | std::uint64_t(p[4]) << 32;
}

inline std::uint64_t GramHash(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }
inline std::uint32_t GramSlot(std::uint64_t hash, int bits) {
  return static_cast<std::uint32_t>(hash >> (64 - bits));
}
inline std::uint32_t GramBit(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> (64 - kSeenBits));
}

// True when old and new may share a string of kTakenMatch bytes: some sampled string of old
// occurs in new. False proves they share none.
bool MayShareTakenMatch(std::span<const std::uint8_t> old, std::span<const std::uint8_t> nw) {
  const Index oldsize = static_cast<Index>(old.size());
  const Index newsize = static_cast<Index>(nw.size());
  if (oldsize < kTakenMatch || newsize < kTakenMatch) return false;
  TGramTable& t = gramTable;
  if (!t.Slots) t.Slots = std::make_unique<std::uint64_t[]>(kGramSlots + kSeenWords);
  if (++t.Generation == kGramGenerations) {
    std::fill_n(t.Slots.get(), kGramSlots, 0);
    t.Generation = 1;
  }
  const std::uint64_t mark = t.Generation << kGramKeyBits;
  const Index samples = (oldsize - kGram) / kGramStep + 1;
  int bits = 6;
  while (bits < kGramTableBits && (Index(1) << bits) < 2 * samples) ++bits;
  const std::uint32_t mask = (std::uint32_t(1) << bits) - 1;
  std::uint64_t* slots = t.Slots.get();
  std::uint64_t* seen = slots + kGramSlots;
  std::fill_n(seen, kSeenWords, 0);
  for (Index p = 0; p + kGram <= oldsize; p += kGramStep) {
    const std::uint64_t key = GramKey(old.data() + p);
    const std::uint64_t hash = GramHash(key), entry = key | mark;
    seen[GramBit(hash) >> 6] |= std::uint64_t(1) << (GramBit(hash) & 63);
    std::uint32_t k = GramSlot(hash, bits);
    while ((slots[k] >> kGramKeyBits) == t.Generation && slots[k] != entry) k = (k + 1) & mask;
    slots[k] = entry;
  }
  for (Index q = 0; q + kGram <= newsize; ++q) {
    const std::uint64_t key = GramKey(nw.data() + q);
    const std::uint64_t hash = GramHash(key);
    if (!(seen[GramBit(hash) >> 6] >> (GramBit(hash) & 63) & 1)) continue;
    const std::uint64_t entry = key | mark;
    for (std::uint32_t k = GramSlot(hash, bits); (slots[k] >> kGramKeyBits) == t.Generation;
         k = (k + 1) & mask)
      if (slots[k] == entry) return true;
  }
  return false;
}

// The count of a chunk pair in which no match is ever taken: the scan runs to the end with
// the alignment at offset 0, extends it forwards as far as it pays (lenf: the first length
// with the most matches minus mismatches) and counts the mismatches in it and the non-zero
// bytes after it. Returns false without finishing the count once the pair is certain to end
// below the threshold, with f added: f, the least count any forward length could give the
// bytes seen so far (mismatches up to some length, then non-zero bytes), never falls as more
// bytes are seen and never exceeds the chunk's count, so once `count + f` is too much, the
// full measure is too.
bool CountSingleSegment(const std::uint8_t* old, Index oldsize, const std::uint8_t* nw,
                        Index newsize, std::uint64_t& count, std::int64_t m, double threshold) {
  const Index common = std::min(oldsize, newsize);
  Index s = 0, best = 0, lenf = 0;
  std::uint64_t f = 0;
  for (Index i = 0; i < common;) {
    const Index end = std::min(common, i + 256);
    for (; i < end;) {
      s += old[i] == nw[i];
      f = std::min<std::uint64_t>(f + (nw[i] != 0), static_cast<std::uint64_t>(i + 1 - s));
      i++;
      if (s * 2 - i > best * 2 - lenf) {
        best = s;
        lenf = i;
      }
    }
    if (BeyondAllowed(count + f, m, threshold)) {
      count += f;
      return false;
    }
  }
  std::uint64_t total = static_cast<std::uint64_t>(lenf - best);
  for (Index i = lenf; i < newsize; i++) total += nw[i] != 0;
  count += total;
  return true;
}

}  // namespace

TChunkCount CountChunkWithoutMatches(std::span<const std::uint8_t> old,
                                     std::span<const std::uint8_t> nw, std::uint64_t& count,
                                     std::int64_t m, double threshold) {
  if (MayShareTakenMatch(old, nw)) return TChunkCount::NeedsScan;
  chunksWithoutSort.fetch_add(1, std::memory_order_relaxed);
  if (!CountSingleSegment(old.data(), static_cast<Index>(old.size()), nw.data(),
                          static_cast<Index>(nw.size()), count, m, threshold))
    return TChunkCount::Below;
  return BeyondAllowed(count, m, threshold) ? TChunkCount::Below : TChunkCount::Counted;
}

namespace {

// Equal chunks count nothing; others are counted without a suffix sort where they can be.
TChunkCount CountChunkQuickly(std::span<const std::uint8_t> old, std::span<const std::uint8_t> nw,
                              std::uint64_t& count, std::int64_t m, double threshold) {
  const bool same = old.size() == nw.size() && old.front() == nw.front() &&
                    old.back() == nw.back() && std::memcmp(old.data(), nw.data(), old.size()) == 0;
  return same ? TChunkCount::Counted : CountChunkWithoutMatches(old, nw, count, m, threshold);
}

}  // namespace

std::uint64_t ChunksCountedWithoutSort() {
  return chunksWithoutSort.load(std::memory_order_relaxed);
}

TDiffOutcome MeasureChunks(TChunkSource& oldSource, TChunkSource& newSource, std::int64_t m,
                           double threshold, const TDiffBuffers& buffers,
                           const TDiffStopCheck& stop) {
  assert(buffers.OldChunk.size() >= DiffChunkSize && buffers.NewChunk.size() >= DiffChunkSize);
  assert(buffers.I.size() >= DiffBufferLength && buffers.V.size() >= DiffBufferLength);
  std::uint64_t count = 0;
  for (;;) {
    if (stop && stop()) return {TDiffEnd::Stopped, count};
    const Index oldsize = oldSource.ReadChunk(buffers.OldChunk.data(), DiffChunkSize);
    if (oldsize < 0) return {TDiffEnd::Failed, count};
    const Index newsize = newSource.ReadChunk(buffers.NewChunk.data(), DiffChunkSize);
    if (newsize < 0) return {TDiffEnd::Failed, count};
    if (oldsize == 0 || newsize == 0) break;

    const std::span<const std::uint8_t> oldChunk =
        buffers.OldChunk.first(static_cast<std::size_t>(oldsize));
    const std::span<const std::uint8_t> newChunk =
        buffers.NewChunk.first(static_cast<std::size_t>(newsize));
    const TChunkCount quick = CountChunkQuickly(oldChunk, newChunk, count, m, threshold);
    if (quick == TChunkCount::Below) return {TDiffEnd::Below, count};
    if (quick == TChunkCount::NeedsScan) {
      SuffixSort(buffers.I, buffers.V, oldChunk);
      if (CountChunkDiff(buffers.I, oldChunk, newChunk, count, m, threshold))
        return {TDiffEnd::Below, count};
    }
    if (oldsize < DiffChunkSize || newsize < DiffChunkSize) break;
  }
  return {TDiffEnd::Measured, count};
}

TDiffOutcome MeasureSortedChunks(TSortedChunkSource& oldSource, TChunkSource& newSource,
                                 std::int64_t m, double threshold,
                                 std::span<std::uint8_t> newBuffer, const TDiffStopCheck& stop) {
  assert(newBuffer.size() >= DiffChunkSize);
  std::uint64_t count = 0;
  for (std::int32_t c = 0;; ++c) {
    if (stop && stop()) return {TDiffEnd::Stopped, count};
    const std::int64_t left = m - std::int64_t(c) * DiffChunkSize;
    const Index oldsize = static_cast<Index>(std::min<std::int64_t>(left, DiffChunkSize));
    if (oldsize <= 0) break;
    std::span<const std::uint8_t> oldChunk;
    if (!oldSource.Bytes(c, oldsize, oldChunk)) return {TDiffEnd::Failed, count};
    const Index newsize = newSource.ReadChunk(newBuffer.data(), DiffChunkSize);
    if (newsize < 0) return {TDiffEnd::Failed, count};
    if (newsize == 0) break;

    const std::span<const std::uint8_t> newChunk =
        newBuffer.first(static_cast<std::size_t>(newsize));
    const TChunkCount quick = CountChunkQuickly(oldChunk, newChunk, count, m, threshold);
    if (quick == TChunkCount::Below) return {TDiffEnd::Below, count};
    if (quick == TChunkCount::NeedsScan) {
      TSortedChunk sorted;
      if (!oldSource.Sorted(c, sorted)) return {TDiffEnd::Failed, count};
      if (CountChunkDiff(sorted, newChunk, count, m, threshold)) return {TDiffEnd::Below, count};
    }
    if (oldsize < DiffChunkSize || newsize < DiffChunkSize) break;
  }
  return {TDiffEnd::Measured, count};
}

float SimilarityFromCount(std::uint64_t count, std::int64_t m) {
  if (m <= 0) return 1.0f;
  return static_cast<float>(1.0 - static_cast<double>(count) / static_cast<double>(m));
}
