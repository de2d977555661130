/*
 * Tests the chunked difference measure. SuffixSort builds a suffix array of an old chunk and is
 * checked against plain sorting. FindLongestMatch searches that array with a binary search, and is
 * checked against a recursive reference and against the search table of a sorted chunk.
 * CountChunkDiff adds the bytes of a new chunk that the old chunk does not explain to a running
 * count. MeasureChunks reads old and new through TChunkSource, pairs chunks by index, and ends as
 * Measured, Below, Failed or Stopped. SimilarityFromCount turns a measured count into a fraction
 * of the old size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/Diff.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call with the same seed gives the same bytes. Values range from lowest to alphabet - 1, so
// lowest = 1 makes bytes that are never zero.
Bytes RandomBytes(std::size_t n, std::uint32_t seed, int alphabet = 256, int lowest = 0) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(lowest, alphabet - 1);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(dist(gen));
  return b;
}

// The suffix array by plain sorting: the empty suffix first, then lexicographic order.
std::vector<std::int32_t> NaiveSuffixArray(const Bytes& s) {
  // One entry more than the input: index s.size() stands for the empty suffix.
  std::vector<std::int32_t> sa(s.size() + 1);
  for (std::size_t i = 0; i < sa.size(); ++i) sa[i] = static_cast<std::int32_t>(i);
  // lexicographical_compare places a suffix before any longer suffix that starts with it, so "a"
  // sorts before "ana".
  std::sort(sa.begin(), sa.end(), [&](std::int32_t a, std::int32_t b) {
    return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
  });
  std::reverse(sa.begin(), sa.end());  // the empty suffix sorts first as the shortest
  std::stable_sort(sa.begin(), sa.end(), [&](std::int32_t a, std::int32_t b) {
    return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
  });
  return sa;
}

std::vector<std::int32_t> Sorted(const Bytes& s) {
  // Both arrays need one slot beyond the input, for the empty suffix.
  std::vector<std::int32_t> I(s.size() + 1), V(s.size() + 1);
  SuffixSort(I, V, s);
  return I;
}

TEST(DiffSuffixSort, MatchesPlainSortingOnAwkwardInputs) {
  std::vector<Bytes> inputs = {
      {},
      {7},
      Bytes(15, 0),
      Bytes(16, 0),
      Bytes(1000, 0xAB),
      RandomBytes(17, 1),
      RandomBytes(5000, 2),
      RandomBytes(5000, 3, 2),   // two symbols: deep groups
      RandomBytes(4096, 4, 4),   // four symbols
  };
  // Repeats "abcab", so many suffixes share long prefixes.
  Bytes periodic(3000);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = "abcab"[i % 5];
  inputs.push_back(periodic);
  // Each step joins the current string with the one before it, as in the Fibonacci word, until at
  // least 4000 bytes. This gives highly repetitive input.
  Bytes fibonacci = {'a'}, prev = {'b'};
  while (fibonacci.size() < 4000) {
    Bytes next = fibonacci;
    next.insert(next.end(), prev.begin(), prev.end());
    prev = fibonacci;
    fibonacci = next;
  }
  inputs.push_back(fibonacci);
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    const auto I = Sorted(in);
    // The empty suffix, at position in.size(), always sorts first.
    EXPECT_EQ(I[0], static_cast<std::int32_t>(in.size()));
    EXPECT_EQ(I, NaiveSuffixArray(in));
  }
}

TEST(DiffSuffixSort, FullChunkOfLowEntropyData) {
  Bytes in = RandomBytes(DiffChunkSize, 5, 3);
  // An 8000-byte zero run inside a full chunk of three symbols makes deep groups of equal
  // prefixes.
  std::fill(in.begin() + 1000, in.begin() + 9000, 0);
  EXPECT_EQ(Sorted(in), NaiveSuffixArray(in));
}

TEST(DiffMatch, MatchLengthAndLongestMatch) {
  const std::uint8_t a[] = {1, 2, 3, 4}, b[] = {1, 2, 9};
  // MatchLength counts equal leading bytes up to the shorter length: {1,2,3,4} and {1,2,9} share
  // 2.
  EXPECT_EQ(MatchLength(a, 4, b, 3), 2);
  EXPECT_EQ(MatchLength(a, 1, b, 3), 1);
  EXPECT_EQ(MatchLength(a, 4, b, 0), 0);

  const Bytes old = {'b', 'a', 'n', 'a', 'n', 'a'};
  const auto I = Sorted(old);
  const struct {
    std::string probe;
    std::int32_t length, pos;
  } cases[] = {
      // The search compares over the shorter length only, so a suffix that is a prefix of the
      // probe sends it left: these are the values the patch scan is built on, not always the
      // longest match.
      {"nan", 2, 4}, {"ana", 1, 5}, {"bananas", 6, 0}, {"b", 1, 0}, {"a", 1, 5},
      {"x", 0, 2},  // nothing matches: a tie, taken from the upper end
  };
  // Each probe starts from the whole range of the suffix array, 0 to the old size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    const Bytes probe(c.probe.begin(), c.probe.end());
    std::int32_t pos = -1;
    EXPECT_EQ(FindLongestMatch(I, old, probe, 0, static_cast<std::int32_t>(old.size()), pos),
              c.length);
    EXPECT_EQ(pos, c.pos);
  }
}

// bsdiff's search as written: recursive, memcmp over the shorter length.
std::int32_t ReferenceSearch(const std::vector<std::int32_t>& I, const Bytes& old,
                             const std::uint8_t* probe, std::int32_t probeLen, std::int32_t st,
                             std::int32_t en, std::int32_t& pos) {
  const auto oldsize = static_cast<std::int32_t>(old.size());
  // Once the range holds two entries or fewer, both ends are measured. The lower end wins only if
  // it is strictly longer, so ties go to en.
  if (en - st < 2) {
    const std::int32_t x = MatchLength(old.data() + I[st], oldsize - I[st], probe, probeLen);
    const std::int32_t y = MatchLength(old.data() + I[en], oldsize - I[en], probe, probeLen);
    pos = x > y ? I[st] : I[en];
    return x > y ? x : y;
  }
  const std::int32_t x = st + (en - st) / 2;
  // Comparing only over the shorter length treats a suffix that is a prefix of the probe as equal,
  // and equal sends the search left.
  const auto n = static_cast<std::size_t>(std::min(oldsize - I[x], probeLen));
  if (std::memcmp(old.data() + I[x], probe, n) < 0)
    return ReferenceSearch(I, old, probe, probeLen, x, en, pos);
  return ReferenceSearch(I, old, probe, probeLen, st, x, pos);
}

TEST(DiffMatch, SearchEqualsTheRecursiveMemcmpVersion) {
  for (const int alphabet : {2, 3, 256}) {
    const Bytes old = RandomBytes(3000, 61 + alphabet, alphabet);
    Bytes probes = RandomBytes(4000, 62 + alphabet, alphabet);
    // 800 bytes copied from old give probes with long true matches alongside the random ones.
    probes.insert(probes.end(), old.begin() + 100, old.begin() + 900);  // long real matches
    const auto I = Sorted(old);
    const auto oldsize = static_cast<std::int32_t>(old.size());
    // Every seventh offset starts a probe running to the end of the buffer.
    for (std::size_t at = 0; at < probes.size(); at += 7) {
      const std::span<const std::uint8_t> probe(probes.data() + at, probes.size() - at);
      std::int32_t pos = -1, refPos = -2;
      const std::int32_t len = FindLongestMatch(I, old, probe, 0, oldsize, pos);
      const std::int32_t refLen = ReferenceSearch(I, old, probe.data(),
                                                  static_cast<std::int32_t>(probe.size()), 0,
                                                  oldsize, refPos);
      ASSERT_EQ(len, refLen) << alphabet << " at " << at;
      ASSERT_EQ(pos, refPos) << alphabet << " at " << at;
    }
  }
}

// A chunk sorted with its search table, in storage of its own.
struct SortedCopy {
  std::vector<std::uint8_t> storage;
  std::vector<std::int32_t> V = std::vector<std::int32_t>(DiffBufferLength);
  TSortedChunk chunk;
  // Storage is sized by SortedChunkBytes, the bytes are placed at SortedChunkBytesAt, and
  // SortChunkInto sorts them in place with V as work space.
  explicit SortedCopy(const Bytes& old) : storage(SortedChunkBytes(static_cast<std::int32_t>(old.size()))) {
    std::copy(old.begin(), old.end(), SortedChunkBytesAt(storage));
    chunk = SortChunkInto(storage, static_cast<std::int32_t>(old.size()), V);
  }
};

// The table only replays the search: same length and position as the search over the whole
// suffix array, on every alphabet and size (one-byte suffixes, tiny chunks, full chunks).
TEST(DiffMatch, SortedChunkSearchEqualsThePlainSearch) {
  const struct {
    std::size_t size;
    int alphabet;
  } shapes[] = {{1, 256}, {2, 2}, {3, 256}, {40, 3}, {255, 256}, {300, 2}, {5000, 4},
                {5000, 256}, {20000, 7}, {32768, 256}, {32768, 2}};
  std::uint32_t seed = 700;
  for (const auto& shape : shapes) {
    const Bytes old = RandomBytes(shape.size, ++seed, shape.alphabet);
    Bytes probes = RandomBytes(3000, ++seed, shape.alphabet);
    // Up to 500 leading bytes of old make sure some probes match fully, including for the 1-byte
    // and 2-byte chunks.
    probes.insert(probes.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(old.size(), 500)));
    const auto I = Sorted(old);
    const SortedCopy sorted(old);
    // The sorted chunk's suffix array must equal the one SuffixSort builds on its own.
    EXPECT_EQ(std::vector<std::int32_t>(sorted.chunk.I.begin(), sorted.chunk.I.end()), I);
    const auto oldsize = static_cast<std::int32_t>(old.size());
    // Every offset is a probe here, covering short tail probes down to one byte.
    for (std::size_t at = 0; at < probes.size(); ++at) {
      const std::span<const std::uint8_t> probe(probes.data() + at, probes.size() - at);
      std::int32_t pos = -1, plainPos = -2;
      const std::int32_t len = FindLongestMatch(sorted.chunk, probe, pos);
      const std::int32_t plainLen = FindLongestMatch(I, old, probe, 0, oldsize, plainPos);
      ASSERT_EQ(len, plainLen) << shape.size << "/" << shape.alphabet << " at " << at;
      ASSERT_EQ(pos, plainPos) << shape.size << "/" << shape.alphabet << " at " << at;
    }
  }
}

TEST(DiffMeasure, SortedChunkCountsEqualThePlainCounts) {
  std::uint32_t seed = 900;
  for (const int alphabet : {2, 5, 256}) {
    for (const std::size_t size : {std::size_t(100), std::size_t(7000), std::size_t(32768)}) {
      const Bytes old = RandomBytes(size, ++seed, alphabet);
      Bytes near = old;
      std::mt19937 gen(++seed);
      // size / 50 + 1 random byte overwrites; the + 1 changes at least one byte even for the
      // smallest size.
      for (std::size_t k = 0; k < size / 50 + 1; ++k) near[gen() % size] = static_cast<std::uint8_t>(gen());
      // Inserting 17 bytes of value 9 at a third of the way shifts everything after them.
      near.insert(near.begin() + static_cast<std::ptrdiff_t>(size / 3), 17, 9);
      // The insertion can push near past one chunk, so it is cut back to DiffChunkSize.
      near.resize(std::min<std::size_t>(near.size(), DiffChunkSize));
      const Bytes unrelated = RandomBytes(size, ++seed, alphabet);
      const auto I = Sorted(old);
      const SortedCopy sorted(old);
      for (const Bytes* nw : std::initializer_list<const Bytes*>{&near, &unrelated, &old}) {
        for (const double threshold : {0.3, 0.9, 0.99}) {
          std::uint64_t plain = 0, fast = 0;
          // 40000 is passed as the whole old size for the threshold. Both forms must agree on the
          // below flag and on the count reached.
          const bool plainBelow = CountChunkDiff(I, old, *nw, plain, 40000, threshold);
          const bool fastBelow = CountChunkDiff(sorted.chunk, *nw, fast, 40000, threshold);
          ASSERT_EQ(plainBelow, fastBelow) << alphabet << " " << size << " " << threshold;
          ASSERT_EQ(plain, fast) << alphabet << " " << size << " " << threshold;
        }
      }
    }
  }
}

// A byte string read in chunks; can be made to fail at a given chunk.
class MemorySource : public TChunkSource {
public:
  // A failAtChunk of -1 never matches a call number, so the source never fails.
  explicit MemorySource(const Bytes& data, int failAtChunk = -1)
      : data_(data), failAt_(failAtChunk) {}
  std::int32_t ReadChunk(std::uint8_t* buf, std::int32_t n) override {
    // The failing call is counted in chunks_ too. The -1 return is what the measure treats as a
    // read failure.
    if (chunks_++ == failAt_) return -1;
    // Returns the rest of the data, at most n bytes, and 0 once the data runs out.
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), data_.size() - at_);
    if (take) std::memcpy(buf, data_.data() + at_, take);
    at_ += take;
    return static_cast<std::int32_t>(take);
  }
  int chunks() const { return chunks_; }

private:
  const Bytes& data_;
  std::size_t at_ = 0;
  int failAt_;
  int chunks_ = 0;
};

struct Work {
  // Each buffer holds DiffBufferLength elements, the size the measure expects of every
  // TDiffBuffers member.
  Bytes oldChunk = Bytes(DiffBufferLength), newChunk = Bytes(DiffBufferLength);
  std::vector<std::int32_t> I = std::vector<std::int32_t>(DiffBufferLength);
  std::vector<std::int32_t> V = std::vector<std::int32_t>(DiffBufferLength);
  TDiffBuffers buffers() { return {oldChunk, newChunk, I, V}; }
};

TDiffOutcome Measure(const Bytes& oldData, const Bytes& newData, double threshold,
                     TDiffStopCheck stop = nullptr) {
  Work w;
  MemorySource o(oldData), n(newData);
  return MeasureChunks(o, n, static_cast<std::int64_t>(oldData.size()), threshold, w.buffers(),
                       stop);
}

float Similarity(const Bytes& oldData, const Bytes& newData, double threshold) {
  const auto out = Measure(oldData, newData, threshold);
  EXPECT_NE(out.End, TDiffEnd::Failed);
  // A pair that ended Below reports similarity 0, whatever partial count it reached.
  if (out.End == TDiffEnd::Below) return 0.0f;
  return SimilarityFromCount(out.Count, static_cast<std::int64_t>(oldData.size()));
}

TEST(DiffMeasure, OneChangedByteInAFullChunkCountsOnce) {
  const Bytes a = RandomBytes(32768, 11);
  Bytes b = a;
  b[16384] ^= 0x5A;
  // One changed byte in 32768 counts as one byte: similarity 1 - 1/32768.
  EXPECT_EQ(Similarity(a, b, 0.95), 1.0f - 1.0f / 32768.0f);
  EXPECT_EQ(Similarity(a, b, 0.95), static_cast<float>(1.0 - 1.0 / 32768.0));
}

TEST(DiffMeasure, InsertedBytesAreFoundAndCountedOnly) {
  const Bytes a = RandomBytes(20000, 12);
  const Bytes extra = RandomBytes(100, 13, 256, 1);  // non-zero
  Bytes b(a.begin(), a.begin() + 50);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), a.begin() + 50, a.end());
  // Only the 100 inserted bytes count; the shifted old bytes are still found. 1 - 100/20000 =
  // 0.995.
  EXPECT_EQ(Similarity(a, b, 0.95), static_cast<float>(1.0 - 100.0 / 20000.0));
  EXPECT_EQ(Similarity(a, b, 0.95), 0.995f);
}

TEST(DiffMeasure, ZeroBytesOfTheExtraBlockAreFree) {
  const Bytes zeros(5000, 0);
  Bytes longer = zeros;
  longer.resize(5200, 0);
  // New bytes beyond old's length cost nothing when they are zero.
  EXPECT_EQ(Similarity(zeros, longer, 0.95), 1.0f);
  std::fill(longer.begin() + 5000, longer.end(), 0x33);
  // Replacing those 200 bytes with 0x33 counts each of them: 1 - 200/5000 = 0.96.
  EXPECT_EQ(Similarity(zeros, longer, 0.95), static_cast<float>(1.0 - 200.0 / 5000.0));
  EXPECT_EQ(Similarity(zeros, longer, 0.95), 0.96f);
}

TEST(DiffMeasure, StopsEarlyBelowTheThreshold) {
  const Bytes a = RandomBytes(32768 * 3, 21), b = RandomBytes(32768 * 3, 22);
  Work w;
  MemorySource o(a), n(b);
  const auto out = MeasureChunks(o, n, static_cast<std::int64_t>(a.size()), 0.95, w.buffers(),
                                 nullptr);
  EXPECT_EQ(out.End, TDiffEnd::Below);
  // Only one old chunk is read: unrelated data fails 0.95 at the first pair.
  EXPECT_EQ(o.chunks(), 1);  // the first chunk pair already decides
  // More than 5% of the 98304 old bytes, 4915, are already counted.
  EXPECT_GT(out.Count, a.size() * 5 / 100);

  // At 100 % a single counted byte is too many.
  Bytes c = a;
  // Byte 70000 lies in the third chunk, so at threshold 1.0 only that pair's single difference
  // ends the measure Below.
  c[70000] ^= 1;
  EXPECT_EQ(Measure(a, c, 1.0).End, TDiffEnd::Below);
  EXPECT_EQ(Measure(a, a, 1.0).End, TDiffEnd::Measured);
}

TEST(DiffMeasure, ChunksAreMatchedOnlyWithTheSameChunk) {
  const Bytes x = RandomBytes(32768, 31), y = RandomBytes(32768, 32);
  Bytes xy = x, yx = y;
  xy.insert(xy.end(), y.begin(), y.end());
  yx.insert(yx.end(), x.begin(), x.end());
  // Chunk 0 of xy holds x and chunk 0 of yx holds y. Pairs are compared by index only, so swapped
  // halves match nothing and end Below, which Similarity reports as 0.
  EXPECT_EQ(Similarity(xy, yx, 0.3), 0.0f);
  EXPECT_EQ(Similarity(xy, xy, 0.3), 1.0f);
}

TEST(DiffMeasure, ReadsNoFurtherThanTheSmallerFile) {
  const Bytes small = RandomBytes(40000, 41);
  Bytes large = small;
  const Bytes tail = RandomBytes(100000, 42, 256, 1);
  large.insert(large.end(), tail.begin(), tail.end());
  Work w;
  MemorySource o(small), n(large);
  const auto out = MeasureChunks(o, n, 40000, 0.2, w.buffers(), nullptr);
  EXPECT_EQ(out.End, TDiffEnd::Measured);
  // 40000 old bytes span two chunks, so the new source is read twice and its long tail is never
  // reached.
  EXPECT_EQ(n.chunks(), 2);
  // The second new chunk holds 40000 - 32768 old bytes, then non-zero extra bytes.
  EXPECT_EQ(out.Count, static_cast<std::uint64_t>(2 * 32768 - 40000));
}

TEST(DiffMeasure, ReadFailureAndStop) {
  const Bytes a = RandomBytes(100000, 51);
  Work w;
  {
    // The old source fails on its third read, call index 2.
    MemorySource o(a, 2), n(a);
    EXPECT_EQ(MeasureChunks(o, n, 100000, 0.9, w.buffers(), nullptr).End, TDiffEnd::Failed);
  }
  {
    // The new source fails on its very first read.
    MemorySource o(a), n(a, 0);
    EXPECT_EQ(MeasureChunks(o, n, 100000, 0.9, w.buffers(), nullptr).End, TDiffEnd::Failed);
  }
  // A stop seen before the second chunk pair.
  static int polls;
  polls = 0;
  MemorySource o(a), n(a);
  // The check returns true from its second call on; the first pair has been read by then.
  const auto out =
      MeasureChunks(o, n, 100000, 0.9, w.buffers(), [] { return ++polls > 1; });
  EXPECT_EQ(out.End, TDiffEnd::Stopped);
  // Exactly one old chunk was read before the stop took effect.
  EXPECT_EQ(o.chunks(), 1);
}

}  // namespace
