#pragma once
// Skip pointers over the slots of a run whose members only ever become "done" (grouped,
// marked): a walk jumps over done slots instead of testing each again. next[s] == s means s
// has not been jumped over yet; otherwise it points further on in the run.
#include <vector>

// The first slot at or after `slot`, before `end`, that is not done (`end` when none is). The
// slots walked over then point straight at the answer (path compression), so repeated walks
// cost nearly nothing.
template <typename Index, typename Done>
Index NextNotDone(std::vector<Index>& next, Index slot, Index end, Done done) {
  Index root = slot;
  while (root < end && done(root)) {
    if (next[root] == root) next[root] = root + 1;
    root = next[root];
  }
  while (slot < end && slot != root) {
    const Index up = next[slot];
    next[slot] = root;
    slot = up;
  }
  return root;
}
