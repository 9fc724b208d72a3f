/*
 * Checks how text reaches the emulated 80 by 25 screen, by reading back characters, attributes and
 * the cursor. ShowText takes one string: two digits for the row, two for the column, four flags,
 * then the text. The flags choose the attribute, which also depends on the global ColorMode, so
 * the fixture resets the platform and sets monochrome before each test. Whatever colours a text
 * was shown in, ShowText leaves white on black as the current attribute, and DrawFrame and later
 * direct writes start from that.
 */
#include <toolkit/toolkit.h>

#include <platform/platform.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ToolkitScreenTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformReset();
    ColorMode = false;
  }
};

struct AttrCase {
  const char* Flags;
  uint8_t Colour;      // attribute in colour mode
  uint8_t Monochrome;  // attribute in monochrome
};

TEST_F(ToolkitScreenTextTest, FlagsGiveTheAttributeOfEachMode) {
  // In these cases a 1 as third flag gives the bar attribute, 0x30 or 0x70, whatever the first two
  // say. Otherwise a second flag of 1 to 3 picks the colour and outranks the first; in monochrome
  // only its 1 shows, as 0x0E. The fourth flag changes nothing.
  const AttrCase cases[] = {
      {"0000", 0x07, 0x07}, {"1000", 0x0E, 0x0E}, {"0100", 0x0B, 0x0E}, {"0200", 0x0A, 0x07},
      {"0300", 0x04, 0x07}, {"1100", 0x0B, 0x0E}, {"1200", 0x0A, 0x0E}, {"1300", 0x04, 0x0E},
      {"0400", 0x07, 0x07}, {"2000", 0x07, 0x07}, {"0001", 0x07, 0x07}, {"0010", 0x30, 0x70},
      {"1010", 0x30, 0x70}, {"0110", 0x30, 0x70}, {"0210", 0x30, 0x70}, {"0310", 0x30, 0x70},
      {"1110", 0x30, 0x70}, {"0020", 0x07, 0x07},
  };
  for (bool colour : {true, false}) {
    for (const AttrCase& c : cases) {
      SCOPED_TRACE(std::string(c.Flags) + (colour ? " colour" : " monochrome"));
      // A fresh screen for each case, so that cells left by the case before can't pass for this
      // one's.
      PlatformReset();
      ColorMode = colour;
      ShowText(std::string("0710") + c.Flags + "AB");
      const uint8_t expected = colour ? c.Colour : c.Monochrome;
      EXPECT_EQ(RowText(7, 10, 2), "AB");
      // CellAttr takes the column first, RowText the row.
      EXPECT_EQ(CellAttr(10, 7), expected);
      EXPECT_EQ(CellAttr(11, 7), expected);
      EXPECT_EQ(CellAttr(12, 7), StartAttr);
      EXPECT_EQ(TextAttr(), 0x0F);
      EXPECT_EQ(WhereX(), 12);
      EXPECT_EQ(WhereY(), 7);
    }
  }
}

TEST_F(ToolkitScreenTextTest, TextIsCutAfterItsEightySecondCharacter) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  ShowText("03011000" + text);
  EXPECT_EQ(RowText(3), text.substr(0, 80));
  // Characters 81 and 82 wrap to the next row; the blank after them shows that the 83rd was
  // dropped.
  EXPECT_EQ(RowText(4, 1, 3), text.substr(80, 2) + " ");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
}

TEST_F(ToolkitScreenTextTest, HeaderAloneOnlyMovesTheCursor) {
  ShowText("01011000title");
  // Sets an attribute other than 0x0F, so the check below shows that ShowText changes it even with
  // no text to write.
  TextColor(4);
  TextBackground(1);
  const ScreenState before = Screen;
  ShowText("12300010");
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 12);
  EXPECT_EQ(TextAttr(), 0x0F);
  EXPECT_EQ(std::memcmp(Screen.Cells, before.Cells, sizeof Screen.Cells), 0) << ScreenDump();
}

TEST_F(ToolkitScreenTextTest, PositionOffTheScreenWritesAtTheCursor) {
  // Row 0, column 81, row 26, and both zero: each lies just outside rows 1 to 25 or columns 1 to
  // 80. The flags still apply.
  for (const char* position : {"0010", "0581", "2610", "0000"}) {
    SCOPED_TRACE(position);
    PlatformReset();
    GotoXY(5, 7);
    ShowText(std::string(position) + "1000XY");
    EXPECT_EQ(RowText(7, 5, 2), "XY");
    EXPECT_EQ(CellAttr(5, 7), 0x0E);
    EXPECT_EQ(WhereX(), 7);
    EXPECT_EQ(WhereY(), 7);
  }
}

TEST_F(ToolkitScreenTextTest, DirectWritesAfterShowTextAreWhiteOnBlack) {
  for (bool colour : {true, false}) {
    ColorMode = colour;
    ShowText("05050010BAR");
    WriteText("z");
    // BAR fills columns 5 to 7, so the z lands in column 8.
    EXPECT_EQ(CellAttr(8, 5), 0x0F);
  }
}

TEST_F(ToolkitScreenTextTest, DrawFrameClearsAndDrawsTheShadeBorder) {
  // Old text inside and outside the frame's rows, so that a missing clear would show.
  ShowText("01011000old title");
  ShowText("12400000old text");
  DrawFrame();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool border =
          row == 2 || row == 23 || ((row >= 3 && row <= 22) && (col == 1 || col == 80));
      SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col);
      EXPECT_EQ(CellChar(col, row), border ? 0xB0 : ' ');
      // The clear uses the attribute ShowText left behind; the frame is light grey.
      EXPECT_EQ(CellAttr(col, row), border ? 0x07 : 0x0F);
      // Stops at the first wrong cell instead of reporting up to 2000.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // CellChar gives the stored byte 0xB0, RowText the same cell as a printable character.
  EXPECT_EQ(RowText(2, 1, 1), "░");
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 24);
}

TEST_F(ToolkitScreenTextTest, ClearRowBlanksColumnsTwoToSeventyEight) {
  TextBackground(1);
  TextColor(14);
  for (int row = 20; row <= 22; ++row) {
    GotoXY(1, row);
    WriteText(std::string(80, 'x'));
  }
  NormVideo();  // between screens the background is black
  ClearRow("21");
  for (int col = 1; col <= 80; ++col) {
    SCOPED_TRACE(col);
    const bool cleared = col >= 2 && col <= 78;
    EXPECT_EQ(CellChar(col, 21), cleared ? ' ' : 'x');
    // 0x1E is yellow (14) on blue (1), the attribute the row was filled with; columns 1, 79 and 80
    // must keep it.
    EXPECT_EQ(CellAttr(col, 21), cleared ? 0x07 : 0x1E);
    EXPECT_EQ(CellChar(col, 20), 'x');
  }
  EXPECT_EQ(TextAttr(), 0x0F);
}

}  // namespace
