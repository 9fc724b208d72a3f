// Catalog keys and their tie bytes.
#include <catalogdata/catalogdata.h>

#include "helpers.h"

namespace {

// Built by count because a plain literal ends at its first zero byte, and the keys compared here
// contain zeros in the middle and at the end.
std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Several blanks on purpose: one blank counts as no author when a key is made for adding, while 25
// do not.
const std::string BlankAuthor(25, ' ');
const char* Title = "The Hobbit";

// An author catalog key has 24 bytes: 18 of author, 5 of title and the tie byte. Without an
// author, 23 bytes of the title key take the place of both parts.
TEST(CatalogDataAuthorCatalogKey, BlankAuthorAgainstEmptyAuthor) {
  std::string titleKey = MakeTitleKey(Title);
  // 25 blanks keep the author part: 18 zero bytes first.
  EXPECT_EQ(MakeAuthorCatalogKey(BlankAuthor, Title), Zeros(18) + titleKey.substr(0, 5) + Zeros(1));
  // Only an empty author, or one blank, gives the title alone.
  EXPECT_EQ(MakeAuthorCatalogKey("", Title), titleKey.substr(0, 23) + Zeros(1));
  EXPECT_EQ(MakeAuthorCatalogKey(" ", Title), titleKey.substr(0, 23) + Zeros(1));
  EXPECT_EQ(MakeAuthorCatalogKey("Tolkien", Title), MakeAuthorKey("Tolkien") + titleKey.substr(0, 5) + Zeros(1));
  // Files ahead of every author beginning with a letter or digit.
  EXPECT_LT(MakeAuthorCatalogKey(BlankAuthor, "Zebra"), MakeAuthorCatalogKey("0", "Aardvark"));
  EXPECT_EQ(MakeAuthorCatalogKey(BlankAuthor, Title).size(), 24u);
}

TEST(CatalogDataAuthorCatalogKey, TitlesAlikeInFivePackedBytesGiveEqualKeys) {
  // The first 5 packed bytes hold the first 6 characters and part of the 7th.
  EXPECT_EQ(MakeAuthorCatalogKey("Smith", "Gardening for All"), MakeAuthorCatalogKey("Smith", "Gardening for None"));
  // These differ in the sixth character, which still lies within the five bytes, whereas the pair
  // above differs only after the fourteenth.
  EXPECT_NE(MakeAuthorCatalogKey("Smith", "Garden"), MakeAuthorCatalogKey("Smith", "Gardez"));
}

// The 40 bytes are 30 of title key, 9 of author key and the tie byte, so an empty author leaves
// ten zero bytes at the end.
TEST(CatalogDataTitleCatalogKey, TitleThenNineBytesOfAuthor) {
  EXPECT_EQ(MakeTitleCatalogKey("Tolkien", Title),
            MakeTitleKey(Title) + MakeAuthorKey("Tolkien").substr(0, 9) + Zeros(1));
  EXPECT_EQ(MakeTitleCatalogKey("", Title), MakeTitleKey(Title) + Zeros(10));
  EXPECT_EQ(MakeTitleCatalogKey("", Title).size(), 40u);
}

TEST(CatalogDataSubjectCatalogKey, FromTheStoredCatalogKeys) {
  std::string subjectKey = MakeSubjectKey("Fantasy");
  std::string authorKey = MakeAuthorCatalogKey("Tolkien", Title);
  std::string titleKey = MakeTitleCatalogKey("Tolkien", Title);
  // The key is put together from pieces of the two other catalog keys: 30 bytes of subject, the
  // first 8 of the author catalog key, the first byte of the title catalog key and a tie byte of
  // zero.
  EXPECT_EQ(MakeSubjectCatalogKey("Fantasy", authorKey, titleKey),
            subjectKey + MakeAuthorKey("Tolkien").substr(0, 8) + titleKey.substr(0, 1) + Zeros(1));
  // A title-only author-catalog key gives the first 8 bytes of the title key.
  std::string titleOnly = MakeAuthorCatalogKey("", Title);
  std::string key = MakeSubjectCatalogKey("Fantasy", titleOnly, MakeTitleCatalogKey("", Title));
  EXPECT_EQ(key, subjectKey + MakeTitleKey(Title).substr(0, 8) + MakeTitleKey(Title).substr(0, 1) + Zeros(1));
  EXPECT_EQ(key.size(), 40u);
}

// Rebuilding looks only at the author's first character. A leading blank drops the whole author,
// so 25 blanks or a blank before Tolkien give the title-only key, where adding keeps the author
// part for 25 blanks.
TEST(CatalogDataRebuildKeys, AuthorTestOnTheFirstCharacter) {
  std::string titleOnly = MakeTitleKey(Title).substr(0, 23) + Zeros(1);
  EXPECT_EQ(MakeRebuildAuthorCatalogKey(BlankAuthor, Title), titleOnly);
  EXPECT_EQ(MakeRebuildAuthorCatalogKey("", Title), titleOnly);
  EXPECT_EQ(MakeRebuildAuthorCatalogKey(" Tolkien", Title), titleOnly);
  EXPECT_EQ(MakeRebuildAuthorCatalogKey("Tolkien", Title), MakeAuthorCatalogKey("Tolkien", Title));
}

TEST(CatalogDataRebuildKeys, SubjectFromTheAuthorKeyItself) {
  std::string subjectKey = MakeSubjectKey("Fantasy");
  // An empty author: eight zero bytes, where adding gives the title key's.
  EXPECT_EQ(MakeRebuildSubjectCatalogKey("Fantasy", "", Title),
            subjectKey + Zeros(8) + MakeTitleKey(Title).substr(0, 1) + Zeros(1));
  // With an author present, rebuilding and adding must agree byte for byte.
  EXPECT_EQ(MakeRebuildSubjectCatalogKey("Fantasy", "Tolkien", Title),
            MakeSubjectCatalogKey("Fantasy", MakeAuthorCatalogKey("Tolkien", Title),
                                  MakeTitleCatalogKey("Tolkien", Title)));
}

// An empty index with 24-byte keys, the length of an author catalog key. The engine is initialised
// before the index is created, and the index is closed before the base class tears down.
class CatalogDataTieByteTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    EngineInit();
    IndexCreate(Index, "AUTHOR.IX1", 24, 0);
    ASSERT_TRUE(EngineOk);
  }
  void TearDown() override {
    IndexClose(Index);
    TempDirTest::TearDown();
  }
  // The data references in index order.
  std::vector<int16_t> Refs() {
    std::vector<int16_t> refs;
    IndexRewind(Index);
    int16_t ref = 0;
    std::string key;
    // The walk ends when IndexNext clears EngineOk, so the flag is false afterwards; a test has to
    // check EngineOk for its inserts before it calls Refs.
    for (IndexNext(Index, ref, key); EngineOk; IndexNext(Index, ref, key)) refs.push_back(ref);
    return refs;
  }
  IndexFile Index;
};

TEST_F(CatalogDataTieByteTest, EqualKeysListInAddingOrder) {
  std::string key = MakeAuthorCatalogKey("Smith", "Gardening for All");
  std::string other = MakeAuthorCatalogKey("Smith", "Gardening for None");
  // The three inserts share one computed key and get ties 0, 1 and 2. Their references 9, 3 and 5
  // are out of numerical order, so the listing can only match if it follows the adding order.
  std::string stored = InsertWithTieByte(Index, key, 9);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(stored, key);
  stored = InsertWithTieByte(Index, other, 3);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(stored, key.substr(0, 23) + "\x01");
  stored = InsertWithTieByte(Index, key, 5);
  EXPECT_EQ(static_cast<uint8_t>(stored.back()), 2);
  EXPECT_EQ(Refs(), (std::vector<int16_t>{9, 3, 5}));
}

// Past tie byte 255 the count carries into the byte before it: the key
// length stays, every stored key sorts at or after the computed key, and
// the entries still list in adding order.
TEST_F(CatalogDataTieByteTest, Past256TheTieCarriesIntoTheByteBefore) {
  const std::string key = MakeAuthorCatalogKey("Smith", "Same");
  std::vector<std::string> stored;
  for (int i = 0; i < 300; ++i) {
    stored.push_back(InsertWithTieByte(Index, key, static_cast<int16_t>(i + 1)));
    ASSERT_TRUE(EngineOk) << i;
    ASSERT_EQ(stored.back().size(), 24u);
    ASSERT_GE(stored.back(), key);
    ASSERT_TRUE(KeyWithinTies(stored.back(), key)) << i;
  }
  // Index 255 is the 256th insert, the last to fit in the tie byte alone.
  EXPECT_EQ(static_cast<uint8_t>(stored[255].back()), 255);
  std::string carried = key;
  // The carry adds one to byte 22 and starts byte 23 again at zero. The 300th insert has tie 299,
  // which is 256 + 43, hence 43 in the last byte.
  carried[22] = static_cast<char>(static_cast<uint8_t>(key[22]) + 1);
  EXPECT_EQ(stored[256], carried);  // the 257th
  carried.back() = static_cast<char>(43);
  EXPECT_EQ(stored[299], carried);  // the 300th
  std::vector<int16_t> order(300);
  for (int i = 0; i < 300; ++i) order[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  EXPECT_EQ(Refs(), order);
}

TEST_F(CatalogDataTieByteTest, ACarriedTieStepsOverTheNextKeysEntries) {
  // The two keys differ only in byte 22, 0x10 against 0x11, so the first key's tie 256 is exactly
  // the second key with tie 0.
  std::string key(24, '\x10');
  key.back() = '\0';
  std::string next = key;
  next[22] = '\x11';
  for (int i = 0; i < 256; ++i) InsertWithTieByte(Index, key, static_cast<int16_t>(i + 1));
  InsertWithTieByte(Index, next, 500);  // the next computed key's own tie 0
  // That place is taken by reference 500, so the search moves on to tie 1 of the next key. The
  // next key's own second entry then finds 0 and 1 used and gets 2.
  EXPECT_EQ(InsertWithTieByte(Index, key, 501), next.substr(0, 23) + "\x01");
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(InsertWithTieByte(Index, next, 502), next.substr(0, 23) + "\x02");
}

TEST_F(CatalogDataTieByteTest, OnlyTheLastKeyOfAllCanRunOutOfTies) {
  std::string top(24, '\xFF');
  // The last byte is set to zero before the search, whatever the caller passed in it.
  EXPECT_EQ(InsertWithTieByte(Index, top, 1), top.substr(0, 23) + std::string(1, '\0'));
  std::string probe = top;
  // With the insert above this makes 256 entries, ties 0 to 255. Every byte before the tie is
  // 0xFF, so a carry has nowhere to go.
  for (int i = 2; i <= 256; ++i) InsertWithTieByte(Index, top, static_cast<int16_t>(i));
  EXPECT_TRUE(EngineOk);
  EXPECT_FALSE(FindFreeTieKey(Index, probe));
  // The failed insert clears EngineOk, returns the key with tie 0 and adds no entry, so the count
  // stays at 256.
  const std::string returned = InsertWithTieByte(Index, top, 300);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(returned, top.substr(0, 23) + std::string(1, '\0'));
  EXPECT_EQ(Refs().size(), 256u);
}

TEST(CatalogDataTieRule, WithinTiesMeansAtOrAfterAndCloseEnough) {
  // Eleven bytes, of which the last two may hold the tie: 65536 values from 00 00 to FF FF. A
  // change in the third byte from the end is already too far, and a stored key of another length
  // never matches.
  const std::string base = std::string(8, 'A') + std::string(3, '\0');
  struct Case {
    std::string Stored;
    bool Within;
  };
  const Case cases[] = {
      {base, true},                                           // tie 0
      {std::string(8, 'A') + std::string("\0\0\x07", 3), true},  // tie 7
      {std::string(8, 'A') + std::string("\0\xFF\xFF", 3), true},  // the last of the 65536
      {std::string(8, 'A') + std::string("\x01\0\0", 3), false},  // 65536 beyond
      {std::string(8, 'A') + std::string(2, '\0'), false},        // shorter
      {std::string(7, 'A') + "@" + std::string(3, '\xFF'), false},  // before it
  };
  for (const Case& c : cases) EXPECT_EQ(KeyWithinTies(c.Stored, base), c.Within) << c.Stored;
  std::string all(3, '\xFF');
  // When every byte is 0xFF there is no next key: the call says so and leaves the string as it
  // was.
  EXPECT_FALSE(NextTieKey(all));
  EXPECT_EQ(all, std::string(3, '\xFF'));
  // The carry runs through both 0xFF bytes, turning them to zero and 01 into 02.
  std::string carry("\x01\xFF\xFF", 3);
  EXPECT_TRUE(NextTieKey(carry));
  EXPECT_EQ(carry, std::string("\x02\0\0", 3));
}

TEST_F(CatalogDataTieByteTest, ALongerKeyIsCutToTheIndex) {
  // The title catalog key has 40 bytes and the index takes 24, so the tie byte is the last one
  // kept after the cut, not the last one computed.
  std::string stored = InsertWithTieByte(Index, MakeTitleCatalogKey("A", "B"), 1);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(stored.size(), 24u);
  EXPECT_EQ(stored.back(), '\0');
}

}  // namespace
