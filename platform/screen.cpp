// The cell array and its writer. Screen.Cells is indexed [row - 1][col - 1]
// in absolute screen coordinates; the cursor is kept absolute too. GotoXY,
// WhereX and WhereY translate to and from coordinates relative to the output
// window, which count from 1 at the window's top left.
#include <platform/platform.h>

#include <algorithm>
#include <cstdio>

ScreenState Screen;

static void BlankCells(int left, int top, int right, int bottom, uint8_t attr) {
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) Screen.Cells[row - 1][col - 1] = Cell{' ', attr};
}

void ScreenReset() {
  BlankCells(1, 1, ScreenCols, ScreenRows, StartAttr);
  Screen.CursorCol = 1;
  Screen.CursorRow = 1;
  Screen.Fore = StartAttr & 0x0F;
  Screen.Back = StartAttr >> 4;
  Screen.WinLeft = 1;
  Screen.WinTop = 1;
  Screen.WinRight = ScreenCols;
  Screen.WinBottom = ScreenRows;
}

// The screen is ready before any code runs, as on the PC.
[[maybe_unused]] static const bool ScreenReady = (ScreenReset(), true);

uint8_t TextAttr() {
  return static_cast<uint8_t>(Screen.Back * 16 + Screen.Fore);
}

void ClrScr() {
  BlankCells(Screen.WinLeft, Screen.WinTop, Screen.WinRight, Screen.WinBottom, TextAttr());
  Screen.CursorCol = Screen.WinLeft;
  Screen.CursorRow = Screen.WinTop;
}

void GotoXY(int col, int row) {
  int absCol = Screen.WinLeft + col - 1;
  int absRow = Screen.WinTop + row - 1;
  if (col < 1 || row < 1 || absCol > Screen.WinRight || absRow > Screen.WinBottom) return;
  Screen.CursorCol = absCol;
  Screen.CursorRow = absRow;
}

int WhereX() {
  return Screen.CursorCol - Screen.WinLeft + 1;
}
int WhereY() {
  return Screen.CursorRow - Screen.WinTop + 1;
}

void TextColor(int fore) {
  Screen.Fore = static_cast<uint8_t>(fore & 0x0F);
}
void TextBackground(int back) {
  Screen.Back = static_cast<uint8_t>(back & 0x07);
}

void NormVideo() {
  Screen.Fore = StartAttr & 0x0F;
  Screen.Back = StartAttr >> 4;
}

// Scrolls the window up one line; the new bottom line is blank in the
// current attribute.
static void ScrollWindowUp() {
  for (int row = Screen.WinTop; row < Screen.WinBottom; ++row)
    for (int col = Screen.WinLeft; col <= Screen.WinRight; ++col)
      Screen.Cells[row - 1][col - 1] = Screen.Cells[row][col - 1];
  BlankCells(Screen.WinLeft, Screen.WinBottom, Screen.WinRight, Screen.WinBottom, TextAttr());
}

static void LineFeed() {
  if (Screen.CursorRow < Screen.WinBottom)
    ++Screen.CursorRow;
  else
    ScrollWindowUp();
}

void WriteText(std::string_view cp437) {
  for (char c : cp437) {
    auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case 7:  // bell: the PC beeps and writes nothing
        break;
      case 8:  // backspace: one column left, nothing erased
        if (Screen.CursorCol > Screen.WinLeft) --Screen.CursorCol;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        Screen.CursorCol = Screen.WinLeft;
        break;
      default:
        Screen.Cells[Screen.CursorRow - 1][Screen.CursorCol - 1] = Cell{byte, TextAttr()};
        // Writing the window's last column wraps at once, scrolling when
        // that was its last row, as the PC's writer does.
        if (Screen.CursorCol < Screen.WinRight) {
          ++Screen.CursorCol;
        } else {
          Screen.CursorCol = Screen.WinLeft;
          LineFeed();
        }
    }
  }
}

void WriteLn(std::string_view cp437) {
  WriteText(cp437);
  Screen.CursorCol = Screen.WinLeft;
  LineFeed();
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenCols || bottom > ScreenRows || left > right ||
      top > bottom)
    return;
  Screen.WinLeft = left;
  Screen.WinTop = top;
  Screen.WinRight = right;
  Screen.WinBottom = bottom;
  Screen.CursorCol = left;
  Screen.CursorRow = top;
}

void FullWindow() {
  Window(1, 1, ScreenCols, ScreenRows);
}

static bool OnScreen(int col, int row) {
  return col >= 1 && col <= ScreenCols && row >= 1 && row <= ScreenRows;
}

uint8_t CellChar(int col, int row) {
  return OnScreen(col, row) ? Screen.Cells[row - 1][col - 1].Char : 0;
}
uint8_t CellAttr(int col, int row) {
  return OnScreen(col, row) ? Screen.Cells[row - 1][col - 1].Attr : 0;
}

std::string RowText(int row, int col, int length) {
  std::string cp437;
  int last = static_cast<int>(std::min<long long>(ScreenCols, 1LL * col + length - 1));
  for (int c = std::max(col, 1); c <= last; ++c)
    if (OnScreen(c, row)) cp437 += static_cast<char>(Screen.Cells[row - 1][c - 1].Char);
  return Cp437ToUtf8(cp437);
}

std::string RowText(int row) {
  return RowText(row, 1, ScreenCols);
}

std::string ScreenDump() {
  std::string dump;
  char line[128];
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::snprintf(line, sizeof line, "%02d|", row);
    dump += line;
    dump += text;
    dump += '\n';
  }
  std::snprintf(line, sizeof line, "cursor at column %d, row %d; attribute 0x%02X\n",
                Screen.CursorCol, Screen.CursorRow, TextAttr());
  dump += line;
  return dump;
}
