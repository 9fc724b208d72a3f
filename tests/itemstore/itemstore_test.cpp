// The item store as its callers meet it: an item in, a result out, with the
// record numbers and keys of what was stored or the reason nothing was, and
// the unit left open until the caller commits.
#include <gtest/gtest.h>
#include <itemstore/itemstore.h>
#include <tests/support/testdir.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Fills with blanks on the right up to width. Longer text comes back uncut, so callers keep their
// text within the field.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Builds an item with its text fields blank-padded to full width. The subjects are copied by index
// with no bounds check, so a caller may pass no more of them than SubjectLines has places.
CatalogItem Item(int refNo, const std::string& title, const std::string& notes,
                 const std::vector<std::string>& subjects) {
  CatalogItem item;
  item.Book.RefNo = FormatRefNo(refNo);
  item.Book.Author = Padded("Austen, Jane", AuthorLength);
  item.Book.Title = Padded(title, TitleLength);
  item.Book.CallLetters = "AUS";
  // Empty notes stay a zero-length line instead of a line of blanks; the second notes line is
  // empty in every item built here.
  item.NoteLines = {notes.empty() ? "" : Padded(notes, NoteLineLength), ""};
  // Every subject line is blanked first, so those the caller gives no subject for are still full
  // width.
  for (std::string& line : item.SubjectLines) line.assign(SubjectLength, ' ');
  for (size_t i = 0; i < subjects.size(); ++i) item.SubjectLines[i] = Padded(subjects[i], SubjectLength);
  return item;
}

// An empty library in a folder of its own, its ten files open under the
// writer's session, as a program that stores items has them.
class ItemStore : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-itemstore"};

  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
    EngineInit();
    // The open files and the settings are globals shared by all tests in the process, so each test
    // starts them afresh before any file is made.
    CatalogFiles = {};
    CatalogConfig = CatalogSettings{};
    CatalogConfig.BookFileName = "SHLVBOOK";
    CatalogConfig.SubjectFileName = "SHLVSUBJ";
    CatalogConfig.NotesFileName = "SHLVNOTE";
    CatalogConfig.KeywordSource = "TSN";
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      CreateCatalogFile(entry.Id);
      // EngineOk is global state that later engine calls may set again, so it is read straight
      // after the create and before the close.
      ASSERT_TRUE(EngineOk) << entry.Handle;
      CloseCatalogFile(entry.Id);
    }
    // The files were closed after being created; they are opened again only once the writer's
    // session has begun, and stay open for the test body.
    ASSERT_TRUE(BeginWriting());
    for (const CatalogFileEntry& entry : CatalogFileTable) OpenCatalogFile(entry.Id);
  }
  // The room function one test installs is global, so it is dropped here; otherwise a later test
  // would still be told that 4096 bytes are left.
  void TearDown() override {
    CloseOpenCatalogFiles();
    SetRoomForTest({});
  }

  // Looks a reference number up in the index and gives its record number, or 0 when the find
  // fails. 0 can stand for absence because the first item stored gets record 1.
  static int16_t BookRefEntry(const std::string& refNo) {
    std::string key = refNo;
    int16_t ref = 0;
    IndexFind(CatalogFiles.BookRefIndex, ref, key);
    return EngineOk ? ref : 0;
  }
};

TEST_F(ItemStore, StoresANewItemAndSaysWhereItLiesLeavingTheUnitToTheCaller) {
  const StoreResult first = StoreNewItem(Item(7, "Emma", "Signed copy", {"ENGLISH FICTION", "MARRIAGE"}));
  ASSERT_TRUE(first.Stored());
  EXPECT_EQ(first.Place.RecordNumber, 1);
  EXPECT_TRUE(first.Place.HadNotes);
  EXPECT_EQ(first.NoteRecord, 1);
  EXPECT_EQ(first.Place.SubjectRecords, (std::vector<int16_t>{1, 2}));
  EXPECT_FALSE(first.KeywordsLeftOut);
  // The last byte of an author or title key is a tie number: 0 for the first item with that text,
  // 1 for the second one stored below.
  EXPECT_EQ(first.Place.Keys.AuthorKey.back(), '\0');
  // Two subjects were given, so the third key has nothing to be made from.
  EXPECT_TRUE(first.Place.Keys.SubjectKeys[2].empty());
  // Written, not committed: the unit is the caller's to end.
  EXPECT_TRUE(LibraryLock.InUnit);
  EXPECT_TRUE(LibraryMarkedForRecovery());
  CommitStoredItems();
  EXPECT_FALSE(LibraryLock.InUnit);
  EXPECT_FALSE(LibraryMarkedForRecovery());

  BookRecord book;
  ReadBookRecord(CatalogFiles.BookFile, 1, book);
  // The mark is the first character of the notes, here the S of "Signed copy".
  EXPECT_EQ(book.NotesMark, 'S');  // from notes line 1
  EXPECT_EQ(BookRefEntry(FormatRefNo(7)), 1);

  // The same author and title again: the next tie, and no notes record.
  const StoreResult second = StoreNewItem(Item(8, "Emma", "", {}));
  ASSERT_TRUE(second.Stored());
  EXPECT_EQ(second.Place.RecordNumber, 2);
  EXPECT_EQ(second.NoteRecord, 0);
  EXPECT_FALSE(second.Place.HadNotes);
  EXPECT_EQ(second.Place.Keys.AuthorKey.back(), '\x01');
  EXPECT_EQ(second.Place.Keys.TitleKey.back(), '\x01');
  CommitStoredItems();

  // What the store reported is what finding the item again reads.
  CatalogItem found;
  // FindStoredItem fills both the item and its place from the files, so the comparisons below set
  // what the store reported against what was written.
  StoredItemPlace place;
  FindStoredItem(1, found, place);
  EXPECT_EQ(found.Book.RefNo, FormatRefNo(7));
  EXPECT_EQ(found.SubjectLines[1], Padded("MARRIAGE", SubjectLength));
  EXPECT_EQ(place.Keys.AuthorKey, first.Place.Keys.AuthorKey);
  EXPECT_EQ(place.Keys.SubjectKeys[1], first.Place.Keys.SubjectKeys[1]);
  EXPECT_EQ(place.SubjectRecords, first.Place.SubjectRecords);
}

TEST_F(ItemStore, ARefusedItemWritesNothingAndSaysWhy) {
  ASSERT_TRUE(StoreNewItem(Item(7, "Emma", "", {})).Stored());
  CommitStoredItems();
  // Taken after the one good item is committed, so any record added by the refused stores would
  // show as a difference.
  const int32_t books = RecFileSize(CatalogFiles.BookFile);

  // The title and subject differ from the stored item's, which leaves the repeated number 7 as the
  // ground for refusal.
  const StoreResult duplicate = StoreNewItem(Item(7, "Persuasion", "", {"NAVY"}));
  EXPECT_EQ(duplicate.Outcome, SaveOutcome::Duplicate);
  EXPECT_FALSE(duplicate.Stored());

  SetRoomForTest([](std::string_view) -> int64_t { return 4096; });  // less than any unit needs
  // Number 9 is new to the library, so the answer can't be Duplicate and must come from the room
  // check.
  const StoreResult noRoom = StoreNewItem(Item(9, "Persuasion", "", {"NAVY"}));
  EXPECT_EQ(noRoom.Outcome, SaveOutcome::NoRoomOnDisk);

  EXPECT_FALSE(LibraryLock.InUnit);  // no unit was begun for them
  EXPECT_EQ(RecFileSize(CatalogFiles.BookFile), books);
  EXPECT_EQ(BookRefEntry(FormatRefNo(9)), 0);
  // Item 7 had no subjects, so a NAVY record left by either refused item would raise this to 2.
  EXPECT_EQ(RecFileSize(CatalogFiles.SubjectFile), 1);  // the header alone
}

TEST_F(ItemStore, AChangeRewritesTheItemInPlaceAndItsPlaceFollows) {
  StoreResult stored = StoreNewItem(Item(7, "Emma", "Signed", {"ENGLISH FICTION", "MARRIAGE"}));
  ASSERT_TRUE(stored.Stored());
  CommitStoredItems();

  CatalogItem item;
  StoredItemPlace place;
  // The place read here describes the item as it is stored now; ChangeStoredItem takes it together
  // with the edited item.
  FindStoredItem(stored.Place.RecordNumber, item, place);
  item.Book.Title = Padded("Emma: A Novel", TitleLength);
  item.NoteLines = {"", ""};
  // Blanking a line is how a subject is taken off: of the two stored, one is left, and the changed
  // place lists one record.
  item.SubjectLines[1].assign(SubjectLength, ' ');
  const StoreResult changed = ChangeStoredItem(place, item);
  ASSERT_TRUE(changed.Stored());
  CommitStoredItems();

  EXPECT_EQ(changed.Place.RecordNumber, stored.Place.RecordNumber);  // in place
  EXPECT_FALSE(changed.Place.HadNotes);
  EXPECT_EQ(changed.NoteRecord, 0);
  EXPECT_EQ(changed.Place.SubjectRecords.size(), 1u);
  CatalogItem again;
  StoredItemPlace foundPlace;
  FindStoredItem(stored.Place.RecordNumber, again, foundPlace);
  EXPECT_EQ(again.Book.Title, item.Book.Title);
  // With both notes lines empty the mark goes back to a blank, where "Signed" had given S.
  EXPECT_EQ(again.Book.NotesMark, ' ');
  EXPECT_EQ(foundPlace.Keys.TitleKey, changed.Place.Keys.TitleKey);
  EXPECT_EQ(foundPlace.SubjectRecords, changed.Place.SubjectRecords);
  EXPECT_FALSE(foundPlace.HadNotes);
}

TEST_F(ItemStore, ADeleteIsRefusedUnlessTheNumberLeadsToThePlace) {
  const StoreResult a = StoreNewItem(Item(7, "Emma", "Signed", {"ENGLISH FICTION"}));
  const StoreResult b = StoreNewItem(Item(8, "Persuasion", "", {"NAVY"}));
  ASSERT_TRUE(a.Stored() && b.Stored());
  CommitStoredItems();

  // A copy is handed to the deletes because a successful one alters the place it is given; a.Place
  // keeps the original record number for the checks.
  StoredItemPlace place = a.Place;
  // Number 99 has no index entry at all, while 8 has one that leads to the other item's record, so
  // the two refusals differ.
  EXPECT_EQ(DeleteStoredItem(place, FormatRefNo(99)), DeleteOutcome::NotIndexed);
  EXPECT_EQ(DeleteStoredItem(place, FormatRefNo(8)), DeleteOutcome::OtherRecord);
  EXPECT_FALSE(LibraryLock.InUnit);
  // The entry for 7 still leads to its record, so neither refusal removed anything.
  EXPECT_EQ(BookRefEntry(FormatRefNo(7)), a.Place.RecordNumber);

  ASSERT_EQ(DeleteStoredItem(place, FormatRefNo(7)), DeleteOutcome::Deleted);
  CommitStoredItems();
  EXPECT_EQ(BookRefEntry(FormatRefNo(7)), 0);
  // The delete also empties the caller's place, which no longer lists subject records or notes
  // that are gone.
  EXPECT_TRUE(place.SubjectRecords.empty());
  EXPECT_FALSE(place.HadNotes);
  EXPECT_EQ(BookRefEntry(FormatRefNo(8)), b.Place.RecordNumber);  // the other item stays
  CatalogItem other;
  StoredItemPlace otherPlace;
  FindStoredItem(b.Place.RecordNumber, other, otherPlace);
  // Reading the neighbour back through its record shows that its subject key outlived the delete,
  // not just its reference number entry.
  EXPECT_EQ(otherPlace.Keys.SubjectKeys[0], b.Place.Keys.SubjectKeys[0]);
}

}  // namespace
