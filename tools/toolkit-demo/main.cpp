// toolkit-demo: the screen toolkit in a real terminal, for looking at the
// glyphs and colours by eye and for the terminal test.
//
//   F  edit the sample form (a text, a number and a date field)
//   K  key codes: every key read is shown as its code(s); X leaves
//   M  switch the mode the form is drawn in (colour / monochrome)
//   ESC, Q  quit
#include <toolkit/toolkit.h>

#include <platform/platform.h>

#include <cstdio>
#include <string>

namespace {

struct DemoState {
  bool FormColour = true;        // mode of the form rows
  std::string Name = "SMITH";    // the text field
  double Cost = 12.5;            // the number field
  CatalogDate Date{12, 31, 90};  // the date field
  std::string KeyLog;            // codes shown in key-code mode
};
DemoState Demo;

const char* const FlagB[] = {"0", "1", "2", "3"};

// One sample per flag combination: A 0/1 x B 0-3 x C 0/1, eight rows of two.
void DrawSamples(int firstCol, bool colour) {
  ColorMode = colour;
  ShowText("03" + TwoDigits(firstCol) + "1000" + (colour ? "COLOUR MODE" : "MONOCHROME"));
  int index = 0;
  for (int c = 0; c <= 1; ++c) {
    for (int a = 0; a <= 1; ++a) {
      for (int b = 0; b <= 3; ++b, ++index) {
        const std::string flags = std::to_string(a) + FlagB[b] + std::to_string(c) + "0";
        const int row = 4 + index % 8;
        const int col = firstCol + (index / 8) * 19;
        ShowText(TwoDigits(row) + TwoDigits(col) + flags + " " + flags + " Sample ");
      }
    }
  }
}

void DrawForm() {
  ColorMode = Demo.FormColour;
  ShowText(std::string("13030000Form, ") + (Demo.FormColour ? "colour    " : "monochrome"));
  ShowText("14030000Name:");
  ShowText("14400000Cost:");
  ShowText("14560000Date:");
  std::string name = Demo.Name.substr(0, 25);
  name.resize(25, ' ');
  char cost[32];
  std::snprintf(cost, sizeof cost, "%7.2f", Demo.Cost);
  ShowText("14091000" + UnderscoreTrailing(name));
  ShowText(std::string("14461000") + cost);
  ShowText("14621000" + TwoDigits(Demo.Date.Month) + TwoDigits(Demo.Date.Day) +
           TwoDigits(Demo.Date.Year));
}

void DrawMain() {
  ColorMode = true;
  DrawFrame();
  ShowText("01010010" + std::string(" SHELVOX TOOLKIT DEMO") + std::string(59, ' '));
  DrawSamples(3, true);
  DrawSamples(42, false);
  DrawForm();
  // Every glyph class the screens use: shade, line, square, arrows.
  ShowText(
      "16030000Glyphs: \x18 up  \x19 down  \xFE square  \xB1 medium  \xB0 light  "
      "\xC4\xC4\xC4 line  \x82 accent");
  ShowText("18030000Key codes:");
  ShowText("19031000" + Demo.KeyLog);
  ShowText("24011000F");
  ShowText("24020000 form   ");
  ShowText("24101000K");
  ShowText("24110000 key codes   ");
  ShowText("24241000M");
  ShowText("24250000 mode   ");
  ShowText("24331000ESC");
  ShowText("24360000 quit");
}

void EditForm() {
  ColorMode = Demo.FormColour;
  char state = 'N';
  bool movedBack = false;
  int field = 0;
  while (field < 3) {
    switch (field) {
      case 0:
        EditText("14091000", 25, false, movedBack, Demo.Name, state);
        break;
      case 1:
        EditNumber("14461000", 7, 2, movedBack, Demo.Cost, state);
        break;
      case 2:
        EditDate("14621000", movedBack, Demo.Date, state);
        break;
    }
    if (state == 'E') break;
    field = movedBack ? (field > 0 ? field - 1 : 0) : field + 1;
  }
  DrawMain();
}

// Each key read is logged as its codes: "65", or "0 72" for an extended key.
void KeyCodes() {
  ShowText("18031000Key codes (X ends):");
  ColorMode = true;
  for (;;) {
    GotoXY(3 + static_cast<int>(Demo.KeyLog.size()), 19);
    const uint8_t first = ReadKey();
    std::string entry = std::to_string(first);
    if (first == 0) {
      entry += ' ';
      entry += std::to_string(ReadKey());
    } else if (first == 'x' || first == 'X') {
      break;
    }
    Demo.KeyLog += entry + "  ";
    if (Demo.KeyLog.size() > 70) Demo.KeyLog = entry + "  ";
    ShowText("19030000" + std::string(76, ' '));
    ShowText("19031000" + Demo.KeyLog);
  }
  DrawMain();
}

int DemoBody(int, char**) {
  DrawMain();
  for (;;) {
    GotoXY(1, 25);
    const uint8_t key = ReadKey();
    if (key == 0) {
      ReadKey();
      continue;
    }
    switch (key) {
      case 'f':
      case 'F':
        EditForm();
        break;
      case 'k':
      case 'K':
        KeyCodes();
        break;
      case 'm':
      case 'M':
        Demo.FormColour = !Demo.FormColour;
        DrawMain();
        break;
      case 27:
      case 'q':
      case 'Q':
        NormVideo();
        ClrScr();
        return 0;
      default:
        break;
    }
  }
}

const ProgramUsage Usage = {
    "toolkit-demo", "",
    "The screen toolkit in a real terminal, to look at the glyphs and colours:\n"
    "every flag combination in both modes, a sample form, the codes of keys.\n"
    "  F  edit the sample form    K  key codes (X leaves)\n"
    "  M  colour / monochrome     ESC, Q  quit\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 on quitting; 1 when standard input or output is not a\n"
    "terminal; 2 wrong option.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage); code >= 0) return code;
  return RunProgram(argc, argv, DemoBody);
}
