/*
 * Drives the toolkit's field editors with scripted keys and checks the value, the form state and
 * the screen they leave. ScriptKeys queues the keys, an editor consumes them and draws, and
 * RowText, CellAttr and WhereX read the result. When the script runs out in mid-edit the editor
 * throws KeyScriptEmpty, which tests use to look at a field before it is finished. The state
 * passed in matters: after Esc it stays 'E' and later editors do nothing, so loops set it back to
 * 'N' for each case.
 */
#include <toolkit/toolkit.h>

#include <platform/platform.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An extended key as the keyboard gives it: 0, then the scan code.
std::string Ext(Key key) {
  // The braces build the string from two characters; built from a C string, it would end at the 0.
  return std::string{'\0', static_cast<char>(key)};
}
const std::string Up = Ext(Key::Up), Down = Ext(Key::Down), Left = Ext(Key::Left),
                  Right = Ext(Key::Right), ShiftTab = Ext(Key::ShiftTab), F2 = Ext(Key::F2);
const std::string Enter = "\r", Esc = "\x1B", Tab = "\t", Backspace = "\b";

std::string Padded(const std::string& text, size_t width) {
  // text must not be longer than width: the unsigned subtraction would wrap round to a huge count.
  return text + std::string(width - text.size(), ' ');
}

bool SameCells(const ScreenState& a, const ScreenState& b) {
  // Compares characters and attributes only; the cursor has to be checked separately.
  return std::memcmp(a.Cells, b.Cells, sizeof a.Cells) == 0;
}

class ToolkitEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformReset();
    // ColorMode is global and the echo test turns it on, so it is set again before each test.
    ColorMode = false;
  }
  bool movedBack = false;
  // The tests put 'N' in before an edit. The editors leave 'Y' after a normal end, 'E' after Esc,
  // and 'A' while a refused date is being asked again.
  char state = 'N';
};

// ---------------------------------------------------------------------------
// EditText
// ---------------------------------------------------------------------------

struct TextCase {
  const char* Name;
  std::string Keys;
  std::string Kept;  // value on return, before padding
  char State;
  bool MovedBack;
};

TEST_F(ToolkitEditorTest, EditTextKeepsWhatLiesLeftOfTheCursor) {
  // On leaving, the value is cut at the cursor, except that a cursor on the first position keeps
  // it whole. After "JO" over SMITH the buffer is JOITH with the cursor at 2, so Enter gives "JO";
  // Backspace and Left bring the cursor to 0, and Enter then gives "JOITH". In the "XY" case the
  // third Backspace has nowhere to go, and two Rights put the cursor back behind the Y.
  const TextCase cases[] = {
      {"enter at once", Enter, "SMITH", 'Y', false},
      {"typing then enter", "J" + Enter, "J", 'Y', false},
      {"typing over the start", "JO" + Enter, "JO", 'Y', false},
      {"right three times", Right + Right + Right + Enter, "SMI", 'Y', false},
      {"back on the first position", "JO" + Backspace + Left + Enter, "JOITH", 'Y', false},
      {"backspace never erases", "XY" + Backspace + Backspace + Backspace + Right + Right + Enter,
       "XY", 'Y', false},
      {"esc keeps the typing", "JO" + Esc, "JO", 'E', false},
      {"esc at once", Esc, "SMITH", 'E', false},
      {"tab", "J" + Tab, "J", 'Y', false},
      {"down", "J" + Down, "J", 'Y', false},
      {"up", "J" + Up, "J", 'Y', true},
      {"shift-tab", "J" + ShiftTab, "J", 'Y', true},
      {"other keys are ignored", "J" + F2 + "\x03" + Enter, "J", 'Y', false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PlatformReset();
    ScriptKeys(c.Keys);
    std::string value = Padded("SMITH", 25);
    // Starts as the opposite of what is expected, so an editor that never wrote it would fail.
    movedBack = !c.MovedBack;
    state = 'N';
    EditText("05101000", 25, false, movedBack, value, state);
    EXPECT_EQ(value, Padded(c.Kept, 25));
    EXPECT_EQ(state, c.State);
    EXPECT_EQ(movedBack, c.MovedBack);
    EXPECT_EQ(ScriptRemaining(), 0u);
    // Redrawn in the header's attribute, empty positions as underscores.
    EXPECT_EQ(RowText(5, 10, 26), c.Kept + std::string(25 - c.Kept.size(), '_') + " ");
    // CellAttr and GotoXY take the column first, while RowText and the editors' header strings
    // give the row first: "05101000" is row 5, column 10.
    EXPECT_EQ(CellAttr(10, 5), 0x0E);
    EXPECT_EQ(TextAttr(), 0x0F);
  }
}

TEST_F(ToolkitEditorTest, EditTextBackspaceMovesLeftWithoutErasing) {
  // The cursor goes from column 12 to 11 and 10, and the third Backspace leaves it at 10.
  ScriptKeys("XY" + Backspace + Backspace + Backspace);
  std::string value = "ABCDE";
  EXPECT_THROW(EditText("05100000", 10, true, movedBack, value, state), KeyScriptEmpty);
  // The third cell is blank, not C: the old value is not drawn on entry, so a form has to show it
  // beforehand.
  EXPECT_EQ(RowText(5, 10, 3), "XY ");
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 5);
}

TEST_F(ToolkitEditorTest, EditTextEndsWhenTheFieldIsFull) {
  // The eighth character fills the field and ends the edit without Enter, so the Z stays in the
  // script for whatever reads next.
  ScriptKeys("ABCDEFGHZ");
  std::string value;
  EditText("03200000", 8, true, movedBack, value, state);
  EXPECT_EQ(value, "ABCDEFGH");
  EXPECT_EQ(state, 'Y');
  EXPECT_FALSE(movedBack);
  EXPECT_EQ(ScriptRemaining(), 1u);
}

TEST_F(ToolkitEditorTest, EditTextUpperCasesOnlyPlainLetters) {
  for (bool keepCase : {false, true}) {
    SCOPED_TRACE(keepCase);
    PlatformReset();
    // The escape \x81 ends where it does because z is no hex digit; a letter from a to f in that
    // place would become part of it.
    ScriptKeys("smith KHMP\x82\x81z1;" + Enter);  // K H M P are letters here, not arrows; é, ü
    std::string value;
    state = 'N';
    EditText("04040000", 20, keepCase, movedBack, value, state);
    EXPECT_EQ(value, Padded(keepCase ? "smith KHMP\x82\x81z1;" : "SMITH KHMP\x82\x81Z1;", 20));
  }
}

TEST_F(ToolkitEditorTest, EditTextEchoesInTheAttributeOfItsHeader) {
  struct EchoCase {
    bool Colour;
    const char* Header;
    // Echo is the attribute of characters as they are typed, Final that of the whole field once it
    // is redrawn on leaving. The first header changes from 0x0F to 0x0E in both modes; the second
    // keeps one attribute throughout, 0x30 in colour and 0x70 in monochrome.
    uint8_t Echo, Final;
  };
  const EchoCase cases[] = {
      {true, "06201000", 0x0F, 0x0E},
      {false, "06201000", 0x0F, 0x0E},
      {true, "06200010", 0x30, 0x30},
      {false, "06200010", 0x70, 0x70},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Header << (c.Colour ? " colour" : " monochrome"));
    PlatformReset();
    ColorMode = c.Colour;
    std::string value;
    state = 'N';
    ScriptKeys("AB");
    // Ends in mid-edit, before the final redraw, so the echo attribute is still on the screen.
    EXPECT_THROW(EditText(c.Header, 5, true, movedBack, value, state), KeyScriptEmpty);
    EXPECT_EQ(RowText(6, 20, 2), "AB");
    EXPECT_EQ(CellAttr(20, 6), c.Echo);
    EXPECT_EQ(CellAttr(21, 6), c.Echo);
    EXPECT_EQ(WhereX(), 22);
    EXPECT_EQ(WhereY(), 6);

    // The same field is edited again, this time to its end, on the screen the first run left.
    ScriptKeys("AB" + Enter);
    value.clear();
    state = 'N';
    EditText(c.Header, 5, true, movedBack, value, state);
    EXPECT_EQ(RowText(6, 20, 5), "AB___");
    // Column 24 is the last of the five positions, an underscore, so the redraw colours the
    // unfilled part too.
    EXPECT_EQ(CellAttr(24, 6), c.Final);
    EXPECT_EQ(TextAttr(), 0x0F);
  }
}

// ---------------------------------------------------------------------------
// The shared form state
// ---------------------------------------------------------------------------

TEST_F(ToolkitEditorTest, EscEndsTheFormAndLaterEditorsDoNothing) {
  ScriptKeys(Esc);
  std::string first = "FIRST";
  EditText("05100000", 10, true, movedBack, first, state);
  ASSERT_EQ(state, 'E');

  // A key is left waiting so that an editor that reads one shows up in ScriptRemaining below.
  ScriptKeys("Z");
  const ScreenState before = Screen;
  std::string text = "KEEP";
  double number = 12.5;
  CatalogDate date{12, 31, 90};
  char choice = 'N';
  movedBack = true;
  // state is still 'E' from the first field. Each editor must return without touching keys,
  // screen, cursor or value, so a form can call its editors in a row without testing state after
  // each.
  EditText("07100000", 10, true, movedBack, text, state);
  EditNumber("08101000", 7, 2, movedBack, number, state);
  EditDate("09101000", movedBack, date, state);
  EditChoice("10101000", movedBack, choice, state);

  EXPECT_EQ(state, 'E');
  EXPECT_TRUE(movedBack);
  EXPECT_EQ(text, "KEEP");
  EXPECT_EQ(number, 12.5);
  EXPECT_EQ(date.Month, 12);
  EXPECT_EQ(date.Day, 31);
  EXPECT_EQ(date.Year, 90);
  EXPECT_EQ(choice, 'N');
  EXPECT_EQ(ScriptRemaining(), 1u);
  EXPECT_TRUE(SameCells(Screen, before)) << ScreenDump();
  // SameCells does not look at the cursor, so it is compared here.
  EXPECT_EQ(WhereX(), before.CursorCol);
  EXPECT_EQ(WhereY(), before.CursorRow);
}

TEST_F(ToolkitEditorTest, EveryEditorLeavesWithTheFormKeys) {
  struct LeaveCase {
    std::string Key;
    bool MovedBack;
  };
  const LeaveCase cases[] = {
      {Enter, false}, {Tab, false}, {Down, false}, {Up, true}, {ShiftTab, true}};
  for (const LeaveCase& c : cases) {
    for (int editor = 0; editor < 4; ++editor) {
      // The last byte names the key: for an extended key the first one is 0.
      SCOPED_TRACE(::testing::Message() << "editor " << editor << " key " << int(c.Key.back()));
      PlatformReset();
      ScriptKeys(c.Key);
      state = 'N';
      movedBack = !c.MovedBack;
      std::string text = "ABC";
      double number = 5;
      // Month 1, day 2, year 3. It has to be a possible date, or EditDate would refuse it and ask
      // again.
      CatalogDate date{1, 2, 3};
      char choice = 'Y';
      switch (editor) {
        case 0:
          EditText("05050000", 5, true, movedBack, text, state);
          break;
        case 1:
          EditNumber("05050000", 5, 0, movedBack, number, state);
          break;
        case 2:
          EditDate("05050000", movedBack, date, state);
          break;
        case 3:
          EditChoice("05050000", movedBack, choice, state);
          break;
      }
      EXPECT_EQ(state, 'Y');
      EXPECT_EQ(movedBack, c.MovedBack);
      EXPECT_EQ(ScriptRemaining(), 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// EditNumber
// ---------------------------------------------------------------------------

struct NumberCase {
  const char* Name;
  double Value;
  // Width counts the point and the decimals: 12.5 with 7 and 2 is shown as "  12.50".
  int Width, Decimals;
  std::string Keys;
  double Result;
  char State;
  const char* Shown;  // the field after the edit
};

TEST_F(ToolkitEditorTest, EditNumberFormatsAndConverts) {
  // The number is edited as left-aligned text under EditText's cursor rule, then converted. From
  // "12.50", typing 9 gives "92.50": two Rights put the cursor at 3, and "92." converts to 92;
  // four put it at 5 and keep 92.5. Text that is no number, such as "1.2.3", becomes 0. In
  // "backspace to the start", 12 typed over 345 gives 125, kept whole because the cursor is back
  // at 0.
  const NumberCase cases[] = {
      {"enter at once", 12.5, 7, 2, Enter, 12.5, 'Y', "  12.50"},
      {"typing 8", 12.5, 7, 2, "8" + Enter, 8, 'Y', "   8.00"},
      {"two decimal points", 12.5, 7, 2, "1.2.3" + Enter, 0, 'Y', "   0.00"},
      {"a lone point", 12.5, 7, 2, "." + Enter, 0, 'Y', "   0.00"},
      {"right twice keeps 12", 12.5, 7, 2, Right + Right + Enter, 12, 'Y', "  12.00"},
      {"buffer starts as 12.50", 12.5, 7, 2, Right + Right + Right + Right + Right + Tab, 12.5, 'Y',
       "  12.50"},
      {"right past the digits", 12.5, 7, 2, Right + Right + Right + Right + Right + Right + Enter,
       12.5, 'Y', "  12.50"},
      {"typing over the start", 12.5, 7, 2, "9" + Right + Right + Right + Right + Enter, 92.5, 'Y',
       "  92.50"},
      {"cut after typing over", 12.5, 7, 2, "9" + Right + Right + Enter, 92, 'Y', "  92.00"},
      {"esc keeps the typing", 12.5, 7, 2, "7" + Esc, 7, 'E', "   7.00"},
      {"minus sign dropped", -3.25, 7, 2, Enter, 3.25, 'Y', "   3.25"},
      {"no decimals", 42, 5, 0, Enter, 42, 'Y', "   42"},
      {"zero", 0, 6, 0, Enter, 0, 'Y', "     0"},
      {"field-full advance", 0, 3, 0, "123", 123, 'Y', "123"},
      {"backspace to the start", 345, 5, 0, "12" + Backspace + Backspace + Enter, 125, 'Y',
       "  125"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PlatformReset();
    ScriptKeys(c.Keys);
    double value = c.Value;
    state = 'N';
    EditNumber("07201000", c.Width, c.Decimals, movedBack, value, state);
    EXPECT_DOUBLE_EQ(value, c.Result);
    EXPECT_EQ(state, c.State);
    EXPECT_EQ(ScriptRemaining(), 0u);
    // Shown is as long as the field, so the one extra blank column proves that nothing was drawn
    // past it.
    EXPECT_EQ(RowText(7, 20, static_cast<int>(std::strlen(c.Shown)) + 1),
              std::string(c.Shown) + " ");
    EXPECT_EQ(CellAttr(20, 7), 0x0E);
  }
}

TEST_F(ToolkitEditorTest, EditNumberComplainsAboutALetterUntilTheNextDigit) {
  // The two marks stand just outside the message area, columns 10 to 52 of row 21, and show that
  // neither writing nor clearing the message goes beyond it.
  GotoXY(9, 21);
  WriteText("<");
  GotoXY(53, 21);
  WriteText(">");
  ScriptKeys("1x");
  double value = 0;
  EXPECT_THROW(EditNumber("07201000", 7, 2, movedBack, value, state), KeyScriptEmpty);
  // 35 characters of message and 8 blanks fill the 43 cells between the marks.
  EXPECT_EQ(RowText(21, 9, 45), "<*** INVALID NUMERIC CHARACTER  ****" + std::string(8, ' ') + ">");
  EXPECT_EQ(CellAttr(10, 21), 0x0E);
  EXPECT_EQ(RowText(7, 20, 2), "1 ");
  EXPECT_EQ(CellAttr(20, 7), StartAttr);  // a digit echoes in the start attribute
  EXPECT_EQ(WhereX(), 21);                // the letter did not move the cursor
  EXPECT_EQ(WhereY(), 7);

  // The exception left the message on the screen; a valid digit in a new edit is enough to clear
  // it, attributes included.
  ScriptKeys("2");
  state = 'N';
  EXPECT_THROW(EditNumber("07201000", 7, 2, movedBack, value, state), KeyScriptEmpty);
  EXPECT_EQ(RowText(21, 9, 45), "<" + std::string(43, ' ') + ">");
  EXPECT_EQ(CellAttr(10, 21), StartAttr);
  EXPECT_EQ(CellAttr(52, 21), StartAttr);
  EXPECT_EQ(CellAttr(20, 7), StartAttr);
}

// ---------------------------------------------------------------------------
// EditDate
// ---------------------------------------------------------------------------

struct DateCase {
  std::string Keys;
  bool Accepted;
  CatalogDate Result;  // when accepted
};

TEST_F(ToolkitEditorTest, EditDateAcceptsOnlyPossibleDates) {
  // The date is typed as one six-digit number, month, day, year, so 10190 is read as 01 01 90 and
  // a lone 0 as 00 00 00. All zeros are accepted, but a zero month or day beside a nonzero one is
  // refused. February 29 passes whatever the year, as 90 shows. The sixth digit ends the entry
  // without Enter, which is why "131290123190" holds a refused date and then its retry.
  const DateCase cases[] = {
      {"123190", true, {12, 31, 90}},
      {"023090", false, {}},
      {"022990", true, {2, 29, 90}},
      {"022900", true, {2, 29, 0}},
      {"000000", true, {0, 0, 0}},
      {"0" + Enter, true, {0, 0, 0}},
      {"10190" + Enter, true, {1, 1, 90}},
      {"131290", false, {}},
      {"043090", true, {4, 30, 90}},
      {"043190", false, {}},
      {"113090", true, {11, 30, 90}},
      {"113190", false, {}},
      {"013190", true, {1, 31, 90}},
      {"013290", false, {}},
      {"010090", false, {}},
      {"003190", false, {}},
      {"99.5" + Enter, false, {}},            // a year that rounds up to 100
      {"131290123190", true, {12, 31, 90}},   // refused, then a good one
      {"023090" + Enter, true, {6, 15, 88}},  // the retry starts from the entry date
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    PlatformReset();
    // A refusal asks again, so those cases need an Esc to get out; without it the script would run
    // dry and throw.
    ScriptKeys(c.Keys + (c.Accepted ? "" : Esc));
    CatalogDate date{6, 15, 88};
    state = 'N';
    EditDate("09301000", movedBack, date, state);
    // Leaving the retry with Esc gives back the date the edit began with.
    const CatalogDate expected = c.Accepted ? c.Result : CatalogDate{6, 15, 88};
    EXPECT_EQ(state, c.Accepted ? 'Y' : 'E');
    EXPECT_EQ(date.Month, expected.Month);
    EXPECT_EQ(date.Day, expected.Day);
    EXPECT_EQ(date.Year, expected.Year);
    EXPECT_EQ(ScriptRemaining(), 0u);
    EXPECT_EQ(RowText(9, 30, 6),
              TwoDigits(expected.Month) + TwoDigits(expected.Day) + TwoDigits(expected.Year));
    // The refusal message is 28 characters long, and it must be gone after a good retry as well as
    // after Esc.
    EXPECT_EQ(RowText(21, 10, 28), std::string(28, ' '));
  }
}

TEST_F(ToolkitEditorTest, EditDateRefusalShowsItsMessage) {
  ScriptKeys("023090");
  CatalogDate date{6, 15, 88};
  EXPECT_THROW(EditDate("09301000", movedBack, date, state), KeyScriptEmpty);
  EXPECT_EQ(state, 'A');  // the number editor runs again
  EXPECT_EQ(RowText(21, 10, 29), "***  INVALID DATE ENTRY  *** ");
  EXPECT_EQ(CellAttr(10, 21), 0x0E);
  // The cursor is back on the field's first column, ready for the retry.
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 9);
}

// ---------------------------------------------------------------------------
// EditChoice and the pause
// ---------------------------------------------------------------------------

TEST_F(ToolkitEditorTest, EditChoiceTakesAnyKeyUpperCased) {
  struct ChoiceCase {
    std::string Keys;
    char Choice;
    char State;
    const char* Shown;
  };
  // One key settles the field. A printable key is upper-cased, stored and shown, and the edit ends
  // without Enter. Right leaves like Enter and keeps the old choice, while Backspace, Left and F2
  // are passed over. The old choice is not drawn, so cases that keep 'N' show a blank.
  const ChoiceCase cases[] = {
      {"x", 'X', 'Y', "X"},
      {"y", 'Y', 'Y', "Y"},
      {"k", 'K', 'Y', "K"},  // a letter, not Left
      {"3", '3', 'Y', "3"},
      {"\x82", '\x82', 'Y', "é"},
      {Right, 'N', 'Y', " "},
      {Esc, 'N', 'E', " "},
      {Backspace + Left + F2 + Enter, 'N', 'Y', " "},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    PlatformReset();
    ScriptKeys(c.Keys);
    char choice = 'N';
    state = 'N';
    EditChoice("17361000", movedBack, choice, state);
    EXPECT_EQ(choice, c.Choice);
    EXPECT_EQ(state, c.State);
    EXPECT_EQ(ScriptRemaining(), 0u);
    EXPECT_EQ(RowText(17, 36, 1), c.Shown);
    // When 'N' is kept nothing was drawn, so there is no attribute to check.
    if (c.Choice != 'N') {
      EXPECT_EQ(CellAttr(36, 17), 0x0E);
    }
  }
}

TEST_F(ToolkitEditorTest, EditChoiceBackspaceBlanksTheShownChoice) {
  // Puts the old choice on the screen first, as the editor does not draw it.
  ShowText("17361000N");
  ScriptKeys(Backspace);
  char choice = 'N';
  EXPECT_THROW(EditChoice("17361000", movedBack, choice, state), KeyScriptEmpty);
  EXPECT_EQ(RowText(17, 36, 1), " ");
  // Only the cell is blanked: the variable keeps its value until another key is taken.
  EXPECT_EQ(choice, 'N');
  EXPECT_EQ(WhereX(), 36);
}

TEST_F(ToolkitEditorTest, PressEnterPauseReadsOnlyTheFirstCode) {
  ScriptKeys(F2);
  PressEnterPause();
  EXPECT_EQ(RowText(22, 10, 34), "  Press <ENTER> to continue ...   ");
  EXPECT_EQ(CellAttr(12, 22), StartAttr);
  // The text starts in column 10 and its dots end in column 40, so the cursor waits one blank
  // after them.
  EXPECT_EQ(WhereX(), 42);
  EXPECT_EQ(WhereY(), 22);
  // An extended key is two codes. The pause takes the 0, and the scan code stays behind for the
  // next ReadKey, which returns it as if it were an ordinary character.
  ASSERT_EQ(ScriptRemaining(), 1u);
  EXPECT_EQ(ReadKey(), static_cast<uint8_t>(Key::F2));
}

}  // namespace
