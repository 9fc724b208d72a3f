// Many items under one catalog key: past the 256th each is still filed in
// every catalog, found by a walk forward from its computed key; a key that
// truly has no place left refuses the save and writes nothing.
#include "catalog_library.h"

namespace {

// The same magazine, issue after issue: one author, one title, one subject.
void FillMagazine(int refNo, const std::string& author, const std::string& title) {
  ResetItemForm();
  ItemForm.Book.RefNo = FormatRefNo(refNo);
  ItemForm.Book.Author = Padded(author, AuthorLength);
  ItemForm.Book.Title = Padded(title, TitleLength);
  ItemForm.SubjectLines[0] = Padded("PERIODICALS", SubjectLength);
}

// The entry for data reference ref, walking forward from the computed key
// over the entries that are within its ties; the stored key, or "" when the
// walk does not meet it.
std::string WalkTo(IndexFile& ix, const std::string& computed, int16_t ref) {
  std::string key = computed;
  int16_t r = 0;
  IndexSeek(ix, r, key);
  while (EngineOk && KeyWithinTies(key, computed)) {
    if (r == ref) return key;
    IndexNext(ix, r, key);
  }
  return "";
}

class TiesTest : public LibraryTest {};

TEST_F(TiesTest, ThreeHundredItemsWithOneKeyAreFoundInEveryCatalog) {
  const std::string author = "Editors", title = "Monthly Gazette";
  OpenCatalogFiles();
  std::map<int, SavedItemKeys> saved;
  for (int i = 1; i <= 300; ++i) {
    FillMagazine(i, author, title);
    ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved) << i;
    saved[i] = ItemForm.SavedKeys;
  }
  const std::string authorKey = MakeAuthorCatalogKey(Padded(author, AuthorLength), Padded(title, TitleLength));
  const std::string titleKey = MakeTitleCatalogKey(Padded(author, AuthorLength), Padded(title, TitleLength));
  const std::string subjectKey =
      MakeSubjectCatalogKey(Padded("PERIODICALS", SubjectLength), authorKey, titleKey);
  for (int i : {1, 256, 257, 300}) {
    const auto ref = static_cast<int16_t>(i);  // book and subject record numbers follow the items
    EXPECT_EQ(WalkTo(CatalogFiles.AuthorIndex, authorKey, ref), saved[i].AuthorKey) << i;
    EXPECT_EQ(WalkTo(CatalogFiles.TitleIndex, titleKey, ref), saved[i].TitleKey) << i;
    EXPECT_EQ(WalkTo(CatalogFiles.SubjectIndex, subjectKey, ref), saved[i].SubjectKeys[0]) << i;
    EXPECT_EQ(saved[i].AuthorKey.size(), 24u);
    EXPECT_EQ(saved[i].TitleKey.size(), 40u);
  }
  EXPECT_NE(saved[257].AuthorKey.substr(0, 23), authorKey.substr(0, 23));  // carried into the byte before
  CloseCatalogFiles();
  const CatalogContents c = ReadCatalog();
  for (CatalogFileId id : {CatalogFileId::AuthorIndex, CatalogFileId::TitleIndex, CatalogFileId::SubjectIndex}) {
    ASSERT_EQ(c.Entries.at(id).size(), 300u) << CatalogFileInfo(id).Handle;
    for (int i = 0; i < 300; ++i) EXPECT_EQ(c.Entries.at(id)[static_cast<size_t>(i)].second, i + 1);
  }
}

// Author and title of 0xFE throughout pack to keys of 0xFF bytes: after 256
// such items no key of that length is left after them.
TEST_F(TiesTest, AKeyWithNoPlaceLeftRefusesTheSaveAndWritesNothing) {
  const std::string top(AuthorLength, '\xFE');
  const std::string topTitle(TitleLength, '\xFE');
  OpenCatalogFiles();
  for (int i = 1; i <= 256; ++i) {
    FillMagazine(i, top, topTitle);
    ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved) << i;
  }
  CloseCatalogFiles();
  const auto before = AllFileBytes();

  OpenCatalogFiles();
  FillMagazine(257, top, topTitle);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::AuthorIndexFull);
  // Twelve 0xFE give the nine author-key bytes of the title catalog's key:
  // that key is still the last one, the author catalog's is not.
  FillMagazine(257, std::string(12, '\xFE') + "Other", topTitle);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::TitleIndexFull);
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  // On the form: the message, the item kept on it, nothing written.
  TypedItem item;
  item.RefNo = "257";
  item.Author = top;
  item.Title = topTitle;
  ScriptKeys(PassKeys(item) + "S");
  OpenCatalogFiles();
  EXPECT_TRUE(RunUntilKeysRunOut([] { AddItems(); }));
  EXPECT_EQ(Trimmed(RowText(20, 10, 70)), "***  SHLVBOOK.IX1 HAS NO ROOM FOR THIS KEY - ITEM NOT SAVED  ***");
  CloseCatalogFiles();
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.size(), 256u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::BookRefIndex).size(), 256u);
}

}  // namespace
