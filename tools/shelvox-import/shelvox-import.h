// shelvox-import FILE.csv: adds the items of a CSV file to the catalog of
// the library folder it runs in (the folder of SHLV.CNF), each stored by
// the item store, as saving from the add form stores them.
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
//                characters of the author; blanks:
//                blank call letters
//   subject1-5   up to 40 each                         upper case
//
// A column not named is empty in every row; texts are padded with blanks to
// their widths as the form's editors pad them. The whole file is checked
// before anything is written; a bad row is reported with its line, column
// and reason, and then nothing at all is imported.
#pragma once

#include <itemstore/itemstore.h>
#include <marc/marc.h>

#include <array>
#include <cstdio>
#include <functional>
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

// RFC 4180 records read one at a time from text that stays where it is.
struct CsvCursor {
  std::string_view Text;
  size_t At = 0;       // where the next record starts
  int Line = 1;        // its line
  bool Ended = false;  // a quoted field was never closed: no record follows
};
void StartCsv(CsvCursor& cursor, std::string_view text);  // past a byte-order mark
// The next record into record (its strings reused); false at the end, and
// when a quoted field is never closed (reported in problems). Empty lines
// are skipped; a record with broken quoting is reported and marked Broken.
bool NextCsvRecord(CsvCursor& cursor, CsvRecord& record, std::vector<ImportProblem>& problems);

// RFC 4180 records of text; false when the quoting is broken, with every
// such place in problems and the record marked Broken. Empty lines are
// skipped; a quoted field never closed ends the records.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records,
              std::vector<ImportProblem>& problems);

// ---------------------------------------------------------------------------
// Reading: a source turned into rows, one per item, each field as it stands
// ---------------------------------------------------------------------------

// The fields of an item are ImportColumn (marc/marc.h), in the order of
// the table above.
// Its name in a header row, lower case: "refno" ... "subject5".
const char* ImportColumnName(ImportColumn c);
// The name of MARC's subject i past the five columns (from 0): "subject6" ...
std::string MoreSubjectName(size_t i);

// One item as a source gives it, before any check.
struct ImportRow {
  int Line = 0;                                          // where it is in the source (a CSV file: its line)
  std::array<std::string, ImportColumnCount> Fields{};   // by ImportColumn: UTF-8 text; "" when empty or absent
  std::array<int, ImportColumnCount> ColumnOf{};         // by ImportColumn: column in the source from 1; 0 absent
  size_t At = 0, Length = 0;                             // ISO 2709: its bytes in the source, for a reject file
  std::string Xml;                                       // MARCXML: its record's text, for a reject file
  std::vector<std::string> MoreSubjects;                 // MARC: the subjects past subject5, UTF-8, checked as subject5
  bool Refused = false;                                  // already refused while reading (its problem is told)
};

// What was read from a source.
struct ImportSource {
  std::string Name;                     // as named on the command line; starts every problem line
  std::vector<ImportRow> Rows;          // in source order
  std::vector<ImportProblem> Problems;  // met while reading (quoting, header, field counts)
  bool RecordNumbered = false;          // MARC: Line counts records, a column is the field's tag
  std::vector<std::string> Notices = {};  // told on standard output before the check (texts cut)
  bool Transliterate = false;             // letters without a code page 437 form become their closest
  bool StrayBytes = false;                // bytes after the last record that are no record (one problem)
};

// MARC 21 through YAZ (marc.cpp): ISO 2709 in UTF-8 or MARC-8 (by the
// leader), or MARCXML, one row per record, Line the record's number and
// ColumnOf the tag a field came from. Every subject is kept: the first five
// as subject1 to subject5, the rest in MoreSubjects. With Cut, texts longer
// than their fields, and notes beyond the form's two, are cut and told in
// Notices; without it they are left for the check to refuse (the extra
// notes as a problem of the record).
// Authority, classification and holdings records are skipped, and counted
// in one notice.
struct MarcImportOptions {
  bool Cut = false;     // --cut
  std::string Charset;  // the records' character set when not as their leaders say; "" by the leader
};
void ReadMarcRows(std::string_view bytes, bool xml, const MarcImportOptions& options, ImportSource& source);
// A mapped record as row line; where starts each notice ("FILE: record N: ").
ImportRow RowOfMappedItem(const MappedItem& item, int line, const std::string& where, bool cut,
                          std::vector<std::string>& notices, std::vector<ImportProblem>& problems);

// The rows of CSV text under its header row; the rows of a broken header,
// of broken records and of records with another number of fields than the
// header are left out, and reported.
void ReadCsvRows(std::string_view text, ImportSource& source);

// Rows of a source one at a time, from the start again after Rewind: the
// import checks them as it reads them and keeps no row, only what the
// store needs of each good one (ImportCheck::KeyText).
struct ImportRowReader {
  virtual ~ImportRowReader() = default;
  virtual void Rewind() = 0;
  // The next row into row (its strings reused); false at the end. What is
  // wrong with the source itself goes to problems; nullptr on a reading
  // after the first, which meets the same.
  virtual bool Next(ImportRow& row, std::vector<ImportProblem>* problems) = 0;
  // Rows the source may hold at most, for sizing ahead.
  virtual size_t RowsAtMost() const = 0;
  // No row will be asked for again: what the rows are read from may go.
  virtual void Release() {}
};

// The rows of ReadCsvRows, read from the text as they are needed: text the
// caller keeps, or text the reader takes over and lets go of at Release.
class CsvRowReader : public ImportRowReader {
 public:
  explicit CsvRowReader(std::string_view text) : Text(text) {}
  explicit CsvRowReader(std::string&& text) : Owned(std::move(text)), Text(Owned) {}
  CsvRowReader(const CsvRowReader&) = delete;  // Text may point into Owned
  CsvRowReader& operator=(const CsvRowReader&) = delete;
  void Rewind() override;
  bool Next(ImportRow& row, std::vector<ImportProblem>* problems) override;
  size_t RowsAtMost() const override;
  void Release() override;

 private:
  void Named(std::vector<ImportProblem>& found, size_t from) const;
  std::string Owned;
  std::string_view Text;
  CsvCursor Cursor;
  CsvRecord Header, Record;
  std::vector<int> FieldOf;  // by ImportColumn: field of the record, -1 absent
  bool HeaderOk = false;
  bool Told = false;         // the first reading is over: its problems are known
  std::vector<ImportProblem> Met;
};

// ---------------------------------------------------------------------------
// Checking a row: each field as the form would have taken it when typed
// ---------------------------------------------------------------------------

// An item as the form holds it after typing, and where it came from.
struct ImportItem {
  int Line = 0;                                           // ImportRow::Line
  bool RefNoGiven = false;                                // false: the next number was taken
  CatalogItem Item;                                       // as the editors return the fields: notes padded to 59, subjects to 40, upper case (MoreSubjects too)
  PlannedItemKeys Keys;                                   // its catalog keys, ties chosen after the rows above (for StoreCheckedItem)
};

// What the check keeps of a good row for its store, besides its texts and
// keys in ImportCheck::KeyText.
struct CheckedItem {
  int Line;          // ImportRow::Line
  uint8_t Notes;     // notes records it needs, 0 or 1
  uint16_t Subjects;  // subject records it needs (a MARC record may bring many)
  uint32_t Keys;     // where its reference number, texts and keys start in ImportCheck::KeyText
};

// The check of a whole source, row by row.
struct ImportCheck {
  CatalogDate Today{};                     // the date taken for an empty date field
  std::string NextRefNo;                   // the number the form would offer next
  std::vector<int> LineOfRefNo;            // by reference number: the line of the row that has it, 0 none (sized at the first)
  std::vector<CheckedItem> Items;          // the good rows, in source order
  // Of each good row one after the other: its reference number, the
  // texts of its item (without the blanks they are padded with), its date
  // and cost, then its author key, title key, five subject keys and those
  // of its subjects past the five; each text a length byte and the bytes.
  // A row's share is about the size of its line in the file.
  std::string KeyText;
  ImportItem Scratch;                      // the row being checked
  ImportRow Changed;                       // its fields composed or transliterated
  std::vector<ImportProblem> Problems;     // in the order found
  int Notes = 0;                           // notes records the items need
  int Subjects = 0;                        // subject records the items need
  PendingCatalogKeys PendingKeys;          // catalog keys the items will take, in the order they are stored
  bool Transliterate = false;              // TransliterateForCp437 before the check, not only composing
};

// A fresh check starting from nextRefNo (as read from SHLV.NXT).
void StartImportCheck(ImportCheck& check, const std::string& nextRefNo);
// The row as an item onto check.Items (true), or its problems onto
// check.Problems (false). A reference number is refused when it is in
// BookRefIndex (which must be open) or in an earlier row.
bool CheckImportRow(ImportCheck& check, const ImportRow& row);
// Good row i of check.Items again as the item the check made of it, its
// reference number and keys as the check chose them, from what the check
// kept (the row is not read again).
void RemakeCheckedItem(ImportCheck& check, size_t i, ImportItem& item);
// The records check.Items need against the record numbers left in the three
// data files (open); a problem for each that is short.
void CheckImportRoom(ImportCheck& check);

// ---------------------------------------------------------------------------
// Storing
// ---------------------------------------------------------------------------

// What StoreImportItems stored.
struct ImportStored {
  size_t Items = 0;  // items (book records)
  int Notes = 0;     // notes records
  int Subjects = 0;  // subject records
  size_t WithoutKeywords = 0;  // items stored without their keywords: KeywordIndex had no room
};

// The items stored one by one through the item store's StoreCheckedItem
// (StoreNewItem with the room taken as checked and the keys as the check
// made them) with the file set open, the next reference number following
// each. Stops (exit code 1,
// reason on err) when an item cannot be stored or the data drive runs
// short; an interrupt is honoured between items by the orderly close, which
// keeps what is stored. The items are written in units, each committed
// before the next: a unit ends once it has lasted ImportUnitMs, or at
// ImportBatchItems items (fewer when the disk has room for fewer), and at
// the end. stored counts committed items only, and only they are ever said
// to be stored: a list of 200 items or more gets a progress line on out at
// a commit, at most one per ImportProgressMs. A disk without room for the
// next item's commit stops the run there. Returns 0 when all were stored.
// Each item is made again from what the check kept (RemakeCheckedItem).
// storedItems, when given, gets each item as stored (committed or not).
int StoreImportItems(ImportCheck& check, const std::string& sourceName, ImportStored& stored, std::FILE* out,
                     std::FILE* err, std::vector<ImportItem>* storedItems = nullptr);

// ---------------------------------------------------------------------------
// The whole run
// ---------------------------------------------------------------------------

// The run on rows read from a source, in the current folder: SHLV.CNF, the
// free space, the file set and SHLV.NXT, then every row checked; with any
// problem (the source's own included) they are all reported and nothing is
// stored, else the items are stored and summed up. Returns the exit code: 0
// when everything was imported (or there was nothing to import), 1 when
// nothing was imported because of a problem (or an import had to stop short),
// 75 when another program is writing the catalog (after ImportBusyWaitMs).
//
// With a run: StoreGood stores the rows that pass and refuses the others
// (each told on err, unless Quiet); Refuse, when set, is asked about each
// row inside the lock with the file set open, before the row's own check,
// and refuses it with the reason it gives. The run then says which rows
// were refused and which were stored under which number.
struct ImportRun {
  bool StoreGood = false;  // store what passes (else all or nothing)
  bool Quiet = false;      // no problem lines and no summary: the caller words the outcome
  bool DryRun = false;     // everything checked, nothing stored: Stored and Items say what would be
  std::function<std::string(const ImportRow&)> Refuse;  // a reason to refuse the row, or ""
  std::vector<ImportProblem> Problems;                  // out: every problem, in line order
  std::vector<int> RefusedLines;                        // out: the rows refused, by Line, in order
  std::vector<std::pair<int, std::string>> Stored;      // out: Line and RefNo (trimmed) of each item stored
  std::vector<ImportItem> Items;                        // out: the items stored (DryRun: as they would be)
  bool Busy = false;                                    // out: another program was writing the catalog
};
int ImportRows(const ImportSource& source, std::FILE* out, std::FILE* err, ImportRun* run = nullptr);
// The same on rows read one at a time; source gives the name, the problems
// and notices met before, and how to take the letters (its Rows unused).
int ImportRowsFrom(ImportRowReader& rows, const ImportSource& source, std::FILE* out, std::FILE* err,
                   ImportRun* run = nullptr);

// Exit code when another program is writing the catalog (EX_TEMPFAIL), after
// waiting ImportBusyWaitMs for it to finish; a test may shorten the wait.
constexpr int ImportBusyExitCode = 75;
extern int ImportBusyWaitMs;
// The pace of the commits. A commit syncs every modified file, some
// milliseconds each, so units are bounded by time rather than by a small
// count. Tests set ImportUnitMs to 0 (units end at ImportBatchItems only)
// and ImportProgressMs to 0 (a line at every commit) for a fixed output.
extern size_t ImportBatchItems;  // items in a unit at most
extern int ImportUnitMs;         // a unit ends once it has lasted this long; 0: no time bound
extern int ImportProgressMs;     // least time between two progress lines


// The tool's run on a file of the given form (Guess: MARCXML when it starts
// with "<", ISO 2709 when it starts with a leader, else CSV).
enum class ImportFormat { Guess, Csv, Marc, MarcXml };
// transliterate: letters without a code page 437 form become their closest
// letters (TransliterateForCp437) instead of being refused.
// rejectFile: the rows that pass are stored and the refused ones written
// there in the file's own form (ISO 2709 records as they came, MARCXML
// records in a collection, CSV rows under a header), each told on err with
// its problems; "" all or nothing.
int ImportCatalogFile(const std::string& path, ImportFormat format, const MarcImportOptions& marc, std::FILE* out,
                      std::FILE* err, bool transliterate = false, const std::string& rejectFile = "");
// The same for a CSV file. Progress, summary and problems go to out and
// err; 1 also when the file cannot be read.
int ImportCatalogCsv(const std::string& csvPath, std::FILE* out, std::FILE* err);

// The program body for RunProgram: the command line, then ImportCatalogFile.
int ImportMain(int argc, char** argv);

// How far an import of a CSV list got, beside SHLV.LCK (see the manual):
// written at every commit, gone once the whole list is stored; a run of the
// same list goes on after the last item it names.
constexpr const char* ImportProgressFileName = "SHLV.IMP";
