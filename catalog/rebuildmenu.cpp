// "Rebuild indexes": the question, then the rebuild of catalogdata with its
// phases shown on rows 12 and 13, the record numbers in yellow, and the
// messages of a missing data file or an index that cannot be created.
#include <catalog/catalog.h>

#include <iterator>

namespace {

const ScreenText SureQuestion = "12101000Are you sure you want to REBUILD INDEXES?";
const ScreenText TakesAwhile = "13101000  This could take awhile. (Y/N) ... ";

constexpr uint8_t Yellow = 14;

// What each phase shows, by RebuildPhase.
struct PhaseScreen {
  ScreenText Heading;       // row 12
  ScreenText Counting;      // row 13, the record numbers follow at NumberColumn
  int NumberColumn;         // column of row 13 where each record number is written
  ScreenText Missing;       // row 20: the data file is not there
  ScreenText MissingPause;  // row 21
  bool ClearsAfterPause;    // rows 20 and 21 cleared after the key (the rebuild goes on)
};

const PhaseScreen PhaseScreens[] = {
    {"12101000Rebuilding BOOK Index", "13100000Adding BOOK Number ", 29,
     "20101000*** UNABLE TO OPEN MASTER AT THIS TIME  ***", "21200000Press <ENTER> to return to Menu... ", false},
    {"12101000Rebuilding SUBJECT Index     ", "13100000Adding SUBJECT Number       ", 32,
     "20101000***  UNABLE TO LOCATE SUBJECT FILE  ***", "21200000Press <ENTER> to continue ... ", true},
    {"12101000Rebuilding NOTES Index     ", "13100000Adding NOTES Number       ", 32,
     "20101000***  UNABLE TO LOCATE NOTES FILE  ***", "21200000Press <ENTER> to return to continue ... ", true},
    {"12101000Rebuilding KEYWORD Index   ", "13100000Adding KEYWORDS of BOOK Number ", 41,
     "20101000*** UNABLE TO OPEN MASTER AT THIS TIME  ***", "21200000Press <ENTER> to continue ... ", true},
};

static_assert(std::size(PhaseScreens) == RebuildPhaseCount, "one row of texts per phase");

// An index file that cannot be created: rows 20 to 22, cleared after the key.
const char* const NotCreatedRow = "2010";
const char* const NotCreatedCauseRow = "2110";
const ScreenText NotCreatedPause = "22200000Press <ENTER> to continue ... ";
constexpr size_t CauseWidth = 69;  // columns 10-78

const PhaseScreen& ScreenOf(RebuildPhase phase) { return PhaseScreens[static_cast<int>(phase)]; }

void ShowPhase(RebuildPhase phase) {
  // A five-digit number of the phase before reaches a column that this
  // phase's texts do not cover.
  ClearRow("12");
  ClearRow("13");
  ShowText(ScreenOf(phase).Heading);
  ShowText(ScreenOf(phase).Counting);
  TextColor(Yellow);
}

void ShowRecordNumber(RebuildPhase phase, int16_t n) {
  GotoXY(ScreenOf(phase).NumberColumn, 13);
  WriteText(std::to_string(n));
}

void ShowMissingFile(RebuildPhase phase, const RebuildPhaseResult&) {
  const PhaseScreen& screen = ScreenOf(phase);
  ShowText(screen.Missing);
  ShowText(screen.MissingPause);
  ReadKey();
  if (screen.ClearsAfterPause) {
    ClearRow("20");
    ClearRow("21");
  }
}

void ShowIndexNotCreated(RebuildPhase phase, const RebuildPhaseResult& result) {
  std::string cause = result.FailedFileName + ": " + result.FailureReason;
  if (cause.size() > CauseWidth) cause = "..." + cause.substr(cause.size() - (CauseWidth - 3));
  ShowText(std::string(NotCreatedRow) + "1000***  UNABLE TO CREATE " + RebuildPhaseName(phase) + " INDEX  ***");
  ShowText(std::string(NotCreatedCauseRow) + "0000" + cause);
  ShowText(NotCreatedPause);
  ReadKey();
  ClearRow("20");
  ClearRow("21");
  ClearRow("22");
  TextColor(Yellow);
}

// Items the keyword index had no room for: one line, and a key.
void ShowPhaseFinished(RebuildPhase phase, const RebuildPhaseResult& result) {
  if (phase != RebuildPhase::Keyword || result.ItemsLeftOut == 0) return;
  ShowText("20101000KEYWORD INDEX FULL: " + std::to_string(result.ItemsLeftOut) + " item" +
           (result.ItemsLeftOut == 1 ? "" : "s") + " without keywords");
  ShowText("21200000Press <ENTER> to continue ... ");
  ReadKey();
  ClearRow("20");
  ClearRow("21");
}

}  // namespace

const RebuildHooks RebuildScreenHooks = {
    ShowPhase, ShowRecordNumber, ShowMissingFile, ShowIndexNotCreated, ShowPhaseFinished,
};

void RebuildIndexes() {
  DrawTitledFrame();
  ShowText(SureQuestion);
  ShowText(TakesAwhile);
  const uint8_t answer = UpCase(ReadKey());
  // An extended key is one answer: its scan code must not reach the menu.
  if (answer == 0 && KeyPressed()) ReadKey();
  if (answer != 'Y') return;
  ClearRow("12");
  ClearRow("13");
  // A writer like the forms: one at a time, and a crash in a phase is
  // repaired by the next start.
  if (!BeginWriting()) {
    ShowCatalogBusy();
    return;
  }
  RebuildCatalogIndexes(RebuildScreenHooks);
  EndWriting();
  NormVideo();
}
