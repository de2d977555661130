#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/RecordList.h"
#include "engine/SizeBuckets.h"

namespace {

using TOracle = std::map<std::int64_t, std::vector<std::uint32_t>>;

// The buckets of `list` as a map would hold them: sizes of two records or more, positions in
// list order.
TOracle Expected(const TRecordList& list) {
  TOracle all;
  for (std::uint32_t i = 0; i < list.size(); ++i) all[list[i]->Size].push_back(i);
  std::erase_if(all, [](const auto& entry) { return entry.second.size() < 2; });
  return all;
}

TOracle Held(const TSizeBuckets& buckets) {
  TOracle held;
  for (std::size_t b = 0; b < buckets.Count(); ++b) {
    const auto members = buckets.Members(b);
    if (members.size() >= 2) held[buckets.Size(b)].assign(members.begin(), members.end());
  }
  return held;
}

// The buckets hold what a map of size to positions would, also after records leave the list
// and the positions after them move down; sizes held once have no bucket.
TEST(SizeBucketsTest, HoldWhatAMapWouldAlsoAfterRecordsLeave) {
  std::mt19937_64 rng(11);
  TRecordList list;
  for (int i = 0; i < 5000; ++i) {
    std::int64_t size = static_cast<std::int64_t>(rng() % 3000);
    if (i % 13 == 0) size += std::int64_t{1} << 33;  // past 32 bits
    list.Add(TSharedFolder(u"/"), u"f", size, 0, 0, 0);
  }
  TSizeBuckets buckets;
  buckets.Build(list);
  ASSERT_EQ(Held(buckets), Expected(list));
  EXPECT_EQ(buckets.Of(-1).size(), 0u);
  for (std::size_t b = 1; b < buckets.Count(); ++b) EXPECT_LT(buckets.Size(b - 1), buckets.Size(b));

  // Every seventh record and the last one leave; the list closes up as preprocessing does.
  std::vector<std::uint32_t> removed;
  for (std::uint32_t i = 0; i < list.size(); i += 7) removed.push_back(i);
  removed.push_back(static_cast<std::uint32_t>(list.size() - 1));
  TRecordList kept;
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (next < removed.size() && removed[next] == i)
      ++next;
    else
      kept.Add(TSharedFolder(u"/"), u"f", list[i]->Size, 0, 0, 0);
  }
  buckets.RemovePositions(removed);
  EXPECT_EQ(Held(buckets), Expected(kept));

  const std::size_t count = buckets.Count();
  std::vector<std::uint32_t> starts;
  const std::vector<std::uint32_t> members = buckets.TakeMembers(starts);
  EXPECT_EQ(starts.size(), count + 1);
  EXPECT_EQ(starts.back(), members.size());
  EXPECT_TRUE(buckets.empty());
}

}  // namespace
