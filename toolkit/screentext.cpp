// Positioned screen texts, the frame and row blanking. Coordinates are the
// platform's: rows 1-25, columns 1-80 of the current window (the full
// screen everywhere this is used).
#include <toolkit/toolkit.h>

#include <platform/platform.h>

bool ColorMode = false;

// Row or column from two characters of a text. Anything but two digits is
// position 0, which GotoXY ignores, so a malformed text is drawn at the
// cursor instead of somewhere arbitrary.
static int TwoDigitField(const std::string& text, size_t at) {
  if (text.size() < at + 2) return 0;
  char tens = text[at], units = text[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return 0;
  return (tens - '0') * 10 + (units - '0');
}

static char FlagAt(const std::string& text, size_t at) {
  return at < text.size() ? text[at] : '0';
}

void ShowText(const ScreenText& text) {
  const std::string used = text.substr(0, 90);
  const int row = TwoDigitField(used, 0);
  const int col = TwoDigitField(used, 2);
  const char flagA = FlagAt(used, 4), flagB = FlagAt(used, 5), flagC = FlagAt(used, 6);

  // Later steps override earlier ones; without flag C the background stays
  // as it is, which is black because every ShowText ends on black.
  if (ColorMode) {
    TextColor(flagA == '1' ? 14 : 7);
    if (flagB == '1')
      TextColor(11);
    else if (flagB == '2')
      TextColor(10);
    else if (flagB == '3')
      TextColor(4);
    if (flagC == '1') {
      TextColor(0);
      TextBackground(3);
    }
  } else {
    TextColor(flagA == '1' || flagB == '1' ? 14 : 7);
    if (flagC == '1') {
      TextColor(0);
      TextBackground(15);  // the setter keeps the low three bits: light grey
    }
  }

  GotoXY(col, row);
  if (used.size() > 8) WriteText(std::string_view(used).substr(8));
  TextColor(15);
  TextBackground(0);
}

void DrawFrame() {
  const std::string fullRow(80, '\xB0');
  ClrScr();
  TextColor(7);
  GotoXY(1, 2);
  WriteText(fullRow);
  WriteLn();
  for (int row = 3; row <= 22; ++row) {
    GotoXY(1, row);
    WriteText("\xB0");
    GotoXY(80, row);
    WriteText("\xB0");
  }
  // The character in column 80 of row 22 left the cursor on row 23.
  WriteText(fullRow);
}

void ClearRow(const std::string& row) {
  ShowText(row + "020000" + std::string(77, ' '));
}
