// Index files and the shared page buffer: file images, write-back, the
// recency order, packing.
#include "enginetest.h"

namespace {

using EngineIndexFile = EngineTest;

// The 16-slot buffer alone: the model whose files the held pages must match
// at every commit and close.
class EngineBufferModel : public EngineTest {
 protected:
  // Holding is switched off once the base class has started the engine and before a test creates
  // an index. Changed pages then live in the 16 slots alone and reach the file when their slot is
  // needed or the index closes.
  void SetUp() override {
    EngineTest::SetUp();
    Engine.HoldPages = false;
  }
};

// Fills a fresh page as a leaf of 16 items, keys c followed by A, B, ...;
// item 1 holds ref.
void LeafPage(PageSlot& slot, char c, int16_t ref) {
  // The page is a view onto the slot's own bytes, so each setter changes the buffered page
  // directly. LeafPage(slot, 'b', 101) gives item 1 ref 101 and key "bA", item 3 ref 103 and key
  // "bC".
  const PageBytes page = PageIn(slot);
  page.SetCount(MinItems);
  page.SetChild(0, 0);
  for (int i = 1; i <= MinItems; i++) {
    uint8_t* item = page.Item(i);
    PutWord(item, int16_t(ref + i - 1));
    page.SetChild(i, 0);
    item[4] = 2;
    item[5] = uint8_t(c);
    item[6] = uint8_t('A' + i - 1);
  }
  // Writing through the view does not mark the slot; without this call the page would count as
  // unchanged and not be written back.
  MarkPageModified(slot);
}

// Compares the owner too, since two indexes can have the same page number buffered at once. It
// reads the slots directly and so leaves the recency order alone, which FetchPage would not. Gives
// -1 when the page is not buffered.
int SlotOf(IndexFile& ix, int16_t page) {
  for (int s = 0; s < BufferSlots; s++)
    if (Engine.PageBuffer[s].Owner == &ix && Engine.PageBuffer[s].Page == page) return s;
  return -1;
}

TEST_F(EngineIndexFile, RecordLengths) {
  // 3 bytes of page head plus 32 items of k + 5 bytes: for k = 11 that is 3 + 32 * 16 = 515.
  EXPECT_EQ(IndexRecLen(5), 323);
  EXPECT_EQ(IndexRecLen(11), 515);
  EXPECT_EQ(IndexRecLen(24), 931);
  EXPECT_EQ(IndexRecLen(40), 1443);
}

TEST_F(EngineIndexFile, NewIndexIsOneHeaderRecord) {
  IndexFile ix;
  IndexCreate(ix, "REF.IX0", 5, 0);
  ASSERT_TRUE(EngineOk);
  std::vector<uint8_t> expected(323, 0);
  // The two 0xFF bytes are the word -1, a free list with no pages.
  expected[0] = expected[1] = 0xFF;
  EXPECT_EQ(FileBytes("REF.IX0"), expected);
  EXPECT_EQ(ix.Root, 0);
  EXPECT_EQ(ix.Depth, 0);
  IndexClose(ix);
}

TEST_F(EngineIndexFile, OneEntryThenCloseGivesTwoRecords) {
  IndexFile ix;
  IndexCreate(ix, "REF.IX0", 5, 0);
  std::string key = "ABC";
  IndexInsert(ix, 42, key);
  ASSERT_TRUE(EngineOk);
  IndexClose(ix);
  std::vector<uint8_t> bytes = FileBytes("REF.IX0");
  ASSERT_EQ(bytes.size(), 646u);
  // Little-endian words: free list head -1, free count 0, root page 1, and 2 records counting the
  // header.
  std::vector<uint8_t> header = {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00};
  std::vector<uint8_t> page = {0x01, 0x00, 0x00,                    // count 1, leftmost 0
                               0x2A, 0x00, 0x00, 0x00, 0x03,        // ref 42, child 0, length 3
                               'A',  'B',  'C'};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), header);
  // Only the 3 + 8 bytes in use are compared; what follows the last item in the page is not
  // checked.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 323, bytes.begin() + 323 + 11), page);
}

TEST_F(EngineIndexFile, OpenTakesRootFromHeader) {
  IndexFile ix;
  IndexCreate(ix, "REF.IX0", 5, 0);
  std::string key = "ABC";
  IndexInsert(ix, 42, key);
  IndexClose(ix);
  IndexOpen(ix, "REF.IX0", 5, 0);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ix.Root, 1);
  EXPECT_EQ(RecFileSize(ix), 2);
  int16_t ref = 0;
  IndexFind(ix, ref, key);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(ref, 42);
  IndexClose(ix);
  // A file that does not exist is reported through EngineOk and does not lead to the fatal stop.
  IndexOpen(ix, "NONE.IX0", 5, 0);
  EXPECT_FALSE(EngineOk);
}

TEST_F(EngineBufferModel, SixteenModifiedPagesStayUntilASeventeenthNeedsASlot) {
  IndexFile ix;
  IndexCreate(ix, "T.IX0", 5, 0);
  // Pages 1 to 16 take one slot each. Page i gets refs from 100 + i and keys starting with 'a' +
  // i, so page 1 can be told later by ref 101 and letter 'b'.
  for (int i = 1; i <= BufferSlots; i++) {
    int16_t p = 0;
    PageSlot& slot = NewPage(ix, p);
    ASSERT_EQ(p, i);
    LeafPage(slot, char('a' + i), int16_t(100 + i));
  }
  EXPECT_EQ(FileBytes("T.IX0").size(), 323u);  // nothing written yet
  for (const PageSlot& slot : Engine.PageBuffer) {
    EXPECT_EQ(slot.Owner, &ix);
    EXPECT_TRUE(slot.Modified);
  }
  int page1Slot = SlotOf(ix, 1);
  // RecencyOrder runs from the least to the most recently used slot, so its first entry is the
  // next to be given up.
  ASSERT_EQ(page1Slot, Engine.RecencyOrder[0]);

  int16_t p17 = 0;
  PageSlot& slot17 = NewPage(ix, p17);
  EXPECT_EQ(p17, 17);
  EXPECT_EQ(SlotNumber(slot17), page1Slot);
  LeafPage(slot17, 'r', 117);
  std::vector<uint8_t> bytes = FileBytes("T.IX0");
  ASSERT_EQ(bytes.size(), 2u * 323);  // page 1, the least recently used, written first
  EXPECT_EQ(bytes[323], 16);
  // Read at page 1's offset, 323: the count at +0, item 1's ref at +3, its key length at +7 and
  // the first key byte at +8.
  EXPECT_EQ(WordAt(bytes, 323 + 3), 101);
  EXPECT_EQ(bytes[323 + 7], 2);
  EXPECT_EQ(bytes[323 + 8], 'b');

  // Page 1 comes back from disk, in the slot of page 2, now the oldest.
  int page2Slot = SlotOf(ix, 2);
  PageSlot& again = FetchPage(ix, 1);
  EXPECT_EQ(SlotNumber(again), page2Slot);
  EXPECT_FALSE(again.Modified);
  EXPECT_EQ(PageIn(again).Count(), 16);
  EXPECT_EQ(PageIn(again).Ref(1), 101);
  EXPECT_EQ(PageIn(again).Key(1)[0], 'b');
  // Bringing page 1 back gave up page 2's slot, and page 2 was modified, so it was written as the
  // third record.
  EXPECT_EQ(FileBytes("T.IX0").size(), 3u * 323);
  IndexClose(ix);
  // Close writes the pages still modified: the header and pages 1 to 17 make 18 records.
  EXPECT_EQ(FileBytes("T.IX0").size(), 18u * 323);
}

TEST_F(EngineBufferModel, CloseWritesOnlyItsOwnPages) {
  IndexFile a, b;
  IndexCreate(a, "A.IX0", 5, 0);
  IndexCreate(b, "B.IX1", 24, 1);
  // The two indexes take slots in turn and use the same page numbers, so closing a has to pick its
  // pages by owner. Six pages fit in 16 slots, so nothing is pushed out and B stays at its header
  // until its own close.
  for (int i = 0; i < 3; i++) {
    int16_t p;
    LeafPage(NewPage(b, p), 'b', 1);
    LeafPage(NewPage(a, p), 'a', 2);
  }
  IndexClose(a);
  EXPECT_EQ(FileBytes("A.IX0").size(), 4u * 323);
  EXPECT_EQ(FileBytes("B.IX1").size(), 931u);
  int owned = 0;
  for (const PageSlot& slot : Engine.PageBuffer) {
    EXPECT_NE(slot.Owner, &a);
    if (slot.Owner == &b) {
      owned++;
      EXPECT_TRUE(slot.Modified);
    }
  }
  EXPECT_EQ(owned, 3);
  IndexClose(b);
  EXPECT_EQ(FileBytes("B.IX1").size(), 4u * 931);
}

TEST_F(EngineBufferModel, EmptiedSlotIsNotPreferred) {
  IndexFile a, b;
  IndexCreate(b, "B.IX0", 5, 0);
  IndexCreate(a, "A.IX0", 5, 0);
  // Ten pages of b and then six of a fill all 16 slots, with b's page 1 the oldest.
  for (int i = 0; i < 10; i++) {
    int16_t p;
    LeafPage(NewPage(b, p), 'b', 1);
  }
  for (int i = 0; i < 6; i++) {
    int16_t p;
    LeafPage(NewPage(a, p), 'a', 2);
  }
  IndexClose(a);  // six empty slots, at the recently used end
  // Six slots are empty now, yet the new page takes the slot at the front of the order and forces
  // a write. Slots are chosen by age alone.
  int oldest = Engine.RecencyOrder[0];
  EXPECT_EQ(Engine.PageBuffer[oldest].Page, 1);
  int16_t p;
  PageSlot& slot = NewPage(b, p);
  EXPECT_EQ(SlotNumber(slot), oldest);
  EXPECT_EQ(FileBytes("B.IX0").size(), 2u * 323);  // b's page 1 written back

  // FreePage empties a slot in place too.
  PageSlot& page2 = FetchPage(b, 2);
  // The slot number is kept because FreePage clears the slot's owner. The fetch has just made this
  // slot the most recent, so being freed must not move it to the front.
  int freed = SlotNumber(page2);
  FreePage(page2);
  EXPECT_EQ(Engine.PageBuffer[freed].Owner, nullptr);
  EXPECT_EQ(b.FreeHead, 2);
  int next = Engine.RecencyOrder[0];
  EXPECT_NE(next, freed);
  EXPECT_EQ(SlotNumber(NewPage(b, p)), next);
  EXPECT_EQ(p, 2);  // the freed page is reused first
  IndexClose(b);
}

TEST_F(EngineIndexFile, RecencyOrder) {
  for (int i = 0; i < BufferSlots; i++) EXPECT_EQ(Engine.RecencyOrder[i], i);
  // Touching moves a slot to the end and closes the gap. After 0, 5, 0 the order is 1, 2, 3, 4, 6
  // to 15, 5, 0, with no slot listed twice.
  TouchSlot(0);
  TouchSlot(5);
  TouchSlot(0);
  EXPECT_EQ(Engine.RecencyOrder[0], 1);
  EXPECT_EQ(Engine.RecencyOrder[3], 4);
  EXPECT_EQ(Engine.RecencyOrder[4], 6);
  EXPECT_EQ(Engine.RecencyOrder[14], 5);
  EXPECT_EQ(Engine.RecencyOrder[15], 0);
  ResetPageBuffer();
  for (int i = 0; i < BufferSlots; i++) {
    EXPECT_EQ(Engine.RecencyOrder[i], i);
    EXPECT_EQ(Engine.PageBuffer[i].Owner, nullptr);
  }
}

class EnginePack : public ::testing::TestWithParam<int> {};

TEST_P(EnginePack, PackIsTheInverseOfUnpack) {
  int k = GetParam();
  std::vector<uint8_t> record(IndexRecLen(k));
  // Steps of 7 repeat only after 256 bytes and neighbours differ, so a swapped or shifted field
  // shows up.
  for (size_t i = 0; i < record.size(); i++) record[i] = uint8_t(i * 7 + 3);
  // The count says 2, yet all 32 items must survive the round trip: unpacking and packing do not
  // stop at the count.
  record[0] = 2;
  PageImage image;
  UnpackPage(record.data(), k, image);
  EXPECT_EQ(image.Count, 2);
  // Items[0] stands for the place before the first item and holds only the leftmost child; the
  // real items start at 1.
  EXPECT_EQ(image.Items[0].Child, int16_t(record[1] | record[2] << 8));
  // For k = 5 item 32 starts at 3 + 31 * 10 = 313, and its last key byte, at 313 + 4 + 5 = 322, is
  // the last byte of the record.
  size_t at = 3 + 31 * size_t(k + 5);  // item 32
  EXPECT_EQ(image.Items[32].Ref, int16_t(record[at] | record[at + 1] << 8));
  EXPECT_EQ(image.Items[32].Child, int16_t(record[at + 2] | record[at + 3] << 8));
  EXPECT_EQ(image.Items[32].KeyLen, record[at + 4]);
  EXPECT_EQ(image.Items[32].Key[k - 1], record[at + 4 + k]);
  std::vector<uint8_t> packed(record.size(), 0);
  PackPage(image, k, packed.data());
  EXPECT_EQ(packed, record);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, EnginePack, ::testing::Values(1, 5, 11, 24, 40));

}  // namespace

namespace {

// Filled by NotePage, a plain function with nowhere of its own to collect; cleared before each
// commit that is checked. Record 0 stands for the header.
std::vector<int16_t> PagesWritten;
void NotePage(const DurableStep& step) {
  if (step.Kind == DurableStepKind::Write) PagesWritten.push_back(step.Record);
}

}  // namespace

// Held pages wait for the commit; it writes each changed one once, in page
// order, the neighbours in one write, and the header last.
TEST_F(EngineIndexFile, HeldPagesGoOutAtTheCommitOnceEachInPageOrder) {
  IndexFile ix;
  IndexCreate(ix, "T.IX0", 5, 0);
  ASSERT_TRUE(ix.Holding);
  for (int i = 0; i < 300; i++) {
    std::string key = "K";
    // 7919 and 300 share no factor, so the 300 keys are all different but arrive scattered: K1000,
    // K1119, K1238 and so on. Each is exactly 5 bytes long.
    key += std::to_string(1000 + (i * 7919) % 300);
    IndexInsert(ix, int16_t(i + 1), key);
  }
  EXPECT_EQ(FileBytes("T.IX0").size(), 323u);
  PagesWritten.clear();
  SetDurableWatchForTest(NotePage);
  // No fault is set. The call comes before the commit so that FaultWritesCounted below tells that
  // commit's writes.
  SetFaultForTest(FaultKind::None, 0);
  IndexCommit(ix);
  std::vector<int16_t> expected;
  // SlotCount includes the header record, so the pages run from 1 to SlotCount - 1.
  for (int16_t p = 1; p < ix.SlotCount; p++) expected.push_back(p);
  expected.push_back(0);
  EXPECT_EQ(PagesWritten, expected);
  // One write carries all the neighbouring pages and a second one the header.
  EXPECT_EQ(FaultWritesCounted(), 2);

  // One more key changes one leaf: that page alone, then the header.
  std::string key = "K0000";
  // K0000 sorts before every other key, so it goes into the leftmost leaf.
  IndexInsert(ix, 999, key);
  PagesWritten.clear();
  IndexCommit(ix);
  ASSERT_EQ(PagesWritten.size(), 2u);
  EXPECT_EQ(PagesWritten[1], 0);
  // The watch comes off before the close, whose writes are not part of the check.
  SetDurableWatchForTest(nullptr);
  IndexClose(ix);
  IndexOpen(ix, "T.IX0", 5, 0);
  EXPECT_EQ(WalkKeys(ix).size(), 301u);
  EXPECT_TRUE(IndexCheck(ix).Ok);
  IndexClose(ix);
}
