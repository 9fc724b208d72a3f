// shelvox-labels, run in a library folder (the folder of SHLV.CNF): spine
// labels, barcode labels and catalog cards of chosen items as print-ready
// PDF for the label sheets and card stock of office printers. Nothing in the
// catalog changes; the items are read under the shared lock, which is let go
// before the drawing starts.
//
// Coordinates: sheets and labels are given in millimetres from the top left
// corner of the paper, y growing downwards; cairo's PDF surface works in
// points (1/72 inch) with the same origin and direction, so a millimetre is
// PointsPerMm points and nothing is flipped.
//
// Fonts: DejaVu Sans (bold on the spine) on labels, measured through cairo;
// DejaVu Sans Mono on cards, so that a card is laid out in character
// columns as a typed card is and its wrapping needs no font at all. Texts
// stay in code page 437 until they are drawn and are converted to Unicode
// there (Cp437ToUtf8).
//
// Barcodes: Code 128 through zint. Code 128 packs digits two to a symbol
// character, so a reference number's bars come out about a third narrower
// than Code 39's and each bar can be wider on the same label, which cheap
// desk scanners read more surely; its check character is always there,
// while Code 39's is optional and often left off.
#pragma once

#include <catalogdata/catalogdata.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr double PointsPerMm = 72.0 / 25.4;

enum class LabelKind { Spine, Barcode, Card };

enum class Paper { A4, Letter, Card };

// One sheet layout: a grid of equal labels (or cards) on one paper size.
struct LabelSheet {
  const char* Name;         // as --sheet takes it: "avery-5160"
  const char* Description;  // one line for --sheets
  Paper PaperSize;          // the paper the sheet is
  double PageWidth;         // mm
  double PageHeight;        // mm
  int Across;               // labels in a row
  int Down;                 // rows of labels
  double LabelWidth;        // mm
  double LabelHeight;       // mm
  double Left;              // mm from the paper's left edge to the first column's left edge
  double Top;               // mm from the paper's top edge to the first row's top edge
  double PitchAcross;       // mm from one column's left edge to the next one's
  double PitchDown;         // mm from one row's top edge to the next one's
  bool Spine;               // takes spine labels
  bool Barcode;             // takes barcode labels
  bool Cards;               // takes catalog cards
};

extern const std::vector<LabelSheet> LabelSheets;

// The sheet of that name (letter case ignored); nullptr when there is none.
const LabelSheet* FindLabelSheet(std::string_view name);
// True when the sheet takes labels of that kind.
bool SheetTakes(const LabelSheet& sheet, LabelKind kind);
// The sheet a kind is printed on without --sheet: the A4 or the US Letter
// one, as paper says.
const LabelSheet& DefaultLabelSheet(LabelKind kind, Paper paper);
// The system's paper size as libpaper's users set it: $PAPERSIZE, else the
// first word of /etc/papersize; "letter" (any case) is Letter, anything
// else, or nothing set, A4.
Paper SystemPaper();

// Where a sheet's labels fall once the user's margins and offsets are
// applied (all in mm).
struct SheetPlacement {
  const LabelSheet* Sheet = nullptr;
  double Left = 0;     // the first column's left edge
  double Top = 0;      // the first row's top edge
  double OffsetX = 0;  // added to every position: a printer that prints a little off
  double OffsetY = 0;
};
// The top left corner of the label at place (0 = the first label of a
// sheet, counted along the rows), in mm.
void LabelCorner(const SheetPlacement& placement, int place, double& x, double& y);

// An item as the labels need it: the book record and, from the open file
// set, its subjects and notes (all code page 437, as stored).
struct LabelItem {
  BookRecord Book;
  std::vector<std::string> Subjects;  // subject headings in SubjectRefIndex order
  std::vector<std::string> Notes;     // the two notes lines; empty without a notes record
};

// ---------------------------------------------------------------------------
// Call numbers
// ---------------------------------------------------------------------------

// The class number in lines for a label or a card's call-number column:
// whole when it fits; otherwise broken at its decimal point (the point
// starts the second line, as libraries write it), and a part that still
// does not fit cut where it must. fits tells whether a text fits one line.
// An empty class number gives no lines.
std::vector<std::string> BreakClassNumber(std::string_view classNo,
                                          const std::function<bool(std::string_view)>& fits);

// ---------------------------------------------------------------------------
// Catalog cards
// ---------------------------------------------------------------------------
//
// A card is a grid of CardColumns character columns and CardRows lines
// (DejaVu Sans Mono 9 pt on 11 pt lines), drawn from CardLeftMm and
// CardTopMm of the card; the lines end above the rod hole. The columns the
// card texts start at, as typed cards have them:
//
//   COLUMN  WHAT STARTS THERE
//   0       the call number (class number, broken as above, then the call letters)
//   9       first indention: the main entry (author); the lines after the
//           first of a paragraph with an author
//   13      second indention: the title paragraph, each note, the
//           tracings (at the foot of the card where the rest fits), an
//           added entry's heading
//   11, 15  the lines after the first of the author (11) and of an added
//           entry's heading (15): hanging indents
//
// An item without an author is entered under its title: the title
// paragraph then starts at the first indention and its later lines hang at
// the second, and the item has no title card.

constexpr int CardColumns = 58;
constexpr int CardRows = 14;
constexpr int CallNumberColumns = 8;
constexpr int FirstIndention = 9;
constexpr int SecondIndention = 13;
constexpr int AuthorHang = 11;
constexpr int HeadingHang = 15;
constexpr double CardFontSize = 9;     // points
constexpr double CardLineHeight = 11;  // points
constexpr double CardLeftMm = 6;
constexpr double CardTopMm = 6;

constexpr const char* ContinuedText = "(continued on next card)";

// One line of text on a card: where it starts and what it says.
struct CardLine {
  int Row;           // 0 .. CardRows - 1
  int Column;        // 0 .. CardColumns - 1
  std::string Text;  // code page 437
  bool operator==(const CardLine&) const = default;
};

struct CatalogCard {
  std::vector<CardLine> Lines;
};

// The card set of one item, in filing order of the set: the main-entry
// card, the title card (items with an author) and one card per subject with
// its heading in capitals above the main entry; each of them followed by
// its continuation cards when its text runs past one card.
std::vector<CatalogCard> CardSetOf(const LabelItem& item);

// The tracings paragraph: "1. SUBJECT ONE. 2. SUBJECT TWO. I. Title." (the
// title tracing only for an item with an author).
std::string TracingsOf(const LabelItem& item);

// text broken into lines at blanks: the first line at most first
// characters, the others at most rest; a word longer than a line is cut.
std::vector<std::string> WrapText(std::string_view text, int first, int rest);

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

struct LabelOptions {
  LabelKind Kind = LabelKind::Spine;
  SheetPlacement Placement;  // the sheet and where its labels fall
  int Skip = 0;              // labels of the first sheet already used
  std::string ShortName;     // spine: a line of the library's short name (UTF-8); empty: none
  std::string LibraryTitle;  // barcode: the library's title line (code page 437)
  bool Outline = false;      // each label's edge drawn in thin grey: a trial print on plain paper
};

// The PDF of the labels (or card sets) of the items, in their order. False,
// with the reason in problem, when cairo or zint failed; notes (UTF-8) tell
// of items whose labels could not be drawn in full.
bool MakeLabelsPdf(const std::vector<LabelItem>& items, const LabelOptions& options,
                   std::string& pdf, std::string& problem, std::vector<std::string>& notes);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

// Which items: a range of reference numbers (texts of digits, "" for open
// ends) and items cataloged since a day, or a list of reference numbers.
struct ItemChoice {
  std::string From;       // lowest reference number; "" from the first
  std::string To;         // highest; "" to the last
  bool HasSince = false;  // only items cataloged on or after Since
  int SinceYear = 0, SinceMonth = 0, SinceDay = 0;
  bool FromList = false;          // the reference numbers of List, in its order
  std::vector<std::string> List;  // right-aligned as stored
};

// The program body: the command line, the items, the PDF. Exit codes: 0
// every label made; 1 a problem (no SHLV.CNF, a catalog file missing, no
// items, a reference number not in the catalog, writing failed); 2 wrong
// command line.
int LabelsMain(int argc, char** argv);
