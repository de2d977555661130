#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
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

// The record is what a million files cost most of: it must not grow unnoticed (80 bytes on a
// 64-bit build, the layout in bench/README.md; fewer with 32-bit pointers).
TEST(RecordListTest, RecordStaysAtItsSize) {
  EXPECT_LE(sizeof(TDImage), sizeof(void*) == 8 ? 80u : 72u);
}

// A list made for pictures keeps each record's picture size in the room after the record,
// across the chunks of its pool, a record destroyed in between and a move, without one size
// running into the next record; the records of any other list have no such room: they read
// 0 x 0 and refuse a size (AddressSanitizer catches a write past a slot). Records made on their
// own with new have the room wherever they go; records on the stack do not.
TEST(RecordListTest, PictureSizesLiveOnlyWhereThereIsRoomForThem) {
  TRecordList pictures;
  pictures.CarryPictureSizes(true);
  EXPECT_EQ(pictures.RecordSlotBytes(), sizeof(TDImage) + sizeof(TPictureSize));
  const TSharedFolder folder(u"/p/");
  constexpr std::uint32_t count = 2500;  // three chunks of the pool
  for (std::uint32_t i = 0; i < count; ++i) {
    TDImage* r = pictures.Add(folder, u"f" + DecodePath(std::to_string(i)), i, 1, 2, 3);
    ASSERT_TRUE(r->HasPictureRoom());
    ASSERT_EQ(r->Pixels(), 0u);  // a new record's room reads 0 x 0
    ASSERT_TRUE(r->SetPictureSize({i + 1, 2 * i + 1}));
  }
  pictures.erase(pictures.begin() + 1500);  // its whole slot, room and all, is let go
  const TRecordList moved = std::move(pictures);
  EXPECT_TRUE(moved.CarriesPictureSizes());
  ASSERT_EQ(moved.size(), count - 1);
  for (std::uint32_t k = 0; k < count - 1; ++k) {
    const std::uint32_t i = k < 1500 ? k : k + 1;
    const TDImage& r = *moved[k];
    ASSERT_EQ(r.ImageWidth(), i + 1) << i;
    ASSERT_EQ(r.ImageHeight(), 2 * i + 1) << i;
    ASSERT_EQ(r.Size, static_cast<std::int64_t>(i));
    ASSERT_EQ(r.FileName, u"f" + DecodePath(std::to_string(i)));
    ASSERT_EQ(r.AccessedTime, 2u);
  }

  // The choice holds while the pool has records; after clear() it may change.
  TRecordList changing;
  changing.Add(folder, u"a", 1, 0, 0, 0);
  EXPECT_THROW(changing.CarryPictureSizes(true), std::logic_error);
  changing.clear();
  changing.CarryPictureSizes(true);
  EXPECT_TRUE(changing.Add(folder, u"b", 1, 0, 0, 0)->SetPictureSize({3, 4}));

  // A list of any other scan: the record alone, no room.
  TRecordList plain;
  EXPECT_FALSE(plain.CarriesPictureSizes());
  EXPECT_EQ(plain.RecordSlotBytes(), sizeof(TDImage));
  TDImage* binary = plain.Add(folder, u"b.bin", 10, 0, 0, 0);
  EXPECT_FALSE(binary->HasPictureRoom());
  EXPECT_FALSE(binary->SetPictureSize({640, 480}));
  EXPECT_EQ(binary->ImageWidth(), 0u);
  EXPECT_EQ(binary->ImageHeight(), 0u);
  auto own = std::make_unique<TDImage>(folder, false, u"own.jpg", 5, 0, 0, 0);
  EXPECT_EQ(own->Pixels(), 0u);
  EXPECT_TRUE(own->SetPictureSize({7, 9}));
  plain.push_back(std::move(own));
  EXPECT_EQ(plain.back()->Pixels(), 63u);
  auto empty = std::make_unique<TDImage>();
  EXPECT_TRUE(empty->SetPictureSize({1, 2}));
  EXPECT_EQ(empty->ImageHeight(), 2u);
  TDImage onStack(folder, false, u"stack.jpg", 5, 0, 0, 0);
  EXPECT_FALSE(onStack.HasPictureRoom());
  EXPECT_FALSE(onStack.SetPictureSize({7, 9}));
  EXPECT_EQ(onStack.ImageWidth(), 0u);
}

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
