#pragma once
// Byte-level similarity of two files, the way a binary patch sees it: each 32768-byte chunk of
// the larger file ("new") is expressed against the same chunk of the smaller file ("old") with
// the suffix sort and scan of bsdiff 4, and the bytes such a patch could not take over from old
// are counted (non-zero bytes of its difference and extra blocks). No function here allocates:
// every buffer is the caller's (in the scan: from the buffer pools).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Chunk size of the measure; a fixed constant of the program.
inline constexpr std::int32_t DiffChunkSize = 32768;
// Length of every buffer the measure works in: a chunk, or the suffix/rank array of a chunk
// (one entry more than the chunk for the empty suffix).
inline constexpr std::int32_t DiffBufferLength = DiffChunkSize + 1;

// Larsson-Sadakane suffix sort as bsdiff does it. I and V need old.size() + 1 entries.
// On return I holds the suffix array of old; I[0] is old.size(), the empty suffix.
void SuffixSort(std::span<std::int32_t> I, std::span<std::int32_t> V,
                std::span<const std::uint8_t> old);

// Length of the common prefix of x and y.
std::int32_t MatchLength(const std::uint8_t* x, std::int32_t xlen, const std::uint8_t* y,
                         std::int32_t ylen);

// Binary search of the suffix array I[st..en] of old for the longest match with newBytes.
// Returns its length and stores its position in old in pos.
std::int32_t FindLongestMatch(std::span<const std::int32_t> I, std::span<const std::uint8_t> old,
                              std::span<const std::uint8_t> newBytes, std::int32_t st,
                              std::int32_t en, std::int32_t& pos);

// The scan of one chunk pair (bsdiff's main loop, counting instead of writing). I must hold the
// suffix array of old. Adds the bytes a patch could not take over to count. Returns true, and
// stops early, as soon as count / m exceeds 1 - threshold (m: the smaller file's size,
// threshold: the similarity asked for, as a fraction).
bool CountChunkDiff(std::span<const std::int32_t> I, std::span<const std::uint8_t> old,
                    std::span<const std::uint8_t> newBytes, std::uint64_t& count, std::int64_t m,
                    double threshold);

// An old chunk sorted once, to be measured against many new chunks: its bytes, its suffix
// array and a table that replays the first steps of FindLongestMatch's binary search. The
// search visits the same suffixes in the same order whatever new is, so the steps decided by
// the first two bytes of new depend on those bytes alone; the table holds, for each value of
// the top Bits bits of those two bytes, the range (st, en) the search has narrowed to when it
// first meets a suffix it cannot decide from them. Searching from there gives the very result
// of the search from (0, oldsize).
struct TSortedChunk {
  std::span<const std::uint8_t> Bytes;
  std::span<const std::int32_t> I;
  std::span<const std::uint32_t> Start;  // 1 << Bits entries: st | en << 16
  int Bits = 0;
};

// Table width for a chunk of `size` bytes (8 to 16 bits; about two entries per byte).
int SortedChunkBits(std::int32_t size);
// Bytes of storage a sorted chunk of at most `size` bytes needs (bytes, suffix array, table).
std::size_t SortedChunkBytes(std::int32_t size);

// Sorts bytes (already in place) into a sorted chunk laid out in `storage` (SortedChunkBytes
// of the chunk's size); V is scratch of DiffBufferLength entries. Returns the chunk's view.
TSortedChunk SortChunkInto(std::span<std::uint8_t> storage, std::int32_t size,
                           std::span<std::int32_t> V);
// Where the chunk's bytes go in such storage (fill them before SortChunkInto).
inline std::uint8_t* SortedChunkBytesAt(std::span<std::uint8_t> storage) { return storage.data(); }

// FindLongestMatch over the whole suffix array of the chunk, started from its table.
std::int32_t FindLongestMatch(const TSortedChunk& old, std::span<const std::uint8_t> newBytes,
                              std::int32_t& pos);

// CountChunkDiff against a sorted chunk: the same count, the same early stop.
bool CountChunkDiff(const TSortedChunk& old, std::span<const std::uint8_t> newBytes,
                    std::uint64_t& count, std::int64_t m, double threshold);

// The scan takes a match only when it is more than 8 bytes longer than what the current
// alignment already matches, so a chunk pair that shares no string of 9 bytes never takes one:
// its count is the forward extension of the alignment at offset 0 from the chunk's start plus
// the non-zero bytes after it, the very count of CountChunkDiff, found without a suffix sort.
// When old and new are shown to share no such string (from a sample of old's strings), adds
// that count and answers Counted, or Below as soon as the pair cannot reach the threshold
// (count then holds a part of it, already too much); otherwise answers NeedsScan, count
// untouched.
enum class TChunkCount { NeedsScan, Counted, Below };
TChunkCount CountChunkWithoutMatches(std::span<const std::uint8_t> old,
                                     std::span<const std::uint8_t> newBytes, std::uint64_t& count,
                                     std::int64_t m, double threshold);
// Chunk pairs counted that way since the program started (all threads).
std::uint64_t ChunksCountedWithoutSort();

// A file read chunk by chunk from its start.
class TChunkSource {
public:
  virtual ~TChunkSource() = default;
  // Reads up to n bytes into buf; returns the count read (0 at the end), negative on an error.
  virtual std::int32_t ReadChunk(std::uint8_t* buf, std::int32_t n) = 0;
};

// Working storage of one measurement, DiffBufferLength entries each.
struct TDiffBuffers {
  std::span<std::uint8_t> OldChunk, NewChunk;
  std::span<std::int32_t> I, V;
};

enum class TDiffEnd {
  Measured,  // every chunk pair of the smaller file was measured; Count is final
  Below,     // stopped early: the pair cannot reach the threshold (Count: a part, already too much)
  Failed,    // a read failed
  Stopped,   // the stop flag was seen between two chunks
};

struct TDiffOutcome {
  TDiffEnd End;
  std::uint64_t Count;
  // Filled in by the pair measures (TDImage::BinarySimilarity, CachedBinarySimilarity):
  // Measured: the similarity; Below: 0.
  float Similarity = 0.0f;
  // Failed: the errno of the open or read that failed, when known (else 0).
  int Error = 0;
};

// Polled between chunks: true when the measurement is no longer wanted (a scan's stop token,
// say). Callers capture a pointer or two, which std::function keeps without allocating.
using TDiffStopCheck = std::function<bool()>;

// Measures old (the smaller file, m bytes) against new chunk by chunk: chunk c of old only
// against chunk c of new, identical chunk pairs skipped by a plain compare, pairs without a
// common 9-byte string counted without a sort, until old ends or new ends. stop may be empty.
TDiffOutcome MeasureChunks(TChunkSource& oldSource, TChunkSource& newSource, std::int64_t m,
                           double threshold, const TDiffBuffers& buffers, const TDiffStopCheck& stop);

// Old chunks as the similar-content pass hands them out: raw bytes first (enough when the
// chunk equals the new one), sorted only when the scan needs them. Valid until the next call.
class TSortedChunkSource {
public:
  virtual ~TSortedChunkSource() = default;
  // The bytes of old chunk c (chunks in order from 0; size min(DiffChunkSize, what is left)).
  // False on a read error.
  virtual bool Bytes(std::int32_t c, std::int32_t size, std::span<const std::uint8_t>& bytes) = 0;
  // Chunk c sorted (after Bytes(c)). False on an error.
  virtual bool Sorted(std::int32_t c, TSortedChunk& chunk) = 0;
};

// MeasureChunks with old chunks that come sorted from `oldSource`: the same count, end and
// early stop. newChunk: DiffChunkSize bytes of scratch.
TDiffOutcome MeasureSortedChunks(TSortedChunkSource& oldSource, TChunkSource& newSource,
                                 std::int64_t m, double threshold,
                                 std::span<std::uint8_t> newChunk, const TDiffStopCheck& stop);

// 1 - count / m rounded to a 32-bit float (1.0 for m <= 0).
float SimilarityFromCount(std::uint64_t count, std::int64_t m);
