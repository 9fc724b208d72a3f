// Damaged files end in the fatal stop with status 120, naming the record
// where the damage was read, and never read or write outside a buffer.
#include "enginetest.h"

#include <cstdio>
#include <functional>
#include <random>

namespace {

// Key length of the test index. A page record is then 3 + 32 * (5 + 5) = 323 bytes.
constexpr int K = 5;
constexpr int16_t Damaged = StatusDamagedFile;

using Patch = std::function<void(std::vector<uint8_t>&)>;

// at() throws on a bad offset, so a mistaken patch fails its test instead of writing past the
// vector.
void Byte(std::vector<uint8_t>& b, size_t at, uint8_t v) { b.at(at) = v; }

std::string Numbered(const char* format, int n) {
  char text[16];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

struct IndexDamage {
  const char* What;
  Patch Apply;
  int Record;  // named in the message
};

void PrintTo(const IndexDamage& d, std::ostream* os) { *os << d.What; }

class EngineDamagedFile : public EngineTest {
 protected:
  // K01 .. K33: leaf pages 1 (K01-K16) and 2 (K18-K33) under root page 3.
  std::vector<uint8_t> SoundIndex() {
    IndexFile ix;
    IndexCreate(ix, "T.IX0", K, 0);
    // 33 is the smallest count that splits a leaf: 32 items fill a page, and the 33rd leaves 16 on
    // each side with K17 moved up into the root.
    for (int n = 1; n <= 33; n++) {
      std::string key = Numbered("K%02d", n);
      IndexInsert(ix, int16_t(n), key);
    }
    IndexClose(ix);
    std::vector<uint8_t> bytes = FileBytes("T.IX0");
    // The header record and three pages, 4 * 323 = 1292 bytes. The offsets patched by the cases
    // below depend on this layout.
    EXPECT_EQ(bytes.size(), 4u * IndexRecLen(K));
    return bytes;
  }
  // What a program does with an index: open, find, walk, add (with two
  // splits), remove.
  static void Use(IndexFile& ix) {
    IndexOpen(ix, "T.IX0", K, 0);
    int16_t ref = 0;
    std::string key = "K05";
    // K05 lies in leaf 1, so a sound root leads there first and leaf 2 is left for the walk to
    // reach.
    IndexFind(ix, ref, key);
    IndexRewind(ix);
    // The cap ends the walk even if damaged child links send it round in circles; a sound index
    // stops it after 33 entries.
    for (int steps = 0; steps < 100000; steps++) {
      IndexNext(ix, ref, key);
      if (!EngineOk) break;
    }
    // The L keys sort after K33, so they pile up at the right edge of the tree. The splits they
    // cause ask for new pages, which puts the free list to use.
    for (int n = 1; n <= 40; n++) {
      key = Numbered("L%d", n);
      IndexInsert(ix, int16_t(n), key);
    }
    key = "K10";
    IndexRemove(ix, ref, key);
    IndexClose(ix);
  }
};

class EngineIndexDamage : public EngineDamagedFile, public ::testing::WithParamInterface<IndexDamage> {};

TEST_P(EngineIndexDamage, EndsInTheFatalStop) {
  std::vector<uint8_t> bytes = SoundIndex();
  GetParam().Apply(bytes);
  WriteBytes("T.IX0", bytes);
  IndexFile ix;
  Stop stop = RunToStop([&] { Use(ix); });
  // The fatal stop ends the program with code 0. A run that returns normally gives -1 instead, as
  // the random damage test below expects.
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(Damaged, "T.IX0", GetParam().Record));
}

// Byte offsets 323, 646 and 969. A page starts with its count byte and the leftmost child word;
// each item then has a ref word, a child word, a length byte and the key. So ItemOffset(K, 1, 3) +
// 4 = 323 + 3 + 20 + 4 = 350 is the key length of item 3 in page 1.
const size_t P1 = PageOffset(K, 1), P2 = PageOffset(K, 2), P3 = PageOffset(K, 3);

// Several values sit just outside what is valid: counts 0 and 33 around 1 to 32, 15 below the 16 a
// non-root page needs, child 4 in a file whose last page is 3. Header words at 0, 2 and 4 are the
// free list head, the free count and the root; damage found in them is reported as record 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineIndexDamage,
    ::testing::Values(
        IndexDamage{"root count 0", [](auto& b) { Byte(b, P3, 0); }, 3},
        IndexDamage{"leaf count 33", [](auto& b) { Byte(b, P1, 33); }, 1},
        IndexDamage{"leaf count 255", [](auto& b) { Byte(b, P1, 255); }, 1},
        IndexDamage{"non-root count 15", [](auto& b) { Byte(b, P2, 15); }, 2},
        IndexDamage{"key length 6 over K 5", [](auto& b) { Byte(b, ItemOffset(K, 1, 3) + 4, 6); }, 1},
        IndexDamage{"key length 255", [](auto& b) { Byte(b, ItemOffset(K, 2, 16) + 4, 255); }, 2},
        IndexDamage{"child past the end", [](auto& b) { PutWordAt(b, ItemOffset(K, 3, 1) + 2, 4); }, 3},
        IndexDamage{"child far past the end", [](auto& b) { PutWordAt(b, ItemOffset(K, 3, 1) + 2, 32767); }, 3},
        IndexDamage{"negative leftmost child", [](auto& b) { PutWordAt(b, P3 + 1, -2); }, 3},
        IndexDamage{"page is its own child", [](auto& b) { PutWordAt(b, P3 + 1, 3); }, 3},
        IndexDamage{"inner page with a zero child", [](auto& b) { PutWordAt(b, ItemOffset(K, 3, 1) + 2, 0); }, 3},
        IndexDamage{"leaf with a child", [](auto& b) { PutWordAt(b, ItemOffset(K, 2, 7) + 2, 1); }, 2},
        IndexDamage{"leaf pointing back at the root: loop",
                    [](auto& b) {
                      // All 17 child words are set, the leftmost included, so page 1 looks like a
                      // consistent inner page and only the way back to the root gives it away.
                      PutWordAt(b, P1 + 1, 3);
                      for (int i = 1; i <= 16; i++) PutWordAt(b, ItemOffset(K, 1, i) + 2, 3);
                    },
                    1},
        IndexDamage{"root past the end", [](auto& b) { PutWordAt(b, 4, 4); }, 0},
        IndexDamage{"negative root", [](auto& b) { PutWordAt(b, 4, -1); }, 0},
        IndexDamage{"file cut short", [](auto& b) { b.resize(3 * IndexRecLen(K) + 100); }, 0},
        IndexDamage{"free list out of range", [](auto& b) { PutWordAt(b, 0, 9); PutWordAt(b, 2, 1); }, 0},
        IndexDamage{"free list into a tree page",
                    [](auto& b) { PutWordAt(b, 0, 1); PutWordAt(b, 2, 1); }, 1}));

// A free list running onto a page the tree holds in the buffer: page 4 is
// free and links to page 2, whose first word (its count, 16) passes for a
// link in a file of 20 pages.
TEST_F(EngineDamagedFile, FreeListIntoABufferedPage) {
  std::vector<uint8_t> bytes = SoundIndex();
  // In the four-record file a link of 16 would already be out of range; 20 records make it a
  // plausible page number.
  bytes.resize(20 * IndexRecLen(K), 0);
  // The header now claims a free list of two pages that starts at page 4.
  PutWordAt(bytes, 0, 4);
  PutWordAt(bytes, 2, 2);
  PutWordAt(bytes, PageOffset(K, 4), 2);
  WriteBytes("T.IX0", bytes);
  IndexFile ix;
  Stop stop = RunToStop([&] { Use(ix); });
  EXPECT_EQ(stop.Rows, FatalRows(Damaged, "T.IX0", 2));
}

struct FileDamage {
  const char* What;
  Patch Apply;
  int Record;
};
void PrintTo(const FileDamage& d, std::ostream* os) { *os << d.What; }

class EngineRecordDamage : public EngineTest, public ::testing::WithParamInterface<FileDamage> {};

// Record n starts at n * Len, so record 3 is at byte 36.
constexpr int Len = 12;

TEST_P(EngineRecordDamage, AddEndsInTheFatalStop) {
  RecordFile f;
  RecFileCreate(f, "D.DAT", Len);
  std::vector<uint8_t> record(Len, 0);
  // Records 1 to 8 follow the header record. Deleting 3 makes it the only free one: the header's
  // first word names it, and its own first word holds the link to the next free record.
  for (int i = 1; i <= 8; i++) {
    int16_t n;
    RecFileAdd(f, n, record.data());
  }
  RecFileDelete(f, 3);
  RecFileClose(f);
  std::vector<uint8_t> bytes = FileBytes("D.DAT");
  GetParam().Apply(bytes);
  WriteBytes("D.DAT", bytes);
  Stop stop = RunToStop([&] {
    RecFileOpen(f, "D.DAT", Len);
    int16_t n;
    // The first add would use up free record 3; the further ones make sure that its link is
    // followed as well.
    for (int i = 0; i < 3; i++) RecFileAdd(f, n, record.data());
  });
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(Damaged, "D.DAT", GetParam().Record));
}

// Patches at offset 0 spoil the head, so the message names record 0; those at 3 * Len spoil the
// link inside record 3, so it names record 3. Head 9 is the first number past the last record, 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRecordDamage,
    ::testing::Values(
        FileDamage{"head past the end", [](auto& b) { PutWordAt(b, 0, 9); }, 0},
        FileDamage{"head negative", [](auto& b) { PutWordAt(b, 0, -3); }, 0},
        FileDamage{"head 0", [](auto& b) { PutWordAt(b, 0, 0); }, 0},
        FileDamage{"link to itself", [](auto& b) { PutWordAt(b, 3 * Len, 3); }, 3},
        FileDamage{"link past the end", [](auto& b) { PutWordAt(b, 3 * Len, 300); }, 3},
        FileDamage{"link negative", [](auto& b) { PutWordAt(b, 3 * Len, -300); }, 3}));

// Random bytes anywhere in a file: the run ends normally or in the fatal
// stop, and the integrity check reads it without harm.
TEST_F(EngineDamagedFile, RandomDamageNeverReadsOutsideBuffers) {
  std::vector<uint8_t> sound = SoundIndex();
  // The fixed seed gives the same 400 damaged files on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  int stops = 0;
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> bytes = sound;
    int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; i++) {
      // About one patch in ten aims at the first eight bytes, the header words, which a free pick
      // among 1292 bytes would seldom hit.
      size_t at = rng() % 10 == 0 ? rng() % 8 : rng() % bytes.size();
      // A quarter of the values stay below 40, close to valid counts, page numbers and key
      // lengths, to get past the coarser range checks.
      bytes[at] = uint8_t(rng() % 4 == 0 ? rng() % 40 : rng());
    }
    // About one file in twenty is also cut short, possibly to nothing.
    if (rng() % 20 == 0) bytes.resize(rng() % bytes.size());
    WriteBytes("T.IX0", bytes);
    PlatformReset();
    EngineInit();
    IndexFile ix;
    CatchProgramEnd([&] {
      IndexOpen(ix, "T.IX0", K, 0);
      if (EngineOk) IndexCheck(ix);
    });
    // A fatal stop can leave the file open, and 400 rounds would pile up descriptors. FileClose is
    // used because IndexClose would write back pages of the damaged index.
    if (ix.File.Fd >= 0) FileClose(ix.File);
    EngineInit();
    IndexFile use;
    int code = CatchProgramEnd([&] { Use(use); });
    if (code == 0) {
      stops++;
      std::string status = Trimmed(RowText(2));
      EXPECT_TRUE(status == "TORVAL-access I/O error 120" || status == "TORVAL-access I/O error 100")
          << status;
    } else {
      EXPECT_EQ(code, -1);
    }
    if (use.File.Fd >= 0) FileClose(use.File);
  }
  // Guards the test itself: if the damage hardly ever led to a stop, the rounds would prove
  // little.
  EXPECT_GT(stops, 50);
}

}  // namespace
