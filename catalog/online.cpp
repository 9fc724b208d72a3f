// The on-line catalog's way in: the small menu of the three catalogs, the
// opening letter, and one run of the browser between opening and closing
// the catalog file set.
#include <catalog/catalog.h>

#include <iterator>

OnlineCatalogState Online;

namespace {

struct SelectionLine {
  const char* Line;     // row and column of the line; the flags depend on the highlight
  const char* Text;     // 17 characters
  const char* HotSpot;  // ScreenText of the hot letter (emphasised)
  char Choice;          // MenuChoice of the line
};

constexpr int SelectionLines = 4;

// Index 0 is line 1.
const SelectionLine SelectionTable[SelectionLines] = {
    {"1031", " SUBJECT Catalog ", "10321000S", 'S'},
    {"1131", " TITLE Catalog   ", "11321000T", 'T'},
    {"1231", " AUTHOR Catalog  ", "12321000A", 'A'},
    {"1331", " Menu            ", "13321000M", 'M'},
};

const ScreenText SelectionHint =
    "18121000Highlight CATALOG with <Up/Down Arrows> then press <ENTER> ";

// Eight blanks, the question, seven blanks: columns 12-70, over the hint.
// The five backspaces bring the cursor back to column 66.
const ScreenText OpeningPrompt =
    "18120000        Enter LETTER (A-Z) for opening the CATALOG :       \b\b\b\b\b";

const ScreenText EmptyCatalogMessage[] = {
    "10101000\"Shelvox\" must contain at least 10 items (books or",
    "11101000magazines) with 10 or more total subjects to display the",
    "12101000catalog properly.  Please add additional items and subjects.",
};

void SelectLine(int line, bool chosen) {
  MenuLine = static_cast<int16_t>(line);
  MenuChoice = SelectionTable[line - 1].Choice;
  if (chosen) LoopState = 'Y';
}

// Characters and scan codes share one table: P is Down, H is Up, and an
// extended key whose scan code is a listed letter acts as that letter
// (Right arrow as M, Delete as S, F7 as A).
void DispatchSelectionKey(uint8_t code) {
  switch (code) {
    case static_cast<uint8_t>(Key::Down):  // 'P'
      if (MenuLine < SelectionLines) SelectLine(MenuLine + 1, false);
      break;
    case static_cast<uint8_t>(Key::Up):  // 'H'
      if (MenuLine > 1) SelectLine(MenuLine - 1, false);
      break;
    case 'S': SelectLine(1, true); break;
    case 'T': SelectLine(2, true); break;
    case 'A': SelectLine(3, true); break;
    case 'M': SelectLine(4, true); break;
    case KeyEnter: LoopState = 'Y'; break;
    default: break;  // ESC included
  }
}

int LineOfCatalog(char choice) {
  switch (choice) {
    case 'S': return 1;
    case 'T': return 2;
    default: return 3;
  }
}

// The opening letter, echoed. ESC gives 0: the reader goes back to the
// menu. ENTER, Tab, Backspace and the other control codes, and function
// and cursor keys (both of their codes), name no letter and are passed
// over, so nothing opens at a key the key builders do not define.
uint8_t ReadOpeningKey() {
  for (;;) {
    uint8_t code = ReadKey();
    if (code == 0) {
      ReadKey();
      continue;
    }
    if (code == KeyEsc) return 0;
    if (code < 32) continue;
    code = UpCase(code);
    WriteText(std::string(1, static_cast<char>(code)));
    return code;
  }
}

void ShowEmptyCatalogMessage() {
  ClrScr();
  for (const ScreenText& line : EmptyCatalogMessage) ShowText(line);
  PressEnterPause();
}

}  // namespace

void DrawCatalogMenu() {
  for (int line = 1; line <= SelectionLines; ++line) {
    const SelectionLine& entry = SelectionTable[line - 1];
    ShowText(std::string(entry.Line) + (line == MenuLine ? "0010" : "0000") + entry.Text);
  }
  for (int line = 1; line <= SelectionLines; ++line) {
    if (line != MenuLine) ShowText(SelectionTable[line - 1].HotSpot);
  }
  ShowText(SelectionHint);
}

void CatalogSelection() {
  MenuLine = 1;
  MenuChoice = 'S';
  size_t endKeysTyped = 0;  // public terminal: how much of PublicEndKeys was just typed
  do {
    DrawTitledFrame();
    do {
      DrawCatalogMenu();
      LoopState = 'N';
      uint8_t code = UpCase(ReadKey());
      const bool extended = code == 0;
      if (extended) code = ReadKey();
      if (CatalogProgram.PublicTerminal) {
        // Plain keys only: an extended key whose scan code has the value
        // is no part of the sequence.
        if (extended)
          endKeysTyped = 0;
        else
          endKeysTyped = code == PublicEndKeys[endKeysTyped] ? endKeysTyped + 1 : code == PublicEndKeys[0] ? 1 : 0;
        if (endKeysTyped == std::size(PublicEndKeys)) {
          CatalogProgram.PublicEndAsked = true;
          MenuChoice = 'M';
          break;
        }
      }
      DispatchSelectionKey(code);
      DrawCatalogMenu();
    } while (LoopState != 'Y');
    if (CatalogProgram.PublicEndAsked) break;
    if (MenuChoice != 'M') {
      OnlineCatalog();
      // The keyword catalog has no line of its own: the one F5 came from.
      if (MenuChoice == 'K') MenuChoice = Online.KeywordFrom;
      // The browser may have switched catalogs: the one last browsed is
      // highlighted.
      MenuLine = static_cast<int16_t>(LineOfCatalog(MenuChoice));
    }
  } while (MenuChoice != 'M');
  MainState = MenuChoice;
}

void OnlineCatalog() {
  Online = OnlineCatalogState{};
  LoopState = 'N';
  ClearRow("16");
  ShowText(OpeningPrompt);
  const uint8_t letter = ReadOpeningKey();
  if (letter == 0) return;

  // Every key variable is prepared: the browser can switch catalogs.
  SubjectPosKey = OpeningLetterKey('S', static_cast<char>(letter));
  TitlePosKey = OpeningLetterKey('T', static_cast<char>(letter));
  AuthorPosKey = OpeningLetterKey('A', static_cast<char>(letter));

  BeginReading();
  OpenCatalogFiles();
  do {
    // The first entry at or after the letter, else the last entry.
    IndexFile& index = CatalogIndex();
    IndexSeek(index, CatalogRecNo(), CatalogPosKey());
    if (!EngineOk) IndexPrev(index, CatalogRecNo(), CatalogPosKey());
    if (EngineOk) {
      BrowseCatalog();
    } else {
      ShowEmptyCatalogMessage();
      LoopState = 'Y';
    }
  } while (LoopState != 'Y');
  CloseCatalogFiles();
  EndReading();
}
