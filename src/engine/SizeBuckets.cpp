#include "engine/SizeBuckets.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

void TSizeBuckets::Build(const std::vector<std::unique_ptr<TDImage>>& list) {
  clear();
  if (list.size() > 0xFFFFFFFFu) throw std::length_error("too many files for one scan");
  // Every position sorted by size, then by position (which keeps list order within a size);
  // the positions of sizes held once are then dropped in place.
  members_.resize(list.size());
  std::iota(members_.begin(), members_.end(), 0u);
  std::sort(members_.begin(), members_.end(), [&list](std::uint32_t a, std::uint32_t b) {
    const std::int64_t x = list[a]->Size, y = list[b]->Size;
    return x != y ? x < y : a < b;
  });
  std::size_t out = 0;
  for (std::size_t s = 0; s < members_.size();) {
    const std::int64_t size = list[members_[s]]->Size;
    std::size_t e = s + 1;
    while (e < members_.size() && list[members_[e]]->Size == size) ++e;
    if (e - s >= 2) {
      sizes_.push_back(size);
      starts_.push_back(static_cast<std::uint32_t>(out));
      out = static_cast<std::size_t>(std::copy(members_.begin() + static_cast<std::ptrdiff_t>(s),
                                               members_.begin() + static_cast<std::ptrdiff_t>(e),
                                               members_.begin() + static_cast<std::ptrdiff_t>(out)) -
                                     members_.begin());
    }
    s = e;
  }
  starts_.push_back(static_cast<std::uint32_t>(out));
  members_.resize(out);
  // Most files of a large tree share their size; a copy to fit is worth it only when many
  // did not.
  if (members_.capacity() / 4 > members_.size()) members_.shrink_to_fit();
}

void TSizeBuckets::RemovePositions(const std::vector<std::uint32_t>& removed) {
  if (removed.empty() || sizes_.empty()) return;
  // Buckets left with fewer than two records stay (empty or single): users pass them over.
  std::uint32_t out = 0;
  for (std::size_t b = 0; b < Count(); ++b) {
    const std::uint32_t begin = starts_[b], end = starts_[b + 1];
    starts_[b] = out;
    for (std::uint32_t i = begin; i < end; ++i) {
      const std::uint32_t p = members_[i];
      const auto below = std::lower_bound(removed.begin(), removed.end(), p);
      if (below != removed.end() && *below == p) continue;
      members_[out++] = p - static_cast<std::uint32_t>(below - removed.begin());
    }
  }
  starts_.back() = out;
  members_.resize(out);
}

std::size_t TSizeBuckets::Find(std::int64_t size) const {
  const auto at = std::lower_bound(sizes_.begin(), sizes_.end(), size);
  return at != sizes_.end() && *at == size ? static_cast<std::size_t>(at - sizes_.begin()) : Count();
}

std::vector<std::uint32_t> TSizeBuckets::TakeMembers(std::vector<std::uint32_t>& starts) {
  starts = std::move(starts_);
  std::vector<std::uint32_t> members = std::move(members_);
  clear();
  return members;
}

void TSizeBuckets::clear() {
  sizes_ = {};
  starts_ = {};
  members_ = {};
}
