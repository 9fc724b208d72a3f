// Screen and keyboard toolkit: positioned screen texts and their colour
// rules, the screen frame, the field editors that every form is made of,
// the "Press <ENTER>" pause and a few small conversions.
//
// Rows and columns count from 1 at the top left of the 80 x 25 screen. All
// text is code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Positioned screen text
// ---------------------------------------------------------------------------

// A ScreenText carries its own position and display flags:
//
//   CHARACTERS  DESCRIPTION
//   1-2         screen row, two decimal digits "01"-"25"
//   3-4         screen column, two decimal digits "01"-"80"
//   5           flag A: "1" emphasised, any other digit plain
//   6           flag B: colour choice "1" light cyan, "2" light green,
//               "3" red (colour mode; in monochrome only "1" counts,
//               as emphasis); any other digit none
//   7           flag C: "1" reverse bar (wins over A and B)
//   8           flag D: always "0", ignored
//   9 onward    the text to write (may be empty)
//
// Only the first 90 characters are used, so at most 82 characters of text
// are ever written.
using ScreenText = std::string;

// True: flags give colour attributes; false: monochrome attributes.
// Set from the configuration's colour answer ("Y").
extern bool ColorMode;

// Draws text at its position in the attribute its flags give, leaving the
// cursor just after the last character written and the attribute white on
// black (0x0F). A position off the screen leaves the cursor where it was,
// and the text is written from there.
void ShowText(const ScreenText& text);

// Clears the screen and draws the light-shade (0xB0) frame: rows 2 and 23
// complete, columns 1 and 80 of rows 3-22. Leaves foreground 7 set.
void DrawFrame();

// row: two-digit row number ("21"). Blanks columns 2-78 of that row,
// light grey on black; columns 1, 79 and 80 are left as they were.
void ClearRow(const std::string& row);

// ---------------------------------------------------------------------------
// Field editors
// ---------------------------------------------------------------------------
//
// A field header is a ScreenText of exactly 8 characters: the field's row,
// column and flags. The editors of one form share EditState and MovedBack:
//
//   EditState on entry  "E": the form has been left; the editor returns at
//                       once, changing and drawing nothing. Anything else:
//                       edit the field.
//   EditState on return "Y": field accepted (ENTER, Tab, Shift-Tab, Up,
//                       Down, or the field filled up); "E": ESC pressed.
//   MovedBack           false on entry, true when the field was left with
//                       Up or Shift-Tab (the form goes to the previous field).
//
// Once the cursor has passed the last position of a field, the field ends
// as if ENTER had been pressed, without waiting for a key.

// Two-digit year, as the system stores dates.
struct CatalogDate {
  uint8_t Month;  // 1-12; 0 = no date
  uint8_t Day;    // 1-31; 0 = no date
  uint8_t Year;   // two digits, 0-99
};

// The date editor's day rule, for anything that takes dates as it would:
// month 0 only with day 0 (no date); February has 29 days whatever the year;
// no month past 12.
bool ValidCatalogDay(int month, int day);
// A day of the calendar, year in full: month 1-12, day 1 up to the days of
// that month, 29 February only in a leap year. The import and the export
// hold four-digit dates to it.
bool CalendarDay(int year, int month, int day);

// width: 1-70 positions; keepCase false upper-cases a-z as typed; value: up
// to 70 characters, returned padded with blanks to width. The text kept is
// what lies left of the cursor, or the whole entry value when the cursor is
// back on the first position. Redraws the field in the header's attributes
// with its empty positions as underscores.
void EditText(const ScreenText& header, int width, bool keepCase, bool& MovedBack,
              std::string& value, char& EditState);

// width: 1-10 positions; decimals: digits after the point when shown. Only
// digits and "." are taken; another printable key shows an error on row 21.
// A kept text that is not a number (empty, two points) gives 0. Redraws the
// field right-aligned in width with the given decimals.
void EditNumber(const ScreenText& header, int width, int decimals, bool& MovedBack, double& value,
                char& EditState);

// Typed as six digits MMDDYY; 0 is the empty date. An impossible date shows
// an error on row 21 and the entry starts again from the date on entry; ESC
// keeps the date on entry. Redraws the field as six digits.
void EditDate(const ScreenText& header, bool& MovedBack, CatalogDate& date, char& EditState);

// One character: any printable key, upper-cased, is taken and ends the field.
void EditChoice(const ScreenText& header, bool& MovedBack, char& choice, char& EditState);

// Shows "Press <ENTER> to continue ..." on row 22 and reads one code (an
// extended key leaves its scan code waiting for the next read).
void PressEnterPause();

// ---------------------------------------------------------------------------
// Small conversions and queries
// ---------------------------------------------------------------------------

// Free kilobytes (of 1024 bytes, fractions included) on drive "A"-"Z";
// 65535 for anything that cannot be asked (no such drive, a lower-case
// letter, a character that is no drive letter).
double DiskFreeKB(char driveLetter);

// Free kilobytes of the drive or directory a configured path names ("C:\CAT\",
// "/srv/library/", "" for the current directory); 65535 when nothing can be
// asked.
double PathFreeKB(const std::string& configuredPath);

// 7 gives "07", 42 gives "42"; anything outside 0-99 gives two blanks.
std::string TwoDigits(int n);

// The text cut to 5 characters, without its trailing blanks.
std::string TrimRight5(const std::string& text);

// The text cut to 6 characters, without its leading blanks.
std::string TrimLeft6(const std::string& text);

// The text without the blanks at either end (fields are stored padded).
std::string TrimBlanks(std::string_view text);

// Today from the system clock, with the year's last two digits (1900-2099).
CatalogDate GetToday();

// The text cut to 70 characters, its trailing run of blanks (codes 32 and
// below) shown as "_": "ABC  " gives "ABC__"; "A B" is unchanged.
std::string UnderscoreTrailing(const std::string& text);
