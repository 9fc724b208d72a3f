/*
 * Checks the text screen, a grid of 80 columns by 25 rows that holds a character and an attribute
 * per cell, with a window, a cursor and current colours. The tests change it with the writing,
 * moving and colour calls and read it back with RowText, CellChar and CellAttr. Those readers take
 * screen coordinates, while GotoXY, WhereX and WhereY count from the window's top left corner. The
 * state is program-wide, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>

#include <climits>

class PlatformScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformReset(); }
};

TEST_F(PlatformScreenTest, StartsBlankInLightGreyWithTheCursorTopLeft) {
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  // An attribute has the background in its high hex digit and the foreground in its low one: 0x07
  // is colour 7 on colour 0.
  EXPECT_EQ(CellAttr(80, 25), 0x07);
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(PlatformScreenTest, WriteTextWrapsAtTheWindowsRightEdge) {
  Window(10, 5, 14, 7);
  TextColor(14);
  // Columns 10 to 14 hold five characters, so ABCDE fills row 5 and FG goes to row 6. The cursor
  // ends in window column 3, which is screen column 10 + 3 - 1 = 12.
  WriteText("ABCDEFG");
  EXPECT_EQ(RowText(5, 9, 7), " ABCDE ");
  EXPECT_EQ(RowText(6, 9, 7), " FG    ");
  EXPECT_EQ(CellAttr(11, 6), 0x0E);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(Screen.CursorCol, 12);
}

TEST_F(PlatformScreenTest, WritingColumn80MovesToColumn1OfTheNextRowAtOnce) {
  GotoXY(79, 1);
  WriteText("XY");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  WriteText("Z");
  EXPECT_EQ(RowText(1, 79, 2), "XY");
  EXPECT_EQ(CellChar(1, 2), 'Z');
}

TEST_F(PlatformScreenTest, WritingPastTheWindowsLastRowScrollsOnlyTheWindow) {
  WriteText("OUTSIDE");  // row 1, above the window
  GotoXY(1, 3);
  WriteText("L");  // column 1, left of the window
  Window(5, 2, 10, 4);
  // The window has 6 x 3 = 18 cells and this text has 17 characters. The next C fills the last
  // cell and scrolls, and D then starts the new bottom row.
  WriteText("AAAAAABBBBBBCCCCC");
  TextBackground(1);
  WriteText("CD");  // fills the last cell and scrolls
  EXPECT_EQ(RowText(2, 5, 6), "BBBBBB");
  EXPECT_EQ(RowText(3, 5, 6), "CCCCCC");
  EXPECT_EQ(RowText(4, 5, 6), "D     ");
  EXPECT_EQ(CellAttr(10, 4), 0x17);  // the new line is blank in the current attribute
  // Scrolling carries attributes along with the characters: this cell was written before the
  // background changed.
  EXPECT_EQ(CellAttr(5, 3), 0x07);
  EXPECT_EQ(RowText(1, 1, 7), "OUTSIDE");
  EXPECT_EQ(CellChar(1, 3), 'L');
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(PlatformScreenTest, WritingTheBottomRightCellScrollsTheFullScreen) {
  WriteText("TOP");
  GotoXY(1, 2);
  WriteText("SECOND");
  GotoXY(80, 25);
  WriteText("Z");
  EXPECT_EQ(RowText(1, 1, 6), "SECOND");
  // Z was written in row 25; the scroll moved it up one row.
  EXPECT_EQ(CellChar(80, 24), 'Z');
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(PlatformScreenTest, WriteLnGoesToColumn1OfTheNextRowAndScrollsAtTheBottom) {
  Window(3, 1, 8, 2);
  WriteLn("AB");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  // The window has two rows, so CD is written in the last one, and its line end scrolls it to row
  // 1 and pushes AB out.
  WriteLn("CD");
  EXPECT_EQ(RowText(1, 3, 2), "CD");
  EXPECT_EQ(RowText(2, 3, 2), "  ");
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(PlatformScreenTest, BackspaceMovesLeftErasingNothingAndStopsAtTheWindowsLeftEdge) {
  Window(5, 1, 20, 1);
  WriteText("ABC\b\b");
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(RowText(1, 5, 3), "ABC");
  // The first backspace goes from column 2 to column 1; the other two have no effect.
  WriteText("\b\b\b");
  EXPECT_EQ(WhereX(), 1);
  WriteText("x");
  EXPECT_EQ(RowText(1, 5, 3), "xBC");
}

TEST_F(PlatformScreenTest, CarriageReturnAndLineFeedMoveTheCursor) {
  Window(3, 2, 10, 5);
  // A carriage return goes to column 1 of the same row, so C replaces A. A line feed keeps the
  // column, so D lands in column 2 of the next row.
  WriteText("AB\rC\nD");
  EXPECT_EQ(RowText(2, 3, 2), "CB");
  EXPECT_EQ(RowText(3, 3, 3), " D ");
}

TEST_F(PlatformScreenTest, ClrScrClearsOnlyTheWindowInTheCurrentAttribute) {
  // Filling row 25 to its last column scrolls the screen, which leaves the # signs in rows 1 to 24
  // and row 25 blank. The rows checked below are all among the filled ones.
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    WriteText(std::string(80, '#'));
  }
  TextColor(14);
  TextBackground(3);
  Window(3, 3, 5, 4);
  ClrScr();
  EXPECT_EQ(RowText(3, 2, 5), "#   #");
  EXPECT_EQ(RowText(4, 2, 5), "#   #");
  EXPECT_EQ(RowText(2, 2, 5), "#####");
  EXPECT_EQ(RowText(5, 2, 5), "#####");
  // Background 3 and foreground 14 give 3 * 16 + 14 = 0x3E. Column 2 lies outside the window and
  // keeps its old attribute.
  EXPECT_EQ(CellAttr(4, 4), 0x3E);
  EXPECT_EQ(CellAttr(2, 4), 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(Screen.CursorCol, 3);
  EXPECT_EQ(Screen.CursorRow, 3);
}

TEST_F(PlatformScreenTest, GotoXYIsRelativeToTheWindowAndIgnoresPositionsOutsideIt) {
  struct Case {
    int Col, Row;
    bool Moves;
  };
  const Case cases[] = {{1, 1, true},  {11, 3, true}, {12, 1, false}, {1, 4, false},
                        {0, 1, false}, {1, 0, false}, {-3, 2, false}};
  for (const Case& c : cases) {
    Window(10, 10, 20, 12);
    // Parks the cursor at a known place, so that an ignored move shows as no change. The window is
    // 11 columns by 3 rows: 11,3 is its last position, and 12,1 and 1,4 are just beyond it.
    GotoXY(2, 2);
    GotoXY(c.Col, c.Row);
    if (c.Moves) {
      EXPECT_EQ(Screen.CursorCol, 9 + c.Col) << c.Col << "," << c.Row;
      EXPECT_EQ(Screen.CursorRow, 9 + c.Row) << c.Col << "," << c.Row;
    } else {
      EXPECT_EQ(WhereX(), 2) << c.Col << "," << c.Row;
      EXPECT_EQ(WhereY(), 2) << c.Col << "," << c.Row;
    }
  }
  FullWindow();
  GotoXY(5, 5);
  // A position off the screen is dropped as a whole: the valid row 1 here and the valid column 1
  // in the next call are not used either.
  GotoXY(81, 1);
  GotoXY(1, 26);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 5);
  GotoXY(80, 25);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(PlatformScreenTest, ColoursMakeTheAttributeAndTheBackgroundKeepsItsLowThreeBits) {
  TextColor(14);
  // 15 & 7 = 7, so the attribute becomes 7 * 16 + 14 = 0x7E.
  TextBackground(15);
  EXPECT_EQ(Screen.Back, 7);
  EXPECT_EQ(TextAttr(), 0x7E);
  TextBackground(3);
  TextColor(0);
  EXPECT_EQ(TextAttr(), 0x30);
  NormVideo();
  EXPECT_EQ(TextAttr(), 0x07);
}

TEST_F(PlatformScreenTest, FullWindowAndInvalidWindows) {
  Window(5, 5, 4, 6);  // left of right: ignored
  Window(1, 1, 81, 25);
  EXPECT_EQ(Screen.WinRight, 80);
  Window(2, 3, 40, 10);
  EXPECT_EQ(Screen.CursorCol, 2);
  EXPECT_EQ(Screen.CursorRow, 3);
  FullWindow();
  EXPECT_EQ(Screen.WinLeft, 1);
  EXPECT_EQ(Screen.WinTop, 1);
  EXPECT_EQ(Screen.WinRight, 80);
  EXPECT_EQ(Screen.WinBottom, 25);
}

TEST_F(PlatformScreenTest, RowsReadAsUtf8AndTheDumpShowsRowsAndCursor) {
  GotoXY(1, 2);
  // Text goes in as code page 437, one byte per cell, and is read back as UTF-8, where these
  // glyphs take two or three bytes. The 7 passed to RowText therefore counts cells, not bytes.
  WriteText("\xB0\xC4 caf\x82");
  EXPECT_EQ(RowText(2, 1, 7), "░─ café");
  EXPECT_EQ(CellChar(0, 1), 0);
  EXPECT_EQ(RowText(26), "");
  EXPECT_EQ(RowText(2, 79, INT_MAX), "  ");  // cut at the screen's edge, no overflow
  EXPECT_EQ(RowText(2, INT_MIN, 3), "");
  std::string dump = ScreenDump();
  EXPECT_NE(dump.find("02|░─ café\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("column 8, row 2"), std::string::npos) << dump;
}
