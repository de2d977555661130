// Chunk pairs counted without a suffix sort must give the end of the full scan, and its count
// whenever the pair is measured to the end: checked against the full measure (sort and scan
// of every chunk pair that differs) on random pairs whose shared strings are planted around
// the 9-byte length the scan needs, thresholds from 30 to 100 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/Diff.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, std::mt19937& gen, int alphabet = 256) {
  std::uniform_int_distribution<int> dist(0, alphabet - 1);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(dist(gen));
  return b;
}

// The measure as it was before any shortcut: every differing chunk pair sorted and scanned.
TDiffOutcome FullMeasure(const Bytes& oldData, const Bytes& newData, double threshold) {
  const auto m = static_cast<std::int64_t>(oldData.size());
  std::vector<std::int32_t> I(DiffBufferLength), V(DiffBufferLength);
  std::uint64_t count = 0;
  for (std::size_t at = 0; at < oldData.size() && at < newData.size(); at += DiffChunkSize) {
    const std::span<const std::uint8_t> o(oldData.data() + at,
                                          std::min<std::size_t>(DiffChunkSize, oldData.size() - at));
    const std::span<const std::uint8_t> n(newData.data() + at,
                                          std::min<std::size_t>(DiffChunkSize, newData.size() - at));
    if (o.size() == n.size() && std::equal(o.begin(), o.end(), n.begin())) continue;
    SuffixSort(I, V, o);
    if (CountChunkDiff(I, o, n, count, m, threshold)) return {TDiffEnd::Below, count};
  }
  return {TDiffEnd::Measured, count};
}

class MemorySource : public TChunkSource {
public:
  explicit MemorySource(const Bytes& data) : data_(data) {}
  std::int32_t ReadChunk(std::uint8_t* buf, std::int32_t n) override {
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), data_.size() - at_);
    if (take) std::memcpy(buf, data_.data() + at_, take);
    at_ += take;
    return static_cast<std::int32_t>(take);
  }

private:
  const Bytes& data_;
  std::size_t at_ = 0;
};

// Old chunks from memory, sorted on request (as the pass's cache hands them out).
class MemorySortedSource : public TSortedChunkSource {
public:
  explicit MemorySortedSource(const std::vector<std::uint8_t>& data) : data_(data) {}
  bool Bytes(std::int32_t c, std::int32_t size, std::span<const std::uint8_t>& bytes) override {
    bytes = std::span<const std::uint8_t>(data_.data() + std::size_t(c) * DiffChunkSize,
                                          static_cast<std::size_t>(size));
    bytes_ = bytes;
    return true;
  }
  bool Sorted(std::int32_t, TSortedChunk& chunk) override {
    std::copy(bytes_.begin(), bytes_.end(), SortedChunkBytesAt(storage_));
    chunk = SortChunkInto(storage_, static_cast<std::int32_t>(bytes_.size()), V_);
    ++sorts;
    return true;
  }
  int sorts = 0;

private:
  const std::vector<std::uint8_t>& data_;
  std::span<const std::uint8_t> bytes_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(SortedChunkBytes(DiffChunkSize));
  std::vector<std::int32_t> V_ = std::vector<std::int32_t>(DiffBufferLength);
};

// A new file from old's strings: copies of `piece` bytes taken from random places of old
// (usually the same chunk) and dropped at random places of unrelated bytes, and a few changed
// bytes; zero runs make extra bytes free.
Bytes Planted(const Bytes& old, std::size_t size, int pieces, std::size_t piece, std::mt19937& gen) {
  Bytes b = RandomBytes(size, gen);
  if (gen() % 3 == 0) std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size / 4), 0);
  for (int k = 0; k < pieces && old.size() > piece && size > piece; ++k) {
    const std::size_t from = gen() % (old.size() - piece);
    const std::size_t to = gen() % (size - piece);
    std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(from), piece,
                b.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return b;
}

void ExpectSameOutcome(const Bytes& oldData, const Bytes& newData, double threshold,
                       const char* what) {
  SCOPED_TRACE(testing::Message() << what << ": old " << oldData.size() << ", new "
                                  << newData.size() << ", threshold " << threshold);
  const TDiffOutcome full = FullMeasure(oldData, newData, threshold);
  const auto m = static_cast<std::int64_t>(oldData.size());
  std::vector<std::uint8_t> oldChunk(DiffBufferLength), newChunk(DiffBufferLength);
  std::vector<std::int32_t> I(DiffBufferLength), V(DiffBufferLength);
  MemorySource o(oldData), n(newData);
  const TDiffOutcome plain =
      MeasureChunks(o, n, m, threshold, TDiffBuffers{oldChunk, newChunk, I, V}, nullptr);
  // Below may come sooner, with only a part counted; a measured count is the full one.
  EXPECT_EQ(plain.End, full.End);
  if (full.End == TDiffEnd::Measured) {
    EXPECT_EQ(plain.Count, full.Count);
  }
  MemorySortedSource so(oldData);
  MemorySource sn(newData);
  const TDiffOutcome sorted = MeasureSortedChunks(so, sn, m, threshold, newChunk, nullptr);
  EXPECT_EQ(sorted.End, full.End);
  if (full.End == TDiffEnd::Measured) {
    EXPECT_EQ(sorted.Count, full.Count);
  }
  // The decision and the recorded value: accepted pairs keep the full similarity.
  if (full.End == TDiffEnd::Measured) {
    EXPECT_EQ(SimilarityFromCount(sorted.Count, m), SimilarityFromCount(full.Count, m));
  }
}

// Random pairs of every kind, thresholds from 30 to 100 %: the same end and count.
TEST(DiffShortcut, MeasureEqualsTheFullMeasure) {
  std::mt19937 gen(2026);
  const double thresholds[] = {0.30, 0.50, 0.80, 0.95, 0.99, 1.00};
  for (int round = 0; round < 24; ++round) {
    const std::size_t oldSize = 1 + gen() % (3 * DiffChunkSize);
    const std::size_t newSize = oldSize + gen() % (oldSize / 8 + 2);
    const Bytes old = RandomBytes(oldSize, gen);
    const double threshold = thresholds[round % std::size(thresholds)];
    ExpectSameOutcome(old, RandomBytes(newSize, gen), threshold, "unrelated");
    // Shared strings just below, at and above the length a taken match needs.
    for (const std::size_t piece : {std::size_t(5), std::size_t(8), std::size_t(9),
                                    std::size_t(10), std::size_t(40)})
      ExpectSameOutcome(old, Planted(old, newSize, 1 + static_cast<int>(gen() % 30), piece, gen),
                        threshold, "planted");
    Bytes near = old;
    near.resize(newSize, 0);
    for (std::size_t k = 0; k < oldSize / 200 + 1; ++k) near[gen() % near.size()] ^= 0x41;
    ExpectSameOutcome(old, near, threshold, "near");
    // Few symbols: many shared strings, the shortcut hardly ever applies.
    ExpectSameOutcome(RandomBytes(oldSize, gen, 3), RandomBytes(newSize, gen, 3), threshold,
                      "three symbols");
  }
}

// Tiny chunks and the chunk ends: pairs shorter than a taken match never need a sort.
TEST(DiffShortcut, ShortAndEdgeSizes) {
  std::mt19937 gen(7);
  for (const std::size_t size : {1, 4, 5, 8, 9, 10, 17, 100, 32767, 32768, 32769, 65536}) {
    const Bytes old = RandomBytes(size, gen);
    for (const double threshold : {0.3, 0.9, 1.0}) {
      ExpectSameOutcome(old, RandomBytes(size + gen() % 3, gen), threshold, "random");
      ExpectSameOutcome(old, Planted(old, size + 7, 3, std::min<std::size_t>(size - 1, 9), gen),
                        threshold, "planted");
      ExpectSameOutcome(Bytes(size, 0), RandomBytes(size, gen, 2), threshold, "zeros");
    }
  }
}

// The shortcut does apply where it should: unrelated random chunks are counted without a sort,
// a chunk pair sharing 9 bytes is sorted.
TEST(DiffShortcut, UnrelatedChunksNeedNoSort) {
  std::mt19937 gen(11);
  const Bytes old = RandomBytes(4 * DiffChunkSize, gen);
  Bytes nw = RandomBytes(4 * DiffChunkSize, gen);
  std::copy_n(old.begin() + 3 * DiffChunkSize + 100, 9, nw.begin() + 3 * DiffChunkSize + 5000);
  const std::uint64_t before = ChunksCountedWithoutSort();
  MemorySortedSource so(old);
  MemorySource sn(nw);
  std::vector<std::uint8_t> newChunk(DiffChunkSize);
  const TDiffOutcome out = MeasureSortedChunks(so, sn, static_cast<std::int64_t>(old.size()),
                                               0.0, newChunk, nullptr);
  EXPECT_EQ(out.End, TDiffEnd::Measured);
  EXPECT_EQ(ChunksCountedWithoutSort() - before, 3u);
  EXPECT_EQ(so.sorts, 1);
  EXPECT_EQ(out.Count, FullMeasure(old, nw, 0.0).Count);
  EXPECT_EQ(FullMeasure(old, nw, 0.0).End, TDiffEnd::Measured);
}

}  // namespace
