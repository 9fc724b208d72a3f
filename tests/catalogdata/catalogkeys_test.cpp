// Catalog keys and their tie bytes.
#include <catalogdata/catalogdata.h>

#include "helpers.h"

namespace {

std::string Zeros(size_t n) { return std::string(n, '\0'); }

const std::string BlankAuthor(25, ' ');
const char* Title = "The Hobbit";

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
  EXPECT_NE(MakeAuthorCatalogKey("Smith", "Garden"), MakeAuthorCatalogKey("Smith", "Gardez"));
}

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
  EXPECT_EQ(MakeSubjectCatalogKey("Fantasy", authorKey, titleKey),
            subjectKey + MakeAuthorKey("Tolkien").substr(0, 8) + titleKey.substr(0, 1) + Zeros(1));
  // A title-only author-catalog key gives the first 8 bytes of the title key.
  std::string titleOnly = MakeAuthorCatalogKey("", Title);
  std::string key = MakeSubjectCatalogKey("Fantasy", titleOnly, MakeTitleCatalogKey("", Title));
  EXPECT_EQ(key, subjectKey + MakeTitleKey(Title).substr(0, 8) + MakeTitleKey(Title).substr(0, 1) + Zeros(1));
  EXPECT_EQ(key.size(), 40u);
}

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
  EXPECT_EQ(MakeRebuildSubjectCatalogKey("Fantasy", "Tolkien", Title),
            MakeSubjectCatalogKey("Fantasy", MakeAuthorCatalogKey("Tolkien", Title),
                                  MakeTitleCatalogKey("Tolkien", Title)));
}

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
    for (IndexNext(Index, ref, key); EngineOk; IndexNext(Index, ref, key)) refs.push_back(ref);
    return refs;
  }
  IndexFile Index;
};

TEST_F(CatalogDataTieByteTest, EqualKeysListInAddingOrder) {
  std::string key = MakeAuthorCatalogKey("Smith", "Gardening for All");
  std::string other = MakeAuthorCatalogKey("Smith", "Gardening for None");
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

TEST_F(CatalogDataTieByteTest, GivesUpAfter256Tries) {
  std::string key = MakeAuthorCatalogKey("Smith", "Same");
  for (int i = 0; i < 256; ++i) {
    std::string stored = InsertWithTieByte(Index, key, static_cast<int16_t>(i + 1));
    ASSERT_TRUE(EngineOk) << i;
    ASSERT_EQ(static_cast<uint8_t>(stored.back()), i);
  }
  std::string stored = InsertWithTieByte(Index, key, 300);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(static_cast<uint8_t>(stored.back()), 255);
  EXPECT_EQ(Refs().size(), 256u);
}

TEST_F(CatalogDataTieByteTest, ALongerKeyIsCutToTheIndex) {
  std::string stored = InsertWithTieByte(Index, MakeTitleCatalogKey("A", "B"), 1);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(stored.size(), 24u);
  EXPECT_EQ(stored.back(), '\0');
}

}  // namespace
