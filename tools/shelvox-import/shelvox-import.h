// shelvox-import FILE.csv: adds the items of a CSV file to the catalog of
// the library folder it runs in (the folder of SHLV.CNF), each stored by
// the same code that saving from the add form uses.
//
// The file: UTF-8 (a leading byte-order mark is skipped), RFC 4180 quoting
// (a field with commas, quotes or line breaks in double quotes, a quote in
// it doubled), CR LF or LF line ends, a header row naming the columns in
// any order and letter case:
//
//   COLUMN       FORM                                  STORED AS
//   refno        whole number, up to 5 digits; empty:  right-aligned in 5
//                the number the form would offer next
//   date         MMDDYY or YYYY-MM-DD; empty: today    month, day, two-digit year
//   author       up to 25 characters                   as typed
//   title        up to 70                              as typed
//   publisher    up to 15                              as typed
//   copyright    up to 6                               as typed
//   source       up to 10                              as typed
//   cost         digits with at most one point, up to  48-bit real
//                7 characters; empty: 0
//   notes1       up to 59                              as typed
//   notes2       up to 59                              as typed
//   classno      up to 10                              upper case
//   callletters  up to 3; empty: the first three       as typed
//                characters of the author
//   subject1-5   up to 40 each                         upper case
//
// A column not named is empty in every row; texts are padded with blanks to
// their widths as the form's editors pad them. The whole file is checked
// before anything is written; a bad row is reported with its line, column
// and reason, and then nothing at all is imported.
#pragma once

#include <catalog/catalog.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One problem found in the file. Line counts from 1 (the header); a record
// whose quoted field runs over several lines carries the line it starts on.
struct ImportProblem {
  int Line;             // line of the file
  int Column;           // column number from 1; 0 for the row as a whole
  std::string Name;     // the column's name from the header, when known
  std::string Reason;   // what is wrong, in words
};

// One record of the file: its fields as they stand (UTF-8, quotes removed).
struct CsvRecord {
  int Line;                         // line the record starts on
  std::vector<std::string> Fields;  // in file order
  bool Broken = false;              // its quoting is broken (and reported); the fields are a guess
};

// RFC 4180 records of text; false when the quoting is broken, with every
// such place in problems and the record marked Broken. Empty lines are
// skipped; a quoted field never closed ends the records.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records,
              std::vector<ImportProblem>& problems);

// The tool's whole run in the current folder: check, then store. Progress,
// summary and problems go to out and err. Returns the exit code: 0 when
// everything was imported (or there was nothing to import), 1 when nothing
// was imported because of a problem (or an import had to stop short), 2 for
// a wrong command line.
int ImportCatalogCsv(const std::string& csvPath, std::FILE* out, std::FILE* err);

// The program body for RunProgram: argv[1] is the CSV file.
int ImportMain(int argc, char** argv);
