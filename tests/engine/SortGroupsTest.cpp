#include <gtest/gtest.h>

#include "engine/DFinder.h"
#include "platform/PathCodec.h"

namespace {

// Groups: 1 = {b(0.97, t=30, 100 x 100), a(1.0, t=10, 200 x 200)},
// 2 = {c(0.951, t=20, 50 x 50), d(0.955, t=5, 300 x 300)}.
struct Fixture {
  TDFinder f;
  TDImage* Add(const char16_t* name, std::int64_t size, float sim, std::uint64_t time) {
    f.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(u"/d/"), false, name, size,
                                                   time, time, time));
    f.FileList.back()->Similarity = sim;
    return f.FileList.back().get();
  }
  Fixture() {
    TDImage* b = Add(u"b", 2, 0.97f, 30'000'000);
    TDImage* a = Add(u"a", 2, 0.0f, 10'000'000);
    TDImage* c = Add(u"c", 1, 0.951f, 20'000'000);
    TDImage* d = Add(u"D", 1, 0.955f, 5'000'000);
    f.AddPair(b, a, 1.0f);
    a->Similarity = 0.0f;
    b->Similarity = 0.97f;
    f.AddPair(c, d, 0.955f);
    c->Similarity = 0.951f;
    for (auto [r, side] : {std::pair{b, 100u}, {a, 200u}, {c, 50u}, {d, 300u}})
      r->SetPictureSize({side, side});
  }
  std::string Order() const {
    std::string out;
    for (const auto& g : f.GroupList) {
      out += std::to_string(g->GroupNumber) + ":";
      for (const TDImage* r : *g) out += EncodePath(r->FileName);
      out += " ";
    }
    return out;
  }
};

TEST(SortGroupsTest, ColumnsOrderRecordsAndGroups) {
  const struct {
    int column;
    bool descending;
    const char* order;
  } cases[] = {
      {1, false, "1:ab 2:cD "},
      {1, true, "2:Dc 1:ba "},
      {3, false, "2:cD 1:ba "},
      {4, false, "1:ab 2:Dc "},  // created: records sorted, groups stay
      {6, true, "1:ba 2:cD "},   // accessed: the same
      {5, false, "2:Dc 1:ab "},
      {7, true, "1:ab 2:cD "},   // 0.0 reads as 1.0; 0.951 and 0.955 compare equal
      {8, true, "2:cD 1:ba "},   // group numbers only, members untouched
      {9, false, "2:cD 1:ba "},  // resolution: by pixels, groups by their first picture
      {10, false, "1:ba 2:cD "},  // no such column
  };
  for (const auto& c : cases) {
    Fixture x;
    x.f.SortGroups(c.column, c.descending);
    EXPECT_EQ(x.Order(), c.order) << "column " << c.column << (c.descending ? " desc" : "");
    EXPECT_EQ(x.f.SortDescending, c.descending);
  }
}

}  // namespace
