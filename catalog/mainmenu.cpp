// The main menu: six lines, a highlight moved with the arrows (or P and H),
// a hot letter per line, and ENTER or the letter to choose.
#include <catalog/catalog.h>
#include <catalog/notices.h>

namespace {

struct MenuEntry {
  const char* Line;     // row and column of the line ("1023"); the flags depend on the highlight
  const char* Text;     // 34 characters
  const char* HotSpot;  // ScreenText of the hot letter (emphasised)
  char Choice;          // MenuChoice of the line
};

constexpr int MenuLines = 6;

// Index 0 is line 1.
const MenuEntry MainMenuTable[MenuLines] = {
    {"1023", " On-line catalog                  ", "10241000O", 'S'},
    {"1123", " Add book or magazine information ", "11241000A", 'A'},
    {"1223", " Change or delete information     ", "12241000C", 'C'},
    {"1323", " print List by reference number   ", "13301000L", 'L'},
    {"1423", " Rebuild indexes                  ", "14241000R", 'R'},
    {"1523", " eXit to DOS                      ", "15251000X", 'X'},
};

const ScreenText MenuHint = "18121000Highlight Menu Item with <Up/Down Arrows> then press <ENTER> ";

void DrawMainMenu(int highlighted) {
  for (int line = 1; line <= MenuLines; ++line) {
    const MenuEntry& entry = MainMenuTable[line - 1];
    ShowText(std::string(entry.Line) + (line == highlighted ? "0010" : "0000") + entry.Text);
  }
  for (int line = 1; line <= MenuLines; ++line) {
    if (line != highlighted) ShowText(MainMenuTable[line - 1].HotSpot);
  }
  ShowText(MenuHint);
}

void SelectLine(int line, bool chosen) {
  MenuLine = static_cast<int16_t>(line);
  MenuChoice = MainMenuTable[line - 1].Choice;
  if (chosen) LoopState = 'Y';
}

// Characters and scan codes share one table: P is Down, H is Up, and an
// extended key whose scan code is a listed letter acts as that letter.
void DispatchMenuKey(uint8_t code) {
  switch (code) {
    case static_cast<uint8_t>(Key::Down):  // 'P'
      if (MenuLine < MenuLines) SelectLine(MenuLine + 1, false);
      break;
    case static_cast<uint8_t>(Key::Up):  // 'H'
      if (MenuLine > 1) SelectLine(MenuLine - 1, false);
      break;
    case 'O': SelectLine(1, true); break;
    case 'A': SelectLine(2, true); break;
    case 'C': SelectLine(3, true); break;
    case 'L': SelectLine(4, true); break;
    case 'R': SelectLine(5, true); break;
    case 'X': SelectLine(6, true); break;
    case KeyEnter: LoopState = 'Y'; break;
    default: break;  // ESC included
  }
}

bool IsMenuChoice(char c) {
  return c == 'A' || c == 'C' || c == 'L' || c == 'R' || c == 'S' || c == 'X';
}

}  // namespace

void MainMenu() {
  MenuLine = 1;
  MenuChoice = 'S';
  MenuNotice.clear();
  do {
    DrawTitledFrame();
    do {
      DrawMainMenu(MenuLine);
      LoopState = 'N';
      // What the function just left did, until the next key.
      if (!MenuNotice.empty()) ShowText("20100000" + MenuNotice);
      uint8_t code = UpCase(ReadKey());
      if (!MenuNotice.empty()) {
        ClearRow("20");
        MenuNotice.clear();
      }
      if (code == 0) code = ReadKey();
      DispatchMenuKey(code);
      DrawMainMenu(MenuLine);
    } while (!(IsMenuChoice(MenuChoice) && LoopState == 'Y'));
    switch (MenuChoice) {
      case 'A': CatalogProgram.Functions.Adding(); LoopState = 'N'; break;
      case 'C': CatalogProgram.Functions.Changing(); LoopState = 'N'; break;
      case 'L': CatalogProgram.Functions.Printing(); LoopState = 'N'; break;
      case 'R': CatalogProgram.Functions.Rebuilding(); LoopState = 'N'; break;
      default: break;  // 'S' and 'X' leave the menu
    }
  } while (MenuChoice != 'S' && MenuChoice != 'X');
  MainState = MenuChoice;
}
