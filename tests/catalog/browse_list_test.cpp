// The catalog selection, the opening letter and the list browser, driven
// with scripted keys on a library filled through the adding code's save.
#include "catalog_library.h"

namespace browse_test {
namespace {

constexpr uint8_t Plain = 0x07, Emphasis = 0x0E, Bar = 0x70, Yellow = 0x0E;

using Lines = std::vector<std::string>;

// Title of item n (1-13), as the title catalog lists it.
std::string T(int n) { return ThirteenItems()[n - 1].Title; }
// The titles of items first, first + 1, ... on consecutive lines, then
// empty lines up to seven.
Lines Run7(int blanksAbove, int first, int count) {
  Lines lines(static_cast<size_t>(blanksAbove), "");
  for (int n = first; n < first + count; ++n) lines.push_back(T(n));
  while (lines.size() < 7) lines.push_back("");
  return lines;
}

class BrowseList : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store(ThirteenItems());
  }
};

// ---------------------------------------------------------------------------
// The selection menu
// ---------------------------------------------------------------------------

TEST_F(BrowseList, SelectionMenuDrawsItsLinesHotLettersAndHint) {
  Run("");
  EXPECT_EQ(RowText(10, 31, 17), " SUBJECT Catalog ");
  EXPECT_EQ(RowText(13, 31, 17), " Menu            ");
  EXPECT_EQ(CellAttr(31, 10), Bar);
  EXPECT_EQ(CellAttr(47, 10), Bar);
  EXPECT_EQ(CellAttr(32, 11), Emphasis);  // hot letter T
  EXPECT_EQ(CellAttr(33, 11), Plain);
  EXPECT_EQ(RowText(18, 12, 59), "Highlight CATALOG with <Up/Down Arrows> then press <ENTER> ");
  EXPECT_EQ(CellAttr(12, 18), Emphasis);
  EXPECT_EQ(RowText(1, 12, 59), "                       S H E L V O X                       ");
}

// Each script ends in the selection menu; the highlighted line is checked.
TEST_F(BrowseList, SelectionMenuKeys) {
  struct Case {
    const char* What;
    std::string Keys;
    int Line;
  } cases[] = {
      {"Up on line 1", Up, 1},
      {"Down three times", Times(Down, 3), 4},
      {"Down on line 4", Times(Down, 4), 4},
      {"letter P moves down", "p", 2},
      {"letter H moves up", Down + Down + "h", 2},
      {"ESC does nothing", Down + Esc, 2},
      {"ESC at the opening prompt goes back", "a" + Esc, 3},
      {"ENTER and function keys at the prompt open nothing", "t" + Enter + F2 + "\t" + Esc, 2},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    for (int line = 1; line <= 4; ++line)
      EXPECT_EQ(CellAttr(31, 9 + line), line == c.Line ? Bar : Plain) << c.What << ", line " << line;
    EXPECT_EQ(CatalogFiles.BookFile.File.Fd, -1) << c.What;  // nothing opened
  }
}

TEST_F(BrowseList, MenuLineAndScanCodesActingAsLettersLeave) {
  struct Case {
    const char* What;
    std::string Keys;
  } cases[] = {
      {"key M", "m"},
      {"ENTER on line 4", Times(Down, 3) + Enter},
      {"Right arrow, scan code 77", Ext(Key::Right)},
  };
  for (const Case& c : cases) {
    RunToEnd(c.Keys);
    EXPECT_EQ(MainState, 'M') << c.What;
  }
}

TEST_F(BrowseList, ScanCodesActingAsLettersChooseCatalogs) {
  Run(Ext(Key::Delete));  // 83, "S"
  EXPECT_EQ(MenuChoice, 'S');
  EXPECT_EQ(RowText(18, 20, 44), "Enter LETTER (A-Z) for opening the CATALOG :");
  Run(Ext(Key::F7));  // 65, "A"
  EXPECT_EQ(MenuChoice, 'A');
}

TEST_F(BrowseList, OpeningPromptStandsOverTheHint) {
  Run(Down + Enter);
  EXPECT_EQ(RowText(18, 12, 59),
            "        Enter LETTER (A-Z) for opening the CATALOG :       ");
  EXPECT_EQ(CellAttr(20, 18), Plain);
  EXPECT_EQ(WhereX(), 66);
  EXPECT_EQ(WhereY(), 18);
}

// ---------------------------------------------------------------------------
// Opening and the fixed screen
// ---------------------------------------------------------------------------

TEST_F(BrowseList, BrowseScreenBarsSeparatorsAndHeading) {
  Run("td");
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(CellAttr(65, 2), Bar);
  EXPECT_EQ(RowText(1, 35, 13), "S H E L V O X");
  EXPECT_EQ(RowText(3, 1, 80).find("Browse Test Library"), std::string::npos);  // no title line 2
  for (int row : {5, 8, 11, 14, 17, 20}) {
    EXPECT_EQ(CellChar(2, row), 0xC4) << row;
    EXPECT_EQ(CellChar(79, row), 0xC4) << row;
  }
  for (int row = 11; row <= 14; ++row) {
    EXPECT_EQ(CellChar(1, row), 0xB1);
    EXPECT_EQ(CellChar(80, row), 0xB1);
    EXPECT_EQ(CellAttr(80, row), Emphasis);
  }
  EXPECT_EQ(RowText(24, 2, 55), "<ENTER>view item  <PgUp><PgDn><↑><↓>scroll  Search For:");
  EXPECT_EQ(CellAttr(2, 24), Emphasis);
  EXPECT_EQ(CellAttr(9, 24), Plain);
  EXPECT_EQ(CellAttr(20, 24), Emphasis);
  EXPECT_EQ(CellAttr(37, 24), Emphasis);
  EXPECT_EQ(CellAttr(38, 24), Plain);
  EXPECT_EQ(RowText(25, 2, 61), "<F2>Subject  <F3>Title   <F4>Author   <F5>Keyword    <F6>Menu");
  for (int col : {2, 15, 27, 40, 55}) EXPECT_EQ(CellAttr(col, 25), Emphasis) << col;
  EXPECT_EQ(CellAttr(6, 25), Plain);
  EXPECT_EQ(WhereX(), 57);
  EXPECT_EQ(WhereY(), 24);
}

TEST_F(BrowseList, ListLinesOfEachCatalog) {
  Run("tb");
  EXPECT_EQ(Upper(1), "598.2       Birds of the Coast");
  EXPECT_EQ(Lower(1), "BAK         Baker, Ann");
  EXPECT_EQ(CellAttr(3, 3), Yellow);
  Run("ab");
  EXPECT_EQ(Upper(1), "598.2       Baker, Ann");
  EXPECT_EQ(Lower(1), "BAK         Birds of the Coast");
  Run("sb");
  EXPECT_EQ(Upper(1), "598.2      BIRDS");
  EXPECT_EQ(Lower(1), "BAK        Birds of the Coast");
  EXPECT_EQ(RowText(2, 65, 9), " SUBJECT ");
}

TEST_F(BrowseList, OpeningLetters) {
  struct Case {
    const char* Keys;
    Lines Expected;
  } cases[] = {
      {"td", Run7(0, 3, 7)},  // the first title at D
      {"tD", Run7(0, 3, 7)},
      {"ta", Run7(0, 1, 7)},  // "A " is an article: the first entry
      {"tn", Run7(0, 13, 1)},  // nothing at N or after: the last entry
      {"tz", Run7(0, 13, 1)},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    EXPECT_EQ(TitleLines(), c.Expected) << c.Keys;
  }
}

TEST_F(BrowseList, AfterTheLastEntryThreeUpsCentreIt) {
  Run("tz" + Times(Up, 3));
  EXPECT_EQ(TitleLines(), Run7(0, 10, 4));
  Run("tz" + Times(Up, 4));  // lines 1-3 hold entries: the list goes on back
  EXPECT_EQ(TitleLines(), Run7(0, 9, 5));
}

TEST_F(BrowseList, ScrollingForwardStopsWithTheLastEntryOnTheMiddleLine) {
  Run("tb" + Down);
  EXPECT_EQ(TitleLines(), Run7(0, 2, 7));
  Run("tb" + Times(Down, 9));
  EXPECT_EQ(TitleLines(), Run7(0, 10, 4));
  Run("tb" + Times(Down, 10));
  EXPECT_EQ(TitleLines(), Run7(0, 10, 4));
}

TEST_F(BrowseList, ScrollingBackStopsWithTheFirstEntryOnTheMiddleLine) {
  Run("td" + Up);
  EXPECT_EQ(TitleLines(), Run7(0, 2, 7));
  Run("td" + Times(Up, 5));
  EXPECT_EQ(TitleLines(), Run7(3, 1, 4));
  Run("td" + Times(Up, 6));
  EXPECT_EQ(TitleLines(), Run7(3, 1, 4));
}

TEST_F(BrowseList, Paging) {
  struct Case {
    const char* What;
    std::string Keys;
    Lines Expected;
  } cases[] = {
      {"PgDn", "tb" + PgDn, Run7(0, 8, 6)},
      {"PgDn with the last entry on line 7", "th" + PgDn, Run7(0, 13, 1)},
      {"PgDn with line 7 empty", "th" + PgDn + PgDn, Run7(0, 13, 1)},
      {"PgUp from the second page", "tb" + PgDn + PgUp, Run7(0, 1, 7)},
      {"PgUp passing the start", "td" + PgUp, Run7(0, 1, 7)},
      {"PgUp seven back", "tz" + PgUp, Run7(0, 6, 7)},
      {"PgUp with line 1 empty", "tb" + Times(Up, 3) + PgUp, Run7(3, 1, 4)},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    EXPECT_EQ(TitleLines(), c.Expected) << c.What;
  }
}

// ---------------------------------------------------------------------------
// Typed search
// ---------------------------------------------------------------------------

TEST_F(BrowseList, TypedTextIsEchoedInCapitalsAfterSearchFor) {
  Run("tb" + std::string("kIt"));
  EXPECT_EQ(RowText(24, 57, 4), "KIT ");
  EXPECT_EQ(WhereX(), 60);
  EXPECT_EQ(TitleLines(), Run7(0, 1, 7));  // nothing moved yet
  Run("tb" + std::string("kit\b"));
  EXPECT_EQ(RowText(24, 57, 4), "KI  ");
  EXPECT_EQ(WhereX(), 59);
  Run("tb" + std::string("k\b\b"));  // Backspace on the first position
  EXPECT_EQ(RowText(24, 57, 2), "  ");
  EXPECT_EQ(WhereX(), 57);
}

TEST_F(BrowseList, Searches) {
  struct Case {
    const char* What;
    std::string Keys;
    Lines Expected;
  } cases[] = {
      {"centred", "tb" + std::string("hi") + Enter, Run7(0, 4, 7)},
      {"between entries", "tb" + std::string("ha") + Enter, Run7(0, 4, 7)},
      {"the first entry below three blank lines", "tm" + std::string("a") + Enter, Run7(3, 1, 4)},
      {"the second entry", "tm" + std::string("c") + Enter, Run7(2, 1, 5)},
      {"Z beyond the end", "tb" + std::string("z") + Enter, Run7(0, 10, 4)},
      {"an article dropped", "tb" + std::string("the jazz") + Enter, Run7(0, 6, 7)},
      {"23 characters and a 24th", "tb" + std::string("kites and kiting book mz"), Run7(0, 8, 6)},
      {"a Backspace at the 24th", "tb" + std::string("kites and kiting book m\b") + Enter,
       Run7(0, 7, 7)},
      {"ESC at the 24th also searches", "tb" + std::string("kites and kiting book m") + Esc,
       Run7(0, 8, 6)},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    EXPECT_EQ(TitleLines(), c.Expected) << c.What;
    EXPECT_EQ(RowText(24, 57, 24), std::string(24, ' ')) << c.What;
  }
}

TEST_F(BrowseList, SearchInTheAuthorAndSubjectCatalogs) {
  Run("ab" + std::string("jo") + Enter);
  EXPECT_EQ(Upper(MiddleLine), "781.65      Jones, Ivy");
  Run("sb" + std::string("mus") + Enter);
  EXPECT_EQ(Upper(MiddleLine), "780.9      MUSIC");
  EXPECT_EQ(Upper(MiddleLine + 1), "781.65     MUSIC");  // same subject, by author
}

// A subject typed in the browser keeps its article and files its leading
// number as the subject catalog does, not as the title catalog would.
TEST_F(BrowseList, SubjectSearchesKeepTheArticleAndFileNumbersAsSubjects) {
  Store({{14, "North, Ned", "Stage Work", "792", "NOR", {"THE ARTS", "20TH CENTURY"}}});
  const struct {
    std::string Typed;
    std::string Middle;  // the subject line on the middle line
  } cases[] = {
      {"the arts", "792        THE ARTS"},
      {"20th c", "792        20TH CENTURY"},
  };
  for (const auto& c : cases) {
    Run("sb" + c.Typed + Enter);
    EXPECT_EQ(Upper(MiddleLine), c.Middle) << c.Typed;
  }
}

TEST_F(BrowseList, KeysEndingTheTypingCancelIt) {
  for (const std::string& key : {Down, Up, PgDn, PgUp, Ext(Key::Left), Ext(Key::Right), Esc}) {
    Run("td" + std::string("abc") + key);
    EXPECT_EQ(TitleLines(), Run7(0, 3, 7));
    EXPECT_EQ(RowText(24, 57, 24), std::string(24, ' '));
    EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");  // ESC did not leave the browser
  }
}

// ---------------------------------------------------------------------------
// Keys that do nothing, keys that leave
// ---------------------------------------------------------------------------

TEST_F(BrowseList, KeysThatDoNothing) {
  struct Case {
    const char* What;
    std::string Keys;
  } cases[] = {
      {"F5", F5},  // would otherwise type "?"
      {"Ctrl-P", "\x10"},
      {"Alt-Q", std::string{'\0', '\x10'}},
      {"Tab", "\t"},
      {"Home", Ext(Key::Home)},
      {"Left", Ext(Key::Left)},
      {"F3 in the title catalog", F3},
      {"Backspace", "\b"},
  };
  for (const Case& c : cases) {
    Run("td" + c.Keys);
    EXPECT_EQ(TitleLines(), Run7(0, 3, 7)) << c.What;
    EXPECT_EQ(RowText(24, 57, 24), std::string(24, ' ')) << c.What;
    EXPECT_EQ(ScriptRemaining(), 0u) << c.What;
  }
}

TEST_F(BrowseList, F10ActsAsDownAndF1TypesASemicolon) {
  Run("td" + Ext(Key::F10));
  EXPECT_EQ(TitleLines(), Run7(0, 4, 7));
  Run("td" + Ext(Key::F1));
  EXPECT_EQ(RowText(24, 57, 2), "; ");
}

TEST_F(BrowseList, EscAndF6LeaveBackToTheSelectionMenu) {
  for (const std::string& key : {Esc, F6}) {
    Run("td" + key);
    EXPECT_EQ(RowText(11, 31, 17), " TITLE Catalog   ");
    EXPECT_EQ(CellAttr(31, 11), Bar);
    EXPECT_EQ(CatalogFiles.TitleIndex.File.Fd, -1);  // the file set is closed again
  }
}

// ---------------------------------------------------------------------------
// Catalog switch
// ---------------------------------------------------------------------------

TEST_F(BrowseList, SwitchingOpensTheOtherCatalogAtTheSamePlace) {
  // The title catalog at D: the entry read last is line 7, "Jazz Age".
  Run("td" + F4);
  EXPECT_EQ(RowText(2, 65, 9), " AUTHOR  ");
  EXPECT_EQ(Upper(1), "781.65      Jones, Ivy");
  Run("td" + F2);
  EXPECT_EQ(RowText(2, 65, 9), " SUBJECT ");
  EXPECT_EQ(Upper(1), "551.48     LAKES");  // the first subject at or after JAZZ AGE
  Run("ad" + F3);  // author catalog at Dalton; line 7 is Jones
  EXPECT_EQ(TitleLines(), Run7(0, 10, 4));
  Run("ad" + F2);
  EXPECT_EQ(Upper(1), "551.48     LAKES");
  Run("sd" + F3);  // subjects at ENGLAND; line 7 is LAKES
  EXPECT_EQ(TitleLines(), Run7(0, 12, 2));
  Run("sd" + F4);
  EXPECT_EQ(Upper(1), "551.48      Lewis, Kim");
}

TEST_F(BrowseList, SwitchWhileTypingDropsTheTypedText) {
  Run("td" + std::string("moun") + F4);
  EXPECT_EQ(RowText(2, 65, 9), " AUTHOR  ");
  EXPECT_EQ(Upper(1), "781.65      Jones, Ivy");
  EXPECT_EQ(RowText(24, 57, 24), std::string(24, ' '));
  Run("td" + std::string("moun") + F4 + Enter);  // the next ENTER opens the card
  EXPECT_EQ(RowText(4, 21, 10), "Lewis, Kim");
}

TEST_F(BrowseList, SelectionMenuHighlightsTheCatalogLastBrowsed) {
  struct Case {
    std::string Keys;
    int Line;
  } cases[] = {
      {"sb" + F3 + Esc, 2},
      {"tb" + F4 + Esc, 3},
      {"ab" + F2 + Esc, 1},
      {"sb" + F4 + F3 + F6, 2},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    for (int line = 1; line <= 4; ++line)
      EXPECT_EQ(CellAttr(31, 9 + line), line == c.Line ? Bar : Plain) << c.Keys.size() << " " << line;
  }
}

// ---------------------------------------------------------------------------
// Empty catalogs and subject entries whose item is gone
// ---------------------------------------------------------------------------

class BrowseSubjectless : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store({{1, "Ames, Al", "Atlas of Rivers", "912", "AME", {}},
           {2, "Bell, Bo", "Bridges", "624", "BEL", {}}});
  }
};

TEST_F(BrowseSubjectless, EmptySubjectCatalogShowsTheMessage) {
  Run("sb");
  EXPECT_EQ(RowText(10, 10, 50), "\"Shelvox\" must contain at least 10 items (books or");
  EXPECT_EQ(Trimmed(RowText(11, 10, 70)), "magazines) with 10 or more total subjects to display the");
  EXPECT_EQ(Trimmed(RowText(12, 10, 70)),
            "catalog properly.  Please add additional items and subjects.");
  EXPECT_EQ(CellAttr(10, 10), Emphasis);
  EXPECT_NE(RowText(22).find("Press <ENTER>"), std::string::npos);
  Run("sb" + Enter);  // back to the selection menu, subject line highlighted
  EXPECT_EQ(CellAttr(31, 10), Bar);
  EXPECT_EQ(CatalogFiles.SubjectIndex.File.Fd, -1);
}

TEST_F(BrowseSubjectless, TitleAndAuthorCatalogsOpen) {
  Run("sb" + Enter + "tz");
  EXPECT_EQ(Upper(1), "624         Bridges");
  Run("aa");
  EXPECT_EQ(Upper(1), "912         Ames, Al");
  EXPECT_EQ(Upper(2), "624         Bell, Bo");
}

// One subject entry: the catalog opens; after three Ups it stands on the
// middle line with lines 1-3 empty, so a fourth Up does nothing.
TEST_F(BrowseSubjectless, OneSubjectIsEnough) {
  Store({{3, "Cole, Cy", "Canals", "386", "COL", {"WATERWAYS"}}});
  Run("sz");
  EXPECT_EQ(Upper(1), "386        WATERWAYS");
  Run("sz" + Times(Up, 3));
  EXPECT_EQ(Upper(MiddleLine), "386        WATERWAYS");
  Run("sz" + Times(Up, 4));
  EXPECT_EQ(Upper(MiddleLine), "386        WATERWAYS");
  EXPECT_EQ(Upper(MiddleLine + 1), "");
}

// Items 2, 3, 6 and 13 lose their entry in BookRefIndex; their subject
// entries stay in the subject catalog, which then reads (gone ones marked *):
// AGRICULTURE ARCHITECTURE* BIRDS ENGLAND* GARDENS* GEOGRAPHY GREECE HOBBIES
// ISLANDS LAKES MOUNTAINS* MUSIC MUSIC NATURE OCEANS* SPAIN*
class BrowseOrphans : public BrowseList {
 protected:
  void SetUp() override {
    BrowseList::SetUp();
    OpenCatalogFiles();
    for (int ref : {2, 3, 6, 13}) {
      int16_t n = 0;
      std::string key = FormatRefNo(ref);
      IndexRemove(CatalogFiles.BookRefIndex, n, key);
      ASSERT_TRUE(EngineOk);
    }
    CloseCatalogFiles();
  }
};

Lines SubjectLines() {
  Lines lines;
  for (int line = 1; line <= ListLineCount; ++line) {
    const std::string upper = Upper(line);
    lines.push_back(upper.size() > 11 ? upper.substr(11) : "");
  }
  return lines;
}

TEST_F(BrowseOrphans, ListSkipsThem) {
  Run("sb");
  EXPECT_EQ(SubjectLines(), (Lines{"BIRDS", "GEOGRAPHY", "GREECE", "HOBBIES", "ISLANDS", "LAKES",
                                   "MUSIC"}));
  Run("sb" + Down + Down);
  EXPECT_EQ(SubjectLines(), (Lines{"GREECE", "HOBBIES", "ISLANDS", "LAKES", "MUSIC", "MUSIC",
                                   "NATURE"}));
  Run("sb" + Down + Down + Up + Up);
  EXPECT_EQ(SubjectLines(), (Lines{"BIRDS", "GEOGRAPHY", "GREECE", "HOBBIES", "ISLANDS", "LAKES",
                                   "MUSIC"}));
  Run("sg" + Up);  // GARDENS is gone: GEOGRAPHY, and back past ENGLAND to BIRDS
  EXPECT_EQ(SubjectLines()[0], "BIRDS");
  EXPECT_EQ(SubjectLines()[1], "GEOGRAPHY");
}

// The catalog ends in gone entries: a position there still shows the last
// entry that can be shown, not an empty list the reader cannot leave.
TEST_F(BrowseOrphans, EndOfCatalogInGoneEntriesShowsTheLastShownOne) {
  const Lines natureOnly = {"NATURE", "", "", "", "", "", ""};
  Run("sz");
  EXPECT_EQ(SubjectLines(), natureOnly);
  Run("so");  // OCEANS and SPAIN are both gone
  EXPECT_EQ(SubjectLines(), natureOnly);
  Run("sb" + Down + Down + PgDn);  // NATURE on line 7
  EXPECT_EQ(SubjectLines(), natureOnly);
}

TEST_F(BrowseOrphans, CardStepsPastThem) {
  Run("sb" + Enter);  // HOBBIES on the middle line
  EXPECT_EQ(RowText(3, 2, 26), "         Subject : HOBBIES");
  Run("sb" + Enter + Up + Up + Up);  // GREECE, GEOGRAPHY, then past GARDENS and ENGLAND
  EXPECT_EQ(RowText(3, 2, 30), "         Subject : BIRDS      ");
  EXPECT_EQ(RowText(4, 21, 10), "Baker, Ann");
  EXPECT_EQ(RowText(7, 21, 10), "598.2     ");
  // Down from NATURE meets only gone entries: the card ends on NATURE.
  Run("sn" + Times(Up, 3) + Enter + Down);
  EXPECT_EQ(RowText(2, 65, 9), " SUBJECT ");
  EXPECT_EQ(RowText(24, 2, 7), "<ENTER>");
  EXPECT_EQ(SubjectLines(), (Lines{"MUSIC", "MUSIC", "NATURE", "", "", "", ""}));
}

}  // namespace
}  // namespace browse_test
