// What is out: a patron's loans with renewals, the overdue list on the
// screen and on the printer, and the loans due on a day.
#include <circulation/circulation.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int FirstListRow = 6;
constexpr int ListRows = 15;  // rows 6-20
constexpr int LinesPerPage = 50;
constexpr size_t ListWidth = 76;  // a line of a list on the screen, columns 3-78

const ScreenText ListKeys = "24020000<PgUp/PgDn> pages   P - print   <ESC> - return                           ";
const ScreenText LoanKeys = "24020000<Up/Down Arrows> highlight   R - renew   <ESC> - return                   ";
const ScreenText DayLabel = "05050000Loans due on (MMDDYYYY) : ";
const ScreenText DayField = "05310000";

const char* const LineEnd = "\r\n";

// Callers go on without testing anything after it: a printer failure ends the program through
// RunTimeError, with the printer's target in the message.
[[noreturn]] void PrinterFailed(int status) {
  RunTimeError(status, "LPT1 (" + PrinterTarget() + ")", StatusReason(status));
}

void Print(const std::string& text) {
  const int status = PrinterWrite(text);
  if (status != StatusOk) PrinterFailed(status);
}

// This reads the catalog, so ItemColumns, LoanLine and DueOnLine work only inside a lending
// session. Their callers build the finished lines first and end the session afterwards.
std::string TitleOf(const std::string& refNo) {
  BookRecord book;
  return FindItem(refNo, book) ? book.Title : std::string("(not in the catalog)");
}

// A patron's lines of the overdue list: name, number and group, then the
// contact on a line of its own. On one line the contact (up to 50
// characters) ran past the list's 76 columns: the screen showed 14 of
// them and the paper ran to 113, though it is what the list is used for.
void AddPatronLines(const PatronRecord& p, const std::string& number, std::vector<std::string>& lines) {
  // The record's fields come no longer than their lengths: nothing to cut.
  lines.push_back(Fit(p.Name.empty() ? std::string("(patron gone)") : p.Name, PatronNameLength) + " " +
                  Fit(TrimBlanks(number), 11) + p.Group);
  // A blank contact adds no line, so a patron takes one or two lines ahead of the loans.
  if (!TrimBlanks(p.Contact).empty()) lines.push_back("    " + p.Contact);
}

std::string Plural(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The columns that begin every loan's line: RefNo and title.
std::string ItemColumns(const FoundLoan& l) {
  return "  " + Fit(TrimBlanks(l.Loan.RefNo), 6) + Fit(TitleOf(l.Loan.RefNo), 40) + " ";
}

// A loan of the list of one due day: the patron's name takes the room of
// the due date, which the heading gives, so the line stays within the 76
// columns the screen shows and the page holds.
std::string DueOnLine(const FoundLoan& loan, const PatronRecord& patron) {
  // The item columns take 2 + 6 + 40 + 1 = 49 positions, which leaves 27 of the 76 for the name; a
  // longer name is cut there.
  const std::string item = ItemColumns(loan);
  return item + patron.Name.substr(0, ListWidth - item.size());
}

}  // namespace

std::string LoanLine(const FoundLoan& l, LoanDate today) {
  // Positive only when the due day lies before today. An item due today gives 0 and gets no "late"
  // text; one due two days ago gets "2 days late".
  const int late = DaysBetween(l.Loan.Due, today);
  std::string tail = "due " + DateText(l.Loan.Due);
  if (late > 0) tail += "  " + std::to_string(late) + " day" + (late == 1 ? "" : "s") + " late";
  return ItemColumns(l) + tail;
}

std::vector<std::string> OverdueLines(LoanDate today) {
  // Grouped by patron in the name index's filing order, each patron's
  // items by due date.
  std::map<std::string, std::vector<FoundLoan>> byPatron;
  // push_back keeps the loans of a patron in the order LoansDueBefore gives them; nothing sorts
  // them again later.
  for (const FoundLoan& l : LoansDueBefore(today)) byPatron[l.Loan.Patron].push_back(l);
  struct Group {
    std::string Key;
    PatronRecord Patron;
    std::string Number;
    // Points into byPatron, which must outlive groups and is not changed once the groups are
    // built. Sorting moves the groups, not the loans they point to.
    const std::vector<FoundLoan>* Loans;
  };
  std::vector<Group> groups;
  for (const auto& [number, loans] : byPatron) {
    const FoundPatron p = FindPatron(number);
    // The number is added to the name's key so that two patrons of the same name keep separate
    // keys and come in a fixed order.
    groups.push_back({MakeAuthorKey(p.Patron.Name) + number, p.Patron, number, &loans});
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.Key < b.Key; });
  std::vector<std::string> lines;
  size_t items = 0;
  for (const Group& g : groups) {
    AddPatronLines(g.Patron, g.Number, lines);
    for (const FoundLoan& l : *g.Loans) lines.push_back(LoanLine(l, today));
    items += g.Loans->size();
  }
  // With nothing overdue no total is added, so the result stays empty and ShowList can say that
  // there is nothing to show.
  if (!groups.empty()) {
    lines.push_back("");
    lines.push_back(Plural(items, "item") + " overdue, " + Plural(groups.size(), "patron"));
  }
  return lines;
}

void PrintLines(const std::string& heading, const std::vector<std::string>& lines) {
  const int status = PrinterOpen();
  if (status != StatusOk) PrinterFailed(status);
  const LoanDate today = TodayLoanDate();
  int page = 0;
  size_t at = 0;
  // The body runs once before the test, so an empty list still prints a page with its heading. 100
  // lines make two pages and 101 make three, the last with a single line.
  do {
    ++page;
    char pageText[16];
    // Sixteen bytes hold the widest int, eleven characters with its sign, and the closing zero.
    std::snprintf(pageText, sizeof pageText, "%4d", page);
    Print(DateText(today) + std::string(59, ' ') + "Page" + pageText + LineEnd);
    // Only the first page carries the banner and titles, yet each page takes the same 50 lines, so
    // the first page is the longest.
    if (page == 1) {
      Print(std::string(25, ' ') + "S H E L V O X " + LineEnd);
      Print(CatalogConfig.CenteredTitle + LineEnd);
      Print(CatalogConfig.CenteredSubTitle + LineEnd);
      Print(CenterText(heading, 78) + LineEnd);
    }
    Print(LineEnd);
    for (int n = 0; n < LinesPerPage && at < lines.size(); ++n) Print(lines[at++] + LineEnd);
    // Sent after the last page too, so that the paper is fed out and the next printout starts on a
    // new sheet.
    Print("\f");
  } while (at < lines.size());
  // Closing has a status of its own, and a failure told only here must stop the program as a
  // failed write does.
  const int closed = PrinterClose();
  if (closed != StatusOk) PrinterFailed(closed);
}

void ShowList(const std::string& heading, const std::vector<std::string>& lines) {
  size_t top = 0;
  for (;;) {
    DrawTitledFrame(nullptr);
    ShowText("04051000" + heading);
    if (lines.empty()) ShowText("10100000Nothing to show.");
    for (int row = 0; row < ListRows; ++row) {
      const size_t i = top + static_cast<size_t>(row);
      if (i < lines.size()) ShowText(TwoDigits(FirstListRow + row) + "03" + "0000" + Fit(lines[i], ListWidth));
    }
    ShowText(ListKeys);
    uint8_t code = UpCase(ReadKey());
    if (code == 0) code = ReadKey();
    if (code == KeyEsc) return;
    // Moves on only if a line exists beyond this page: with 30 lines and top at 15, 15 + 15 is not
    // below 30, so the last page stays.
    if (code == static_cast<uint8_t>(Key::PgDn) && top + ListRows < lines.size()) top += ListRows;
    // top is unsigned, so taking 15 from a smaller value would wrap to a huge index; it is held at
    // 0 instead.
    if (code == static_cast<uint8_t>(Key::PgUp)) top = top >= ListRows ? top - ListRows : 0;
    if (code == 'P') {
      ShowMessage("Printing to " + PrinterTarget() + " ...");
      PrintLines(heading, lines);
      ShowRefusal("Printed to " + PrinterTarget() + ".");
    }
  }
}

void ShowPatronLoans(const std::string& number) {
  size_t at = 0;
  // Each pass reads the loans again, after a renewal as well as after a move of the highlight, so
  // what another terminal has lent or taken back shows up at the next redraw.
  for (;;) {
    std::vector<FoundLoan> loans;
    std::vector<std::string> lines;
    FoundPatron patron;
    const LoanDate today = TodayLoanDate();
    if (!AccessReady(BeginLendingRead())) return;
    patron = FindPatron(number);
    loans = LoansOfPatron(number);
    for (const FoundLoan& l : loans) lines.push_back(LoanLine(l, today));
    EndLendingAccess();
    DrawTitledFrame(" LOANS ");
    ShowText("04051000" + Fit(patron.Patron.Name, 40) + " " + TrimBlanks(number));
    if (loans.empty()) ShowText("10100000No items out.");
    // The list may have shrunk since the last pass. With the highlight on index 4 of five loans
    // and one returned elsewhere, it drops to 3; an empty list gives 0.
    at = std::min(at, loans.empty() ? 0 : loans.size() - 1);
    // The whole-number division finds the page's first line: index 17 gives 17 / 15 * 15 = 15.
    const size_t top = at / ListRows * ListRows;
    for (int row = 0; row < ListRows; ++row) {
      const size_t i = top + static_cast<size_t>(row);
      if (i < lines.size())
        ShowText(TwoDigits(FirstListRow + row) + "03" + (i == at ? "0010" : "0000") + Fit(lines[i], ListWidth));
    }
    ShowText(LoanKeys);
    bool renew = false;
    while (!renew) {
      uint8_t code = UpCase(ReadKey());
      if (code == 0) code = ReadKey();
      if (code == KeyEsc) return;
      // The break leaves the key loop with renew still false, and the continue below it then
      // redraws with the new highlight.
      if (code == static_cast<uint8_t>(Key::Down) && at + 1 < loans.size()) { ++at; break; }
      if (code == static_cast<uint8_t>(Key::Up) && at > 0) { --at; break; }
      renew = code == 'R' && !loans.empty();
    }
    if (!renew) continue;
    bool override = false;
    for (;;) {
      if (!AccessReady(BeginLendingWrite())) break;
      // The index is in range because renew is set only for a list that is not empty. The loan was
      // read in an earlier session, so the item may have come back since; NotOut covers that.
      const RenewResult r = Renew(loans[at].Loan.RefNo, today, override);
      EndLendingAccess();
      if (r.Outcome == RenewOutcome::Renewed) {
        ShowRefusal("Renewed: due back " + DateText(r.Loan.Due) + ".");
        break;
      }
      if (r.Outcome == RenewOutcome::NotOut) {
        ShowRefusal("***  THE ITEM IS NOT ON LOAN ANY MORE  ***");
        break;
      }
      if (r.Outcome == RenewOutcome::FileFull) {
        ShowRefusal(LoanFileFull);
        break;
      }
      // What is left here is the limit on renewals. F2 repeats Renew with override set, in a new
      // session; another key goes back to the list.
      ShowMessage("***  RENEWED " + std::to_string(r.Loan.Renewals) + " TIMES ALREADY: THE LIMIT IS " +
                  std::to_string(LendingConfig.MaxRenewals) + "  ***");
      ClearRow("22");
      ShowText("22051000<F2> renews it all the same, any other key does not ... ");
      const uint8_t key = ReadKey();
      const bool f2 = key == 0 && ReadKey() == static_cast<uint8_t>(Key::F2);
      ClearRow("21");
      ClearRow("22");
      if (!f2) break;
      override = true;
    }
  }
}

void RunPatronLoans() {
  DrawTitledFrame(" LOANS ");
  ShowText("05050000  Patron number : ");
  std::string typed;
  if (!AskField("05230000", PatronNumberLength + 1, typed) || typed.empty()) return;
  const std::string number = PatronNumberOf(typed);
  bool found = false;
  if (!AccessReady(BeginLendingRead())) return;
  // The && keeps an empty number from being looked up; it counts as not found.
  found = !number.empty() && FindPatron(number).Record != 0;
  EndLendingAccess();
  if (!found) {
    ShowRefusal("***  NO SUCH PATRON  ***");
    return;
  }
  ShowPatronLoans(number);
}

void RunOverdueList() {
  if (!AccessReady(BeginLendingRead())) return;
  // The lines are a snapshot: paging and printing in ShowList use them as they stand, with no
  // session open while it waits for keys.
  const std::vector<std::string> lines = OverdueLines(TodayLoanDate());
  EndLendingAccess();
  ShowList("O V E R D U E   L I S T", lines);
}

void RunDueOnDay() {
  DrawTitledFrame(" DUE ");
  ShowText(DayLabel);
  std::string typed;
  if (!AskField(DayField, 8, typed) || typed.empty()) return;
  LoanDate day;
  // The date is checked before a session is opened, so a mistyped one costs no access to the
  // files.
  if (!ParseDateText(typed, day)) {
    ShowRefusal("***  NOT A DATE: TYPE MONTH, DAY AND FOUR-DIGIT YEAR  ***");
    return;
  }
  std::vector<std::string> lines;
  if (!AccessReady(BeginLendingRead())) return;
  for (const FoundLoan& l : LoansDueOn(day)) {
    lines.push_back(DueOnLine(l, FindPatron(l.Loan.Patron).Patron));
  }
  if (!lines.empty()) {
    // Counted before the blank line and the total are added: three loans make five lines, but the
    // total must say "3 items due".
    const size_t items = lines.size();
    lines.push_back("");
    lines.push_back(Plural(items, "item") + " due");
  }
  EndLendingAccess();
  ShowList("Loans due on " + DateText(day), lines);
}
