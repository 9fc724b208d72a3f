// The reference list: the range screen, the printing loop over BookRefIndex
// and the printed page layout (described in catalog.h).
//
// Every write to the printer is checked; a printer that cannot be written
// to ends the program with the run-time error report.
#include <catalog/catalog.h>
#include <catalog/notices.h>

#include <cmath>
#include <cstdio>

PrintListState PrintList;

namespace {

const ScreenText BookFileMissing = "10101000Book Master File not found in drive ";
const ScreenText IndexMissing = "10101000Reference Index not found in drive ";
const ScreenText IndexMissingHint = "12100000Rebuild indexes from the menu, then print the list again.";

const ScreenText RangeScreen[] = {
    "04301000PRINT REFERENCE LIST",
    "11231000Enter starting REFERENCE number .... ",
    "12250000Press <ENTER> to start at beginning.",
    "14231000Enter ending REFERENCE number ...... ",
    "15250000Press <ENTER> to print to last.",
    "23250000Press <ESC> to return to menu",
};
const ScreenText StartField = "11601000";
const ScreenText EndField = "14601000";

const ScreenText PauseHint = "23250000Press <ESC> to pause printing.";
const ScreenText CounterLabel = "10100000Printing REFERENCE Listing, currently # ";
const char* const CounterHead = "10491000";
const ScreenText StopQuestion = "15101000Do you wish to stop printing and return to MENU? (Y/N)... ";

bool StoppedByUser = false;  // ESC and Y ended the run before its last item

const std::string LowestStart = "0";
const std::string PastLastEnd(RefNoLength, '\xFE');  // sorts after every digit

const char* const LineEnd = "\r\n";
const char* const FormFeed = "\f";
const std::string ListBanner = std::string(25, ' ') + "S H E L V O X ";
const std::string ListName = std::string(19, ' ') + "R E F E R E N C E    N U M B E R    L I S T";
const std::string AuthorHeading = "Ref#  Author";
const std::string ColumnHeadings = "      Copyrt Publisher       Source       Cost  Remarks";
const std::string ItemIndent(6, ' ');

// The run cannot go on without its printer: the book files are closed (they
// were only read) and the program ends with the report, the terminal restored.
[[noreturn]] void PrinterFailed(int status) {
  PrintList.Running = false;
  CloseOpenCatalogFiles();
  RunTimeError(status, "LPT1 (" + PrinterTarget() + ")", StatusReason(status));
}

void PrintBytes(const std::string& bytes) {
  const int status = PrinterWrite(bytes);
  if (status != StatusOk) PrinterFailed(status);
}

void PrintLine(const std::string& text = {}) { PrintBytes(text + LineEnd); }

// Right-aligned in width with 2 decimals; halves of a cent away from zero,
// as the item card shows them.
std::string Money(double value, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.2f", width, std::round(value * 100.0) / 100.0);
  return text;
}

void PrintDateLine() {
  const CatalogDate today = GetToday();
  char page[16];
  std::snprintf(page, sizeof page, "%4d", PrintList.PageNumber);
  PrintLine(TwoDigits(today.Month) + "/" + TwoDigits(today.Day) + "/" + TwoDigits(today.Year) +
            std::string(61, ' ') + "Page" + page);
}

void PrintItem(const BookRecord& book) {
  PrintLine(book.RefNo + " " + book.Author);
  PrintLine(ItemIndent + book.Title);
  PrintLine(ItemIndent + book.CopyrightYear + " " + book.Publisher + " " + book.Source + Money(book.Cost, 7) +
            "  ");
  PrintLine();
}

// The one place the list reads an item: the book record of the entry the
// last index step made current.
void ReadListedItem(BookRecord& book) { ReadBookRecord(CatalogFiles.BookFile, PrintList.BookRecNo, book); }

void FinishPrintRun() {
  PrintLine();
  PrintLine("Reference List of " + std::to_string(PrintList.ItemCount) + " books with a total value of $" +
            Money(PrintList.Total, 5));
  PrintBytes(FormFeed);
  PrintList.Running = false;
  const int status = PrinterClose();
  if (status != StatusOk) PrinterFailed(status);
}

// The range screen and its two fields. True when there is something to
// print: StartText then holds the key of the first entry to print.
bool AskRange() {
  DrawTitledFrame();
  for (const ScreenText& text : RangeScreen) ShowText(text);
  bool movedBack = false;
  EditText(StartField, RefNoLength, false, movedBack, PrintList.StartText, LoopState);
  movedBack = false;
  EditText(EndField, RefNoLength, false, movedBack, PrintList.EndText, LoopState);
  if (LoopState == 'E') return false;
  // Right-aligned like a stored RefNo, not converted: "007" stays "  007".
  PrintList.StartText = PadLeft5(TrimRight5(PrintList.StartText));
  PrintList.EndText = PadLeft5(TrimRight5(PrintList.EndText));
  PrintList.PageNumber = 0;
  if (PrintList.EndText < PrintList.StartText) return false;
  IndexSeek(CatalogFiles.BookRefIndex, PrintList.BookRecNo, PrintList.StartText);
  return EngineOk;
}

void PrintRange() {
  ClrScr();
  ShowText(PauseHint);
  ShowText(CounterLabel);
  const int status = PrinterOpen();
  if (status != StatusOk) PrinterFailed(status);
  PrintList.Running = true;
  StoppedByUser = false;
  PrintPageHeading();
  PrintList.ItemCount = 0;
  PrintList.Total = 0;
  // Byte order: the key reached by each step against the end text.
  while (PrintList.StartText <= PrintList.EndText && EngineOk) {
    BookRecord book;
    ReadListedItem(book);
    ++PrintList.ItemCount;
    PrintList.Total = RoundToReal48(PrintList.Total + book.Cost);
    ShowText(CounterHead + book.RefNo);
    PrintItem(book);
    PrintList.LineCount += 4;
    if (PrintList.LineCount > LastLineOfPage) PrintPageHeading();
    IndexNext(CatalogFiles.BookRefIndex, PrintList.BookRecNo, PrintList.StartText);
    if (EngineOk) CheckPrintPause();
  }
  FinishPrintRun();
  MenuNotice = PrintedNotice(PrintList.ItemCount, StoppedByUser, PrinterTarget());
}

// One key read whole: an extended key's scan code is read too, so it cannot
// act as a key of its own later.
uint8_t ReadWholeKey() {
  const uint8_t code = ReadKey();
  if (code == 0) ReadKey();
  return code;
}

}  // namespace

std::string PadLeft5(const std::string& text) {
  std::string padded = text;
  while (padded.size() < static_cast<size_t>(RefNoLength)) padded.insert(padded.begin(), ' ');
  return padded;
}

void PrintPageHeading() {
  if (PrintList.PageNumber == 0) {
    PrintList.PageNumber = 1;
    PrintDateLine();
    PrintLine(ListBanner);
    PrintLine(CatalogConfig.CenteredTitle);
    PrintLine(CatalogConfig.CenteredSubTitle);
    PrintLine(ListName);
    PrintLine();
  } else {
    PrintBytes(FormFeed);
    ++PrintList.PageNumber;
    PrintDateLine();
  }
  // 5 whatever the heading's real length: 13 items make a page.
  PrintList.LineCount = 5;
  PrintLine(AuthorHeading);
  PrintLine(ColumnHeadings);
  PrintLine();
}

void CheckPrintPause() {
  if (!KeyPressed()) return;
  if (ReadWholeKey() != KeyEsc) return;
  ShowText(StopQuestion);
  const uint8_t answer = UpCase(ReadWholeKey());
  ClearRow("15");
  EngineOk = answer != 'Y';
  StoppedByUser = !EngineOk;
}

void FinishPrintRunIfOpen() {
  if (PrintList.Running) FinishPrintRun();
}

void PrintRefList() {
  PrintList = PrintListState{};
  ClrScr();
  // A reader: pages are read under the shared lock, and a writer's commit
  // between two items is seen from the next item on.
  BeginReading();
  OpenCatalogFile(CatalogFileId::BookFile);
  if (!EngineOk) {
    ClrScr();
    ShowText(BookFileMissing + CatalogConfig.DataPath);
    PressEnterPause();
    EndReading();
    return;
  }
  LoopState = 'N';
  PrintList.StartText = LowestStart;
  PrintList.EndText = PastLastEnd;
  OpenCatalogFile(CatalogFileId::BookRefIndex);
  if (!EngineOk) {
    // The list is read through this index alone: without it there is
    // nothing to search, so nothing is printed.
    ClrScr();
    ShowText(IndexMissing + CatalogConfig.IndexPath);
    ShowText(IndexMissingHint);
    PressEnterPause();
    CloseCatalogFile(CatalogFileId::BookFile);
    EndReading();
    return;
  }
  if (AskRange()) PrintRange();
  ClrScr();
  CloseCatalogFile(CatalogFileId::BookFile);
  CloseCatalogFile(CatalogFileId::BookRefIndex);
  EndReading();
}
