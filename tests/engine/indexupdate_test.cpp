// Index insertion and removal: the fixed split, borrowing and merging at the
// page-size boundaries, root growth and shrink, pages to and from the free list.
#include "enginetest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Drives B-tree indexes through inserts and removals and checks page counts, child links, the free
// list and file bytes against hand-worked numbers. Most tests start from ThirtyThree, which fills
// page 1 with 32 keys and splits it with one more, leaving two leaves of 16 under a root of one
// item, so that a single removal forces a borrow or a merge. Pages are read through the shared
// buffer while the index is open. File bytes are read after IndexClose, because changed pages can
// be held in the buffer until then.
std::string Key(char letter, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d", letter, n);
  return text;
}

std::vector<std::string> Keys(char letter, int from, int to) {
  std::vector<std::string> keys;
  for (int n = from; n <= to; n++) keys.push_back(Key(letter, n));
  return keys;
}

std::vector<std::string> Without(std::vector<std::string> keys, const std::string& gone) {
  keys.erase(std::remove(keys.begin(), keys.end(), gone), keys.end());
  return keys;
}

class EngineIndexUpdate : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    IndexCreate(Ix, "T.IX0", 5, 0);
  }
  void TearDown() override {
    // A test may have closed Ix itself, so only a handle with a live descriptor is closed, and
    // before the base class takes its own state down.
    if (Ix.File.Fd >= 0) IndexClose(Ix);
    EngineTest::TearDown();
  }
  // The key is copied because IndexInsert takes it by reference and may cut it. A failed
  // ASSERT_TRUE leaves only this helper; the calling test goes on.
  void Insert(const std::string& key, int16_t ref = 1) {
    std::string k = key;
    IndexInsert(Ix, ref, k);
    ASSERT_TRUE(EngineOk) << key;
  }
  // ref goes in as 0 whatever was stored: without duplicates the key alone picks the entry.
  void Remove(const std::string& key) {
    std::string k = key;
    int16_t ref = 0;
    IndexRemove(Ix, ref, k);
    ASSERT_TRUE(EngineOk) << key;
  }
  // K01 .. K33 with lastKey inserted last: pages 1 (K01-K16), 2 (K18-K33), root 3 (K17).
  void ThirtyThree(int lastKey = 33) {
    std::vector<std::string> keys = Without(Keys('K', 1, 33), Key('K', lastKey));
    // The order may differ between standard libraries even with a fixed seed, but 32 keys fit in
    // one page, so the shape before the last insert is the same for any order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    // The ref is 100 plus the key's number, K17 giving 117, so a test can tell which entry a ref
    // came from.
    for (const std::string& k : keys) Insert(k, int16_t(100 + std::stoi(k.substr(1))));
    ASSERT_EQ(Ix.Root, 1);
    ASSERT_EQ(PageIn(FetchPage(Ix, 1)).Count(), 32);
    Insert(Key('K', lastKey), int16_t(100 + lastKey));
  }
  int Count(int16_t p) { return PageIn(FetchPage(Ix, p)).Count(); }
  int16_t Child(int16_t p, int item) { return PageIn(FetchPage(Ix, p)).Child(item); }
  void ExpectSound() {
    IntegrityReport report = IndexCheck(Ix);
    EXPECT_TRUE(report.Ok) << (report.Problems.empty() ? "" : report.Problems[0]);
  }
  IndexFile Ix;
};

TEST_F(EngineIndexUpdate, FirstInsertCreatesPage1AsRoot) {
  Insert("ABC", 42);
  EXPECT_EQ(Ix.Root, 1);
  const PageBytes page = PageIn(FetchPage(Ix, 1));
  EXPECT_EQ(page.Count(), 1);
  // A child of 0 means no page below; record 0 is the file's header, so it can't be a page of the
  // tree.
  EXPECT_EQ(page.Child(0), 0);
  EXPECT_EQ(page.Child(1), 0);
  EXPECT_EQ(page.Ref(1), 42);
  EXPECT_EQ(Ix.Depth, 0);
}

class EngineSplit : public EngineIndexUpdate, public ::testing::WithParamInterface<int> {};

// The 33 keys divide into 16, 1 and 16: K17 goes up, the lower half stays in page 1 and the upper
// half goes to a new page. That page is taken before the new root, hence 2 for the page and 3 for
// the root.
TEST_P(EngineSplit, ThirtyThirdInsertSplitsIntoPages1To3) {
  ThirtyThree(GetParam());
  EXPECT_EQ(Ix.Root, 3);
  EXPECT_EQ(Count(3), 1);
  EXPECT_EQ(Child(3, 0), 1);
  EXPECT_EQ(Child(3, 1), 2);
  EXPECT_EQ(PageKeys(Ix, 3), std::vector<std::string>{"K17"});
  EXPECT_EQ(PageIn(FetchPage(Ix, 3)).Ref(1), 117);
  EXPECT_EQ(PageKeys(Ix, 1), Keys('K', 1, 16));
  EXPECT_EQ(PageKeys(Ix, 2), Keys('K', 18, 33));
  EXPECT_EQ(Child(1, 0), 0);
  EXPECT_EQ(Child(2, 0), 0);
  // The size counts the header record as well: 1 + 3 pages.
  EXPECT_EQ(RecFileSize(Ix), 4);
  ExpectSound();
}

// The last key is in turn the smallest, the end of the left half, the middle item that goes up,
// the start of the right half and the largest. The split must come out the same for each.
INSTANTIATE_TEST_SUITE_P(LastKey, EngineSplit, ::testing::Values(1, 16, 17, 18, 33));

// Pages of another index with every byte set have been in every slot; the
// new right page and the new root still go to disk with their unused items
// as zeros.
TEST_F(EngineIndexUpdate, NewPagesCarryNoBytesOfEarlierOccupants) {
  IndexFile other;
  IndexCreate(other, "T.IX9", 40, 0);
  for (int16_t p = 1; p <= BufferSlots; p++) {
    int16_t n;
    PageSlot& slot = NewPage(other, n);
    std::memset(slot.Bytes, 0xEE, size_t(IndexRecLen(40)));
  }
  IndexClose(other);
  ThirtyThree();
  IndexClose(Ix);
  const std::vector<uint8_t> bytes = FileBytes("T.IX0");
  auto unusedAllZero = [&](int page, int count) {
    // A page here has 3 bytes before its items and 10 bytes per item, 323 in all for 32 items.
    // Page 2 with 16 items must be zero from its byte 163 on, page 3 with one item from byte 13
    // on.
    const size_t from = PageOffset(5, page) + 3 + size_t(count) * 10, to = PageOffset(5, page + 1);
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b == 0; });
  };
  EXPECT_TRUE(unusedAllZero(2, 16));
  EXPECT_TRUE(unusedAllZero(3, 1));
}

class EngineMerge : public EngineIndexUpdate, public ::testing::WithParamInterface<int> {};

// Removing any key of page 1 leaves 15 there; page 2 holds 16, so the two
// merge with the root's item into 32, and the empty root goes.
TEST_P(EngineMerge, RemovalMergesAndShrinksTheRoot) {
  ThirtyThree();
  std::string gone = Key('K', GetParam());
  Remove(gone);
  EXPECT_EQ(Ix.Root, 1);
  EXPECT_EQ(PageKeys(Ix, 1), Without(Keys('K', 1, 33), gone));
  // The free list is a stack, so head 3 linking to 2 shows the order of freeing: page 2 once its
  // items were in page 1, then the emptied root.
  EXPECT_EQ(Ix.FreeHead, 3);
  EXPECT_EQ(Ix.FreeCount, 2);
  ExpectSound();
  IndexClose(Ix);
  std::vector<uint8_t> bytes = FileBytes("T.IX0");
  // Freed pages stay in the file: the header and three pages of 323 bytes each.
  EXPECT_EQ(bytes.size(), 4u * 323);
  EXPECT_EQ(WordAt(bytes, 0), 3);                    // FreeHead
  EXPECT_EQ(WordAt(bytes, 2), 2);                    // FreeCount
  EXPECT_EQ(WordAt(bytes, 4), 1);                    // root
  EXPECT_EQ(WordAt(bytes, PageOffset(5, 3)), 2);     // page 3, then page 2
  EXPECT_EQ(WordAt(bytes, PageOffset(5, 2)), -1);
  EXPECT_EQ(bytes[PageOffset(5, 1)], 32);
}

// K17 is the root's only item: its predecessor K16 takes its place, page 1
// falls to 15, and the repair gives the same shape as above.
INSTANTIATE_TEST_SUITE_P(RemovedKey, EngineMerge, ::testing::Values(1, 5, 16, 17));

// ref must come back as 117, belonging to K17 itself, and not as 116, which belongs to the
// predecessor.
TEST_F(EngineIndexUpdate, RemovingTheRootsOnlyItemTakesItsPredecessor) {
  ThirtyThree();
  std::string key = "K17";
  int16_t ref = -1;
  IndexRemove(Ix, ref, key);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(ref, 117);
  EXPECT_EQ(Ix.Root, 1);
  EXPECT_EQ(PageKeys(Ix, 1), Without(Keys('K', 1, 33), "K17"));
  EXPECT_EQ(Ix.FreeHead, 3);
}

// Page 1 falls to 15 beside 20, so (20 - 15) / 2 = 2 items move. K17 comes down from the root, K18
// follows it into page 1 and K19 goes up as the new separator: 17 and 18 items.
TEST_F(EngineIndexUpdate, BorrowsTwoFromANeighbourOfTwenty) {
  ThirtyThree();
  for (int n = 34; n <= 37; n++) Insert(Key('K', n));
  ASSERT_EQ(Count(2), 20);
  Remove("K05");
  EXPECT_EQ(Count(1), 17);
  EXPECT_EQ(Count(2), 18);
  std::vector<std::string> page1 = Without(Keys('K', 1, 18), "K05");
  EXPECT_EQ(PageKeys(Ix, 1), page1);
  EXPECT_EQ(PageKeys(Ix, 3), std::vector<std::string>{"K19"});
  EXPECT_EQ(PageKeys(Ix, 2), Keys('K', 20, 37));
  ExpectSound();
}

// A page falling to 15 beside a neighbour of n items: (n - 15) div 2 items
// move over, none for 16, which merges. The right neighbour serves page 1,
// the left one page 2 (the rightmost child).
struct Neighbour {
  bool Right;  // the neighbour is to the right of the page that shrinks
  int Items;   // items of the neighbour
};
// Names the case in test listings (the default prints the struct's bytes,
// padding included).
void PrintTo(const Neighbour& n, std::ostream* os) {
  *os << (n.Right ? "right neighbour of " : "left neighbour of ") << n.Items;
}

class EngineNeighbour : public EngineIndexUpdate, public ::testing::WithParamInterface<Neighbour> {};

TEST_P(EngineNeighbour, BorrowOrMerge) {
  auto [right, n] = GetParam();
  ThirtyThree();
  std::vector<std::string> all = Keys('K', 1, 33);
  // At most 16 keys are added, which fills the neighbour to 32 without a split. M keys sort after
  // K33 and land in page 2, A keys sort before K01 and land in page 1.
  for (int i = 1; i <= n - 16; i++) {
    std::string extra = right ? Key('M', i) : Key('A', i);
    Insert(extra);
    all.push_back(extra);
  }
  std::sort(all.begin(), all.end());
  // Neither key is the separator K17, so the removal takes place in the leaf that is to shrink.
  std::string gone = right ? "K03" : "K30";
  Remove(gone);
  all = Without(all, gone);
  int16_t shrunk = right ? 1 : 2;
  int16_t neighbour = right ? 2 : 1;
  // Integer division: 16 gives 0, 17 and 18 give 1, 20 gives 2 and 32 gives 8. In the last case
  // the pages end with 23 and 24 items, and the root keeps its one item.
  int k = (n - 15) / 2;
  if (k == 0) {
    EXPECT_EQ(Ix.Root, 1);
    EXPECT_EQ(Count(1), 32);
    EXPECT_EQ(Ix.FreeHead, 3);
    EXPECT_EQ(Ix.FreeCount, 2);
  } else {
    EXPECT_EQ(Ix.Root, 3);
    EXPECT_EQ(Count(shrunk), 15 + k);
    EXPECT_EQ(Count(neighbour), n - k);
    EXPECT_EQ(Ix.FreeHead, -1);
  }
  EXPECT_EQ(WalkKeys(Ix), all);
  ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineNeighbour,
                         ::testing::Values(Neighbour{true, 16}, Neighbour{true, 17},
                                           Neighbour{true, 18}, Neighbour{true, 19},
                                           Neighbour{true, 20}, Neighbour{true, 31},
                                           Neighbour{true, 32}, Neighbour{false, 16},
                                           Neighbour{false, 17}, Neighbour{false, 20},
                                           Neighbour{false, 32}));

TEST_F(EngineIndexUpdate, InsertingAPresentKeyChangesNothing) {
  ThirtyThree();
  // Reopening starts from unchanged pages; otherwise a Modified flag found below could stem from
  // ThirtyThree and not from the refused insert.
  IndexClose(Ix);
  std::vector<uint8_t> before = FileBytes("T.IX0");
  IndexOpen(Ix, "T.IX0", 5, 0);
  std::string key = "K20";
  // The ref differs from the stored 120, but the key alone decides here.
  IndexInsert(Ix, 999, key);
  EXPECT_FALSE(EngineOk);
  for (const PageSlot& slot : Engine.PageBuffer) EXPECT_FALSE(slot.Modified);
  IndexClose(Ix);
  EXPECT_EQ(FileBytes("T.IX0"), before);
}

// With duplicates allowed an entry is the pair of key and ref, ordered by ref within a key. So (K,
// 6) joins (K, 5), a find lands on the lowest ref, and a removal needs the exact pair; a miss
// leaves ref as the caller set it.
TEST_F(EngineIndexUpdate, DuplicatesRefuseOnlyTheSamePair) {
  IndexFile d;
  IndexCreate(d, "D.IX1", 5, 1);
  std::string key = "K";
  IndexInsert(d, 5, key);
  EXPECT_TRUE(EngineOk);
  IndexInsert(d, 5, key);
  EXPECT_FALSE(EngineOk);
  IndexInsert(d, 6, key);
  EXPECT_TRUE(EngineOk);
  int16_t ref = 0;
  IndexFind(d, ref, key);
  EXPECT_EQ(ref, 5);
  IndexNext(d, ref, key);
  EXPECT_EQ(ref, 6);

  ref = 7;
  IndexRemove(d, ref, key);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(ref, 7);
  ref = 6;
  IndexRemove(d, ref, key);
  EXPECT_TRUE(EngineOk);
  IndexRewind(d);
  IndexNext(d, ref, key);
  EXPECT_EQ(ref, 5);
  IndexNext(d, ref, key);
  EXPECT_FALSE(EngineOk);
  IndexClose(d);
}

TEST_F(EngineIndexUpdate, RemoveWithoutDuplicatesHandsBackTheStoredRef) {
  ThirtyThree();
  // Removing K04 already merges everything into page 1, so K17 and K30 are then taken from a root
  // that is a leaf. The refs handed back are 104, 117 and 130.
  for (const char* key : {"K04", "K17", "K30"}) {
    std::string k = key;
    int16_t ref = 12345;
    IndexRemove(Ix, ref, k);
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(ref, 100 + std::stoi(k.substr(1)));
    ref = 5;
    IndexRemove(Ix, ref, k);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(ref, 5);
  }
  // K0 is not stored and sorts before K01. The find still leaves a place for IndexNext to go on
  // from, which gives the index a position that the removal below has to drop.
  std::string key = "K0";
  int16_t ref = 0;
  IndexFind(Ix, ref, key);
  IndexNext(Ix, ref, key);
  EXPECT_TRUE(EngineOk);
  std::string k = "K09";
  IndexRemove(Ix, ref, k);
  EXPECT_EQ(Ix.Depth, 0);  // a change leaves no current entry
}

TEST_F(EngineIndexUpdate, RemovingEverythingFreesEveryPage) {
  std::mt19937 rng(3);
  std::vector<std::string> keys;
  // The keys run from 10000 to 14893, five digits each, so they fit the key length of 5 uncut.
  for (int i = 0; i < 700; i++) keys.push_back(std::to_string(10000 + i * 7));
  std::shuffle(keys.begin(), keys.end(), rng);
  for (const std::string& k : keys) Insert(k);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size(); i++) {
    Remove(keys[i]);
    if (i % 97 == 0) ExpectSound();
  }
  EXPECT_EQ(Ix.Root, 0);
  int16_t slots = RecFileSize(Ix);
  EXPECT_GT(slots, 30);
  EXPECT_EQ(Ix.FreeCount, slots - 1);
  ExpectSound();
  // The page freed last heads the list, so the next insert must take it as the new root, even
  // after a close and a reopen.
  int16_t lastFreed = Ix.FreeHead;
  IndexClose(Ix);
  EXPECT_EQ(FileBytes("T.IX0").size(), size_t(slots) * 323);
  IndexOpen(Ix, "T.IX0", 5, 0);
  Insert("again");
  EXPECT_EQ(Ix.Root, lastFreed);
  EXPECT_EQ(RecFileSize(Ix), slots);
}

}  // namespace
