// The passes of "Similar Binary Content (slow)" and "Similar File Names".
#include "engine/DFinder.h"

void TDFinder::SimilarContentPass() {
  Phase.store(phComparing, std::memory_order_relaxed);
  Progress.store(1, std::memory_order_relaxed);
  Phase.store(phPreparingResults, std::memory_order_relaxed);
}

void TDFinder::SimilarNamePass() {
  Phase.store(phComparing, std::memory_order_relaxed);
  Progress.store(1, std::memory_order_relaxed);
  Phase.store(phPreparingResults, std::memory_order_relaxed);
}
