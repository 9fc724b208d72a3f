// The keywords of the items saved on the add form: KeywordIndex equals the
// index built from scratch from the data files, for each keyword source;
// and an index without room leaves the keywords out but saves the item.
#include "catalog_library.h"

namespace {

const std::string Esc = "\x1b";

TypedItem Rings() {
  TypedItem item;
  item.RefNo = "1";
  item.Author = "Tolkien, J.R.R.";
  item.Title = "The Fellowship of the Ring";
  item.Notes1 = "Boxed set, ring bound";
  item.Subjects = {"FANTASY FICTION", "MIDDLE EARTH"};
  return item;
}

TypedItem Miserables() {
  TypedItem item;
  item.RefNo = "2";
  item.Author = "Hugo, Victor";
  item.Title = "Les Mis\x82rables";
  item.Notes1 = " ";  // blanks out the notes carried over from the item before
  item.Subjects = {"FRENCH FICTION", "", "PARIS"};
  return item;
}

TypedItem RingTwice() {
  TypedItem item;
  item.RefNo = "3";
  item.Author = "Wagner, R.";
  item.Title = "Ring: the Ring Cycle and the Ring";
  item.Notes1 = " ";
  item.Subjects = {"OPERA"};
  return item;
}

std::string ThreeItems() { return PassKeys(Rings()) + "S" + PassKeys(Miserables()) + "S" + PassKeys(RingTwice()) + "S"; }

std::vector<std::string> Words(const IndexEntries& entries) { return KeywordTexts(entries); }

TEST_F(LibraryTest, SavedItemsFillTheKeywordIndexOfEachSource) {
  struct Case {
    const char* Source;
    std::vector<std::string> Expected;  // "WORD refno", in index order
  };
  const Case cases[] = {
      {"T..", {"CYCLE     3", "FELLOWSH     1", "LES     2", "MISERABL     2", "RING     1", "RING     3"}},
      {".S.", {"EARTH     1", "FANTASY     1", "FICTION     1", "FICTION     2", "FRENCH     2", "MIDDLE     1",
               "OPERA     3", "PARIS     2"}},
      {"..N", {"BOUND     1", "BOXED     1", "RING     1", "SET     1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    CatalogConfig.KeywordSource = c.Source;
    CreateLibraryFiles();
    ScriptKeys(ThreeItems() + Esc + "E");
    OpenCatalogFiles();
    AddItems();
    CloseCatalogFiles();
    EXPECT_FALSE(ItemForm.KeywordsLeftOut);
    const auto [stored, exact] = KeywordIndexAndItsData();
    EXPECT_EQ(Words(stored), c.Expected);
    EXPECT_EQ(stored, exact);
    // The data reference is the book record.
    for (const auto& [key, ref] : stored)
      EXPECT_EQ(ReadCatalog().Books.at(ref).RefNo, KeywordRefNoOfKey(key));
  }
}

TEST_F(LibraryTest, AllThreeSourcesTogetherGiveEachWordOncePerItem) {
  CatalogConfig.KeywordSource = "TSN";
  WriteConfiguration(CatalogConfig);
  ScriptKeys(ThreeItems() + Esc + "E");
  OpenCatalogFiles();
  AddItems();
  CloseCatalogFiles();
  const auto [stored, exact] = KeywordIndexAndItsData();
  EXPECT_EQ(stored, exact);
  // Title, subjects and notes all hold a ring for item 1: one entry.
  const std::vector<std::string> words = Words(stored);
  EXPECT_EQ(std::count(words.begin(), words.end(), "RING     1"), 1);
  EXPECT_EQ(stored.size(), 17u);
}

// ---------------------------------------------------------------------------
// An index without room: 32,767 pages are all its page numbers can reach.
// ---------------------------------------------------------------------------

// The keyword index's file made so long that only `left` pages remain; the
// pages added past its tree are never read (the tree does not reach them).
void LeaveKeywordPages(int left) {
  const CatalogFileId id = CatalogFileId::KeywordIndex;
  std::filesystem::resize_file(CatalogFileName(id),
                               uintmax_t(MaxRecordSlots - left) * IndexRecLen(KeywordKeyLength));
  OpenCatalogFiles();
  CloseCatalogFiles();
}

TEST_F(LibraryTest, FullKeywordIndexSavesTheItemWithoutItsKeywordsAndWarns) {
  // Two words need up to 12 pages; 11 are left.
  LeaveKeywordPages(11);
  const std::vector<uint8_t> keywordsBefore = FileBytes(CatalogFileName(CatalogFileId::KeywordIndex));
  TypedItem item = Miserables();
  item.Subjects = {};
  ScriptKeys(PassKeys(item) + "S");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_TRUE(ItemForm.KeywordsLeftOut);
  const std::string warning = "KEYWORD INDEX FULL: item saved without its keywords";
  EXPECT_EQ(RowText(20, 10, int(warning.size())), warning);
  EXPECT_EQ(CellAttr(10, 20), 0x0E);
  EXPECT_EQ(RowText(5, 27, 5), "    3") << "the next item is offered as after any save";
  CloseCatalogFiles();
  EXPECT_EQ(FileBytes(CatalogFileName(CatalogFileId::KeywordIndex)), keywordsBefore);
  const CatalogContents saved = ReadCatalog();
  ASSERT_EQ(saved.Books.size(), 1u);
  EXPECT_EQ(saved.Books.begin()->second.RefNo, "    2");
  for (CatalogFileId id : {CatalogFileId::BookRefIndex, CatalogFileId::AuthorIndex, CatalogFileId::TitleIndex})
    EXPECT_EQ(saved.Entries.at(id).size(), 1u);

  // With room for its words, the next item has its keywords again, and the
  // warning goes with the next save.
  LeaveKeywordPages(12);
  ScriptClear();
  item.RefNo = "3";
  ScriptKeys(PassKeys(item) + "S");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_FALSE(ItemForm.KeywordsLeftOut);
  EXPECT_EQ(Trimmed(RowText(20, 2, 77)), "");
  CloseCatalogFiles();
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(Words(c.Entries.at(CatalogFileId::KeywordIndex)), (std::vector<std::string>{"LES     3", "MISERABL     3"}));
}

TEST_F(LibraryTest, AnItemOfStopWordsNeedsNoRoom) {
  // An item of stop words only needs no room at all.
  LeaveKeywordPages(0);
  OpenCatalogFiles();
  ResetItemForm();
  ItemForm.Book.RefNo = "    5";
  ItemForm.Book.Title = Padded("The Of And", TitleLength);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::Saved);
  EXPECT_FALSE(ItemForm.KeywordsLeftOut);
  ItemForm.Book.RefNo = "    6";
  ItemForm.Book.Title = Padded("Zebra", TitleLength);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::Saved);
  EXPECT_TRUE(ItemForm.KeywordsLeftOut);
  CloseCatalogFiles();
  EXPECT_TRUE(ReadCatalog().Entries.at(CatalogFileId::KeywordIndex).empty());
}

}  // namespace
