// Check-out and check-in at the desk. A barcode scanner types the number
// and ENTER; the fields are one position wider than the longest number so
// that the scanner's ENTER ends the field and is not taken as an empty one.
#include <circulation/circulation.h>

#include <algorithm>

namespace {

// Each string opens with eight digits: two for the row, two for the column and four for how the
// text is shown. "09050000" puts its label at row 9, column 5.
const ScreenText CheckOutLabels[] = {
    "05050000  Patron number : ",
    "09050000  Reference No. : ",
    "11050000Lent now:",
    "24020000Scan or type a number, <ENTER> on an empty one ends   <ESC> - return to Menu ",
};
const ScreenText PatronField = "05230000";
const ScreenText RefNoField = "09230000";
const ScreenText CheckInLabels[] = {
    "05050000  Reference No. : ",
    "11050000Returned now:",
    "24020000Scan or type a reference number, <ENTER> on an empty one ends    <ESC> - Menu ",
};
const ScreenText CheckInField = "05230000";
constexpr int FirstListRow = 12;
constexpr int LastListRow = 19;
constexpr int PatronFieldWidth = PatronNumberLength + 1;
// The extra position also lets an overlong number be noticed: RunCheckOut and RunCheckIn compare
// the typed length with RefNoLength and refuse the longer one.
constexpr int RefNoFieldWidth = RefNoLength + 1;
const char* const OverrideHint = "<F2> lends it all the same, any other key does not ... ";

// The session's lines under the heading, the newest at the bottom.
void ShowSessionLines(const std::vector<std::string>& lines) {
  const size_t shown = static_cast<size_t>(LastListRow - FirstListRow + 1);
  const size_t from = lines.size() > shown ? lines.size() - shown : 0;
  for (int row = FirstListRow; row <= LastListRow; ++row) {
    const size_t i = from + static_cast<size_t>(row - FirstListRow);
    ClearRow(TwoDigits(row));
    if (i < lines.size()) ShowText(TwoDigits(row) + "05" + "0000" + lines[i]);
  }
}

std::string ItemLine(const std::string& refNo, const std::string& title, const std::string& tail) {
  // The fixed widths line up the tails: 6 and 44 positions, starting at column 5, put each tail at
  // column 55.
  return Fit(refNo, 6) + Fit(title, 44) + tail;
}

std::string StandingText(const PatronStanding& s) {
  return "Out: " + std::to_string(s.Out) + "   Overdue: " + std::to_string(s.Overdue) +
         "   Limit: " + std::to_string(LendingConfig.LoanLimit);
}

// The desk's override key: F2, read whole.
bool ReadOverride() {
  ClearRow("22");
  ShowText(std::string("22051000") + OverrideHint);
  const uint8_t code = ReadKey();
  // A function key arrives as 0 followed by a second byte. The && reads that byte only after a 0;
  // reading it after an ordinary key would wait for another keystroke.
  const bool f2 = code == 0 && ReadKey() == static_cast<uint8_t>(Key::F2);
  ClearRow("21");
  ClearRow("22");
  return f2;
}

// One item for the patron, in a writer's session of its own.
void LendOne(const std::string& patron, const std::string& refNo, std::vector<std::string>& lent) {
  // The loop goes round again only when F2 was pressed at the limit or at the overdue warning.
  // override then stays true for the next try, which runs CheckOut afresh in a new session, since
  // the state may have changed while the desk was deciding.
  bool override = false;
  for (;;) {
    if (!AccessReady(BeginLendingWrite())) return;
    const CheckOutResult r = CheckOut(patron, refNo, TodayLoanDate(), override);
    // The session ends before the outcome is looked at, because most branches below wait for a key
    // and others must not be locked out meanwhile.
    EndLendingAccess();
    const std::string shownRef = TrimLeft6(refNo);
    switch (r.Outcome) {
      case CheckOutOutcome::Lent:
        lent.push_back(ItemLine(shownRef, r.Book.Title, "due " + DateText(r.Loan.Due)));
        ShowSessionLines(lent);
        ShowMessage("Due back " + DateText(r.Loan.Due) + ":  " + Fit(r.Book.Title, 40));
        // The standing that came back is shown with one more item out, for the one just lent: an
        // Out of 2 is drawn as 3. This overwrites row 7, which RunCheckOut drew.
        ShowText("07230000" + Fit(StandingText({r.Standing.Out + 1, r.Standing.Overdue}), 56));
        return;
      case CheckOutOutcome::NoPatron: ShowRefusal("***  NO SUCH PATRON  ***"); return;
      case CheckOutOutcome::NotInCatalog:
        ShowRefusal("***  ITEM " + shownRef + " IS NOT IN THE CATALOG  ***");
        return;
      case CheckOutOutcome::AlreadyOut: {
        // The bare number is the fallback. The name needs a second session, opened without
        // AccessReady so that a failure there shows no message of its own; the refusal then names
        // the patron by number alone.
        std::string who = TrimBlanks(r.Loan.Patron);
        if (BeginLendingRead() == LendingAccess::Ready) {
          const FoundPatron p = FindPatron(r.Loan.Patron);
          if (p.Record != 0) who = p.Patron.Name + " (" + who + ")";
          EndLendingAccess();
        }
        ShowRefusal("***  ALREADY OUT to " + who + " until " + DateText(r.Loan.Due) + "  ***");
        return;
      }
      case CheckOutOutcome::OverLimit:
        ShowMessage("***  PATRON HAS " + std::to_string(r.Standing.Out) + " ITEMS OUT: THE LIMIT IS " +
                    std::to_string(LendingConfig.LoanLimit) + "  ***");
        // Any key but F2 leaves the item unlent and goes back to the reference number field.
        if (!ReadOverride()) return;
        override = true;
        break;
      case CheckOutOutcome::HasOverdue:
        ShowMessage("***  PATRON HAS " + std::to_string(r.Standing.Overdue) + " OVERDUE ITEM" +
                    (r.Standing.Overdue == 1 ? "" : "S") + "  ***");
        if (!ReadOverride()) return;
        override = true;
        break;
      case CheckOutOutcome::FileFull: ShowRefusal(LoanFileFull); return;
    }
  }
}

}  // namespace

void RunCheckOut() {
  for (;;) {
    DrawTitledFrame(" CHECK OUT ");
    for (const ScreenText& label : CheckOutLabels) ShowText(label);
    std::string typed;
    if (!AskField(PatronField, PatronFieldWidth, typed) || typed.empty()) return;
    const std::string number = PatronNumberOf(typed);
    FoundPatron patron;
    PatronStanding standing;
    if (!AccessReady(BeginLendingRead())) return;
    // A typed text that yields no patron number skips the lookup; the test of Record after the
    // session is what reports a missing patron.
    if (!number.empty()) {
      patron = FindPatron(number);
      standing = StandingOf(number, TodayLoanDate());
    }
    EndLendingAccess();
    if (patron.Record == 0) {
      ShowRefusal("***  NO SUCH PATRON  ***");
      continue;
    }
    ShowText("06231000" + Fit(patron.Patron.Name, 40) + "  " + Fit(patron.Patron.Group, 14));
    ShowText("07230000" + Fit(StandingText(standing), 56));
    if (standing.Overdue > 0)
      ShowMessage("Note: " + std::to_string(standing.Overdue) + " overdue item" + (standing.Overdue == 1 ? "" : "s"));
    std::vector<std::string> lent;
    // Items for one patron, until an empty field goes back to the patron number or ESC leaves
    // check-out altogether. A refused item does not end the loop.
    for (;;) {
      std::string refTyped;
      // The field is blanked first, or the number of the item before would still stand in it.
      ShowText(RefNoField + std::string(RefNoFieldWidth, ' '));
      if (!AskField(RefNoField, RefNoFieldWidth, refTyped)) return;
      if (refTyped.empty()) break;
      ClearRow("21");
      // Refused before RightAlignRefNo, which is given only numbers that fit the record's field.
      if (refTyped.size() > static_cast<size_t>(RefNoLength)) {
        ShowRefusal("***  ITEM " + refTyped + " IS NOT IN THE CATALOG  ***");
        continue;
      }
      LendOne(number, RightAlignRefNo(refTyped), lent);
    }
  }
}

void RunCheckIn() {
  DrawTitledFrame(" CHECK IN ");
  for (const ScreenText& label : CheckInLabels) ShowText(label);
  std::vector<std::string> returned;
  for (;;) {
    std::string typed;
    ShowText(CheckInField + std::string(RefNoFieldWidth, ' '));
    if (!AskField(CheckInField, RefNoFieldWidth, typed) || typed.empty()) return;
    ClearRow("21");
    // Rows 6-9 still hold the details of the item returned before; they are cleared even if this
    // one turns out to be refused.
    for (int row = 6; row <= 9; ++row) ClearRow(TwoDigits(row));
    if (typed.size() > static_cast<size_t>(RefNoLength)) {
      ShowRefusal("***  ITEM " + typed + " IS NOT ON LOAN  ***");
      continue;
    }
    if (!AccessReady(BeginLendingWrite())) return;
    const CheckInResult r = CheckIn(RightAlignRefNo(typed), TodayLoanDate());
    EndLendingAccess();
    if (r.Outcome == CheckInOutcome::NotOut) {
      ShowRefusal("***  ITEM " + typed + " IS NOT ON LOAN  ***");
      continue;
    }
    // A return is reported even when the patron's name or the title comes back empty: the loan
    // itself still gives the patron number, and fixed words stand in for what is lacking.
    const std::string who = (r.Patron.Name.empty() ? std::string("(patron gone)") : r.Patron.Name) + " (" +
                            TrimBlanks(r.Loan.Patron) + ")";
    ShowText("06051000" + Fit(r.Book.Title.empty() ? "(not in the catalog)" : r.Book.Title, 70));
    ShowText("07050000Lent to " + who);
    // Gives "on time" for 0, "1 day late" for 1 and "5 days late" for 5; the same text serves row
    // 8 and the session's list.
    const std::string late =
        r.DaysLate == 0 ? std::string("on time") : std::to_string(r.DaysLate) + " day" + (r.DaysLate == 1 ? "" : "s") + " late";
    ShowText("08050000Due " + DateText(r.Loan.Due) + ", returned " + late);
    returned.push_back(ItemLine(TrimLeft6(r.Loan.RefNo), r.Book.Title, late));
    ShowSessionLines(returned);
    if (r.DaysLate > 0) ShowMessage("***  " + std::to_string(r.DaysLate) + " DAY" + (r.DaysLate == 1 ? "" : "S") + " LATE  ***");
  }
}
