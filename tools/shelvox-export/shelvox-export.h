// shelvox-export, run in a library folder (the folder of SHLV.CNF): writes
// the catalog, or a range of reference numbers, in reference-number order,
// as CSV in exactly the columns shelvox-import reads, or as MARC 21
// bibliographic records (ISO 2709 or MARCXML, UTF-8) through YAZ. Nothing
// in the catalog changes.
//
// CSV: UTF-8 without a byte-order mark, CR LF line ends, a header row, a
// field quoted when it holds a comma, a quote, or a blank at either end.
// Every text is trimmed of trailing blanks (blank call letters of an item
// with an author are one blank, as the import reads them); refno without
// its leading blanks; date as YYYY-MM-DD (years 00-49 are 2000-2049,
// 50-99 1950-1999), or MMDDYY when the catalog holds no date or a day the calendar lacks
// (02/29 of any year, which the date editor accepts); cost with two
// decimals, fewer when seven characters would not hold it. So exporting,
// importing into an empty library and exporting again gives the same file.
//
// MARC 21, field by field (the manual has the table):
//   Leader  nam a22 7u 4500 (new, language material, monograph, Unicode,
//           minimal level)
//   001     reference number
//   008     00-05 cataloging date yymmdd; 06 s and 07-10 the copyright year
//           when it holds a four-digit year, else n and uuuu; 15-17 xx;
//           35-37 und; other positions fill characters
//   082 04  $a classification number
//   090     $a classification number $b call letters
//   100 1   $a author (first indicator 0 when the name has no comma)
//   245 10  $a title; first indicator 0 without an author; second the
//           non-filing characters of a leading article (The 4, An 3, A 2)
//   260     $b publisher $c copyright year
//   010     $a LCCN, 020 $a ISBN: from a notes line of the form "ISBN n
//           LCCN n" (marc/marc.h), which then makes no 500
//   500     $a notes line 1; a second 500 for notes line 2
//   541     $a source $h cost
//   650  4  $a subject, one field per subject
#pragma once

#include <catalog/catalog.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// The import's own columns, in its order, so the CSV header is the one the
// import reads.
using ItemColumn = ImportColumn;
constexpr int ItemColumnCount = ImportColumnCount;

// One item's column texts: UTF-8, trailing blanks trimmed.
struct ItemValues {
  std::array<std::string, ItemColumnCount> Text;
  std::vector<std::string> MoreSubjects;  // subjects past the fifth: MARC carries them, CSV has no column
  std::string& operator[](ItemColumn c) { return Text[static_cast<size_t>(c)]; }
  const std::string& operator[](ItemColumn c) const { return Text[static_cast<size_t>(c)]; }
};

// An item as the catalog holds it.
struct StoredItem {
  BookRecord Book;                    // the book record
  bool HasNotes = false;              // a notes record was found
  NoteRecord Note;                    // its notes record, when HasNotes
  std::vector<std::string> Subjects;  // its subject headings, in SubjectRefIndex order
};

// The column texts of a stored item (the first five subjects in the columns).
ItemValues ValuesOf(const StoredItem& item);
// The cataloging date as the date column gives it, and the cost.
std::string DateText(const CatalogDate& date);
std::string CostText(double cost);

// One CSV record of the values, ended by CR LF; the header row.
std::string CsvLine(const ItemValues& values);
std::string CsvHeader();

enum class ExportFormat { Csv, Marc, MarcXml };

// The MARC 21 record of one item: ISO 2709 bytes, or a MARCXML <record>
// element. False, with the reason in problem, when YAZ refuses it.
bool MarcRecordOf(const ItemValues& values, ExportFormat format, std::string& bytes, std::string& problem);
// What surrounds the MARCXML records.
std::string MarcXmlStart();
std::string MarcXmlEnd();

// The first non-filing characters of a title: 4 for "The ", 3 for "An ",
// 2 for "A " (the articles the title catalog files without), else 0.
int NonFilingCharacters(const std::string& title);

// The whole run in the current folder: items from reference number from to
// to (texts of digits, "" for open ends) written to out, messages to err.
// Returns the exit code: 0 written, 1 not (no SHLV.CNF, a file missing, a
// write failure). loans: CSV with the loan_due column (--loans).
int ExportCatalog(ExportFormat format, const std::string& from, const std::string& to, std::FILE* out,
                  std::FILE* err, bool loans = false);

// The program body: the command line, then ExportCatalog.
int ExportMain(int argc, char** argv);
