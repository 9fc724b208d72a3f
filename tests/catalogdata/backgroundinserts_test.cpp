// Inserts made on a thread of their own: the indexes come out byte for byte
// as with every insert made in place, and what the inserts answer (an item
// left out for want of room) comes back to the caller.
#include <catalogdata/backgroundinserts.h>
#include <catalogdata/catalogdata.h>

#include <fstream>
#include <iterator>
#include <random>

#include "helpers.h"

namespace {

std::string WholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CatalogDataBackgroundInserts : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    EngineInit();
  }
  void TearDown() override {
    Engine.HoldPages = true;
    TempDirTest::TearDown();
  }

  // One seeded workload into four indexes named with the prefix: a RefNo
  // index, a catalog index whose keys repeat (so the tie byte is used), the
  // keyword index and, opened with the page buffer shared, one that cannot
  // go to the other thread and is filled in place between the others.
  void Fill(const std::string& prefix, bool onThread) {
    IndexFile refs, catalog, shared;
    IndexCreate(refs, prefix + "R.IX", 5, 0);
    IndexCreate(catalog, prefix + "C.IX", TitleCatalogKeyLength, 1);
    IndexCreate(CatalogFiles.KeywordIndex, prefix + "K.IX", KeywordKeyLength, 0);
    Engine.HoldPages = false;
    IndexCreate(shared, prefix + "S.IX", 8, 0);
    Engine.HoldPages = true;
    ASSERT_FALSE(BackgroundInsertsFit(shared));
    // Made ahead, so that the handing over outruns the inserts and batches
    // queue up for the other thread.
    struct Item {
      std::string RefNo, Title, Keywords;
    };
    std::vector<Item> items;
    std::mt19937 rng(7);
    for (int n = 1; n <= 6000; ++n) {
      Item item{std::to_string(10000 + int(rng() % 9000)), "TITLE " + std::to_string(rng() % 700), ""};
      for (int w = 0, words = int(rng() % 4); w < words; ++w)
        item.Keywords += MakeKeywordKey("WORD" + std::to_string(rng() % 50), item.RefNo);
      items.push_back(item);
    }
    {
      BackgroundInserts inserts(onThread);
      for (int16_t n = 1; n <= int16_t(items.size()); ++n) {
        const Item& item = items[size_t(n - 1)];
        inserts.Insert(refs, item.RefNo, n);
        inserts.InsertWithTieByte(catalog, item.Title, n);
        inserts.InsertKeywordKeys(item.Keywords, n);
        if (n % 3000 == 0) inserts.Insert(shared, "S" + item.RefNo, n);
      }
      EXPECT_EQ(inserts.Finish(), 0);
    }
    IndexClose(refs);
    IndexClose(catalog);
    IndexClose(CatalogFiles.KeywordIndex);
    IndexClose(shared);
  }
};

TEST_F(CatalogDataBackgroundInserts, IndexesHoldTheBytesOfInsertsMadeInPlace) {
  Fill("T", true);
  Fill("P", false);
  for (const char* index : {"R.IX", "C.IX", "K.IX", "S.IX"}) {
    const std::string threaded = WholeFile(std::string("T") + index), inPlace = WholeFile(std::string("P") + index);
    EXPECT_GT(inPlace.size(), 500u) << index;
    EXPECT_TRUE(threaded == inPlace) << index;
  }
}

TEST_F(CatalogDataBackgroundInserts, ItemsWithoutRoomForTheirKeywordsAreCounted) {
  for (bool onThread : {true, false}) {
    IndexCreate(CatalogFiles.KeywordIndex, onThread ? "T.IX" : "P.IX", KeywordKeyLength, 0);
    BackgroundInserts inserts(onThread);
    inserts.InsertKeywordKeys(MakeKeywordKey("BIRDS", "1") + MakeKeywordKey("SEA", "1"), 1);
    EXPECT_EQ(inserts.Finish(), 0);
    // Short of pages from here on: an item with keys is left out whole, one
    // without is not; the count is of those since the last Finish.
    CatalogFiles.KeywordIndex.SlotCount = MaxSlots - 2;
    inserts.InsertKeywordKeys(MakeKeywordKey("WAR", "2"), 2);
    inserts.InsertKeywordKeys("", 3);
    inserts.InsertKeywordKeys(MakeKeywordKey("PEACE", "4"), 4);
    EXPECT_EQ(inserts.Finish(), 2) << onThread;
    EXPECT_EQ(inserts.Finish(), 0) << onThread;
    CatalogFiles.KeywordIndex.SlotCount = 2;
    int16_t ref = 0;
    std::string key = MakeKeywordKey("SEA", "1");
    IndexFind(CatalogFiles.KeywordIndex, ref, key);
    EXPECT_TRUE(EngineOk && ref == 1) << onThread;
    key = MakeKeywordKey("WAR", "2");
    IndexFind(CatalogFiles.KeywordIndex, ref, key);
    EXPECT_FALSE(EngineOk) << onThread;
    IndexClose(CatalogFiles.KeywordIndex);
  }
}

}  // namespace
