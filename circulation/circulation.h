// The circulation program: the lending desk beside catalog and configure.
// Its main menu leads to check-out, check-in, the patrons, a patron's loans
// with renewals, the overdue list (on the screen and printed) and the loans
// due on a day. It uses the catalog's screen style: the titled frame, menu
// lines with a highlight and hot letters, messages emphasised on row 21 and
// the "Press <ENTER>" pause on row 22, the keys of a screen on row 24.
//
// No file is open while the program waits for a key: every operation opens
// the files it needs in a session of its own (lending.h) and closes them
// before it shows its outcome, so the catalog at another terminal can read
// and write between two scans.
#pragma once

#include <lending/lending.h>
#include <platform/platform.h>
#include <toolkit/toolkit.h>

#include <string>
#include <vector>

struct CirculationState {
  ScreenText TitleLine1;  // row 1: "S H E L V O X" in a reverse bar
  ScreenText TitleLine2;  // row 3: the centred library title
  int MenuLine = 1;       // highlighted line of the main menu, 1-7
  bool Ending = false;    // eXit chosen
};
extern CirculationState Circulation;

// The refusal of a loan or a renewal that the loan file or its indexes
// have no room for.
inline constexpr const char LoanFileFull[] = "***  THE LOAN FILE IS FULL  ***";

// The body handed to RunProgram: configuration, the first-use offer, the
// main menu until eXit; 0.
int CirculationMain(int argc, char** argv);
// The lending files missing: the offer on a cleared screen, one Y/N answer;
// true when the files are there afterwards.
bool OfferToCreateFiles();
void MainMenu();
void DrawTitledFrame(const char* mark);  // the frame, the two title lines, the screen's name on row 2

// The menu's functions; each returns with every file closed.
void RunCheckOut();
void RunCheckIn();
void RunPatrons();
void RunPatronLoans();
void RunOverdueList();
void RunDueOnDay();

// A patron's loans with renewals, for a patron already found.
void ShowPatronLoans(const std::string& number);

// Shared screen steps.
// A field of width positions at header; value returned trimmed of blanks.
// False on ESC.
bool AskField(const ScreenText& header, int width, std::string& value, bool keepCase = false);
// The message emphasised on row 21 (cleared first).
void ShowMessage(const std::string& text);
// The message, then the pause.
void ShowRefusal(const std::string& text);
// A session could not be had: the reason on row 21 and the pause. True
// when access is Ready.
bool AccessReady(LendingAccess access);
// A paged list of lines (rows 6-20) under a heading on row 4; PgUp and
// PgDn page, P prints it (PrintLines), ESC returns.
void ShowList(const std::string& heading, const std::vector<std::string>& lines);
// The lines on LPT1 as the reference list is printed: the date and page,
// the banner, the library's title and subtitle, the list's name, then the
// lines, 50 to a page, CR LF, a form feed after each page.
void PrintLines(const std::string& heading, const std::vector<std::string>& lines);

// The text cut or padded with blanks to width.
std::string Fit(std::string text, size_t width);

// The overdue loans of the open files, grouped by patron in name order: a
// line per patron, then a line per item.
std::vector<std::string> OverdueLines(LoanDate today);
std::string LoanLine(const FoundLoan& loan, LoanDate today);  // RefNo, title, due, days late
