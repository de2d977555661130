#include "engine/NameSimilarity.h"

#include <algorithm>

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

}  // namespace

bool SameTextAsciiFold(std::u16string_view x, std::u16string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (FoldAscii(x[k]) != FoldAscii(y[k])) return false;
  return true;
}

std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q,
                             std::vector<std::size_t>& row) {
  // s is the longer string; with equal lengths s is p.
  std::u16string_view s = p, t = q;
  if (t.size() > s.size()) std::swap(s, t);
  while (!t.empty() && s.front() == t.front()) {
    s.remove_prefix(1);
    t.remove_prefix(1);
  }
  while (!t.empty() && s.back() == t.back()) {
    s.remove_suffix(1);
    t.remove_suffix(1);
  }
  const std::size_t L = s.size(), S = t.size();
  if (S == 0) return L;

  if (row.size() < S + 1) row.resize(S + 1);
  std::size_t* r = row.data();
  for (std::size_t k = 0; k <= S; ++k) r[k] = k;
  // Positions are counted from 1 as in the recurrence: s[i] is s[i - 1] here.
  for (std::size_t i = 1; i <= L; ++i) {
    std::size_t diag = i - 1, left = i;
    const char16_t si = s[i - 1];
    for (std::size_t j = 1; j <= S; ++j) {
      const char16_t tj = t[j - 1];
      std::size_t g;
      if (si == tj || (i > 1 && j > 1 && si == t[j - 2] && tj == s[i - 2]))
        g = diag;
      else
        g = 1 + std::min({left, diag, r[j]});
      left = g;
      diag = r[j];
      r[j] = g;
    }
  }
  return r[S];
}

std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q) {
  std::vector<std::size_t> row;
  return NameEditDistance(p, q, row);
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
