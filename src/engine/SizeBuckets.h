#pragma once
// TSizeBuckets: the records of every file size that two records or more share, as positions
// in the record list, for "100% Equal - Binary Comparison". Stored flat: the shared sizes in
// ascending order, where each size's positions begin, and the positions bucket after bucket,
// each bucket in list order. About 4 bytes a record in a bucket and 12 a size, with no heap
// block of its own per size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/DImage.h"

class TSizeBuckets {
public:
  // The buckets of the records of `list` (positions are indices into it).
  void Build(const std::vector<std::unique_ptr<TDImage>>& list);
  // The list lost the records at `removed` (ascending positions) and closed up: they leave
  // their buckets, and every later position moves down.
  void RemovePositions(const std::vector<std::uint32_t>& removed);
  void clear();

  std::size_t Count() const { return sizes_.size(); }
  bool empty() const { return sizes_.empty(); }
  std::int64_t Size(std::size_t bucket) const { return sizes_[bucket]; }
  std::span<const std::uint32_t> Members(std::size_t bucket) const {
    return {members_.data() + starts_[bucket], members_.data() + starts_[bucket + 1]};
  }
  // The bucket of `size`, or Count() when no two records have it.
  std::size_t Find(std::int64_t size) const;
  // The positions of the records of `size` (empty when no two records have it).
  std::span<const std::uint32_t> Of(std::int64_t size) const {
    const std::size_t b = Find(size);
    return b == Count() ? std::span<const std::uint32_t>{} : Members(b);
  }
  // The shared sizes, ascending.
  const std::vector<std::int64_t>& Sizes() const { return sizes_; }
  // Every position, bucket after bucket, and where each bucket begins (Count() + 1 entries):
  // handed over whole to whoever needs them after the buckets (which are then empty).
  std::vector<std::uint32_t> TakeMembers(std::vector<std::uint32_t>& starts);

private:
  std::vector<std::int64_t> sizes_;
  std::vector<std::uint32_t> starts_;   // Count() + 1 entries once built
  std::vector<std::uint32_t> members_;  // positions, bucket after bucket
};
