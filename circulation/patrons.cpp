// The patrons: found by number (typed or scanned) or by name in filing
// order, added, changed and deleted.
#include <circulation/circulation.h>

namespace {

// One entry per editable field of a patron. DrawPatron and EditPatron both walk the same table, so
// label, position, width and record member stay in step between showing and editing.
struct PatronField {
  const char* Label;  // ScreenText of the label, columns 5-21
  const char* Field;  // header of the editor, column 22
  int Width;
  std::string PatronRecord::*Value;
};

// The order here is also the order in which EditPatron visits the fields.
const PatronField PatronFields[] = {
    {"07050000           Name : ", "07230000", PatronNameLength, &PatronRecord::Name},
    {"08050000 Group or class : ", "08230000", PatronGroupLength, &PatronRecord::Group},
    {"09050000        Contact : ", "09230000", PatronContactLength, &PatronRecord::Contact},
    {"10050000           Note : ", "10230000", PatronNoteLength, &PatronRecord::Note},
};
const ScreenText NumberLabel = "05050000  Patron number : ";
const ScreenText NumberField = "05230000";
const ScreenText FindHint =
    "24020000Scan or type the patron's number; <ENTER> alone finds by name  <ESC> - Menu ";
const ScreenText NameLabel = "05050000   Name to find : ";
const ScreenText ShownKeys = "24020000C - change   D - delete   L - loans and renewals   <ESC> - return        ";
const ScreenText FormKeys = "24020000S - save     R - review     E - exit without saving                       ";
const ScreenText PickKeys = "24020000Highlight with <Up/Down Arrows> then press <ENTER>     <ESC> - return     ";
constexpr int FirstPickRow = 7;
constexpr int PickRows = 14;

void DrawPatron(const PatronRecord& p, const PatronStanding& standing) {
  ShowText(NumberLabel);
  ShowText("05231000" + Fit(TrimBlanks(p.Number), 11));
  for (const PatronField& f : PatronFields) {
    ShowText(f.Label);
    // The first four digits of Field, row and column, are kept and the display digits replaced:
    // "07230000" becomes "07231000". The value is thus drawn exactly where the editor will open.
    ShowText(std::string(f.Field, 4) + "1000" + Fit(p.*f.Value, static_cast<size_t>(f.Width)));
  }
  ShowText("12050000     Registered : " + DateText(p.Registered));
  ShowText("13050000          Loans : " + std::to_string(standing.Out) + " out, " +
           std::to_string(standing.Overdue) + " overdue");
}

// The form's fields edited in turn (Up goes back one); then S, R or E.
// True when S was chosen.
bool EditPatron(PatronRecord& p) {
  // p is changed field by field, even when the answer in the end is false, so callers pass a copy
  // they can throw away. R starts over at the first field with the values typed so far.
  for (;;) {
    // There is no step in the loop's head: the last line of the body moves i on or back.
    for (int i = 0; i < static_cast<int>(std::size(PatronFields));) {
      const PatronField& f = PatronFields[i];
      bool movedBack = false;
      char state = 'N';
      std::string value = p.*f.Value;
      // The editor is given a value of the field's full width; the blanks added here are trimmed
      // off again before the value goes into the record.
      value.resize(static_cast<size_t>(f.Width), ' ');
      EditText(f.Field, f.Width, true, movedBack, value, state);
      // Leaves before the value is stored, so what was typed in this field is dropped while the
      // fields finished earlier keep their changes. The form's keys are offered next.
      if (state == 'E') break;
      while (!value.empty() && value.back() == ' ') value.pop_back();
      p.*f.Value = value;
      // Up on the first field stays there, as the index is held at 0.
      i = movedBack ? std::max(0, i - 1) : i + 1;
    }
    ShowText(FormKeys);
    for (;;) {
      uint8_t code = UpCase(ReadKey());
      if (code == 0) code = ReadKey();
      if (code == 'S') return true;
      if (code == 'E' || code == KeyEsc) return false;
      if (code == 'R') break;
    }
  }
}

std::string PatronRefusal(PatronOutcome outcome) {
  switch (outcome) {
    case PatronOutcome::Duplicate: return "***  THAT PATRON NUMBER IS IN USE  ***";
    case PatronOutcome::BadNumber: return "***  A PATRON NUMBER IS 1-10 LETTERS OR DIGITS  ***";
    case PatronOutcome::NoName: return "***  A PATRON NEEDS A NAME  ***";
    case PatronOutcome::NotFound: return "***  THE PATRON IS GONE  ***";
    case PatronOutcome::FileFull: return "***  THE PATRON FILE IS FULL  ***";
    // Outcomes without a text here give an empty string; HasLoans is told by PatronScreen, which
    // has the number of items to name.
    default: return {};
  }
}

// Stores the form's patron in a session of its own; true when saved.
bool SavePatron(const PatronRecord& p, int16_t record) {
  // record is the one being changed, or 0 from AddPatron, where the patron has no record yet.
  if (!AccessReady(BeginLendingWrite())) return false;
  const PatronOutcome outcome = StorePatron(p, record, TodayLoanDate());
  EndLendingAccess();
  if (outcome == PatronOutcome::Saved) {
    // This message does not wait for a key, whereas ShowRefusal does. That is why callers add
    // PressEnterPause only after true.
    ShowMessage("Patron saved.");
    return true;
  }
  ShowRefusal(PatronRefusal(outcome));
  return false;
}

// The patron with this number (as stored) shown, and what the desk does
// with it; false when there is none.
bool PatronScreen(const std::string& number) {
  // The patron is read again on each pass, so a saved change or a renewal made under L shows at
  // once.
  for (;;) {
    FoundPatron found;
    PatronStanding standing;
    // True although nothing was shown: the reason has already been told, and false would make
    // RunPatrons offer to add a patron who may well exist.
    if (!AccessReady(BeginLendingRead())) return true;
    found = FindPatron(number);
    if (found.Record != 0) standing = StandingOf(number, TodayLoanDate());
    EndLendingAccess();
    // Also reached when the patron was deleted at another terminal while this screen was waiting
    // for a key.
    if (found.Record == 0) return false;
    DrawTitledFrame(" PATRONS ");
    DrawPatron(found.Patron, standing);
    ShowText(ShownKeys);
    uint8_t code = UpCase(ReadKey());
    if (code == 0) code = ReadKey();
    switch (code) {
      case 'C': {
        // A copy is edited, so leaving the form without saving changes nothing that was read.
        PatronRecord p = found.Patron;
        if (EditPatron(p) && SavePatron(p, found.Record)) PressEnterPause();
        break;
      }
      case 'D': {
        ShowMessage("Are you sure you wish to DELETE this patron? (Y/N) ... ");
        uint8_t answer = ReadKey();
        // The second byte of a function key is taken here, or it would be read as the next
        // command. answer stays 0, which counts as no.
        if (answer == 0) ReadKey();
        if (UpCase(answer) != 'Y') break;
        if (!AccessReady(BeginLendingWrite())) break;
        const PatronOutcome outcome = DeletePatron(number);
        // Taken in the same session as the attempt to delete, so the number of items in the
        // refusal matches what DeletePatron found.
        const PatronStanding now = StandingOf(number, TodayLoanDate());
        EndLendingAccess();
        if (outcome == PatronOutcome::HasLoans) {
          ShowRefusal("***  PATRON HAS " + std::to_string(now.Out) + " ITEM" + (now.Out == 1 ? "" : "S") +
                      " OUT: NOT DELETED  ***");
          break;
        }
        ShowRefusal("Patron deleted.");
        return true;
      }
      case 'L': ShowPatronLoans(number); break;
      case KeyEsc: return true;
      default: break;
    }
  }
}

void AddPatron(const std::string& typed) {
  PatronRecord p;
  p.Number = typed;
  DrawTitledFrame(" NEW PATRON ");
  DrawPatron(p, {});
  if (EditPatron(p) && SavePatron(p, 0)) PressEnterPause();
}

// Patrons in filing order from the typed name on; ENTER picks one.
std::string PickByName() {
  DrawTitledFrame(" PATRONS ");
  ShowText(NameLabel);
  std::string name;
  // The last argument keeps the name's case as typed.
  if (!AskField("05230000", PatronNameLength, name, true)) return {};
  std::vector<FoundPatron> patrons;
  if (!AccessReady(BeginLendingRead())) return {};
  // At most 500 patrons are asked for; someone filed further on is reached by typing a later name.
  patrons = FindPatronsByName(name, 500);
  EndLendingAccess();
  if (patrons.empty()) {
    ShowRefusal("***  NO PATRON FILED AT OR AFTER THAT NAME  ***");
    return {};
  }
  size_t at = 0;
  ShowText(PickKeys);
  for (;;) {
    // Index 16 gives 16 / 14 * 14 = 14, so rows 7-20 show entries 14 to 27.
    const size_t top = at / PickRows * PickRows;
    for (int row = 0; row < PickRows; ++row) {
      const size_t i = top + static_cast<size_t>(row);
      const std::string r = TwoDigits(FirstPickRow + row);
      // The frame is not redrawn between keys, so each row is cleared, even one past the end; a
      // short last page would otherwise keep lines of the page before.
      ClearRow(r);
      if (i >= patrons.size()) continue;
      const PatronRecord& p = patrons[i].Patron;
      ShowText(r + "05" + (i == at ? "0010" : "0000") +
               Fit(Fit(p.Name, 40) + " " + Fit(TrimBlanks(p.Number), 11) + Fit(p.Group, 20), 72));
    }
    uint8_t code = ReadKey();
    if (code == 0) code = ReadKey();
    if (code == KeyEsc) return {};
    // The number goes back as the record holds it, and RunPatrons uses it without passing it
    // through PatronNumberOf.
    if (code == KeyEnter) return patrons[at].Patron.Number;
    if (code == static_cast<uint8_t>(Key::Down) && at + 1 < patrons.size()) ++at;
    if (code == static_cast<uint8_t>(Key::Up) && at > 0) --at;
    // Held at the last entry: with 20 patrons and the highlight at 10, the smaller of 19 and 24 is
    // taken.
    if (code == static_cast<uint8_t>(Key::PgDn)) at = std::min(patrons.size() - 1, at + PickRows);
    // at is unsigned, so a plain subtraction near the top would wrap round; it goes to 0 instead.
    if (code == static_cast<uint8_t>(Key::PgUp)) at = at >= PickRows ? at - PickRows : 0;
  }
}

}  // namespace

void RunPatrons() {
  for (;;) {
    DrawTitledFrame(" PATRONS ");
    ShowText(NumberLabel);
    ShowText(FindHint);
    std::string typed;
    if (!AskField(NumberField, PatronNumberLength + 1, typed)) return;
    std::string number;
    if (typed.empty()) {
      number = PickByName();
      // An empty number means ESC, no patron found or no session; whatever message was due has
      // been shown, so the prompt simply comes again.
      if (number.empty()) continue;
    } else {
      number = PatronNumberOf(typed);
      if (number.empty()) {
        ShowRefusal(PatronRefusal(PatronOutcome::BadNumber));
        continue;
      }
    }
    if (PatronScreen(number)) continue;
    ShowMessage("No patron " + typed + ".  A - add as a new patron, any other key returns ... ");
    uint8_t code = UpCase(ReadKey());
    // Takes the second byte of a function key, so that it does not reach the number field that
    // opens next.
    if (code == 0) ReadKey();
    if (code == 'A') AddPatron(typed);
  }
}
