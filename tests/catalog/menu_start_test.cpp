// The catalog program from its start to its end: the sign-on screen, the
// main menu's drawing and key table, the menu functions' return, the end.
#include "catalog_library.h"

#include <configure/configure.h>
#include <signal.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t Plain = 0x07, Emphasis = 0x0E, ColourBar = 0x30, MonoBar = 0x70;

// Which stand-in ran, in order: one letter each.
std::string Calls;

void StandInSelection() {
  Calls += 'S';
  // The catalog selection leaves its own menu's line and letter behind.
  MenuLine = 3;
  MenuChoice = 'A';
  MainState = 'M';
}
void StandInAdding() {
  Calls += 'A';
  LoopState = 'E';  // a form leaves its EditState here
}
void StandInChanging() { Calls += 'C'; }
void StandInPrinting() { Calls += 'L'; }
void StandInRebuilding() { Calls += 'R'; }

class CatalogMenu : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-menu"};

  void SetUp() override {
    PlatformReset();
    CatalogProgram = {};
    CatalogProgram.Functions = {StandInSelection, StandInAdding, StandInChanging,
                                StandInPrinting, StandInRebuilding};
    CatalogConfig = {};
    ColorMode = false;
    Calls.clear();
    ASSERT_TRUE(Dir.Enter());
  }

  // A library as configure makes it: SHLV.CNF and the ten empty files.
  void MakeLibrary(char colourAnswer, const std::string& title = "Test Library") {
    EngineInit();
    CatalogConfig = LibrarySettings(title, "Branch", colourAnswer);
    ASSERT_TRUE(CreateEmptyCatalogFiles());
    WriteConfiguration(CatalogConfig);
    CatalogConfig = {};
  }

  // The program's exit code when it ended; -1 when its body returned
  // without one.
  int RunCatalog() {
    int returned = -1;
    char name[] = "catalog";
    char* argv[] = {name, nullptr};
    const int ended = CatchProgramEnd([&] { returned = CatalogMain(1, argv); });
    return ended == -1 ? returned : ended;
  }

  // Runs until the key script runs dry, the menu waiting for a key.
  void RunToMenuWait(const std::string& keys) {
    ScriptKeys(" ");  // the sign-on screen's key
    ScriptKeys(keys);
    EXPECT_THROW(RunCatalog(), KeyScriptEmpty);
  }
};

// The text stands on the screen at (row, col).
::testing::AssertionResult Shows(int row, int col, const std::string& text) {
  const std::string shown = RowText(row, col, static_cast<int>(text.size()));
  if (shown == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " column " << col << " shows \"" << shown
                                       << "\" instead of \"" << text << "\"";
}

std::string Row(int row, int col, int length) { return RowText(row, col, length); }

const char* const MenuTexts[] = {
    " On-line catalog                  ", " Add book or magazine information ",
    " Change or delete information     ", " print List by reference number   ",
    " Rebuild indexes                  ", " eXit to DOS                      ",
};
const int HotColumns[] = {24, 24, 24, 30, 24, 25};

// The one line drawn as a bar, checked all along: the others plain with an
// emphasised hot letter. 0 when the menu is not drawn as it should be.
int HighlightedLine() {
  int found = 0;
  for (int line = 1; line <= 6; ++line) {
    const int row = 9 + line;
    if (Row(row, 23, 34) != MenuTexts[line - 1]) return 0;
    const bool bar = CellAttr(23, row) == ColourBar;
    for (int col = 23; col <= 56; ++col) {
      const uint8_t expected = bar ? ColourBar : col == HotColumns[line - 1] ? Emphasis : Plain;
      if (CellAttr(col, row) != expected) return 0;
    }
    if (bar) {
      if (found) return 0;
      found = line;
    }
  }
  return found;
}

TEST_F(CatalogMenu, SignOnScreenInColour) {
  MakeLibrary('Y');
  EXPECT_THROW(RunCatalog(), KeyScriptEmpty);
  const int barStart[] = {8, 10, 12, 14, 16}, barEnd[] = {71, 69, 67, 65, 63};
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(CellAttr(barStart[row - 1] - 1, row), Plain) << row;
    EXPECT_EQ(CellAttr(barStart[row - 1], row), ColourBar) << row;
    EXPECT_EQ(CellAttr(barEnd[row - 1], row), ColourBar) << row;
    EXPECT_EQ(CellAttr(barEnd[row - 1] + 1, row), Plain) << row;
  }
  EXPECT_EQ(Row(2, 10, 60), std::string(23, ' ') + "S H E L V O X" + std::string(24, ' '));
  EXPECT_TRUE(Shows(3, 12, "        Cataloging System for Books and Magazines       "));
  EXPECT_TRUE(Shows(4, 14, "                    Version 1.01                    "));
  // (78 - 12) div 2 = 33 blanks, then the title.
  EXPECT_EQ(RowText(7), std::string(33, ' ') + "Test Library" + std::string(35, ' '));
  EXPECT_EQ(CellAttr(34, 7), Emphasis);
  EXPECT_EQ(RowText(8, 1, 42), std::string(36, ' ') + "Branch");
}

TEST_F(CatalogMenu, SignOnScreenInMonochrome) {
  MakeLibrary('y');  // only a capital Y is colour
  EXPECT_THROW(RunCatalog(), KeyScriptEmpty);
  EXPECT_EQ(CellAttr(8, 1), MonoBar);
  EXPECT_EQ(CellAttr(63, 5), MonoBar);
  EXPECT_EQ(CellAttr(34, 7), Emphasis);
  EXPECT_FALSE(ColorMode);
}

TEST_F(CatalogMenu, MissingConfigurationEndsAtOnceWithItsMessageKept) {
  ScriptKeys(" ");
  EXPECT_EQ(RunCatalog(), 0);
  EXPECT_TRUE(Shows(10, 10, "You are attempting to run an UNINSTALLED program. "));
  EXPECT_TRUE(Shows(11, 10, "Unable to find Configuration file (SHLV.CNF).  See "));
  EXPECT_TRUE(Shows(12, 10, "installation instructions in the documentation. "));
  EXPECT_EQ(CellAttr(10, 10), Emphasis);
  EXPECT_TRUE(ScreenKeptAfterEnd());
  EXPECT_EQ(ScriptRemaining(), 1u) << "no key is waited for";
}

TEST_F(CatalogMenu, MenuScreen) {
  MakeLibrary('Y');
  RunToMenuWait("");
  for (int col = 1; col <= 80; ++col) {
    ASSERT_EQ(CellChar(col, 2), 0xB0) << col;
    ASSERT_EQ(CellChar(col, 23), 0xB0) << col;
  }
  EXPECT_EQ(CellChar(1, 12), 0xB0);
  EXPECT_EQ(CellChar(80, 12), 0xB0);
  // Title bar: columns 12-70.
  EXPECT_EQ(RowText(1, 12, 59), std::string(23, ' ') + "S H E L V O X" + std::string(23, ' '));
  EXPECT_NE(CellAttr(11, 1), ColourBar);
  EXPECT_EQ(CellAttr(12, 1), ColourBar);
  EXPECT_EQ(CellAttr(70, 1), ColourBar);
  EXPECT_NE(CellAttr(71, 1), ColourBar);
  // Library title centred inside the frame from column 2: 33 blanks.
  EXPECT_EQ(RowText(3, 2, 45), std::string(33, ' ') + "Test Library");
  EXPECT_EQ(HighlightedLine(), 1);
  EXPECT_TRUE(Shows(18, 12, "Highlight Menu Item with <Up/Down Arrows> then press <ENTER> "));
  EXPECT_EQ(CellAttr(12, 18), Emphasis);
  EXPECT_EQ(WhereX(), 73);
  EXPECT_EQ(WhereY(), 18);
  EXPECT_EQ(MenuLine, 1);
  EXPECT_EQ(MenuChoice, 'S');
}

struct MoveCase {
  const char* Name;
  std::string Keys;  // after the sign-on key
  int Line;          // highlighted afterwards
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.Name; }


class CatalogMenuMoves : public CatalogMenu, public ::testing::WithParamInterface<MoveCase> {};

const std::string Down("\0P", 2), Up("\0H", 2);

TEST_P(CatalogMenuMoves, Highlight) {
  MakeLibrary('Y');
  RunToMenuWait(GetParam().Keys);
  EXPECT_EQ(HighlightedLine(), GetParam().Line);
  EXPECT_EQ(MenuLine, GetParam().Line);
  EXPECT_EQ(MenuChoice, "SACLRX"[GetParam().Line - 1]);
  EXPECT_EQ(Calls, "");
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, CatalogMenuMoves,
    ::testing::Values(MoveCase{"DownOnce", Down, 2},
                      MoveCase{"DownToLast", Down + Down + Down + Down + Down, 6},
                      MoveCase{"DownOnLastStays", Down + Down + Down + Down + Down + Down + Down, 6},
                      MoveCase{"UpOnFirstStays", Up, 1},
                      MoveCase{"DownThenUp", Down + Down + Up, 2},
                      MoveCase{"LetterPMovesDown", "P", 2},
                      MoveCase{"LowerCasePAndH", "ppph", 3},
                      MoveCase{"EscIgnored", Down + Down + "\x1b", 3},
                      MoveCase{"OtherKeysIgnored", Down + "zq9 " + std::string("\0;", 2), 2}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ChoiceCase {
  const char* Name;
  std::string Keys;   // after the sign-on key
  std::string Calls;  // stand-ins run
  int Line;           // highlighted after the return
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }


class CatalogMenuChoices : public CatalogMenu, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CatalogMenuChoices, FunctionRunsAndTheMenuComesBack) {
  MakeLibrary('Y');
  RunToMenuWait(GetParam().Keys);
  EXPECT_EQ(Calls, GetParam().Calls);
  EXPECT_EQ(HighlightedLine(), GetParam().Line);
  EXPECT_EQ(MenuLine, GetParam().Line);
  EXPECT_EQ(CellChar(1, 2), 0xB0) << "the frame is drawn again";
  EXPECT_EQ(RowText(1, 12, 59), std::string(23, ' ') + "S H E L V O X" + std::string(23, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, CatalogMenuChoices,
    ::testing::Values(ChoiceCase{"LetterL", "L", "L", 4},
                      ChoiceCase{"LowerCaseL", "l", "L", 4},
                      ChoiceCase{"LowerCaseA", "a", "A", 2},
                      ChoiceCase{"LetterC", "c", "C", 3},
                      ChoiceCase{"LetterR", "r", "R", 5},
                      ChoiceCase{"EnterOnHighlighted", Down + Down + Down + "\r", "L", 4},
                      ChoiceCase{"TwiceInARow", "lL", "LL", 4},
                      // Scan codes that equal a letter act as the letter:
                      // Insert is R, F9 is C.
                      ChoiceCase{"InsertKeyIsR", std::string("\0R", 2), "R", 5},
                      ChoiceCase{"F9KeyIsC", std::string("\0C", 2), "C", 3},
                      // Back from the catalog selection: line 1, whatever it left.
                      ChoiceCase{"OnLineCatalog", Down + Down + "o", "S", 1},
                      ChoiceCase{"EnterOnFirstLine", "\r", "S", 1},
                      ChoiceCase{"EndKeyIsO", std::string("\0O", 2), "S", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CatalogMenu, AFormLeavingItsEndStateDoesNotEndTheProgram) {
  MakeLibrary('Y');
  RunToMenuWait("a");
  EXPECT_EQ(Calls, "A");
  EXPECT_EQ(LoopState, 'N');
  EXPECT_EQ(HighlightedLine(), 2);
}

struct EndCase {
  const char* Name;
  std::string Keys;  // after the sign-on key
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }


class CatalogMenuEnds : public CatalogMenu, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CatalogMenuEnds, ClearedLightGreyScreenAndExitCodeZero) {
  MakeLibrary('Y');
  ScriptKeys(" ");
  ScriptKeys(GetParam().Keys);
  EXPECT_EQ(RunCatalog(), 0);
  EXPECT_EQ(ScriptRemaining(), 0u);
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenCols; ++col) {
      ASSERT_EQ(CellChar(col, row), ' ') << row << "," << col;
      ASSERT_EQ(CellAttr(col, row), Plain) << row << "," << col;
    }
  }
  EXPECT_EQ(TextAttr(), Plain);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_FALSE(ScreenKeptAfterEnd());
  EXPECT_EQ(MainState, 'X');
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, CatalogMenuEnds,
    ::testing::Values(EndCase{"LetterX", "X"}, EndCase{"LowerCaseX", "x"},
                      EndCase{"EnterOnLine6", Down + Down + Down + Down + Down + "\r"},
                      EndCase{"AfterAFunction", "l" + Down + Down + "\r"},
                      EndCase{"AfterTheCatalogSelection", "o" + Down + Down + Down + Down + Down + "\r"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CatalogMenu, NextNumberFileIsBoundAtStart) {
  MakeLibrary('Y');
  RunToMenuWait("");
  EXPECT_EQ(NextNumberFile.Name, "SHLV.NXT");
  EXPECT_EQ(NextNumberFile.Fd, -1);
}

// A termination request while a function has the file set open: the orderly
// close closes every file and the program ends with code 0.
void StandInAddingThatWaits() {
  OpenCatalogFiles();
  raise(SIGTERM);
  ReadKey();
  ADD_FAILURE() << "the orderly close did not end the program";
}

TEST_F(CatalogMenu, TerminationClosesTheOpenFileSet) {
  MakeLibrary('Y');
  CatalogProgram.Functions.Adding = StandInAddingThatWaits;
  ScriptKeys(" a  ");
  char name[] = "catalog";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, CatalogMain), 0);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& handle = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    EXPECT_EQ(handle.File.Fd, -1) << entry.Handle;
  }
}

}  // namespace

namespace {

// The notes set named like the subject set: browsing and leaving used to
// overwrite subject records. The program does not start on it.
TEST_F(CatalogMenu, FileSetsSharingAFileStopTheStartWithTheirNames) {
  MakeLibrary('N');
  CatalogConfig = LibrarySettings("Test Library", "Branch", 'N');
  CatalogConfig.NotesFileName = "ShlvSubj";
  WriteConfiguration(CatalogConfig);
  CatalogConfig = {};
  std::map<std::string, std::vector<uint8_t>> before;
  for (const auto& e : std::filesystem::directory_iterator(".")) before[e.path().string()] = FileBytes(e.path());
  ScriptKeys(" ");
  EXPECT_EQ(RunCatalog(), 0);
  EXPECT_TRUE(Shows(10, 5, "Two catalog files of SHLV.CNF are one file on the disk:"));
  EXPECT_TRUE(Shows(11, 5, "  ShlvSubj.DAT (notes file)"));
  EXPECT_TRUE(Shows(12, 5, "  SHLVSUBJ.DAT (subject file)"));
  EXPECT_TRUE(Shows(14, 5, "Give each file set its own name with configure. Program halted."));
  EXPECT_TRUE(ScreenKeptAfterEnd());
  std::map<std::string, std::vector<uint8_t>> after;
  for (const auto& e : std::filesystem::directory_iterator(".")) after[e.path().string()] = FileBytes(e.path());
  EXPECT_EQ(after, before);
}

}  // namespace
