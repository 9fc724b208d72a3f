// "Change or delete information" on the headless screen: the prompt and its
// lookup, the item screen and its paging, the delete question and its
// answers, and the orderly end while each of them waits.
#include "changing_library.h"

#include <signal.h>

namespace changing_test {
namespace {

// Drives the change and delete function with scripted keys and checks what the headless screen,
// the form state and the catalog files then hold. The parameterised fixtures derive from this one,
// so each test starts from the same five items, and the expected neighbours follow from the gaps
// between 5, 7, 9, 120 and 300. Change() runs until the keys are used up, so the checks see the
// screen at the wait it had reached. Another Change() in the same test starts again at the prompt,
// on the files as the run before left them. The orderly-end tests go through RunProgram() instead,
// because there a termination request ends the run.
class ChangeScreens : public ChangeLibrary {
 protected:
  // The base SetUp() must come first: it prepares the library and the test hooks that Store() and
  // the tests rely on. Item 9 has no notes and one subject, and item 300 no subjects, so that
  // fields left over from another item would show.
  void SetUp() override {
    ChangeLibrary::SetUp();
    Store({Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION"}, "First edition"),
           Item(7, "Bronte, Anne", "Agnes Grey", {"GOVERNESSES", "ENGLISH FICTION"}, "Second copy"),
           Item(9, "Carroll, Lewis", "Sylvie and Bruno", {"FANTASY"}),
           Item(120, "Dickens, Charles", "Bleak House", {"LAW", "LONDON"}),
           Item(300, "Eliot, George", "Middlemarch", {}, "Gift of the author")});
  }
};

TEST_F(ChangeScreens, PromptScreen) {
  Change("");
  EXPECT_EQ(RowText(4, 22, 37), "***  ALTER & DELETE ITEM RECORDS  ***");
  EXPECT_TRUE(AtThePrompt());
  EXPECT_EQ(RowText(24, 10, 30), "Press <ESC> to return to Menu ");
  // The prompt text starts in column 20 and is 27 characters long, so the cursor waits at 20 + 27
  // = 47, directly behind it.
  EXPECT_EQ(WhereX(), 47);
  EXPECT_EQ(WhereY(), 12);
}

TEST_F(ChangeScreens, TypedNumberShowsTheItemAtOrAfterIt) {
  struct Case {
    const char* Typed;
    const char* Shown;  // reference number on the item screen
    const char* Title;
  };
  // Right-aligned as typed, never converted: 007 is two blanks and 007,
  // which sorts after every number below 100.
  const Case cases[] = {
      {"7", "    7", "Agnes Grey"},    {"8", "    9", "Sylvie and Bruno"}, {"007", "  120", "Bleak House"},
      {"", "    5", "Emma"},          {" 9", "    9", "Sylvie and Bruno"}, {"9  ", "    9", "Sylvie and Bruno"},
      {"300", "  300", "Middlemarch"}, {"121", "  300", "Middlemarch"},
  };
  // A number that no item has leads to the next entry: 8 gives 9, and 121 gives 300. An empty
  // field sorts before every entry and gives the lowest item, 5. Blanks typed before or after the
  // 9 make no difference.
  for (const Case& c : cases) {
    Change(Typed(c.Typed));
    EXPECT_EQ(ShownRefNo(), c.Shown) << c.Typed;
    EXPECT_EQ(ShownTitle(), c.Title) << c.Typed;
    EXPECT_EQ(RowText(2, 70, 7), " ALTER ") << c.Typed;
    EXPECT_EQ(RowText(24, 2, 78), "A - alter     <Page-Up> - next     <Page-Down> - previous     <ESC> - return  ")
        << c.Typed;
    EXPECT_EQ(RowText(23, 30, 20), "░░░░░░░░░░░░░░░░░░░░") << c.Typed;  // the wait banner gone
    EXPECT_EQ(RowText(7, 5, 7), "Title :") << c.Typed;                    // on the form
  }
}

TEST_F(ChangeScreens, ItemScreenShowsTheStoredItem) {
  Change(Typed(7));
  EXPECT_EQ(RowText(5, 5, 70),
            "Reference Number ....     7                Cataloging Date ... 010290 ");
  // The field is filled up with underscores to its 25 columns: 12 characters of name and 13
  // underscores. The 26th character read is the blank behind the field, so a field drawn too wide
  // fails here.
  EXPECT_EQ(RowText(6, 17, 26), "Bronte, Anne_____________ ");
  EXPECT_EQ(RowText(11, 17, 20), "Second copy_________");
  EXPECT_EQ(RowText(12, 17, 10), "__________");
  // Item() takes the call letters from the first three characters of the author.
  EXPECT_EQ(RowText(14, 31, 3), "Bro");
  EXPECT_EQ(RowText(15, 26, 16), "GOVERNESSES_____");
  EXPECT_EQ(RowText(16, 26, 16), "ENGLISH FICTION_");
  EXPECT_EQ(RowText(17, 26, 5), "_____");
  EXPECT_EQ(RowText(10, 55, 7), "   0.00");
  EXPECT_TRUE(ItemForm.AlterMode);
  EXPECT_TRUE(ItemForm.HadNotes);
  EXPECT_EQ(ItemForm.NextRefNo, "    7");
}

TEST_F(ChangeScreens, NumberAboveEveryItemIsNotFound) {
  Change(Typed(301));
  EXPECT_EQ(RowText(20, 10, 35), "***  REFERENCE NUMBER NOT FOUND ***");
  EXPECT_EQ(Trimmed(RowText(22, 2, 78)), "          Press <ENTER> to continue ...");
  EXPECT_EQ(Trimmed(RowText(24, 2, 78)), "");
  // Any key, and the prompt is there again.
  Change(Typed(301) + "x");
  EXPECT_TRUE(AtThePrompt());
  EXPECT_EQ(Trimmed(RowText(20, 2, 78)), "");
  // 10000 uses all five places of the number. Enter is the key that ends the not-found message and
  // Esc then leaves from the prompt; ChangeToEnd() also fails if a key is left unread.
  ChangeToEnd(Typed(10000) + Enter + Esc);
}

TEST_F(ChangeScreens, EscAtThePromptReturnsWithEveryFileClosed) {
  ChangeToEnd(Esc);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    // A table entry names its handle by a member pointer, one kind for indexes and another for
    // record files, so IsIndex has to choose which of the two is followed.
    const RecordFile& handle = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    EXPECT_EQ(handle.File.Fd, -1) << entry.Handle;
  }
  ExpectCatalogSound(Dir.Path);
}

// ---------------------------------------------------------------------------
// Paging
// ---------------------------------------------------------------------------

struct PageCase {
  const char* Name;
  std::string Keys;      // after the prompt's number
  const char* Shown;     // reference number shown at the end; "" for the prompt
  const char* Message;   // row 21 during the pause; "" for none
};

// Joins the five stored items to a PageCase, so every row of the table runs as a test of its own
// on a fresh library.
class ChangePaging : public ChangeScreens, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ChangePaging, StepsThroughBookRefIndex) {
  const PageCase& c = GetParam();
  // Keys is the whole script, with the number typed at the prompt as its first part.
  Change(c.Keys);
  if (*c.Message) {
    // Stops the test here when there was no pause, since the next lines read Pauses[0].
    ASSERT_EQ(Pauses.size(), 1u);
    EXPECT_EQ(Pauses[0].Ms, 1500);
    // The pause recorder reads rows from column 2, so dropping 8 characters leaves the text from
    // column 10 on. It also cuts trailing blanks, which is why the expected message is trimmed
    // too.
    EXPECT_EQ(Pauses[0].Row21.substr(8), Trimmed(c.Message));
    EXPECT_TRUE(AtThePrompt());
  } else {
    EXPECT_TRUE(Pauses.empty());
    EXPECT_EQ(ShownRefNo(), c.Shown);
  }
}

// SeveralSteps goes from 5 to 7, 9 and 120 and then back to 9. PgUpToTheEnd goes from 120 to 300,
// and only its second PgUp finds nothing further. The last argument makes the case name part of
// the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    KeyTable, ChangePaging,
    ::testing::Values(
        PageCase{"PgUpIsNext", Typed(7) + PgUp, "    9", ""},
        PageCase{"PgDnIsPrevious", Typed(7) + PgDn, "    5", ""},
        PageCase{"LetterIActsAsPgUp", Typed(7) + "i", "    9", ""},
        PageCase{"LetterQActsAsPgDn", Typed(7) + "Q", "    5", ""},
        PageCase{"SeveralSteps", Typed(5) + PgUp + PgUp + PgUp + PgDn, "    9", ""},
        PageCase{"OtherKeysAreIgnored", Typed(7) + "z" + Ext(Key::F1) + Enter, "    7", ""},
        PageCase{"PgUpFromTheHighest", Typed(300) + PgUp, "", "NO ADDITIONAL BOOKS IN LIST ... "},
        PageCase{"PgDnFromTheLowest", Typed(5) + PgDn, "", "NO PREVIOUS BOOKS IN LIST ... "},
        PageCase{"PgUpToTheEnd", Typed(120) + PgUp + PgUp, "", "NO ADDITIONAL BOOKS IN LIST ... "},
        PageCase{"EscReturnsToThePrompt", Typed(7) + Esc + Typed(9), "    9", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ChangeScreens, PagingKeepsTheFormDrawnAndTheFieldsOfEachItem) {
  Change(Typed(5) + PgUp);
  EXPECT_EQ(ShownTitle(), "Agnes Grey");
  EXPECT_EQ(RowText(16, 26, 15), "ENGLISH FICTION");
  Change(Typed(7) + PgUp);
  // Item 9 has one subject and no notes: nothing of item 7 stays.
  EXPECT_EQ(RowText(15, 26, 7), "FANTASY");
  EXPECT_EQ(RowText(16, 26, 5), "_____");
  EXPECT_EQ(RowText(11, 17, 5), "_____");
  EXPECT_FALSE(ItemForm.HadNotes);
}

// ---------------------------------------------------------------------------
// The form in alter mode and its options
// ---------------------------------------------------------------------------

TEST_F(ChangeScreens, AlterOpensTheFormAtTheDateWithTheDeleteOverlay) {
  Change(Typed(7) + "a");
  EXPECT_EQ(RowText(24, 10, 29), "Press <ESC> to select Options");
  EXPECT_EQ(WhereY(), 5);
  // Column 68 is the first digit of the cataloging date.
  EXPECT_EQ(WhereX(), 68);
  Change(Typed(7) + "a" + Esc);
  EXPECT_EQ(RowText(24, 2, 79),
            "S - save                            D - delete record   R - review   E - exit  ");
  EXPECT_EQ(RowText(21, 10, 31), "Select OPTION key ...          ");
  // Up from the date goes to subject line 5.
  Change(Typed(7) + "a" + browse_test::Up);
  // The subject lines start at row 15, so the fifth is at row 19: Up from the first field of the
  // form wraps round to the last.
  EXPECT_EQ(WhereY(), 19);
}

TEST_F(ChangeScreens, ExitFromTheOptionsReturnsToThePromptWithNothingChanged) {
  const auto before = AllFileBytes();
  for (const std::string& exitKey : {std::string("E"), std::string("e"), Esc}) {
    Change(Typed(7) + "a" + Esc + exitKey);
    EXPECT_TRUE(AtThePrompt()) << exitKey;
    // The files are closed before their bytes are compared, so that the comparison is made on the
    // state that leaving the function would give.
    CloseOpenCatalogFiles();
    EXPECT_EQ(AllFileBytes(), before) << exitKey;
  }
}

TEST_F(ChangeScreens, ReviewGoesThroughTheFieldsAgainFromTheDate) {
  Change(Typed(7) + "a" + Esc + "R");
  EXPECT_EQ(WhereY(), 5);
  EXPECT_EQ(WhereX(), 68);
  EXPECT_EQ(ShownRefNo(), "    7");
}

TEST_F(ChangeScreens, LowSpaceAfterAPassIsToldAndTheSavedItemShownOnAFreshForm) {
  // Replaces the ample free space that SetUp() reports. It has to be set before Change(), which
  // meets the shortage after the pass.
  SetFreeSpaceForTest([](std::string_view) { return 5.0; });
  Change(Typed(7) + "a" + Esc + "S");
  EXPECT_EQ(RowText(20, 5, 67), "Insufficient space left to add more Book or Audiovisual information");
  // The x only answers the message; the item screen that follows comes without a number being
  // typed again.
  Change(Typed(7) + "a" + Esc + "S" + "x");
  EXPECT_EQ(RowText(7, 5, 7), "Title :");
  EXPECT_EQ(ShownRefNo(), "    7");
  EXPECT_EQ(ShownTitle(), "Agnes Grey");
  EXPECT_EQ(Trimmed(RowText(20, 2, 78)), "");
  EXPECT_EQ(RowText(24, 2, 9), "A - alter");
  // Left with E, it is the prompt again.
  Change(Typed(7) + "a" + Esc + "E" + "x");
  EXPECT_TRUE(AtThePrompt());
  ExpectCatalogSound(Dir.Path);
}

struct AnswerCase {
  const char* Name;
  std::string Answer;
  bool Deletes;
};

class DeleteQuestion : public ChangeScreens, public ::testing::WithParamInterface<AnswerCase> {};

// Each answer is tried in two runs: the first stops at the question to check its text, the second
// gives the answer.
TEST_P(DeleteQuestion, OnlyYDeletes) {
  const AnswerCase& c = GetParam();
  Change(Typed(7) + "a" + Esc + "D");
  EXPECT_EQ(RowText(24, 10, 54), "Are you sure you wish to DELETE this entry? (Y/N) ... ");
  EXPECT_EQ(Trimmed(RowText(21, 2, 78)), "");

  Change(Typed(7) + "a" + Esc + "D" + c.Answer);
  if (c.Deletes) {
    EXPECT_TRUE(Pauses.empty());
    EXPECT_EQ(ShownRefNo(), "    9");  // the next higher number
    // This closes the files as well, and BookRecordOf() needs them closed, so it has to come
    // first.
    ExpectCatalogSound(Dir.Path);
    EXPECT_EQ(BookRecordOf(7), 0);
    return;
  }
  ASSERT_EQ(Pauses.size(), 1u);
  EXPECT_EQ(Pauses[0].Ms, 1500);
  // Row24 was read from column 2, so the text after 8 characters is what stood from column 10 on.
  EXPECT_EQ(Pauses[0].Row24.substr(8), "Item NOT deleted.");
  // The options again, as at their start; an extended key's scan code is
  // not taken as an option.
  EXPECT_EQ(RowText(24, 2, 79),
            "S - save                            D - delete record   R - review   E - exit  ");
  EXPECT_EQ(RowText(21, 10, 31), "Select OPTION key ...          ");
  CloseOpenCatalogFiles();
  EXPECT_NE(BookRecordOf(7), 0);
  ExpectCatalogSound(Dir.Path);
}

// The two extended keys are chosen for their PC scan codes: Delete is 83, the code of the letter
// S, and F10 is 68, the code of D. Taken as plain letters they would select save or delete once
// the options are back.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteQuestion,
    ::testing::Values(AnswerCase{"UpperY", "Y", true}, AnswerCase{"LowerY", "y", true},
                      AnswerCase{"N", "N", false}, AnswerCase{"LowerN", "n", false},
                      AnswerCase{"Enter", Enter, false}, AnswerCase{"Esc", Esc, false},
                      AnswerCase{"DeleteKey", Ext(Key::Delete), false}, AnswerCase{"F10", Ext(Key::F10), false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Nothing said a delete had happened: the next item simply stood there.
TEST_F(ChangeScreens, ADeleteIsSaidOnTheNextScreenUntilItsNextKey) {
  Change(Typed(7) + "a" + Esc + "DY");
  EXPECT_EQ(ShownRefNo(), "    9");
  EXPECT_EQ(Trimmed(RowText(21, 10, 69)), "Item 7 deleted");
  EXPECT_EQ(CellAttr(10, 21), 0x0E);
  // Deleting 9 shows 120. PgDn from there reaches 5, because 7 went in the run before and 9 in
  // this one. That key also clears the message.
  Change(Typed(9) + "a" + Esc + "DY" + PgDn);
  EXPECT_EQ(ShownRefNo(), "    5");
  EXPECT_EQ(Trimmed(RowText(21, 2, 78)), "");
  // The highest item: back at the prompt, which says it.
  Change(Typed(300) + "a" + Esc + "DY");
  EXPECT_TRUE(AtThePrompt());
  EXPECT_EQ(Trimmed(RowText(21, 10, 69)), "Item 300 deleted");
  // Not deleted: nothing said.
  Change(Typed(120) + "a" + Esc + "DN" + "E");
  EXPECT_EQ(Trimmed(RowText(21, 2, 78)), "");
}

// ---------------------------------------------------------------------------
// The orderly end (SIGTERM, SIGHUP, a closed terminal) while the function
// waits: the files closed as leaving closes them, nothing half-written.
// ---------------------------------------------------------------------------

int ChangingUntilTerminated(int, char**) {
  SetOrderlyClose(CatalogOrderlyClose);
  RunChanging();
  ADD_FAILURE() << "the orderly close did not end the program";
  return 1;
}

struct EndCase {
  const char* Name;
  std::string Keys;  // the keys read before the termination request arrives
  bool Saved;        // the change of the title was stored before it
};

class ChangeOrderlyEnd : public ChangeScreens, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ChangeOrderlyEnd, ClosesEveryFileAndLeavesTheCatalogSound) {
  const EndCase& c = GetParam();
  ScriptKeys(c.Keys);
  // The request is queued behind the keys, so it arrives at the wait where they run out.
  ScriptTermination();
  char name[] = "catalog";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, ChangingUntilTerminated), 0);
  // The handles must be looked at before ExpectCatalogSound(), which closes open files itself and
  // would hide one that the orderly end had left open.
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& handle = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    EXPECT_EQ(handle.File.Fd, -1) << entry.Handle;
  }
  ExpectCatalogSound(Dir.Path);
  const StoredItem item = ReadItem(ReadCatalog(), 7);
  // Item 7 is read in every case. AfterADelete removes item 5, so item 7 must still be there with
  // its old title.
  EXPECT_EQ(Trimmed(item.Book.Title), c.Saved ? "Tenant of Wildfell Hall" : "Agnes Grey");
}

// The form opens at the date, so two Enters pass the date and the author, and the text goes into
// the title. The title is stored only when S follows at the options; the cases without it expect
// the old one.
const std::string NewTitle = Enter + Enter + "Tenant of Wildfell Hall" + Enter;

INSTANTIATE_TEST_SUITE_P(
    Waits, ChangeOrderlyEnd,
    ::testing::Values(EndCase{"AtThePrompt", "", false}, EndCase{"WhileTypingTheNumber", "7", false},
                      EndCase{"AtTheNotFoundPause", Typed(400), false},
                      EndCase{"AtTheItemScreen", Typed(7), false},
                      EndCase{"InAFieldOfTheForm", Typed(7) + "a" + NewTitle, false},
                      EndCase{"AtTheOptions", Typed(7) + "a" + NewTitle + Esc, false},
                      EndCase{"AtTheDeleteQuestion", Typed(7) + "a" + Esc + "D", false},
                      EndCase{"AfterASave", Typed(7) + "a" + NewTitle + Esc + "S", true},
                      EndCase{"AfterADelete", Typed(5) + "a" + Esc + "Dy", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ChangeScreens, TerminationDuringAPauseEndsTheProgramAtIt) {
  // Takes the place of the recorder set in SetUp(), so Pauses stays empty in this test. The signal
  // is raised from within the pause that PgUp on the highest item causes, and no
  // ScriptTermination() is queued: the signal alone has to end the run.
  ObserveDelaysForTest([](int) { raise(SIGTERM); });
  ScriptKeys(Typed(300) + PgUp);
  char name[] = "catalog";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, ChangingUntilTerminated), 0);
  EXPECT_EQ(ScriptRemaining(), 0u);
  ExpectCatalogSound(Dir.Path);
}

}  // namespace
}  // namespace changing_test
