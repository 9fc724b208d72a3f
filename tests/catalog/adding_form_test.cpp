// The add form driven with scripted keys, each run checked against the
// records and index entries it wrote.
#include "catalog_library.h"

#include <csignal>

namespace {

const std::string Enter = "\r";
const std::string Esc = "\x1b";

// Reads the number file as raw bytes, so a test can compare the length byte and the padding along
// with the digits.
std::string NextFileBytes() {
  std::vector<uint8_t> bytes = FileBytes(NextNumberFileName);
  return std::string(bytes.begin(), bytes.end());
}

// AddItems with the file set open, as RunAdding runs it.
void RunAddItems() {
  // The order matters: the file set is closed before SHLV.NXT is written, because a failed write
  // of that file ends the program, and by then the saved items must already be complete on disk.
  OpenCatalogFiles();
  AddItems();
  CloseCatalogFiles();
  WriteNextRefNoIfDue();
}

// RefNo and CallLetters stay empty, so their fields get ENTER alone: the item takes the number the
// form offers and the call letters the form makes from the author. The six digits of the date fill
// their field and end it without ENTER.
TypedItem Hobbit() {
  TypedItem item;
  item.Date = "031590";
  item.Author = "Tolkien, J. R. R.";
  item.Title = "The Hobbit";
  item.Publisher = "Allen & Unwin";
  item.Copyright = "1937";
  item.Source = "Gift";
  item.Cost = "12.50";
  item.Notes1 = "First edition";
  item.Notes2 = "Maps on endpapers";
  item.ClassNo = "823.912";
  item.Subjects = {"fantasy fiction", "dragons"};
  return item;
}

TypedItem Dune() {
  TypedItem item;
  item.Date = "040190";
  item.Author = "Herbert, Frank";
  item.Title = "Dune";
  item.Publisher = "Chilton";
  item.Copyright = "1965";
  item.Source = "Purchase";
  item.Cost = "8";
  // A typed blank, not an empty text. ENTER alone would keep the notes carried over from the item
  // saved before, and this item would then get a notes record too.
  item.Notes1 = " ";
  item.Notes2 = " ";
  item.ClassNo = "813.54";
  item.Subjects = {"science fiction", " "};
  return item;
}

// Stores an item directly, as the form's S does.
void StoreItem(const std::string& refNo, const std::string& author, const std::string& title) {
  // Starting from a reset form keeps fields of an earlier item out of this one; just the number,
  // author and title are set afterwards.
  ResetItemForm();
  ItemForm.Book.RefNo = FormatRefNo(std::stol(refNo));
  ItemForm.Book.Author = Padded(author, AuthorLength);
  ItemForm.Book.Title = Padded(title, TitleLength);
  OpenCatalogFiles();
  // ASSERT_EQ returns from the enclosing function on failure, which is why this helper has to
  // return void.
  ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved);
  CloseCatalogFiles();
}

TEST_F(LibraryTest, FirstUseOffersOneThenTwoAndLeavesThree) {
  ASSERT_FALSE(std::filesystem::exists(NextNumberFileName));
  LoopState = 'Y';  // as the main menu leaves it when Add is chosen
  // Two full passes, each saved with S. The third pass then waits at the reference number, where
  // Esc leads to the options and E leaves the form with 3 offered but unused.
  ScriptKeys(PassKeys(Hobbit()) + "S" + PassKeys(Dune()) + "S" + Esc + "E");
  RunAddItems();
  // The file is one record of six bytes: a length byte of 5, then the number right-aligned in five
  // characters. The explicit size makes the comparison cover exactly those six.
  EXPECT_EQ(NextFileBytes(), std::string("\x05    3", 6));

  const CatalogContents c = ReadCatalog();
  // A count that stops the test comes first, since at() throws when a record number is absent.
  ASSERT_EQ(c.Books.size(), 2u);
  const BookRecord& hobbit = c.Books.at(1);
  EXPECT_EQ(hobbit.RefNo, "    1");
  EXPECT_EQ(hobbit.Author, Padded("Tolkien, J. R. R.", 25));
  EXPECT_EQ(hobbit.Title, Padded("The Hobbit", 70));
  EXPECT_EQ(hobbit.Publisher, Padded("Allen & Unwin", 15));
  EXPECT_EQ(hobbit.CopyrightYear, "1937  ");
  EXPECT_EQ(hobbit.Source, Padded("Gift", 10));
  EXPECT_EQ(hobbit.ClassNo, "823.912   ");
  EXPECT_EQ(hobbit.CallLetters, "Tol");
  EXPECT_DOUBLE_EQ(hobbit.Cost, RoundToReal48(12.5));
  // The typed 031590 is month, day and two-digit year, so it is stored as 3, 15 and 90.
  EXPECT_EQ(hobbit.CatalogDate.Month, 3);
  EXPECT_EQ(hobbit.CatalogDate.Day, 15);
  EXPECT_EQ(hobbit.CatalogDate.Year, 90);
  EXPECT_EQ(hobbit.NotesMark, 'F');
  EXPECT_EQ(hobbit.EntryMark, 'Y');
  const BookRecord& dune = c.Books.at(2);
  EXPECT_EQ(dune.RefNo, "    2");
  EXPECT_EQ(dune.CallLetters, "Her");
  EXPECT_EQ(dune.NotesMark, ' ');
  EXPECT_DOUBLE_EQ(dune.Cost, 8.0);

  ASSERT_EQ(c.Notes.size(), 1u);
  EXPECT_EQ(c.Notes.at(1).RefNo, "    1");
  EXPECT_EQ(c.Notes.at(1).Line1, Padded("First edition", 59));
  EXPECT_EQ(c.Notes.at(1).Line2, Padded("Maps on endpapers", 59));

  // Subject records are numbered across items: the first item's two lines take 1 and 2, the second
  // item's single line takes 3, and its blank line takes none. Text typed in lower case is stored
  // in capitals.
  ASSERT_EQ(c.Subjects.size(), 3u);
  EXPECT_EQ(c.Subjects.at(1).Subject, Padded("FANTASY FICTION", 40));
  EXPECT_EQ(c.Subjects.at(2).Subject, Padded("DRAGONS", 40));
  EXPECT_EQ(c.Subjects.at(3).Subject, Padded("SCIENCE FICTION", 40));
  EXPECT_EQ(c.Subjects.at(3).RefNo, "    2");

  // Every index entry with its key.
  const std::string a1 = MakeAuthorCatalogKey(hobbit.Author, hobbit.Title);
  const std::string a2 = MakeAuthorCatalogKey(dune.Author, dune.Title);
  const std::string t1 = MakeTitleCatalogKey(hobbit.Author, hobbit.Title);
  const std::string t2 = MakeTitleCatalogKey(dune.Author, dune.Title);
  // Entries are read back in key order, while the expected lists below are written item by item,
  // so these have to be sorted before comparing.
  auto sorted = [](IndexEntries e) {
    std::sort(e.begin(), e.end());
    return e;
  };
  EXPECT_EQ(c.Entries.at(CatalogFileId::BookRefIndex), (IndexEntries{{"    1", 1}, {"    2", 2}}));
  EXPECT_EQ(c.Entries.at(CatalogFileId::NoteRefIndex), (IndexEntries{{"    1", 1}}));
  // The same key may occur more than once here: item 1 has two subjects, so its number appears
  // with data references 1 and 2.
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectRefIndex),
            (IndexEntries{{"    1", 1}, {"    1", 2}, {"    2", 3}}));
  EXPECT_EQ(c.Entries.at(CatalogFileId::AuthorIndex), sorted({{a1, 1}, {a2, 2}}));
  EXPECT_EQ(c.Entries.at(CatalogFileId::TitleIndex), sorted({{t1, 1}, {t2, 2}}));
  // A subject key is built from the subject and the author and title keys of its own item, so
  // records 1 and 2 use a1 and t1, while record 3 uses a2 and t2.
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectIndex),
            sorted({{MakeSubjectCatalogKey(c.Subjects.at(1).Subject, a1, t1), 1},
                    {MakeSubjectCatalogKey(c.Subjects.at(2).Subject, a1, t1), 2},
                    {MakeSubjectCatalogKey(c.Subjects.at(3).Subject, a2, t2), 3}}));
  // One word per title is expected: "The" is a stop word and gets no entry. DUNE sorts before
  // HOBBIT although its item was saved later.
  EXPECT_EQ(KeywordTexts(c.Entries.at(CatalogFileId::KeywordIndex)),
            (std::vector<std::string>{"DUNE     2", "HOBBIT     1"}));
  EXPECT_KEYWORD_INDEX_EXACT();
}

TEST_F(LibraryTest, FormShowsItsTextsAndTheOfferedNumber) {
  OpenCatalogFiles();
  // With no keys scripted, the form is drawn and stops at its first wait for a key, so the screen
  // can be checked untouched. The exception that ends the run skips the rest of AddItems, so the
  // test closes the files itself.
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(RowText(2, 70, 8), "   NEW  ");
  // The label takes columns 5 to 25 and a blank follows, so the five-character number starts at
  // column 27, where the cursor is expected below.
  EXPECT_EQ(RowText(5, 5, 69), "Reference Number ....     1                Cataloging Date ... 031524");
  EXPECT_EQ(RowText(6, 5, 38), "Author .... _________________________ ");
  EXPECT_EQ(RowText(10, 5, 60), "Source .... __________         Cost .............    0.00___");
  // Twelve blanks from column 5 put the 59-character field at column 17, in line with the author
  // field; the last blank shows that it ends at column 75.
  EXPECT_EQ(RowText(12, 5, 72), std::string(12, ' ') + std::string(59, '_') + " ");
  EXPECT_EQ(RowText(15, 5, 61), "Subject #1 ......... " + std::string(40, '_'));
  EXPECT_EQ(RowText(24, 10, 29), "Press <ESC> to select Options");
  EXPECT_EQ(Screen.CursorRow, 5);
  EXPECT_EQ(Screen.CursorCol, 27);
  CloseCatalogFiles();
}

TEST_F(LibraryTest, NumberWithBlanksAroundItIsStoredRightAligned) {
  TypedItem item = Hobbit();
  item.RefNo = " 17 ";
  ScriptKeys(PassKeys(item) + "S" + Esc + "E");
  RunAddItems();
  const CatalogContents c = ReadCatalog();
  ASSERT_EQ(c.Books.size(), 1u);
  EXPECT_EQ(c.Books.at(1).RefNo, "   17");
  // The key holds the reference number and the second value the record number: item 17 is the
  // first record in the book file.
  EXPECT_EQ(c.Entries.at(CatalogFileId::BookRefIndex), (IndexEntries{{"   17", 1}}));
  EXPECT_EQ(NextFileBytes(), std::string("\x05   18", 6));
}

TEST_F(LibraryTest, ReferenceThatIsNoWholeNumberIsRefusedAndEditedAgain) {
  ScriptKeys("1A" + Enter);
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(RowText(21, 10, 35), "*** INVALID NUMERIC CHARACTER  ****");
  EXPECT_EQ(Screen.CursorRow, 5);
  EXPECT_EQ(Screen.CursorCol, 27);
  CloseCatalogFiles();

  // Typed again, the number is taken and the message goes.
  ScriptClear();
  // PassKeys begins with a lone ENTER for the empty reference number. Here 7 has already been
  // typed and ended, so substr(1) drops that key; left in, it would end the date field and shift
  // every later text by one field.
  ScriptKeys("1A" + Enter + "7" + Enter + PassKeys(Hobbit()).substr(1) + "S");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(Trimmed(RowText(21, 2, 77)), "");
  // The next offer follows the number just saved, 7, and not the 1 offered at the start.
  EXPECT_EQ(RowText(5, 27, 5), "    8");
  CloseCatalogFiles();
  EXPECT_EQ(ReadCatalog().Books.at(1).RefNo, "    7");
}

TEST_F(LibraryTest, DuplicateIsRefusedWritesNothingAndOffersTheNextNumber) {
  StoreItem("5", "Orwell, George", "Animal Farm");
  // Sets up the clash: the number file offers 5, which the item just stored already has, so ENTER
  // alone on the reference field produces a duplicate.
  ItemForm.NextRefNo = "    5";
  WriteNextRefNo();
  // Taken after the number file is written, so the final comparison covers that file as well as
  // the records and indexes.
  const auto before = AllFileBytes();

  // No ENTER follows the S, so the run stops while the message still waits for its key and both
  // rows can be read.
  ScriptKeys(PassKeys(Hobbit()) + "S");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(RowText(20, 10, 36), "***  DUPLICATE REFERENCE NUMBER  ***");
  EXPECT_EQ(RowText(21, 10, 28), "Press <ENTER> to continue...");
  CloseCatalogFiles();

  // After the key the next pass offers the number plus one, with empty
  // subject lines and every other field as typed.
  ScriptClear();
  ScriptKeys(PassKeys(Hobbit()) + "S" + Enter);
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(RowText(5, 27, 5), "    6");
  EXPECT_EQ(Trimmed(RowText(20, 2, 77)), "");
  for (int row = 15; row <= 19; ++row) EXPECT_EQ(RowText(row, 26, 40), std::string(40, '_')) << row;
  // The name has 17 characters, so 8 underscores fill the field up to its 25.
  EXPECT_EQ(RowText(6, 17, 25), "Tolkien, J. R. R.________");
  EXPECT_EQ(ItemForm.SubjectLines[0], std::string(40, ' '));
  EXPECT_EQ(ItemForm.Book.Title, Padded("The Hobbit", 70));
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);
}

TEST_F(LibraryTest, EscInAuthorGoesToOptionsAndReviewStartsAtTheNumberAgain) {
  // The first ENTER ends the number, the second keeps the date, and Esc breaks off inside the
  // author. The text typed so far is kept, but no call letters are made from it. The lower-case r
  // works as an option key, and the number goes back from 9 to the offered 1.
  ScriptKeys("9" + Enter + Enter + "Smith" + Esc + "r");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(ItemForm.Book.Author, Padded("Smith", 25));
  EXPECT_EQ(ItemForm.Book.CallLetters, "");
  EXPECT_EQ(RowText(14, 31, 3), "___");
  EXPECT_EQ(RowText(5, 27, 5), "    1");
  EXPECT_EQ(ItemForm.Book.RefNo, "    1");
  EXPECT_EQ(Screen.CursorRow, 5);
  EXPECT_EQ(Screen.CursorCol, 27);
  EXPECT_EQ(RowText(24, 10, 30), "Press <ESC> to select Options ");
  CloseCatalogFiles();
}

TEST_F(LibraryTest, CallLettersComeFromTheAuthorAndStayWhenTypedAfterIt) {
  TypedItem first = Hobbit();
  // Three letters fill the field, so no ENTER follows. The field comes after the author, so what
  // is typed here replaces the "Tol" made from the name.
  first.CallLetters = "TKN";
  TypedItem second = Dune();  // its author replaces the call letters carried over
  ScriptKeys(PassKeys(first) + "S" + PassKeys(second) + "S" + Esc + "E");
  RunAddItems();
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.at(1).CallLetters, "TKN");
  EXPECT_EQ(c.Books.at(2).CallLetters, "Her");
}

TEST_F(LibraryTest, BlankFirstNotesLineGivesNoNotesRecord) {
  TypedItem item = Hobbit();
  item.Notes1 = " ";
  // The first line alone decides whether there are notes: with that one blank, this text is
  // dropped, the mark stays blank and neither a record nor an index entry is written.
  item.Notes2 = "Only the second line";
  ScriptKeys(PassKeys(item) + "S" + Esc + "E");
  RunAddItems();
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.at(1).NotesMark, ' ');
  EXPECT_TRUE(c.Notes.empty());
  EXPECT_TRUE(c.Entries.at(CatalogFileId::NoteRefIndex).empty());
}

TEST_F(LibraryTest, SubjectLinesOneAndThreeGiveTwoSubjects) {
  TypedItem item = Hobbit();
  item.Subjects = {"hobbits", " ", "middle-earth (imaginary place)", " ", " "};
  ScriptKeys(PassKeys(item) + "S" + Esc + "E");
  RunAddItems();
  const CatalogContents c = ReadCatalog();
  ASSERT_EQ(c.Subjects.size(), 2u);
  EXPECT_EQ(c.Subjects.at(1).Subject, Padded("HOBBITS", 40));
  EXPECT_EQ(c.Subjects.at(2).Subject, Padded("MIDDLE-EARTH (IMAGINARY PLACE)", 40));
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectRefIndex), (IndexEntries{{"    1", 1}, {"    1", 2}}));
  const BookRecord& b = c.Books.at(1);
  const std::string a = MakeAuthorCatalogKey(b.Author, b.Title), t = MakeTitleCatalogKey(b.Author, b.Title);
  IndexEntries expected{{MakeSubjectCatalogKey(c.Subjects.at(1).Subject, a, t), 1},
                        {MakeSubjectCatalogKey(c.Subjects.at(2).Subject, a, t), 2}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectIndex), expected);
}

TEST_F(LibraryTest, DeleteKeyIsIgnoredInAddMode) {
  const auto before = AllFileBytes();
  ScriptKeys(Esc + "D");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  // The ten columns after the prompt are checked too, to show that D leaves nothing behind it; the
  // form goes on waiting for an option.
  EXPECT_EQ(RowText(21, 10, 31), "Select OPTION key ...          ");
  EXPECT_EQ(RowText(24, 2, 8), "S - save");
  EXPECT_EQ(Screen.CursorRow, 21);
  EXPECT_EQ(Screen.CursorCol, 34);
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);
}

TEST_F(LibraryTest, ItemsTypedWithUpArrowGoBackAField) {
  // Up from the reference number wraps to subject line 5; Up from the
  // date goes back to the reference number.
  ScriptKeys("");
  ScriptKey(Key::Up);
  ScriptKeys("HISTORY" + Enter);
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(ItemForm.SubjectLines[4], Padded("HISTORY", 40));
  EXPECT_EQ(RowText(21, 10, 21), "Select OPTION key ...");
  CloseCatalogFiles();

  ScriptClear();
  ScriptKeys("4" + Enter);
  ScriptKey(Key::Up);
  // Up has returned from the date to the number, so 5 replaces the 4. The six date digits then end
  // their field without ENTER, which leaves the cursor at the start of the author field.
  ScriptKeys("5" + Enter + "010190");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(ItemForm.Book.RefNo, "    5");
  EXPECT_EQ(ItemForm.Book.CatalogDate.Year, 90);
  EXPECT_EQ(Screen.CursorRow, 6);
  EXPECT_EQ(Screen.CursorCol, 17);
  CloseCatalogFiles();
}

TEST_F(LibraryTest, AfterNumber99999NothingIsOfferedAndTheFormSaysSo) {
  TypedItem item = Hobbit();
  item.RefNo = "99999";
  // Saved, then the next pass waits in an empty reference field (Enter on it
  // is refused as not a number).
  ScriptKeys(PassKeys(item) + "S" + "\r");
  OpenCatalogFiles();
  EXPECT_TRUE(RunUntilKeysRunOut([] { AddItems(); }));
  EXPECT_EQ(Trimmed(RowText(20, 10, 70)), "***  99999 IS THE LAST REFERENCE NUMBER - TYPE A FREE ONE  ***");
  EXPECT_EQ(Trimmed(RowText(21, 10, 40)), "*** INVALID NUMERIC CHARACTER  ****");
  EXPECT_EQ(ItemForm.NextRefNo, "");
  CloseCatalogFiles();
  EXPECT_EQ(ReadCatalog().Books.at(1).RefNo, "99999");
  WriteNextRefNo();  // as leaving the form writes it: no number to offer
  // With no number to offer, the length byte is 0 and the five characters are zero bytes too, so
  // the record keeps its size of six.
  EXPECT_EQ(NextFileBytes(), std::string(6, '\0'));
  EXPECT_EQ(RefNoAfter("99999"), "");
  EXPECT_EQ(RefNoAfter("99998"), "99999");
  // Blanks on either side are ignored on the way in, and the result is right-aligned in five
  // characters again.
  EXPECT_EQ(RefNoAfter("  41 "), "   42");
}

TEST_F(LibraryTest, NextNumberFileIsReadAndAShortOneCountsAsMissing) {
  struct Case {
    std::string Bytes;    // SHLV.NXT before the run
    std::string Offered;  // NextRefNo read
  };
  // In the second case the literal is split after \x02 because a hex escape would otherwise take
  // in the digits 42 as well. Its length of 2 cuts the text to "42", so the remaining "xyz" is not
  // read.
  const Case cases[] = {
      {std::string("\x05   42", 6), "   42"},
      {std::string("\x02" "42xyz", 6), "42"},
      {std::string("\x09   42", 6), "   42"},  // length beyond 5 reads as 5
      {std::string("\x05  4", 4), "    1"},   // less than one record
      {std::string(), "    1"},
  };
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read; trunc removes what the case before left.
    std::ofstream(NextNumberFileName, std::ios::binary | std::ios::trunc) << c.Bytes;
    // A value that no case expects, so a read that leaves the number alone cannot pass.
    ItemForm.NextRefNo.assign(1, '?');
    ReadNextRefNo();
    EXPECT_EQ(ItemForm.NextRefNo, c.Offered) << c.Bytes.size();
  }
  std::filesystem::remove(NextNumberFileName);
  ReadNextRefNo();
  EXPECT_EQ(ItemForm.NextRefNo, "    1");
}

TEST_F(LibraryTest, NextNumberFileThatCannotBeWrittenStopsWithARunTimeError) {
  // A directory under the file's name makes opening it for writing fail. EXPECT_EXIT runs the
  // statement in a child process, so the test program survives the exit.
  std::filesystem::create_directory(NextNumberFileName);
  ItemForm.NextRefNo = "    4";
  EXPECT_EXIT(WriteNextRefNo(), ::testing::ExitedWithCode(StatusAccessDenied), "Runtime error 5: SHLV.NXT");
}


// A termination request (SIGTERM, a closed terminal) after an item was
// saved: the orderly close writes SHLV.NXT as leaving the form would, so the
// next use does not offer the saved number again.
int FreeSpaceQuestions = 0;

int AddingUntilTerminated(int, char**) {
  // The close handler has to be in place before RunAdding starts, as the signal arrives while that
  // is running. Control should not come back from there; if it does, the failure is recorded and
  // the status is 1 instead of 0.
  SetOrderlyClose(CatalogOrderlyClose);
  LoopState = 'Y';
  RunAdding();
  ADD_FAILURE() << "the orderly close did not end the program";
  return 1;
}

TEST_F(LibraryTest, TerminationAfterASaveStillWritesTheNextNumber) {
  // Questions 1 and 2 are RunAdding's; the third is the check after the
  // first pass, when the item is already saved.
  SetFreeSpaceForTest([](std::string_view) {
    // raise returns only after the signal has been handled, so the request falls at a known point:
    // after the save and before the next pass reads a key.
    if (++FreeSpaceQuestions == 3) raise(SIGTERM);
    return 65535.0;
  });
  ScriptKeys(PassKeys(Hobbit()) + "S");
  char name[] = "catalog";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, AddingUntilTerminated), 0);

  EXPECT_EQ(NextFileBytes(), std::string("\x05    2", 6));
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.size(), 1u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::BookRefIndex), (IndexEntries{{"    1", 1}}));
}

// A fresh program state owes no SHLV.NXT, whatever a run before it left due.
TEST_F(LibraryTest, AResetProgramWritesNoNextNumberFile) {
  ScriptKeys("7");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));  // left in the form: SHLV.NXT is due
  CloseCatalogFiles();
  // Closing the files does not write the number, so it is still due here; the reset has to cancel
  // it before the call below.
  ResetCatalogProgram();
  WriteNextRefNoIfDue();
  EXPECT_FALSE(std::filesystem::exists(NextNumberFileName));
}

// A SHLV.NXT that cannot be written (a folder of that name) ends the program
// with the run-time error report, but only after the file set is closed: the
// item saved keeps its records and every index entry.
TEST_F(LibraryTest, NextNumberFileThatCannotBeWrittenLosesNoSavedItem) {
  struct Case {
    const char* Name;
    std::string Keys;  // what the librarian types
    bool Terminate;    // SIGTERM at the check after the saving pass
  };
  const Case cases[] = {
      {"leaving the form", PassKeys(Hobbit()) + "S" + Esc + "E", false},
      {"the orderly close", PassKeys(Hobbit()) + "S", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs its own library, because the item saved by the case before stays on disk.
    MakeLibrary(LibrarySettings("Test Library", "Adding", 'Y'));
    std::filesystem::create_directory(NextNumberFileName);
    // Static, so that the lambda below can read it without a capture; it is set anew for each
    // case.
    static bool terminate;
    terminate = c.Terminate;
    FreeSpaceQuestions = 0;
    SetFreeSpaceForTest([](std::string_view) {
      // The count is raised before the flag is tested, so questions are counted in both cases.
      if (++FreeSpaceQuestions == 3 && terminate) raise(SIGTERM);
      return 65535.0;
    });
    ScriptKeys(c.Keys);
    LoopState = 'Y';
    char name[] = "catalog";
    char* argv[] = {name, nullptr};
    // The run happens in a child process: its memory is lost when it ends, but the files it wrote
    // remain, and the check after it reads those. In the first case the write fails on leaving the
    // form, in the second during the orderly close, and both must end with the same status and
    // message.
    EXPECT_EXIT(RunProgram(1, argv, [](int, char**) {
                  SetOrderlyClose(CatalogOrderlyClose);
                  RunAdding();
                  return 0;
                }),
                ::testing::ExitedWithCode(StatusAccessDenied), "Runtime error 5: SHLV.NXT: access denied");
    ExpectSavedItemsWhole({"    1"});
  }
}

}  // namespace
