#include "engine/NameSimilarity.h"

#include <algorithm>
#include <iterator>

#include "engine/SkipPointers.h"

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Drops the common prefix and then the common suffix of two strings: the distance does not
// depend on them.
void TrimCommonEnds(std::u16string_view& s, std::u16string_view& t) {
  while (!t.empty() && s.front() == t.front()) {
    s.remove_prefix(1);
    t.remove_prefix(1);
  }
  while (!t.empty() && s.back() == t.back()) {
    s.remove_suffix(1);
    t.remove_suffix(1);
  }
}

// One cell of the distance table at (i, j), counted from 1: a match or an adjacent swap costs
// nothing more than the diagonal, otherwise one edit more than the best neighbour.
inline std::size_t EditCell(std::u16string_view s, std::u16string_view t, std::size_t i,
                            std::size_t j, std::size_t left, std::size_t diag, std::size_t up) {
  const char16_t si = s[i - 1], tj = t[j - 1];
  if (si == tj || (i > 1 && j > 1 && si == t[j - 2] && tj == s[i - 2])) return diag;
  return 1 + std::min({left, diag, up});
}

// Bit masks of the pattern's positions per code unit (bit k: pattern[k] is that unit), for
// the bit-parallel distance. Filled per pair without clearing a whole table: only the entries
// of units that occur in the pattern or the text are set and read.
class TUnitMasks {
public:
  void Prepare(std::u16string_view pattern, std::u16string_view text) {
    for (char16_t c : text)
      if (c < 128) ascii_[c] = 0;
    for (char16_t c : pattern)
      if (c < 128) ascii_[c] = 0;
    wideCount_ = 0;
    std::uint64_t bit = 1;
    for (char16_t c : pattern) {
      if (c < 128)
        ascii_[c] |= bit;
      else
        AddWide(c, bit);
      bit <<= 1;
    }
  }
  std::uint64_t Of(char16_t c) const {
    if (c < 128) return ascii_[c];
    for (std::size_t k = 0; k < wideCount_; ++k)
      if (wide_[k] == c) return wideMask_[k];
    return 0;
  }

private:
  void AddWide(char16_t c, std::uint64_t bit) {
    for (std::size_t k = 0; k < wideCount_; ++k)
      if (wide_[k] == c) {
        wideMask_[k] |= bit;
        return;
      }
    wide_[wideCount_] = c;
    wideMask_[wideCount_++] = bit;
  }

  std::uint64_t ascii_[128];
  char16_t wide_[64];
  std::uint64_t wideMask_[64];
  std::size_t wideCount_ = 0;
};

// The distance of the table below, a column of 64 entries at a time (Myers' bit-vector
// algorithm in Hyyro's formulation). The table is the edit-distance table with a wider match
// test (equal units, or the adjacent swap test), and the bit-vector recurrence holds for any
// match test: the column's match bits only have to be the test's. Bit k of pm(c) tells
// pattern[k] == c, so the swap test of row k, column j (pattern[k] == text[j - 1] and
// pattern[k - 1] == text[j]) is bit k of pm(text[j - 1]) & (pm(text[j]) << 1).
// pattern: 1 to 64 units.
std::size_t BitParallelDistance(std::u16string_view pattern, std::u16string_view text) {
  TUnitMasks masks;
  masks.Prepare(pattern, text);
  const std::uint64_t last = std::uint64_t(1) << (pattern.size() - 1);
  std::uint64_t pv = ~std::uint64_t(0), mv = 0, before = 0;
  std::size_t score = pattern.size();
  for (char16_t c : text) {
    const std::uint64_t pm = masks.Of(c);
    const std::uint64_t eq = pm | (before & (pm << 1));
    before = pm;
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if (ph & last)
      ++score;
    else if (mh & last)
      --score;
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
  }
  return score;
}

// Units of the shorter string the bit-parallel distance handles.
constexpr std::size_t kBitParallelUnits = 64;

}  // namespace

bool SameTextAsciiFold(std::u16string_view x, std::u16string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (FoldAscii(x[k]) != FoldAscii(y[k])) return false;
  return true;
}

std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q,
                             std::vector<std::size_t>& row) {
  std::u16string_view s = p, t = q;
  if (t.size() > s.size()) std::swap(s, t);
  TrimCommonEnds(s, t);
  if (t.empty()) return s.size();
  if (t.size() <= kBitParallelUnits) return BitParallelDistance(t, s);
  return NameEditDistanceByTable(p, q, row);
}

std::size_t NameEditDistanceByTable(std::u16string_view p, std::u16string_view q,
                                    std::vector<std::size_t>& row) {
  // s is the longer string; with equal lengths s is p.
  std::u16string_view s = p, t = q;
  if (t.size() > s.size()) std::swap(s, t);
  TrimCommonEnds(s, t);
  const std::size_t L = s.size(), S = t.size();
  if (S == 0) return L;

  if (row.size() < S + 1) row.resize(S + 1);
  std::size_t* r = row.data();
  for (std::size_t k = 0; k <= S; ++k) r[k] = k;
  // Positions are counted from 1 as in the recurrence: s[i] is s[i - 1] here.
  for (std::size_t i = 1; i <= L; ++i) {
    std::size_t diag = i - 1, left = i;
    for (std::size_t j = 1; j <= S; ++j) {
      const std::size_t g = EditCell(s, t, i, j, left, diag, r[j]);
      left = g;
      diag = r[j];
      r[j] = g;
    }
  }
  return r[S];
}

std::size_t NameEditDistanceWithin(std::u16string_view p, std::u16string_view q,
                                   std::size_t maxDistance, std::vector<std::size_t>& row) {
  std::u16string_view s = p, t = q;
  if (t.size() > s.size()) std::swap(s, t);
  // Each edit changes the length by at most one.
  if (s.size() - t.size() > maxDistance) return maxDistance + 1;
  TrimCommonEnds(s, t);
  const std::size_t L = s.size(), S = t.size();
  if (S == 0) return L;
  // The whole distance, bit-parallel, costs less than the band.
  if (S <= kBitParallelUnits) return BitParallelDistance(t, s);

  // Entry (i, j) of the table is at least |i - j|, so only the band |i - j| <= D can hold a
  // value within D. Entries outside it count as D + 1: every entry inside then comes out
  // exact when its true value is at most D, and above D otherwise, which is all the caller
  // needs.
  const std::size_t D = maxDistance, over = D + 1;
  if (row.size() < S + 1) row.resize(S + 1);
  std::size_t* r = row.data();
  for (std::size_t k = 0; k <= S; ++k) r[k] = k <= D ? k : over;
  for (std::size_t i = 1; i <= L; ++i) {
    const std::size_t lo = i > D ? i - D : 1;
    const std::size_t hi = std::min(S, i + D);
    if (lo > hi) return over;  // the band has left the table: the distance exceeds D
    std::size_t diag = lo == 1 ? i - 1 : r[lo - 1];
    std::size_t left = lo == 1 ? i : over;
    std::size_t rowMin = i <= D ? i : over;
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t g = EditCell(s, t, i, j, left, diag, r[j]);
      left = g;
      diag = r[j];
      r[j] = g;
      rowMin = std::min(rowMin, g);
    }
    // The smallest entry of a row never falls in later rows.
    if (rowMin > D) return rowMin;
  }
  return r[S];
}

std::ptrdiff_t NameMaxDistance(std::size_t longer, double threshold) {
  const double L = static_cast<double>(longer);
  auto reaches = [&](std::size_t d) { return 1.0 - static_cast<double>(d) / L >= threshold; };
  if (longer == 0) return threshold <= 1.0 ? 0 : -1;
  if (!reaches(0)) return -1;
  // Start near the answer and settle it with the exact expression.
  const double guess = (1.0 - threshold) * L;
  std::size_t d = guess <= 0 ? 0 : guess >= L ? longer : static_cast<std::size_t>(guess);
  while (d > 0 && !reaches(d)) --d;
  while (d < longer && reaches(d + 1)) ++d;
  return static_cast<std::ptrdiff_t>(d);
}

std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q) {
  std::vector<std::size_t> row;
  return NameEditDistance(p, q, row);
}

std::size_t NameEditDistanceByTable(std::u16string_view p, std::u16string_view q) {
  std::vector<std::size_t> row;
  return NameEditDistanceByTable(p, q, row);
}

double NameSimilarity(std::u16string_view x, std::u16string_view y,
                      std::vector<std::size_t>& row) {
  if (SameTextAsciiFold(x, y)) return 1.0;
  const std::size_t L = std::max(x.size(), y.size());
  if (L == 0) return 1.0;
  return 1.0 - static_cast<double>(NameEditDistance(x, y, row)) / static_cast<double>(L);
}

double NameSimilarity(std::u16string_view x, std::u16string_view y) {
  std::vector<std::size_t> row;
  return NameSimilarity(x, y, row);
}

namespace {

unsigned HistogramClass(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - u'a';
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'0' && c <= u'9') return 26 + (c - u'0');
  switch (c) {
    case u' ': return 36;
    case u'_': return 37;
    case u'-': return 38;
    case u'.': return 39;
    case u'(': return 40;
    case u')': return 41;
    default: break;
  }
  if (c < 128) return 42 + c % 8;
  return 50 + c % 14;
}

}  // namespace

void NameHistogram(std::u16string_view key, TNameHistogram& out) {
  std::fill(std::begin(out.Count), std::end(out.Count), std::uint8_t(0));
  for (char16_t c : key) {
    std::uint8_t& n = out.Count[HistogramClass(c)];
    if (n < 255) ++n;
  }
}

bool NameLengthsAdmissible(std::size_t la, std::size_t lb, double threshold) {
  const double quotient =
      static_cast<double>(std::min(la, lb)) / static_cast<double>(std::max(la, lb));
  return !(threshold > quotient);
}

void TNameLengthIndex::Build(const std::vector<std::size_t>& lengths,
                             const std::vector<std::size_t>* keyClasses) {
  const std::size_t n = lengths.size();
  std::vector<std::pair<std::size_t, std::size_t>> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = {lengths[k], k};
  std::sort(order.begin(), order.end());
  Lengths_.clear();
  Starts_.clear();
  Members_.resize(keyClasses ? 2 * n : n);
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || order[k].first != order[k - 1].first) {
      Lengths_.push_back(order[k].first);
      Starts_.push_back(k);
    }
    Members_[k] = order[k].second;
  }
  Starts_.push_back(n);
  KeyRun_.clear();
  KeyEnd_.clear();
  if (keyClasses) {
    for (std::size_t k = 0; k < n; ++k) order[k] = {(*keyClasses)[k], k};
    std::sort(order.begin(), order.end());
    KeyRun_.resize(n);
    KeyEnd_.resize(n);
    for (std::size_t k = 0; k < n;) {
      std::size_t e = k + 1;
      while (e < n && order[e].first == order[k].first) ++e;
      for (std::size_t q = k; q < e; ++q) {
        Members_[n + q] = order[q].second;
        KeyRun_[order[q].second] = n + k;
        KeyEnd_[order[q].second] = n + e;
      }
      k = e;
    }
  }
  Skip_.resize(Members_.size());
  for (std::size_t k = 0; k < Skip_.size(); ++k) Skip_[k] = k;
  Heap_.clear();
  Heap_.reserve(std::min<std::size_t>(Lengths_.size(), 64));
}

namespace {

// Heap order for the cursors: the one whose next record comes first in the list on top.
struct LaterRecordFirst {
  const std::size_t* Members;
  template <class C>
  bool operator()(const C& a, const C& b) const {
    return Members[a.Next] > Members[b.Next];
  }
};

}  // namespace

void TNameLengthIndex::AddLater(std::size_t first, std::size_t last, std::size_t i) {
  const auto begin = Members_.begin();
  const auto later = std::upper_bound(begin + static_cast<std::ptrdiff_t>(first),
                                      begin + static_cast<std::ptrdiff_t>(last), i);
  if (later != begin + static_cast<std::ptrdiff_t>(last))
    Heap_.push_back({static_cast<std::size_t>(later - begin), last});
}

void TNameLengthIndex::Start(std::size_t i, std::size_t la, double threshold,
                             bool reachableOnly) {
  Heap_.clear();
  auto addGroup = [&](std::size_t g) {
    const std::size_t lb = Lengths_[g];
    if (reachableOnly) {
      const std::ptrdiff_t most = NameMaxDistance(std::max(la, lb), threshold);
      const auto apart = static_cast<std::ptrdiff_t>(la > lb ? la - lb : lb - la);
      if (apart > most) return;  // too many insertions or deletions needed
      if (most == 0) {           // only the same key can reach the threshold
        AddLater(KeyRun_[i], KeyEnd_[i], i);
        return;
      }
    }
    AddLater(Starts_[g], Starts_[g + 1], i);
  };
  // The admissible lengths form one run around la: shorter / longer only falls as the other
  // length moves away from la.
  const std::size_t mid = static_cast<std::size_t>(
      std::lower_bound(Lengths_.begin(), Lengths_.end(), la) - Lengths_.begin());
  for (std::size_t g = mid;
       g < Lengths_.size() && NameLengthsAdmissible(la, Lengths_[g], threshold); ++g)
    addGroup(g);
  for (std::size_t g = mid; g > 0 && NameLengthsAdmissible(la, Lengths_[g - 1], threshold); --g)
    addGroup(g - 1);
  std::make_heap(Heap_.begin(), Heap_.end(), LaterRecordFirst{Members_.data()});
}

void TNameLengthIndex::Begin(std::size_t i, std::size_t la, double threshold) {
  Start(i, la, threshold, false);
}

void TNameLengthIndex::BeginReachable(std::size_t i, std::size_t la, double threshold) {
  Start(i, la, threshold, !KeyRun_.empty());
}

std::size_t TNameLengthIndex::SkipTo(std::size_t slot, std::size_t end,
                                     const std::vector<std::uint8_t>& marked) {
  return NextNotDone(Skip_, slot, end, [&](std::size_t s) { return marked[Members_[s]] != 0; });
}

bool TNameLengthIndex::NextUnmarked(std::size_t& j, const std::vector<std::uint8_t>& marked) {
  const LaterRecordFirst order{Members_.data()};
  while (!Heap_.empty()) {
    Cursor& top = Heap_.front();
    const std::size_t to = SkipTo(top.Next, top.End, marked);
    if (to == top.Next) break;
    std::pop_heap(Heap_.begin(), Heap_.end(), order);
    if (to < Heap_.back().End) {
      Heap_.back().Next = to;
      std::push_heap(Heap_.begin(), Heap_.end(), order);
    } else {
      Heap_.pop_back();
    }
  }
  return Next(j);
}

bool TNameLengthIndex::Next(std::size_t& j) {
  if (Heap_.empty()) return false;
  const LaterRecordFirst order{Members_.data()};
  std::pop_heap(Heap_.begin(), Heap_.end(), order);
  Cursor& c = Heap_.back();
  j = Members_[c.Next];
  if (++c.Next < c.End)
    std::push_heap(Heap_.begin(), Heap_.end(), order);
  else
    Heap_.pop_back();
  return true;
}

std::size_t TNameLengthIndex::Remaining() const {
  std::size_t n = 0;
  for (const Cursor& c : Heap_) n += c.End - c.Next;
  return n;
}
