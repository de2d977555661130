/*
 * Note remembers the first record of each file size in an open-addressing table with linear
 * probing that starts at Home of the folded size. A free slot takes the first position. A slot
 * whose fold matches is confirmed against the real size of the record it names. The HandedOver
 * flag then reports the second record once and turns every later one into Later. Grow doubles the
 * table.
 */
#include "engine/SizeTable.h"

TFirstOfSize::TSeen TFirstOfSize::Note(std::int64_t size, std::uint32_t position,
                                       const std::vector<std::unique_ptr<TDImage>>& records,
                                       std::uint32_t& first) {
  // Positions are stored plus one so that 0 can mean an empty slot; 0x7FFFFFFE + 1 still stays
  // below the HandedOver bit.
  if (position > MaxPosition) return TSeen::Later;
  // Grows before probing, so the load never passes three quarters. On an empty table 4 > 0 holds,
  // so the first Note allocates 1024 slots.
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::uint32_t fold = Fold(size);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(fold);; i = (i + 1) & mask) {
    std::uint64_t& slot = slots_[i];
    if (slot == 0) {
      slot = static_cast<std::uint64_t>(fold) << 32 | (position + 1);
      ++used_;
      return TSeen::First;
    }
    if (static_cast<std::uint32_t>(slot >> 32) != fold) continue;
    const auto low = static_cast<std::uint32_t>(slot);
    const std::uint32_t at = (low & ~HandedOver) - 1;
    if (records[at]->Size != size) continue;
    if (low & HandedOver) return TSeen::Later;
    slot |= HandedOver;
    first = at;
    return TSeen::Second;
  }
}

void TFirstOfSize::Grow() {
  std::vector<std::uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  // After the swap, Home and mask use the doubled size, so every old slot is placed again from its
  // fold.
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = Home(static_cast<std::uint32_t>(slot >> 32));
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}
