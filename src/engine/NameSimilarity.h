#pragma once
// The similar-names measure: an edit distance over UTF-16 code units (insertions, deletions,
// substitutions and adjacent swaps cost 1), divided by the length of the longer name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Equality with only the ASCII letters A-Z folded to a-z; every other code unit compares exactly.
bool SameTextAsciiFold(std::u16string_view x, std::u16string_view y);

// Edit distance of p and q. The common prefix and suffix are cut off first; the rest is
// computed bit-parallel when the shorter part is at most 64 units, else row by row.
// `row` is scratch storage, grown when too small and reused by the caller from pair to pair.
std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q,
                             std::vector<std::size_t>& row);
// Same, with a row of its own (allocates per call).
std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q);
// The same distance from the full table, row by row: the definition, kept for long names and
// as the reference of the faster forms.
std::size_t NameEditDistanceByTable(std::u16string_view p, std::u16string_view q,
                                    std::vector<std::size_t>& row);
std::size_t NameEditDistanceByTable(std::u16string_view p, std::u16string_view q);

// NameEditDistance when it is at most maxDistance; otherwise some value above maxDistance.
// Beyond 64 units only the band of the table within maxDistance of the diagonal is filled, and
// the work stops at the first row whose entries all exceed maxDistance (the smallest entry of a
// row never decreases from one row to the next).
std::size_t NameEditDistanceWithin(std::u16string_view p, std::u16string_view q,
                                   std::size_t maxDistance, std::vector<std::size_t>& row);

// The largest edit distance at which two names, the longer one `longer` units long, still
// reach threshold: the largest d with 1 - d / longer >= threshold in double precision, as
// NameSimilarity computes it. -1 when not even equal names reach it (threshold above 1).
std::ptrdiff_t NameMaxDistance(std::size_t longer, double threshold);

// Counts of a name's code units in 64 classes (letters folded, digits, common punctuation,
// the rest hashed into the last classes), saturating at 255. Each unit of the distance changes
// the counts by at most 2 in all (a substitution moves one unit from one class to another, an
// insertion or deletion adds or removes one, an adjacent swap changes nothing), and merging
// classes or saturating counts only makes differences smaller: two names within maxDistance
// have NameHistogramDistance <= 2 * maxDistance.
struct alignas(16) TNameHistogram {
  std::uint8_t Count[64];
};
void NameHistogram(std::u16string_view key, TNameHistogram& out);
// Sum over the classes of the count differences.
inline std::size_t NameHistogramDistance(const TNameHistogram& a, const TNameHistogram& b) {
#if defined(__SSE2__)
  __m128i sum = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 16)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(a.Count + k)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(b.Count + k))));
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sum)) +
         static_cast<std::size_t>(_mm_extract_epi16(sum, 4));
#else
  std::size_t sum = 0;
  for (int k = 0; k < 64; ++k) sum += a.Count[k] > b.Count[k] ? a.Count[k] - b.Count[k] : b.Count[k] - a.Count[k];
  return sum;
#endif
}

// 1.0 for names equal with ASCII-only folding (two empty names too), else
// 1 - NameEditDistance / length of the longer name.
double NameSimilarity(std::u16string_view x, std::u16string_view y,
                      std::vector<std::size_t>& row);
double NameSimilarity(std::u16string_view x, std::u16string_view y);

// The length pre-test of the similar-names pass: false when threshold > shorter / longer
// (double precision). Two empty keys pass (0 / 0 is not a number).
bool NameLengthsAdmissible(std::size_t la, std::size_t lb, double threshold);

// Records indexed by key length, so that the similar-names pass visits, for each record, only
// the later records whose key length passes the length pre-test, in list order, without looking
// at the others. Building costs O(n log n); a walk costs O(log n) per admissible length plus
// O(log k) per candidate (k: admissible lengths). Nothing is allocated during a walk once the
// index has seen its widest window.
class TNameLengthIndex {
public:
  // lengths[k] is the key length of record k. With keyClasses (equal numbers for equal keys,
  // same size as lengths) the index also groups equal keys, for BeginReachable.
  void Build(const std::vector<std::size_t>& lengths,
             const std::vector<std::size_t>* keyClasses = nullptr);
  // Starts the walk over the candidates of record i, whose key length is la: every later
  // record whose length passes the length pre-test.
  void Begin(std::size_t i, std::size_t la, double threshold);
  // Like Begin, but leaves out the records that cannot reach the threshold because their
  // lengths differ by more edits than NameMaxDistance allows; where no edit is allowed at all,
  // only the records with the same key are candidates. Needs the key classes.
  void BeginReachable(std::size_t i, std::size_t la, double threshold);
  // Next candidate j > i in ascending order; false when there is none left.
  bool Next(std::size_t& j);
  // Same, but jumps over the records marked in `marked` (indexed by record position). Marks
  // may only be added, never taken back, during the life of the index: the jumps are kept.
  bool NextUnmarked(std::size_t& j, const std::vector<std::uint8_t>& marked);
  // Next and NextUnmarked without the list order: the candidates of one length after another,
  // ascending within a length. Cheaper per candidate; for callers that order what they keep.
  // `slot` gets j's place in the index (see RecordAt), for data kept in index order.
  bool NextInAnyOrder(std::size_t& j, std::size_t& slot) {
    return NextInAnyOrderSkipping<false>(j, slot, nullptr);
  }
  bool NextUnmarkedInAnyOrder(std::size_t& j, std::size_t& slot,
                              const std::vector<std::uint8_t>& marked) {
    return NextInAnyOrderSkipping<true>(j, slot, &marked);
  }
  // The records in index order: slots below RecordCount() list them by key length (the
  // records of one length together, ascending); later slots belong to the equal-key lists.
  std::size_t RecordAt(std::size_t slot) const { return Members_[slot]; }
  std::size_t RecordCount() const { return Starts_.empty() ? 0 : Starts_.back(); }
  // Candidates the walk has still to give (marks not considered).
  std::size_t Remaining() const;

private:
  // The walk of NextInAnyOrder; with Skip, over the records marked in *marked.
  template <bool Skip>
  bool NextInAnyOrderSkipping(std::size_t& j, std::size_t& slot,
                              const std::vector<std::uint8_t>* marked) {
    while (!Heap_.empty()) {
      Cursor& c = Heap_.back();
      if constexpr (Skip) c.Next = SkipTo(c.Next, c.End, *marked);
      if (c.Next < c.End) {
        slot = c.Next++;
        j = Members_[slot];
        return true;
      }
      Heap_.pop_back();
    }
    return false;
  }

  struct Cursor {
    std::size_t Next, End;  // positions in Members_
  };
  void AddLater(std::size_t first, std::size_t last, std::size_t i);
  void Start(std::size_t i, std::size_t la, double threshold, bool reachableOnly);

  std::vector<std::size_t> Lengths_;  // distinct key lengths, ascending
  std::vector<std::size_t> Starts_;   // Members_ range of each length, one more entry at the end
  // Record positions grouped by length, ascending in a group; then (from Members_[n] on) the
  // same positions grouped by key, ascending in a group.
  std::vector<std::size_t> Members_;
  std::vector<std::size_t> KeyRun_;   // per record: start of its key group in Members_ ...
  std::vector<std::size_t> KeyEnd_;   // ... and its end
  std::vector<Cursor> Heap_;          // one cursor per list walked, smallest record first
  // Per Members_ slot: a slot at or before the next unmarked one of its list (itself when it
  // was never found marked); followed and shortened by NextUnmarked.
  std::vector<std::size_t> Skip_;
  std::size_t SkipTo(std::size_t slot, std::size_t end, const std::vector<std::uint8_t>& marked);
};
