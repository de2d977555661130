#pragma once
// TFirstOfSize: during the walk, which record was the first of each file size, so the early
// hasher can be handed both records as soon as a second one of a size comes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DImage.h"

// An open-addressing table of 8-byte slots: 32 bits folded from the size, a flag and the
// record's position in the list. The size itself is not stored: a slot whose folded bits match
// is confirmed against the size of the record at its position. About 16 bytes a size (a
// node-based map took about 40), and no heap block a size.
class TFirstOfSize {
public:
  enum class TSeen {
    First,   // the first record of its size
    Second,  // the second: `first` is the position of the first one
    Later,   // a third or later one (or a position the table cannot hold)
  };

  // Notes the record at `position` of `records`, whose size is `size`.
  TSeen Note(std::int64_t size, std::uint32_t position,
             const std::vector<std::unique_ptr<TDImage>>& records, std::uint32_t& first);
  // Lets go of the table.
  void Clear() { slots_ = {}; used_ = 0; }

private:
  static constexpr std::uint32_t HandedOver = 0x80000000u;  // a second record came
  static constexpr std::uint32_t MaxPosition = 0x7FFFFFFEu;
  static std::uint32_t Fold(std::int64_t size) {
    const auto u = static_cast<std::uint64_t>(size);
    return static_cast<std::uint32_t>(u) ^ static_cast<std::uint32_t>(u >> 32);
  }
  std::size_t Home(std::uint32_t fold) const {
    return static_cast<std::size_t>((fold * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  void Grow();

  std::vector<std::uint64_t> slots_;  // 0 = empty; else fold << 32 | flag | (position + 1)
  std::size_t used_ = 0;
};
