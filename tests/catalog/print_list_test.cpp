// The reference list: the range screen driven with scripted keys, and every
// byte that reaches the printer (a file in the test's folder) compared in
// full with the expected pages.
#include "catalog_library.h"

#include <signal.h>
#include <stdlib.h>

#include <optional>

namespace browse_test {
namespace {

// ---------------------------------------------------------------------------
// The expected pages, line by line
// ---------------------------------------------------------------------------

const std::string Crlf = "\r\n";
const std::string FormFeed = "\f";

std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + Crlf;
  return bytes;
}

// The test clock says 31 December 1990.
std::string DateLine(int page) {
  return "12/31/90" + std::string(61, ' ') + "Page" + std::string(page < 10 ? 3 : 2, ' ') + std::to_string(page);
}

const std::string ColumnHeads = Lines({
    "Ref#  Author",
    "      Copyrt Publisher       Source       Cost  Remarks",
    "",
});

// The library of the browse tests: "Browse Test Library", "Readers".
const std::string FirstHeading = Lines({
                                     DateLine(1),
                                     "                         S H E L V O X ",
                                     std::string(29, ' ') + "Browse Test Library",
                                     std::string(35, ' ') + "Readers",
                                     "                   R E F E R E N C E    N U M B E R    L I S T",
                                     "",
                                 }) +
                                 ColumnHeads;

std::string NextHeading(int page) { return FormFeed + Lines({DateLine(page)}) + ColumnHeads; }

std::string Totals(int items, const std::string& total) {
  return Lines({"", "Reference List of " + std::to_string(items) + " books with a total value of $" + total}) +
         FormFeed;
}

// Three items; the fields as the form stores them, padded to their widths.
// 0x89 is e with diaeresis in code page 437 and must reach the printer as
// that one byte.
const std::vector<TestItem> ThreeItems = {
    {10, "Austen, Jane", "Pride and Prejudice", "823.7", "AUS", {}, {}, {}, 12.50, {1, 2, 90}, "Egerton", "Purchase", "1813"},
    {20, "Bront\x89, Charlotte", "Jane Eyre", "823.8", "BRO", {}, {}, {}, 7.25, {1, 2, 90}, "Smith, Elder", "Gift", "1847"},
    {100, "Carroll, Lewis", "Alice's Adventures in Wonderland", "823.8", "CAR", {}, {}, {}, 0, {1, 2, 90}, "Macmillan", "Gift", "1865"},
};

const std::string Item10 = Lines({
    "   10 Austen, Jane             ",
    "      Pride and Prejudice" + std::string(70 - 19, ' '),
    "      1813   Egerton         Purchase    12.50  ",
    "",
});
const std::string Item20 = Lines({
    "   20 Bront\x89, Charlotte        ",
    "      Jane Eyre" + std::string(70 - 9, ' '),
    "      1847   Smith, Elder    Gift         7.25  ",
    "",
});
const std::string Item100 = Lines({
    "  100 Carroll, Lewis           ",
    "      Alice's Adventures in Wonderland" + std::string(70 - 32, ' '),
    "      1865   Macmillan       Gift         0.00  ",
    "",
});

// Fourteen small items 1-14, each costing 1.25.
std::vector<TestItem> FourteenItems() {
  std::vector<TestItem> items;
  for (int n = 1; n <= 14; ++n) {
    const std::string nn = TwoDigits(n);
    items.push_back({n, "Author " + nn, "Title " + nn, "000", "AAA", {}, {}, {}, 1.25, {1, 2, 90}, "Press", "Gift", "1990"});
  }
  return items;
}

std::string SmallItem(int n) {
  const std::string nn = TwoDigits(n);
  return Lines({
      std::string(n < 10 ? 4 : 3, ' ') + std::to_string(n) + " Author " + nn + "                ",
      "      Title " + nn + std::string(70 - 8, ' '),
      "      1990   Press           Gift         1.25  ",
      "",
  });
}

std::string SmallItems(int from, int to) {
  std::string bytes;
  for (int n = from; n <= to; ++n) bytes += SmallItem(n);
  return bytes;
}

// ---------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------

const std::string OlderRun = "an older run";  // in the printer file before each run

class RefList : public Library {
 protected:
  std::string Printer;  // the file standing in for LPT1

  void SetUp() override {
    Library::SetUp();
    CatalogConfig.CenteredSubTitle = CenterText("Readers", 78);
    SetTodayForTest(1990, 12, 31);
    Printer = Dir.Path + "/printed.prn";
    setenv("SHLVOX_PRINTER", Printer.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SHLVOX_PRINTER");
    Library::TearDown();
  }

  std::string Printed() {
    const std::vector<uint8_t> bytes = FileBytes(Printer);
    return std::string(bytes.begin(), bytes.end());
  }

  // One run of the menu function on keys, the printer file holding an
  // older run before it.
  void RunPrint(const std::string& keys) {
    std::ofstream(Printer, std::ios::binary | std::ios::trunc) << OlderRun;
    ScriptClear();
    ScriptKeys(keys);
    PrintRefList();
  }

  // After every run: each key used, the files and the printer closed.
  void ExpectClosedAfter(const std::string& what) {
    EXPECT_EQ(ScriptRemaining(), 0u) << what;
    EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0) << what;
    EXPECT_LT(CatalogFiles.BookRefIndex.File.Fd, 0) << what;
    EXPECT_FALSE(::PrintList.Running) << what;
  }
};

// ---------------------------------------------------------------------------
// The printed bytes
// ---------------------------------------------------------------------------

TEST_F(RefList, PrintedBytesForEachRangeAndKey) {
  Store(ThreeItems);
  const std::string Up = Ext(Key::Up);
  struct Case {
    const char* What;
    std::string Keys;
    std::optional<std::string> Bytes;  // nullopt: the printer is not even opened
  };
  const Case cases[] = {
      {"ENTER in both fields prints every item", "\r\r", FirstHeading + Item10 + Item20 + Item100 + Totals(3, "19.75")},
      {"an end before the start prints nothing", "20\r10\r", std::nullopt},
      {"a start between two numbers begins at the next", "15\r20\r", FirstHeading + Item20 + Totals(1, " 7.25")},
      {"007 is right-aligned, not converted: it sorts after 20", "007\r\r", FirstHeading + Item100 + Totals(1, " 0.00")},
      {"a start after the last number prints nothing", "101\r\r", std::nullopt},
      {"a range holding no number prints an empty list", "15\r18\r", FirstHeading + Totals(0, " 0.00")},
      {"one number as start and end", "20\r20\r", FirstHeading + Item20 + Totals(1, " 7.25")},
      {"ESC in the start field", "\x1B", std::nullopt},
      {"ESC in the end field", "\r\x1B", std::nullopt},
      {"ESC then Y stops after the first item, totals still printed", "\r\r\x1BY", FirstHeading + Item10 + Totals(1, "12.50")},
      {"ESC then y stops as well", "\r\r\x1By", FirstHeading + Item10 + Totals(1, "12.50")},
      {"ESC then another answer goes on", "\r\r\x1BN", FirstHeading + Item10 + Item20 + Item100 + Totals(3, "19.75")},
      {"ESC then an arrow as the answer goes on", "\r\r\x1B" + Up, FirstHeading + Item10 + Item20 + Item100 + Totals(3, "19.75")},
      {"a key other than ESC is dropped, an extended key whole", "\r\rx" + Up,
       FirstHeading + Item10 + Item20 + Item100 + Totals(3, "19.75")},
  };
  for (const Case& c : cases) {
    RunPrint(c.Keys);
    EXPECT_EQ(Printed(), c.Bytes.value_or(OlderRun)) << c.What;
    ExpectClosedAfter(c.What);
  }
}

TEST_F(RefList, ThePageBreaksAfterThe13thItemEvenWhenNoneFollows) {
  Store(FourteenItems());
  struct Case {
    const char* What;
    std::string Keys;
    std::string Bytes;
  };
  const Case cases[] = {
      {"13 items: the totals stand alone on page 2", "\r13\r",
       FirstHeading + SmallItems(1, 13) + NextHeading(2) + Totals(13, "16.25")},
      {"14 items: the 14th on page 2 under the short heading", "\r\r",
       FirstHeading + SmallItems(1, 13) + NextHeading(2) + SmallItem(14) + Totals(14, "17.50")},
  };
  for (const Case& c : cases) {
    RunPrint(c.Keys);
    EXPECT_EQ(Printed(), c.Bytes) << c.What;
    ExpectClosedAfter(c.What);
  }
}

TEST_F(RefList, ColumnsOfAFullItemStandUnderTheirHeadings) {
  Store({{99999, std::string(25, 'A'), std::string(70, 'T'), "1", "C", {}, {}, {}, 1234.56, {1, 2, 90},
          std::string(15, 'P'), std::string(10, 'S'), "c.1990"}});
  RunPrint("\r\r");
  const std::string printed = Printed();
  const std::string heads = "      Copyrt Publisher       Source       Cost  Remarks\r\n";
  const std::string line3 = "      c.1990 PPPPPPPPPPPPPPP SSSSSSSSSS1234.56  \r\n";
  ASSERT_NE(printed.find(line3), std::string::npos) << printed;
  // Columns counted from 1: Copyrt 7, Publisher 14, Source 30, the last
  // digit of the cost under the t of Cost at 46.
  EXPECT_EQ(heads.find("Copyrt") + 1, 7u);
  EXPECT_EQ(line3.find("c.1990") + 1, 7u);
  EXPECT_EQ(heads.find("Publisher") + 1, 14u);
  EXPECT_EQ(line3.find('P') + 1, 14u);
  EXPECT_EQ(heads.find("Source") + 1, 30u);
  EXPECT_EQ(line3.find('S') + 1, 30u);
  EXPECT_EQ(heads.find("Cost") + 4, 46u);
  EXPECT_EQ(line3.find("1234.56") + 7, 46u);
  EXPECT_NE(printed.find("99999 " + std::string(25, 'A') + Crlf + "      " + std::string(70, 'T') + Crlf),
            std::string::npos);
}

TEST(PadLeft5, BlanksInFrontUpToFiveCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "     "}, {"0", "    0"}, {"007", "  007"}, {"12345", "12345"}, {"123456", "123456"},
      {"\xFE\xFE\xFE\xFE\xFE", "\xFE\xFE\xFE\xFE\xFE"},
  };
  for (const auto& [text, padded] : cases) EXPECT_EQ(PadLeft5(text), padded) << text;
}

// ---------------------------------------------------------------------------
// The screens
// ---------------------------------------------------------------------------

TEST_F(RefList, RangeScreenAndItsTwoFields) {
  Store(ThreeItems);
  ScriptKeys("\r");
  EXPECT_THROW(PrintRefList(), KeyScriptEmpty);
  EXPECT_EQ(RowText(4, 30, 20), "PRINT REFERENCE LIST");
  EXPECT_EQ(RowText(11, 23, 42), "Enter starting REFERENCE number .... 0____");
  EXPECT_EQ(Trimmed(RowText(12, 25, 50)), "Press <ENTER> to start at beginning.");
  EXPECT_EQ(RowText(14, 23, 37), "Enter ending REFERENCE number ...... ");
  EXPECT_EQ(Trimmed(RowText(15, 25, 50)), "Press <ENTER> to print to last.");
  EXPECT_EQ(RowText(23, 25, 29), "Press <ESC> to return to menu");
  EXPECT_EQ(Screen.CursorRow, 14);
  EXPECT_EQ(Screen.CursorCol, 60);
  EXPECT_NE(CellAttr(30, 4), CellAttr(25, 12));  // the title emphasised, the hint plain
}

TEST_F(RefList, PrintingScreenShowsTheCounterAndTheStopQuestion) {
  Store(ThreeItems);
  ScriptKeys("\r\r\x1B");
  EXPECT_THROW(PrintRefList(), KeyScriptEmpty);
  // The number's first character stands on the label's last blank.
  EXPECT_EQ(RowText(10, 10, 45), "Printing REFERENCE Listing, currently #   10 ");
  EXPECT_EQ(RowText(15, 10, 58), "Do you wish to stop printing and return to MENU? (Y/N)... ");
  EXPECT_EQ(Trimmed(RowText(23, 25, 50)), "Press <ESC> to pause printing.");
  CloseOpenCatalogFiles();
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST_F(RefList, MissingFileIsToldOnTheScreenAndNothingIsPrinted) {
  Store(ThreeItems);
  std::filesystem::create_directory("shelf");
  struct Case {
    const char* What;
    std::string* Path;  // the configured path moved to the empty folder
    std::vector<std::string> Rows;  // rows 10 and 12 from column 10
  };
  const Case cases[] = {
      {"book master file", &CatalogConfig.DataPath, {"Book Master File not found in drive shelf/", ""}},
      {"reference index", &CatalogConfig.IndexPath,
       {"Reference Index not found in drive shelf/", "Rebuild indexes from the menu, then print the list again."}},
  };
  for (const Case& c : cases) {
    *c.Path = "shelf/";
    RunPrint("\r");
    *c.Path = "";
    EXPECT_EQ(Trimmed(RowText(10, 10, 70)), c.Rows[0]) << c.What;
    EXPECT_EQ(Trimmed(RowText(12, 10, 70)), c.Rows[1]) << c.What;
    EXPECT_NE(RowText(22).find("Press <ENTER> to continue"), std::string::npos) << c.What;
    EXPECT_EQ(Printed(), OlderRun) << c.What;
    ExpectClosedAfter(c.What);
  }
}

TEST_F(RefList, PrinterThatCannotBeWrittenStopsWithARunTimeError) {
  Store(ThreeItems);
  struct Case {
    std::string Target;  // SHLVOX_PRINTER
    int Status;
    std::string Report;
  };
  const Case cases[] = {
      {"|exit 3", StatusShortWrite, "Runtime error 101: LPT1 \\(\\|exit 3\\): disk write error"},
      {Dir.Path, StatusAccessDenied, "Runtime error 5: LPT1 \\(" + Dir.Path + "\\): access denied"},
  };
  for (const Case& c : cases) {
    setenv("SHLVOX_PRINTER", c.Target.c_str(), 1);
    ScriptKeys("\r\r");
    EXPECT_EXIT(PrintRefList(), ::testing::ExitedWithCode(c.Status), c.Report);
    ScriptClear();
  }
}

// A termination request (SIGTERM, a closed terminal) at a wait: at the stop
// question the orderly close prints the totals of the items printed so far
// and the form feed; at the range screen nothing is printed. Either way the
// printer and the files are closed and the program ends with code 0.
std::string KeysBeforeTermination;

int PrintingUntilTerminated(int, char**) {
  SetOrderlyClose(CatalogOrderlyClose);
  ScriptKeys(KeysBeforeTermination);
  try {
    PrintRefList();
  } catch (const KeyScriptEmpty&) {
    // The script ran dry at a wait: the request arrives there.
    raise(SIGTERM);
    ReadKey();
  }
  ADD_FAILURE() << "the orderly close did not end the program";
  return 1;
}

TEST_F(RefList, TerminationWhilePrintingEndsTheListAndClosesEverything) {
  Store(ThreeItems);
  struct Case {
    const char* What;
    std::string Keys;
    std::string Bytes;
  };
  const Case cases[] = {
      {"at the stop question", "\r\r\x1B", FirstHeading + Item10 + Totals(1, "12.50")},
      {"in the start field", "", OlderRun},
      {"in the end field", "\r", OlderRun},
  };
  for (const Case& c : cases) {
    // Each case a fresh program: the close before has ended one.
    PlatformReset();
    SetTodayForTest(1990, 12, 31);
    std::ofstream(Printer, std::ios::binary | std::ios::trunc) << OlderRun;
    KeysBeforeTermination = c.Keys;
    char name[] = "catalog";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunProgram(1, argv, PrintingUntilTerminated), 0) << c.What;
    EXPECT_EQ(Printed(), c.Bytes) << c.What;
    EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0) << c.What;
    EXPECT_LT(CatalogFiles.BookRefIndex.File.Fd, 0) << c.What;
    EXPECT_FALSE(::PrintList.Running) << c.What;
  }
}

}  // namespace
}  // namespace browse_test
