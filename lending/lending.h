// Lending: the patron file and the loan file beside the catalog's ten, their
// five indexes, the desk's rules (check-out, check-in, renewal) and the
// recovery of these files after a cut-off unit of work. The circulation
// program, the catalog's card and delete, and the tools use this library;
// it writes only through the catalog's lock and commit layer.
//
// All integers on disk are little-endian. A text field of maximum length N
// takes N + 1 bytes: a length byte, then N character bytes (zeros past the
// length), as in the catalog's records. A date takes 4 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     year, four digits (2027), 0 = no date
//   2       1     month 1-12
//   3       1     day 1-31
//
// PatronRecord (patron file PATRONS.DAT in DataPath, 192 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status: 0 = live (a deleted record holds the engine's
//                 free-list link here, never 0)
//   2       11    Number: text max 10, right-aligned in blanks ("      1042")
//   13      41    Name: text max 40, as typed ("Okafor, Ada")
//   54      21    Group: text max 20, the class or group ("5B", "STAFF")
//   75      51    Contact: text max 50, a telephone number or address
//   126     51    Note: text max 50
//   177     4     Registered: date
//   181     11    zeros
//
// LoanRecord (loan file LOANS.DAT in DataPath, 32 bytes): one item out.
// A returned loan is deleted: nothing keeps who had which item.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status: 0 = live
//   2       6     RefNo: text max 5, the item's reference number as stored
//   8       11    Patron: text max 10, the patron's Number as stored
//   19      4     Lent: date
//   23      4     Due: date
//   27      1     Renewals: times renewed, 0-255
//   28      4     zeros
//
// The indexes (IndexPath), their keys and data references:
//
//   FILE         KEY                                     LEN  DUPS  REF
//   PATRONS.IX0  Number as stored                        10   no    patron
//   PATRONS.IX1  MakeAuthorKey(Name): the catalog's      18   yes   patron
//                filing rules for names
//   LOANS.IX0    RefNo as stored                         5    no    loan
//   LOANS.IX1    Patron as stored                        10   yes   loan
//   LOANS.IX2    Due as "YYYYMMDD"                       8    yes   loan
//
// Rules the recovery restores and shelvox-check reports (LendingRulesHold):
// every live loan's Patron is a live patron's Number; no two live loans
// have one RefNo; each index holds exactly the entries of its table row for
// the live records.
//
// SHLV.LCK, beside the catalog's mark, holds the lending mark:
//
//   OFFSET  SIZE  DESCRIPTION
//   16      2     1 from just before a unit's first write to a lending file
//                 until the lending files are recovered or committed with
//                 the unit; 0 otherwise (a shorter file reads as 0)
//
// The catalog's mark says a unit was cut off; the lending mark says the unit
// had begun writing these files. Whoever opens the lending files for
// writing, or recovers the catalog with the lending files registered
// (RegisterLendingRecovery), repairs them first when it is set, so a
// recovery run by a program that knows nothing of lending leaves the work
// for the next one that does.
#pragma once

#include <catalogdata/catalogdata.h>
#include <engine/engine.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

struct LoanDate {
  int Year = 0;   // four digits; 0 = no date
  int Month = 0;  // 1-12
  int Day = 0;    // 1-31
  auto operator<=>(const LoanDate&) const = default;
};

LoanDate TodayLoanDate();                    // from the platform's clock
LoanDate AddDays(LoanDate date, int days);   // calendar days
int DaysBetween(LoanDate from, LoanDate to); // to - from in days
bool ValidLoanDate(const LoanDate& date);    // a day of the calendar, years 1900-2999
std::string DateText(const LoanDate& date);  // "MM/DD/YYYY"; blanks for no date
std::string DateKey(const LoanDate& date);   // "YYYYMMDD"
// "MMDDYYYY" or "MM/DD/YYYY" as typed; false when it is no calendar day.
bool ParseDateText(std::string_view text, LoanDate& date);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

constexpr int PatronRecordSize = 192;
constexpr int LoanRecordSize = 32;
constexpr int PatronNumberLength = 10;
constexpr int PatronNameLength = 40;
constexpr int PatronGroupLength = 20;
constexpr int PatronContactLength = 50;
constexpr int PatronNoteLength = 50;
constexpr int PatronNameKeyLength = AuthorKeyLength;  // 18
constexpr int DueKeyLength = 8;

struct PatronRecord {
  int16_t Status = 0;     // 0 = live
  std::string Number;     // max 10, right-aligned in blanks
  std::string Name;       // max 40, as typed
  std::string Group;      // max 20
  std::string Contact;    // max 50
  std::string Note;       // max 50
  LoanDate Registered;    // the day the patron was added
};

struct LoanRecord {
  int16_t Status = 0;     // 0 = live
  std::string RefNo;      // max 5, as the book record holds it
  std::string Patron;     // max 10, the patron's Number as stored
  LoanDate Lent;          // the day it went out
  LoanDate Due;           // the day it is due back
  int Renewals = 0;       // times renewed
};

std::vector<uint8_t> EncodePatronRecord(const PatronRecord& record);
PatronRecord DecodePatronRecord(const uint8_t* image);
std::vector<uint8_t> EncodeLoanRecord(const LoanRecord& record);
LoanRecord DecodeLoanRecord(const uint8_t* image);

// A typed or scanned number as stored: upper case, blanks around it dropped,
// right-aligned in 10 blanks; "" when it is empty, longer than 10 or holds
// anything but letters and digits.
std::string PatronNumberOf(std::string_view typed);

// ---------------------------------------------------------------------------
// The files
// ---------------------------------------------------------------------------

struct LendingFileSet {
  RecordFile PatronFile;        // patron records
  IndexFile PatronNumberIndex;  // Number -> patron
  IndexFile PatronNameIndex;    // name key -> patron (duplicates)
  RecordFile LoanFile;          // loan records
  IndexFile LoanRefIndex;       // RefNo -> loan
  IndexFile LoanPatronIndex;    // Patron -> loan (duplicates)
  IndexFile LoanDueIndex;       // due date -> loan (duplicates)
};
extern LendingFileSet LendingFiles;

enum class LendingFileId : int {
  PatronFile, PatronNumberIndex, PatronNameIndex, LoanFile, LoanRefIndex, LoanPatronIndex, LoanDueIndex,
};
constexpr int LendingFileCount = 7;

struct LendingFileEntry {
  LendingFileId Id;
  const char* Name;               // the file's own name ("PATRONS.DAT")
  const char* Role;               // in words ("patron file")
  bool IsIndex;
  int Length;                     // record length, or key length of an index
  bool Duplicates;                // index only
  RecordFile LendingFileSet::*Record;  // nullptr for an index
  IndexFile LendingFileSet::*Index;    // nullptr for a record file
};
extern const std::array<LendingFileEntry, LendingFileCount> LendingFileTable;

// DataPath or IndexPath of CatalogConfig + the file's name.
std::string LendingFileName(LendingFileId id);
RecordFile& LendingHandle(LendingFileId id);
// True when every one of the seven files exists; false when none does or
// some are missing (LendingFilesMissing lists which).
bool LendingFilesPresent();
std::vector<LendingFileId> LendingFilesMissing();
// The seven opened (EngineOk false, with the ones opened closed again, when
// one is missing), closed, or created empty; creation is a unit of its own
// under the caller's writer session and commits.
void OpenLendingFiles();
void CloseLendingFiles();  // those open
void CreateLendingFiles();
// Every open lending file committed (pages, headers, sync). The commit hook
// of the lending units.
void CommitLendingFiles();

// The lending mark in SHLV.LCK (layout above).
bool LendingMarked();
// sync false: the mark reaches the disk with the next sync of SHLV.LCK.
void SetLendingMark(bool on, bool sync = true);

// The recovery: with the session lock and the data lock held and the
// lending files closed. Loans whose patron is gone and second loans of one
// RefNo are deleted, the free lists made anew, the five indexes rebuilt,
// everything committed, then the lending mark cleared. Nothing when the
// files are not there.
void RecoverLendingFiles();
// The recovery of the lending files added to the catalog's, once per
// program: a program that recovers the library repairs these too.
void RegisterLendingRecovery();
// The five indexes made anew from the two data files (the recovery's second
// half; shelvox-check --rebuild), committed; files closed before and after.
void RebuildLendingIndexes();

// The rules above, checked on the open files: one line per fault.
std::vector<std::string> LendingRulesHold();

// ---------------------------------------------------------------------------
// Settings: SHLV.CIR in the current folder, beside SHLV.CNF
// ---------------------------------------------------------------------------
//
// Lines of the form NAME=VALUE, CR LF; unknown names and bad values are
// passed over (the default stays), so an older file keeps working:
//
//   LoanDays=21      days from check-out (or renewal) to due
//   LoanLimit=6      items a patron may have out at once
//   MaxRenewals=2    renewals of one loan
//   GROUP.5B=14      loan days of one patron group (any number of lines)

constexpr const char* LendingSettingsFileName = "SHLV.CIR";

struct GroupLoanDays {
  std::string Group;  // upper case, as the patron's Group field upper-cased and trimmed
  int Days;
};
struct LendingSettings {
  int LoanDays = 21;
  int LoanLimit = 6;
  int MaxRenewals = 2;
  std::vector<GroupLoanDays> Groups;  // loan days per group, in file order
};
extern LendingSettings LendingConfig;

void ReadLendingSettings();         // defaults when there is no file
void WriteLendingSettings();        // the file anew from LendingConfig
int LoanDaysFor(const PatronRecord& patron);  // the group's days, else LoanDays

// ---------------------------------------------------------------------------
// Sessions: every desk operation opens what it needs and closes it again
// ---------------------------------------------------------------------------

enum class LendingAccess {
  Ready,     // the files are open
  Busy,      // another program writes the library (writer session only)
  NoFiles,   // the lending files are not there (all closed again)
  NoCatalog, // the catalog's book file or reference index is not there
};
// How long a desk operation waits for another writer: long enough for a
// unit of another desk, short enough for the desk not to hang while the
// catalog's change screen holds the library.
constexpr int LendingWriterWaitMs = 1000;
// A writer's session (waiting up to LendingWriterWaitMs for another writer),
// the lending files and the catalog's BookFile and BookRefIndex opened, a
// cut-off lending unit recovered first.
LendingAccess BeginLendingWrite();
// A reader's visit with the same files open.
LendingAccess BeginLendingRead();
// Files closed, locks let go (a unit under way committed first).
void EndLendingAccess();
// Inside a writer's session, before the first write of one operation: the
// unit begun and the lending mark set.
void BeginLendingUnit();
// The operation's commit point: the catalog's commit (the lending files
// committed by its hook), then the lending mark cleared.
void CommitLendingUnit();

// ---------------------------------------------------------------------------
// Queries on the open files
// ---------------------------------------------------------------------------

struct FoundPatron {
  int16_t Record = 0;  // 0: none
  PatronRecord Patron;
};
struct FoundLoan {
  int16_t Record = 0;  // 0: none
  LoanRecord Loan;
};

FoundPatron FindPatron(const std::string& number);  // number as stored
// Patrons whose name key starts with the typed name's, in filing order, at
// most limit of them.
std::vector<FoundPatron> FindPatronsByName(std::string_view name, size_t limit);
FoundLoan FindLoan(const std::string& refNo);        // refNo as stored
std::vector<FoundLoan> LoansOfPatron(const std::string& number);  // by due date
std::vector<FoundLoan> LoansDueBefore(LoanDate day);               // due < day, by due date
std::vector<FoundLoan> LoansDueOn(LoanDate day);
// The item's book record through BookRefIndex; false when it is not there.
bool FindItem(const std::string& refNo, BookRecord& book);

// A patron's standing at the desk.
struct PatronStanding {
  int Out = 0;      // loans
  int Overdue = 0;  // of them due before today
};
PatronStanding StandingOf(const std::string& number, LoanDate today);

// For the catalog: the loan of an item, opened and closed around the look-up,
// under whatever access the caller holds. False when it is not out or the
// lending files are not there.
bool ItemOnLoan(const std::string& refNo, LoanRecord& loan);
// What a reader is shown of a loan, on the catalog's card and the web
// catalog's pages alike: "On loan, due MM/DD/YYYY", never who has it.
std::string OnLoanText(const LoanRecord& loan);
// For a reader that must never write the library (the web catalog, run by
// a user who may only read the folder): the loan file and its reference
// index opened on read-only descriptors, under whatever lock the caller
// holds, for ItemOnLoan to use. False, with neither open, when they are not
// there: the library lends nothing.
bool OpenLoansReadOnly();
void CloseLoansReadOnly();  // those open; unmodified handles write nothing

// ---------------------------------------------------------------------------
// The desk's operations, inside a writer's session: values in, result out
// ---------------------------------------------------------------------------

enum class CheckOutOutcome {
  Lent,          // the loan is stored
  NoPatron,      // no such patron
  NotInCatalog,  // no item of that RefNo
  AlreadyOut,    // the item is out (Loan: whose, until when)
  OverLimit,     // the patron has LoanLimit items out (may be overridden)
  HasOverdue,    // the patron has overdue items (may be overridden)
  FileFull,      // no record number left in the loan file
};
struct CheckOutResult {
  CheckOutOutcome Outcome = CheckOutOutcome::Lent;
  LoanRecord Loan;       // Lent: the new loan; AlreadyOut: the loan there
  BookRecord Book;       // the item, when it is in the catalog
  PatronStanding Standing;  // the patron's before this loan
};
// override: the desk's key lets OverLimit and HasOverdue pass.
CheckOutResult CheckOut(const std::string& patronNumber, const std::string& refNo, LoanDate today, bool override);

enum class CheckInOutcome { Returned, NotOut };
struct CheckInResult {
  CheckInOutcome Outcome = CheckInOutcome::NotOut;
  LoanRecord Loan;       // the loan that ended
  PatronRecord Patron;   // who had it (Name empty when the patron is gone)
  BookRecord Book;       // Title empty when the item is not in the catalog
  int DaysLate = 0;      // today - due, 0 when on time
};
CheckInResult CheckIn(const std::string& refNo, LoanDate today);

enum class RenewOutcome { Renewed, NotOut, TooManyRenewals, FileFull };
struct RenewResult {
  RenewOutcome Outcome = RenewOutcome::NotOut;
  LoanRecord Loan;  // as it is now
};
RenewResult Renew(const std::string& refNo, LoanDate today, bool override);

enum class PatronOutcome { Saved, Deleted, Duplicate, NotFound, HasLoans, BadNumber, NoName, FileFull };
// Adds a patron (Number as typed or stored) or, with record > 0, changes
// that patron's other fields (its Number stays: loans are filed under it).
PatronOutcome StorePatron(const PatronRecord& patron, int16_t record, LoanDate today);
PatronOutcome DeletePatron(const std::string& number);
