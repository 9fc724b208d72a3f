// What a change and a delete leave in the files: scripted keys on catalogs
// stored through the adding code, then the records and entries read back.
// After every scenario the check tool passes and every catalog entry leads
// to a live record under a key that record gives.
#include "changing_library.h"

namespace changing_test {
namespace {

const std::vector<std::string> BronteSubjects = {"GOVERNESSES", "ENGLISH FICTION", "WALES"};

class ChangeStore : public ChangeLibrary {
 protected:
  void StoreThree() {
    Store({Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION", "MATCHMAKING"}, "First edition"),
           Item(7, "Bronte, Anne", "Agnes Grey", BronteSubjects, "Second copy", "Rebound 1990"),
           Item(9, "Carroll, Lewis", "Sylvie and Bruno", {"FANTASY"})});
  }

  // The keys that change the title of the item shown and save it: the date
  // and the author passed with ENTER, the title typed, ESC, S.
  static std::string NewTitleKeys(const std::string& title) {
    return "a" + Enter + Enter + title + Enter + Esc + "S";
  }
};

std::vector<std::string> SubjectTexts(const StoredItem& item) {
  std::vector<std::string> texts;
  for (const auto& [s, subject] : item.Subjects) texts.push_back(Trimmed(subject.Subject));
  return texts;
}

std::vector<std::string> FormSubjectLines() {
  std::vector<std::string> lines;
  for (const std::string& line : ItemForm.SubjectLines) lines.push_back(Trimmed(line));
  return lines;
}

TEST_F(ChangeStore, ChangingOnlyTheTitleMovesItsEntriesAndWritesItsPartsAnew) {
  StoreThree();
  const CatalogContents before = ReadCatalog();
  const StoredItem old = ReadItem(before, 7);
  ASSERT_EQ(old.Subjects.size(), 3u);

  Change(Typed(7) + NewTitleKeys("Wildfell Hall"));
  // The item as now stored is shown again.
  EXPECT_EQ(ShownRefNo(), "    7");
  EXPECT_EQ(ShownTitle(), "Wildfell Hall");
  EXPECT_EQ(RowText(15, 26, 11), "GOVERNESSES");
  EXPECT_EQ(RowText(11, 17, 11), "Second copy");
  EXPECT_EQ(RowText(24, 2, 9), "A - alter");
  ExpectCatalogSound(Dir.Path);

  const CatalogContents after = ReadCatalog();
  const StoredItem now = ReadItem(after, 7);
  EXPECT_EQ(now.Record, old.Record);
  EXPECT_EQ(now.Book.RefNo, "    7");
  BookRecord expected = old.Book;
  expected.Title = Padded("Wildfell Hall", TitleLength);
  EXPECT_EQ(EncodeBookRecord(now.Book), EncodeBookRecord(expected));

  const std::string author = old.Book.Author;
  const std::string authorKey = MakeAuthorCatalogKey(author, expected.Title);
  const std::string titleKey = MakeTitleCatalogKey(author, expected.Title);
  EXPECT_EQ(now.Author, (IndexEntries{{authorKey, now.Record}}));
  EXPECT_EQ(now.Title, (IndexEntries{{titleKey, now.Record}}));
  EXPECT_NE(now.Author, old.Author);
  EXPECT_NE(now.Title, old.Title);

  // Subjects and notes anew, in the form's order, keyed with the new title.
  EXPECT_EQ(SubjectTexts(now), BronteSubjects);
  ASSERT_EQ(now.Subject.size(), 3u);
  for (const auto& [s, subject] : now.Subjects) {
    const std::string key = MakeSubjectCatalogKey(subject.Subject, authorKey, titleKey);
    EXPECT_NE(std::find(now.Subject.begin(), now.Subject.end(), std::make_pair(key, s)), now.Subject.end())
        << subject.Subject;
  }
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(now.Subject[i].first[38], titleKey[0]);
    EXPECT_NE(now.Subject[i].first[38], old.Subject[i].first[38]);
  }
  ASSERT_EQ(now.Notes.size(), 1u);
  EXPECT_EQ(Trimmed(now.Notes[0].second.Line1), "Second copy");
  EXPECT_EQ(Trimmed(now.Notes[0].second.Line2), "Rebound 1990");
  // The records freed by the change were the ones taken again.
  EXPECT_EQ(after.Subjects.size(), before.Subjects.size());
  EXPECT_EQ(after.Notes.size(), before.Notes.size());
  // The other items are as they were.
  for (int other : {5, 9}) {
    const StoredItem a = ReadItem(before, other), b = ReadItem(after, other);
    EXPECT_EQ(a.Author, b.Author);
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Subject, b.Subject);
  }
}

TEST_F(ChangeStore, NotesRecordFollowsNotesLineOne) {
  StoreThree();
  // Seven fields before the notes in alter mode: date to cost.
  const std::string toNotes = "a" + Enter + Enter + Enter + Enter + Enter + Enter + Enter;
  Change(Typed(7) + toNotes + " " + Enter + Esc + "S");
  EXPECT_EQ(RowText(11, 17, 5), "_____");
  ExpectCatalogSound(Dir.Path);
  StoredItem item = ReadItem(ReadCatalog(), 7);
  EXPECT_TRUE(item.Notes.empty());
  EXPECT_EQ(item.Book.NotesMark, ' ');

  // Notes typed for an item that had none: a notes record.
  Change(Typed(9) + toNotes + "Signed" + Enter + Esc + "S");
  ExpectCatalogSound(Dir.Path);
  item = ReadItem(ReadCatalog(), 9);
  ASSERT_EQ(item.Notes.size(), 1u);
  EXPECT_EQ(item.Notes[0].second.Line1, Padded("Signed", NoteLineLength));
  EXPECT_EQ(item.Book.NotesMark, 'S');
}

TEST_F(ChangeStore, SavingUnchangedKeepsEverythingButTheFreedSlots) {
  StoreThree();
  const StoredItem old = ReadItem(ReadCatalog(), 7);
  Change(Typed(7) + "a" + Esc + "S");
  ExpectCatalogSound(Dir.Path);
  const StoredItem now = ReadItem(ReadCatalog(), 7);
  EXPECT_EQ(EncodeBookRecord(now.Book), EncodeBookRecord(old.Book));
  EXPECT_EQ(now.Author, old.Author);
  EXPECT_EQ(now.Title, old.Title);
  EXPECT_EQ(SubjectTexts(now), SubjectTexts(old));
  EXPECT_EQ(now.Subject.size(), old.Subject.size());
}

TEST_F(ChangeStore, DeletingShowsTheNextHigherItemWithItsOwnParts) {
  StoreThree();
  Change(Typed(7) + "a" + Esc + "Dy");
  EXPECT_EQ(ShownRefNo(), "    9");
  EXPECT_EQ(ShownTitle(), "Sylvie and Bruno");
  EXPECT_EQ(RowText(15, 26, 7), "FANTASY");
  EXPECT_EQ(RowText(16, 26, 5), "_____");
  EXPECT_EQ(RowText(11, 17, 5), "_____");
  // The gap is closed for paging.
  Change(Typed(9) + PgDn);
  EXPECT_EQ(ShownRefNo(), "    5");
  ExpectCatalogSound(Dir.Path);

  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(ReadItem(c, 7).Record, 0);
  for (const auto& [n, book] : c.Books) EXPECT_NE(book.RefNo, "    7");
  for (const auto& [n, notes] : c.Notes) EXPECT_NE(notes.RefNo, "    7");
  for (const auto& [s, subject] : c.Subjects) EXPECT_NE(subject.RefNo, "    7");
  EXPECT_EQ(c.Books.size(), 2u);
  EXPECT_EQ(c.Subjects.size(), 3u);
}

TEST_F(ChangeStore, DeletingTheHighestOrTheOnlyItemReturnsToThePrompt) {
  Store({Item(1, "Defoe, Daniel", "Robinson Crusoe", {"CASTAWAYS", "ISLANDS"}, "Abridged")});
  Change(Typed(1) + "a" + Esc + "Dy");
  EXPECT_TRUE(AtThePrompt());
  Change(Typed(1));
  EXPECT_EQ(RowText(20, 10, 35), "***  REFERENCE NUMBER NOT FOUND ***");
  ExpectCatalogSound(Dir.Path);
  const CatalogContents c = ReadCatalog();
  EXPECT_TRUE(c.Books.empty());
  EXPECT_TRUE(c.Notes.empty());
  EXPECT_TRUE(c.Subjects.empty());
  for (const auto& [id, entries] : c.Entries) EXPECT_TRUE(entries.empty()) << CatalogFileInfo(id).Handle;
}

TEST_F(ChangeStore, TwoItemsWithIdenticalAuthorAndTitleAreEachChangedCorrectly) {
  Store({Item(3, "Smith, John", "Collected Poems", {"POETRY"}), Item(4, "Smith, John", "Collected Poems", {"POETRY"}),
         Item(6, "Taylor, Ann", "Rhymes", {"POETRY"})});
  const int16_t first = BookRecordOf(3), second = BookRecordOf(4);

  // The second is stored under tie byte 1 and is found by its record number.
  Change(Typed(4));
  EXPECT_EQ(ItemForm.RecordNumber, second);
  EXPECT_EQ(ItemForm.SavedKeys.AuthorKey.back(), '\x01');
  EXPECT_EQ(ItemForm.SavedKeys.TitleKey.back(), '\x01');
  EXPECT_EQ(ItemForm.SavedKeys.SubjectKeys[0].back(), '\x01');

  Change(Typed(4) + NewTitleKeys("Collected Poems, volume 2"));
  ExpectCatalogSound(Dir.Path);
  CatalogContents c = ReadCatalog();
  const std::string author = Padded("Smith, John", AuthorLength);
  const std::string poems = Padded("Collected Poems", TitleLength);
  EXPECT_EQ(ReadItem(c, 3).Author, (IndexEntries{{MakeAuthorCatalogKey(author, poems), first}}));
  EXPECT_EQ(ReadItem(c, 3).Title, (IndexEntries{{MakeTitleCatalogKey(author, poems), first}}));
  EXPECT_EQ(Trimmed(ReadItem(c, 4).Book.Title), "Collected Poems, volume 2");

  // The first item, changed to the second's new title, takes tie byte 1 now.
  Change(Typed(3) + NewTitleKeys("Collected Poems, volume 2"));
  ExpectCatalogSound(Dir.Path);
  c = ReadCatalog();
  EXPECT_EQ(ReadItem(c, 3).Record, first);
  EXPECT_EQ(ReadItem(c, 3).Title.at(0).first.back(), '\x01');
  EXPECT_EQ(ReadItem(c, 4).Title.at(0).first.back(), '\x00');
  EXPECT_EQ(ReadItem(c, 3).Author.size(), 1u);
  EXPECT_EQ(ReadItem(c, 4).Author.size(), 1u);
}

TEST_F(ChangeStore, ItemsPastTwoHundredFiftySixEqualKeysAreFoundAndMoved) {
  // 300 copies: the last ones' ties carried into the byte before the tie byte.
  std::vector<TestItem> copies;
  for (int n = 1; n <= 300; ++n) copies.push_back(Item(n, "Poe, Edgar Allan", "Tales", {"SHORT STORIES"}));
  Store(copies);
  Change(Typed(299));
  // The 299th item is the 298th candidate after the computed key.
  auto candidate = [](std::string key) {
    for (int i = 0; i < 298; ++i) NextTieKey(key);
    return key;
  };
  const std::string author = Padded("Poe, Edgar Allan", AuthorLength), title = Padded("Tales", TitleLength);
  const std::string titleKey = MakeTitleCatalogKey(author, title);
  EXPECT_EQ(ItemForm.SavedKeys.TitleKey, candidate(titleKey));
  EXPECT_EQ(ItemForm.SavedKeys.SubjectKeys[0],
            candidate(MakeSubjectCatalogKey(Padded("SHORT STORIES", SubjectLength),
                                            MakeAuthorCatalogKey(author, title), titleKey)));
  Change(Typed(299) + NewTitleKeys("Tales of the Grotesque"));
  Change(Typed(300) + "a" + Esc + "Dy");
  ExpectCatalogSound(Dir.Path);
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Entries.at(CatalogFileId::TitleIndex).size(), 299u);
  EXPECT_EQ(ReadItem(c, 299).Title.size(), 1u);
  EXPECT_EQ(ReadItem(c, 299).Title.at(0).second, ReadItem(c, 299).Record);
}

// An item with eight subjects, as a record from another catalog brings
// them: the form shows the first five, and nothing it does may lose the
// other three.
const std::vector<std::string> EightSubjects = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT"};

class MoreThanFiveSubjects : public ChangeStore {
 protected:
  void SetUp() override {
    ChangeStore::SetUp();
    Store({Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION"}),
           Item(7, "Bronte, Anne", "Agnes Grey", EightSubjects, "Notes")});
    ExpectCatalogSound(Dir.Path);
  }

  // Every subject record of item 7 has its SubjectIndex entry under the
  // key its record and the item's author and title give.
  void ExpectSubjectsFiledUnder(const std::string& title) {
    const StoredItem item = ReadItem(ReadCatalog(), 7);
    const std::string padded = Padded(title, TitleLength);
    const std::string authorKey = MakeAuthorCatalogKey(item.Book.Author, padded);
    const std::string titleKey = MakeTitleCatalogKey(item.Book.Author, padded);
    ASSERT_EQ(item.Subject.size(), item.Subjects.size());
    for (const auto& [s, subject] : item.Subjects) {
      const std::string key = MakeSubjectCatalogKey(subject.Subject, authorKey, titleKey);
      EXPECT_NE(std::find(item.Subject.begin(), item.Subject.end(), std::make_pair(key, s)), item.Subject.end())
          << subject.Subject;
    }
  }
};

TEST_F(MoreThanFiveSubjects, AllEightAreStoredAndFiled) {
  EXPECT_EQ(SubjectTexts(ReadItem(ReadCatalog(), 7)), EightSubjects);
  ExpectSubjectsFiledUnder("Agnes Grey");
}

TEST_F(MoreThanFiveSubjects, DeletingLeavesNoSubjectRecordOrEntryBehind) {
  Change(Typed(7) + "a" + Esc + "Dy");
  ExpectCatalogSound(Dir.Path);
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Subjects.size(), 1u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectIndex).size(), 1u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectRefIndex), (IndexEntries{{"    5", 1}}));
}

TEST_F(MoreThanFiveSubjects, ChangingKeepsTheSubjectsTheFormDoesNotShow) {
  Change(Typed(7));
  EXPECT_EQ(FormSubjectLines(), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR", "FIVE"}));
  Change(Typed(7) + NewTitleKeys("Wildfell Hall"));
  ExpectCatalogSound(Dir.Path);
  EXPECT_EQ(SubjectTexts(ReadItem(ReadCatalog(), 7)), EightSubjects);
  ExpectSubjectsFiledUnder("Wildfell Hall");
  // Lines cleared on the form go; the rest stays.
  Change(Typed(7) + "a" + Times(Enter, 11) + " " + Enter + " " + Enter + Esc + "S");
  ExpectCatalogSound(Dir.Path);
  EXPECT_EQ(SubjectTexts(ReadItem(ReadCatalog(), 7)),
            (std::vector<std::string>{"THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT"}));
}

TEST_F(ChangeStore, SubjectsReadBackInTheFormsOrderWhateverTheFreeList) {
  StoreThree();
  // Item 5's two subject records go onto the free list, then item 7 gets
  // two more lines: five records taken from the free list and the end.
  Change(Typed(5) + "a" + Esc + "Dy");
  Change(Typed(7) + "a" + Times(Enter, 14) + "MOORS" + Enter + "SISTERS" + Enter + "S");
  ExpectCatalogSound(Dir.Path);
  const std::vector<std::string> wanted = {"GOVERNESSES", "ENGLISH FICTION", "WALES", "MOORS", "SISTERS"};
  EXPECT_EQ(SubjectTexts(ReadItem(ReadCatalog(), 7)), wanted);
  Change(Typed(7));
  EXPECT_EQ(FormSubjectLines(), wanted);
}

TEST_F(ChangeStore, ItemAddedAfterADeleteReadsBackInTheTypedOrder) {
  StoreThree();
  Change(Typed(5) + "a" + Esc + "Dy");  // two subject records onto the free list
  CloseOpenCatalogFiles();
  Store({Item(11, "Eliot, George", "Middlemarch", {"PROVINCIAL LIFE", "MARRIAGE", "REFORM"})});
  ExpectCatalogSound(Dir.Path);
  EXPECT_EQ(SubjectTexts(ReadItem(ReadCatalog(), 11)),
            (std::vector<std::string>{"PROVINCIAL LIFE", "MARRIAGE", "REFORM"}));
  Change(Typed(11));
  EXPECT_EQ(FormSubjectLines(), (std::vector<std::string>{"PROVINCIAL LIFE", "MARRIAGE", "REFORM", "", ""}));
}

// ---------------------------------------------------------------------------
// A catalog whose entries the index rebuild wrote, by its own key rules
// ---------------------------------------------------------------------------

class RebuiltCatalog : public ChangeStore, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ChangeStore::SetUp();
    StoreExactly({Item(1, "", "Anonymous Ballads", {"BALLADS", "FOLK SONGS"}, "No author known"),
                  Item(2, " ", "Beowulf", {"EPIC POETRY", "HEROES"}),
                  Item(3, " Leading, Blank", "Cranford", {"VILLAGES"}),
                  Item(4, "Austen, Jane", "Emma", {"ENGLISH FICTION"}),
                  Item(6, "", "Anonymous Ballads", {"BALLADS"})});
    ASSERT_TRUE(RebuildComplete(RebuildCatalogIndexes(RebuildHooks{})));
    ExpectCatalogSound(Dir.Path);
  }
};

TEST_F(RebuiltCatalog, RebuildRulesGiveOtherKeysForEmptyAndBlankAuthors) {
  const CatalogContents c = ReadCatalog();
  const StoredItem empty = ReadItem(c, 1), blank = ReadItem(c, 2);
  EXPECT_EQ(empty.Book.Author, "");
  EXPECT_EQ(blank.Book.Author, std::string(AuthorLength, ' '));
  // Empty author: subject keys with eight zero bytes, where adding puts the
  // title key's first eight.
  ASSERT_EQ(empty.Subject.size(), 2u);
  const std::string added = MakeSubjectCatalogKey(empty.Subjects[0].second.Subject,
                                                  MakeAuthorCatalogKey("", empty.Book.Title),
                                                  MakeTitleCatalogKey("", empty.Book.Title));
  EXPECT_NE(Body(empty.Subject[0].first), Body(added));
  EXPECT_EQ(empty.Subject[0].first.substr(30, 8), std::string(8, '\0'));
  // Blank author: the title key alone in AuthorIndex, where adding puts 18
  // zero bytes first.
  EXPECT_NE(Body(blank.Author.at(0).first), Body(MakeAuthorCatalogKey(blank.Book.Author, blank.Book.Title)));
}

TEST_P(RebuiltCatalog, ChangingAnItemLeavesNoRebuiltEntryBehind) {
  const int refNo = GetParam();
  Change(Typed(refNo));
  EXPECT_FALSE(ItemForm.SavedKeys.AuthorKey.empty());
  EXPECT_FALSE(ItemForm.SavedKeys.TitleKey.empty());
  for (int i = 0; i < MaxItemSubjects; ++i)
    EXPECT_EQ(ItemForm.SavedKeys.SubjectKeys[i].empty(), Trimmed(ItemForm.SubjectLines[i]).empty()) << i;

  Change(Typed(refNo) + NewTitleKeys("Zither Music"));
  ExpectCatalogSound(Dir.Path);
  const StoredItem item = ReadItem(ReadCatalog(), refNo);
  EXPECT_EQ(item.Author.size(), 1u);
  EXPECT_EQ(item.Title.size(), 1u);
  EXPECT_EQ(item.Subject.size(), item.Subjects.size());
  // Stored again by the adding rule.
  const std::string authorKey = MakeAuthorCatalogKey(item.Book.Author, item.Book.Title);
  EXPECT_EQ(Body(item.Author.at(0).first), Body(authorKey));
}

TEST_P(RebuiltCatalog, DeletingAnItemLeavesNoRebuiltEntryBehind) {
  const int refNo = GetParam();
  const CatalogContents before = ReadCatalog();
  Change(Typed(refNo) + "a" + Esc + "Dy");
  ExpectCatalogSound(Dir.Path);
  const CatalogContents after = ReadCatalog();
  const StoredItem gone = ReadItem(before, refNo);
  EXPECT_EQ(after.Entries.at(CatalogFileId::AuthorIndex).size(), before.Entries.at(CatalogFileId::AuthorIndex).size() - 1);
  EXPECT_EQ(after.Entries.at(CatalogFileId::SubjectIndex).size(),
            before.Entries.at(CatalogFileId::SubjectIndex).size() - gone.Subjects.size());
}

INSTANTIATE_TEST_SUITE_P(Items, RebuiltCatalog, ::testing::Values(1, 2, 3, 4, 6),
                         [](const auto& info) { return "Item" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Finding entries, and removing only what leads to the item
// ---------------------------------------------------------------------------

TEST_F(ChangeStore, LocateItemEntryFindsTheEntryOfTheRecordWhereverItLies) {
  Store({Item(3, "Smith, John", "Poems", {}), Item(4, "Smith, John", "Poems", {}), Item(5, "Young, Ann", "Zebras", {})});
  OpenCatalogFiles();
  IndexFile& ix = CatalogFiles.AuthorIndex;
  const std::string author = Padded("Smith, John", AuthorLength), title = Padded("Poems", TitleLength);
  const std::string key = MakeAuthorCatalogKey(author, title);
  const std::string rebuild = MakeRebuildAuthorCatalogKey(" ", title);
  std::string tie1 = key;
  tie1.back() = '\x01';
  EXPECT_EQ(LocateItemEntry(ix, key, 1, rebuild), key);
  EXPECT_EQ(LocateItemEntry(ix, key, 2, rebuild), tie1);
  EXPECT_EQ(LocateItemEntry(ix, key, 9, rebuild), "");  // no entry leads to record 9

  // Record 2's entry under the other rule's key.
  std::string k = tie1;
  int16_t ref = 0;
  IndexRemove(ix, ref, k);
  const std::string moved = InsertWithTieByte(ix, rebuild, 2);
  EXPECT_EQ(LocateItemEntry(ix, key, 2, rebuild), moved);
  // Under neither: the whole index is searched.
  k = moved;
  IndexRemove(ix, ref, k);
  std::string stray(AuthorCatalogKeyLength, '\xF0');
  IndexInsert(ix, 2, stray);
  EXPECT_EQ(LocateItemEntry(ix, key, 2, rebuild), stray);
  EXPECT_EQ(LocateItemEntry(ix, key, 2, ""), stray);
  k = stray;
  IndexRemove(ix, ref, k);
  EXPECT_EQ(LocateItemEntry(ix, key, 2, rebuild), "");
  CloseCatalogFiles();
}

TEST_F(ChangeStore, RemovalLeavesAnEntryThatNoLongerLeadsToTheItem) {
  StoreThree();
  OpenCatalogFiles();
  DrawItemForm();
  LoadItem(2);  // item 7
  const SavedItemKeys ofSeven = ItemForm.SavedKeys;
  LoadItem(1);  // item 5, but with item 7's keys recorded
  ItemForm.SavedKeys.AuthorKey = ofSeven.AuthorKey;
  ItemForm.SavedKeys.TitleKey = ofSeven.TitleKey;
  ItemForm.SavedKeys.SubjectKeys[0] = ofSeven.SubjectKeys[0];
  RemoveItemEntries();
  EXPECT_EQ(AllEntries(CatalogFiles.AuthorIndex).size(), 3u);
  EXPECT_EQ(AllEntries(CatalogFiles.TitleIndex).size(), 3u);
  // Item 5's second subject entry goes; its first, not recorded, stays, as
  // does every entry of item 7.
  EXPECT_EQ(AllEntries(CatalogFiles.SubjectIndex).size(), 5u);
  CloseCatalogFiles();
}

TEST_F(ChangeStore, ReferenceEntryAheadOfItsRecordFreesNothingTwice) {
  StoreThree();
  // As an interrupted run can leave it: item 7's second subject record is
  // already free while SubjectRefIndex still leads to it.
  OpenCatalogFiles();
  const std::vector<int16_t> records = [] {
    std::vector<int16_t> found;
    for (const auto& [key, ref] : AllEntries(CatalogFiles.SubjectRefIndex))
      if (key == "    7") found.push_back(ref);
    return found;
  }();
  ASSERT_EQ(records.size(), 3u);
  RecFileDelete(CatalogFiles.SubjectFile, records[1]);
  DrawItemForm();
  LoadItem(2);
  ASSERT_EQ(DeleteItem(), DeleteOutcome::Deleted);
  const IntegrityReport report = RecFileCheck(CatalogFiles.SubjectFile);
  EXPECT_TRUE(report.Ok) << (report.Problems.empty() ? "" : report.Problems[0]);
  EXPECT_EQ(report.FreeRecords, 3);
  CloseCatalogFiles();
}

// ---------------------------------------------------------------------------
// Refusals: a full data file, a reference number that leads elsewhere
// ---------------------------------------------------------------------------

void SetSlots(CatalogFileId id, int slots) {
  std::filesystem::resize_file(CatalogFileName(id), uintmax_t(slots) * CatalogFileInfo(id).Length);
  OpenCatalogFiles();
  CloseCatalogFiles();
}

TEST_F(ChangeStore, FullDataFileRefusesAChangeThatNeedsMoreRecordsAndChangesNothing) {
  StoreThree();
  SetSlots(CatalogFileId::SubjectFile, MaxRecordSlots);
  SetSlots(CatalogFileId::NoteFile, MaxRecordSlots);
  const auto before = AllFileBytes();

  // Item 9: a second subject line, then notes.
  Change(Typed(9) + "a" + Times(Enter, 12) + "MATHEMATICS" + Enter + Esc + "S");
  const std::string subjectsFull = "***  SHLVSUBJ.DAT IS FULL - ITEM NOT SAVED  ***";
  EXPECT_EQ(RowText(20, 10, int(subjectsFull.size())), subjectsFull);
  CloseOpenCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  Change(Typed(9) + "a" + Times(Enter, 7) + "Signed" + Enter + Esc + "S");
  const std::string notesFull = "***  SHLVNOTE.DAT IS FULL - ITEM NOT SAVED  ***";
  EXPECT_EQ(RowText(20, 10, int(notesFull.size())), notesFull);
  // After a key the form goes on with what was typed.
  Change(Typed(9) + "a" + Times(Enter, 7) + "Signed" + Enter + Esc + "S" + Enter);
  EXPECT_EQ(WhereY(), 5);
  EXPECT_EQ(ItemForm.NoteLines[0], Padded("Signed", NoteLineLength));
  CloseOpenCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  // What reuses the item's own records is stored: item 7 with new notes
  // and its three subjects.
  Change(Typed(7) + "a" + Times(Enter, 7) + "Third copy" + Enter + Esc + "S");
  CloseOpenCatalogFiles();
  const StoredItem item = ReadItem(ReadCatalog(), 7);
  ASSERT_EQ(item.Notes.size(), 1u);
  EXPECT_EQ(Trimmed(item.Notes[0].second.Line1), "Third copy");
  EXPECT_EQ(SubjectTexts(item), BronteSubjects);
}

TEST_F(ChangeStore, NumberThatNoLongerLeadsToTheRecordCannotBeDeleted) {
  StoreThree();
  OpenCatalogFiles();
  // A second book record under number 7, which BookRefIndex does not know.
  BookRecord copy;
  ReadBookRecord(CatalogFiles.BookFile, 2, copy);
  int16_t extra = 0;
  AddBookRecord(CatalogFiles.BookFile, extra, copy);
  CloseCatalogFiles();
  const auto before = AllFileBytes();

  OpenCatalogFiles();
  DrawItemForm();
  LoadItem(extra);
  ScriptKeys("y" + Enter);
  EXPECT_TRUE(DeleteFormItem());
  EXPECT_EQ(RowText(21, 10, 44), "***  REFERENCE NUMBER CANNOT BE DELETED  ***");
  EXPECT_EQ(LoopState, 'Y');
  EXPECT_EQ(Changing.ShowNext, 2);  // the record the number leads to
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  // Its number gone from BookRefIndex: back to the prompt.
  OpenCatalogFiles();
  LoadItem(2);
  std::string key = "    7";
  int16_t ref = 0;
  IndexRemove(CatalogFiles.BookRefIndex, ref, key);
  EXPECT_EQ(DeleteItem(), DeleteOutcome::NotIndexed);
  ScriptKeys("Y" + Enter);
  EXPECT_TRUE(DeleteFormItem());
  EXPECT_EQ(Changing.ShowNext, 0);
  EXPECT_EQ(AllEntries(CatalogFiles.SubjectRefIndex).size(), 6u);
  CloseCatalogFiles();
}

}  // namespace
}  // namespace changing_test
