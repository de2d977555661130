#pragma once
// The similar-names measure: an edit distance over UTF-16 code units (insertions, deletions,
// substitutions and adjacent swaps cost 1), divided by the length of the longer name.
#include <cstddef>
#include <string_view>
#include <vector>

// Equality with only the ASCII letters A-Z folded to a-z; every other code unit compares exactly.
bool SameTextAsciiFold(std::u16string_view x, std::u16string_view y);

// Edit distance of p and q. The common prefix and suffix are cut off before the row is filled.
// `row` is scratch storage, grown when too small and reused by the caller from pair to pair.
std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q,
                             std::vector<std::size_t>& row);
// Same, with a row of its own (allocates per call).
std::size_t NameEditDistance(std::u16string_view p, std::u16string_view q);

// 1.0 for names equal with ASCII-only folding (two empty names too), else
// 1 - NameEditDistance / length of the longer name.
double NameSimilarity(std::u16string_view x, std::u16string_view y,
                      std::vector<std::size_t>& row);
double NameSimilarity(std::u16string_view x, std::u16string_view y);
