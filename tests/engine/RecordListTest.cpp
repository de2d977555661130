#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/RecordList.h"
#include "engine/SizeTable.h"
#include "platform/PathCodec.h"

namespace {

// Names of every kind, some longer than a block of the arena, many enough to fill several
// blocks: each reads back exactly, with its length, from the record and its full path.
TEST(RecordListTest, NamesReadBackExactlyFromTheArena) {
  std::vector<std::u16string> names = {u"", u"a", u"report.txt", u"\U0001F600 smile.png",
                                       std::u16string(40000, u'x'), u"trailing blank ",
                                       std::u16string(32766, u'a'), std::u16string(32767, u'b'),
                                       std::u16string(32768, u'c'), std::u16string(70000, u'd')};
  for (int i = 0; i < 20000; ++i) names.push_back(u"file" + std::u16string(i % 50, u'n') + u".dat");
  TRecordList list;
  const TSharedFolder folder(u"/data/photos");
  for (std::size_t i = 0; i < names.size(); ++i)
    list.Add(folder, names[i], static_cast<std::int64_t>(i), 1, 2, 3);
  ASSERT_EQ(list.size(), names.size());
  EXPECT_GT(list.Names().BytesHeld(), 65536u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TDImage& r = *list[i];
    ASSERT_EQ(r.FileName.view(), names[i]) << i;
    EXPECT_EQ(r.FileName.size(), names[i].size());
    EXPECT_EQ(static_cast<std::uint16_t>(r.NameLength()), static_cast<std::uint16_t>(names[i].size()));
    EXPECT_EQ(r.GetFullName(), u"/data/photos/" + names[i]);
    EXPECT_EQ(r.Size, static_cast<std::int64_t>(i));
  }
}

// The names travel with the list: after moves the records read their names (ASan catches a
// name left behind), the list moved from is empty and takes new records.
TEST(RecordListTest, NamesStayValidWhenTheListMoves) {
  TRecordList first;
  first.Add(TSharedFolder(u"/a/"), u"one.txt", 1, 0, 0, 0);
  first.Add(TSharedFolder(u"/a/"), u"two.txt", 2, 0, 0, 0);
  TRecordList second(std::move(first));
  EXPECT_TRUE(first.empty());
  first.Add(TSharedFolder(u"/b/"), u"three.txt", 3, 0, 0, 0);
  EXPECT_EQ(first[0]->FileName, u"three.txt");

  TRecordList third;
  third.Add(TSharedFolder(u"/c/"), u"replaced.txt", 4, 0, 0, 0);
  third = std::move(second);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0]->GetFullName(), u"/a/one.txt");
  EXPECT_EQ(third[1]->FileName, u"two.txt");

  // Taken away on another owner (the window frees old results on a thread of its own).
  auto taken = [records = std::move(third)]() mutable { return records[1]->FileName.str(); };
  EXPECT_EQ(taken(), u"two.txt");
}

// A rename gives the record a name of its own; the arena and the other records keep theirs.
// Records made on their own live in the same list, and clear() drops everything.
TEST(RecordListTest, RenamedAndOwnRecordsLiveBesideArenaNames) {
  TRecordList list;
  TDImage* a = list.Add(TSharedFolder(u"/f/"), u"old name.jpg", 10, 0, 0, 0);
  TDImage* b = list.Add(TSharedFolder(u"/f/"), u"other.jpg", 10, 0, 0, 0);
  list.push_back(std::make_unique<TDImage>(TSharedFolder(u"/g"), false, u"own.bin", 5, 0, 0, 0));
  a->SetFullName(u"/f/new name.jpeg");
  EXPECT_EQ(a->FileName, u"new name.jpeg");
  EXPECT_EQ(a->NameLength(), 13);
  EXPECT_EQ(a->ExtensionView(), u".jpeg");
  a->SetFullName(u"/moved/new name.jpeg");
  EXPECT_EQ(a->GetFullName(), u"/moved/new name.jpeg");
  // Names around the length where the header grows, in blocks of their own.
  for (const std::size_t length : {32766u, 32767u, 32768u, 70000u}) {
    a->SetFullName(u"/f/" + std::u16string(length, u'r'));
    EXPECT_EQ(a->FileName.view(), std::u16string(length, u'r'));
  }
  EXPECT_EQ(b->FileName, u"other.jpg");
  EXPECT_EQ(list[2]->GetFullName(), u"/g/own.bin");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.Names().BytesHeld(), 0u);
  EXPECT_EQ(list.Add(TSharedFolder(u"/h/"), u"again", 1, 0, 0, 0)->FileName, u"again");
}

// The record is what a million files cost most of: it must not grow unnoticed (88 bytes on a
// 64-bit build, the layout in bench/README.md; fewer with 32-bit pointers).
TEST(RecordListTest, RecordStaysAtItsSize) { EXPECT_LE(sizeof(TDImage), 88u); }

// The walk's table of first records per size answers like a map of size to first position,
// also for sizes above 4 GiB whose folded bits equal those of small sizes, and while it grows.
TEST(RecordListTest, FirstOfSizeAnswersLikeAMap) {
  TRecordList list;
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> sizes;
  for (int i = 0; i < 60000; ++i) {
    std::int64_t s = static_cast<std::int64_t>(rng() % 20000) + 1;
    if (i % 7 == 0) s |= static_cast<std::int64_t>(s) << 32;  // folds to 0 with its low half...
    if (i % 11 == 0) s = static_cast<std::int64_t>(rng() % 3 + 1) << 32;  // ...or to a small size
    sizes.push_back(s);
  }
  TFirstOfSize table;
  std::map<std::int64_t, std::pair<std::uint32_t, int>> oracle;  // first position, count
  for (std::uint32_t i = 0; i < sizes.size(); ++i) {
    list.Add(TSharedFolder(u"/"), u"f", sizes[i], 0, 0, 0);
    std::uint32_t first = 0xFFFFu;
    const TFirstOfSize::TSeen seen = table.Note(sizes[i], i, list, first);
    auto& [at, count] = oracle.try_emplace(sizes[i], i, 0).first->second;
    ++count;
    const TFirstOfSize::TSeen expected = count == 1   ? TFirstOfSize::TSeen::First
                                         : count == 2 ? TFirstOfSize::TSeen::Second
                                                      : TFirstOfSize::TSeen::Later;
    ASSERT_EQ(seen, expected) << i << " size " << sizes[i];
    if (seen == TFirstOfSize::TSeen::Second) {
      ASSERT_EQ(first, at) << i;
    }
  }
}

}  // namespace
