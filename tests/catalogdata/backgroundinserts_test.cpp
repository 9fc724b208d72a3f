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
    const std::string side = onThread ? "T" : "P";
    IndexCreate(CatalogFiles.KeywordIndex, side + ".IX", KeywordKeyLength, 0);
    Engine.HoldPages = false;
    IndexFile shared;
    IndexCreate(shared, side + "S.IX", 8, 0);
    Engine.HoldPages = true;
    BackgroundInserts inserts(onThread);
    inserts.InsertKeywordKeys(MakeKeywordKey("BIRDS", "1") + MakeKeywordKey("SEA", "1"), 1);
    // More keys than any index has room for, and more bytes of them than
    // 16 bits count: left out whole, never cut short.
    std::string many;
    for (int w = 0; w < 6000; ++w) many += MakeKeywordKey("W" + std::to_string(w), "1");
    inserts.InsertKeywordKeys(many, 1);
    EXPECT_EQ(inserts.Finish(), 1) << onThread;
    // Short of pages from here on: an item with keys is left out whole, one
    // without is not; the count is of those since the last Finish, an index
    // filled in place between them included.
    CatalogFiles.KeywordIndex.SlotCount = MaxSlots - 2;
    inserts.InsertKeywordKeys(MakeKeywordKey("WAR", "2"), 2);
    inserts.InsertKeywordKeys("", 3);
    inserts.Insert(shared, "SHARED", 3);
    inserts.InsertKeywordKeys(MakeKeywordKey("PEACE", "4"), 4);
    EXPECT_EQ(inserts.Finish(), 2) << onThread;
    EXPECT_EQ(inserts.Finish(), 0) << onThread;
    CatalogFiles.KeywordIndex.SlotCount = 2;
    int16_t ref = 0;
    std::string key = MakeKeywordKey("SEA", "1");
    IndexFind(CatalogFiles.KeywordIndex, ref, key);
    EXPECT_TRUE(EngineOk && ref == 1) << onThread;
    for (const std::string& absent : {MakeKeywordKey("WAR", "2"), MakeKeywordKey("W1", "1")}) {
      key = absent;
      IndexFind(CatalogFiles.KeywordIndex, ref, key);
      EXPECT_FALSE(EngineOk) << onThread;
    }
    IndexClose(CatalogFiles.KeywordIndex);
    IndexClose(shared);
  }
}

// Only an index all of whose pages are held goes to the other thread: one
// just opened would read its pages from the disk there.
TEST_F(CatalogDataBackgroundInserts, AnIndexWithPagesOnTheDiskIsFilledInPlace) {
  IndexFile ix;
  IndexCreate(ix, "O.IX", 5, 0);
  EXPECT_TRUE(BackgroundInsertsFit(ix));
  for (int16_t n = 1; n <= 100; ++n) {
    std::string key = std::to_string(10000 + n);
    IndexInsert(ix, n, key);
  }
  EXPECT_TRUE(BackgroundInsertsFit(ix));
  IndexClose(ix);
  IndexOpen(ix, "O.IX", 5, 0);
  EXPECT_FALSE(BackgroundInsertsFit(ix));
  IndexClose(ix);
}

}  // namespace
