// Catalog data: the three record layouts, the ten files of the catalog and
// which key goes into which index, the sort keys and the catalog keys built
// from them, and the configuration file SHLV.CNF.
//
// All integers on disk are little-endian. A text field of maximum length N
// takes N + 1 bytes: a length byte (0..N), then N character bytes of which
// only the first "length" count (written as zeros here, ignored on reading;
// a length byte above N reads as N).
//
// BookRecord (book master file, 165 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status: signed 16-bit, 0 = live (a deleted record holds the
//                 engine's free-list link here, never 0)
//   2       6     RefNo: text max 5, reference number right-aligned in blanks
//   8       26    Author: text max 25
//   34      71    Title: text max 70
//   105     16    Publisher: text max 15
//   121     11    Source: text max 10
//   132     11    ClassNo: text max 10
//   143     4     CallLetters: text max 3
//   147     7     CopyrightYear: text max 6
//   154     6     Cost: 48-bit real (below)
//   160     1     CatalogDate month, 1-12; 0 = no date
//   161     1     CatalogDate day, 1-31; 0 = no date
//   162     1     CatalogDate year, two digits 0-99
//   163     1     NotesMark: first character of notes line 1 at the last
//                 save; a blank = no notes record
//   164     1     EntryMark: "Y", set when the item is created
//
// NoteRecord (notes file, 128 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status
//   2       6     RefNo: text max 5
//   8       60    Line1: text max 59
//   68      60    Line2: text max 59
//
// SubjectRecord (subject file, 49 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status
//   2       6     RefNo: text max 5
//   8       41    Subject: text max 40, upper case
//
// The 48-bit real (6 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     exponent E, bias 129; 0 means the value 0
//   1       5     39-bit fraction F, least significant byte first; the top
//                 bit of byte 5 is the sign (1 = negative)
//
//   value = (1 + F / 2^39) * 2^(E - 129)
//
// SHLV.CNF: nine text lines, CR LF, in the current directory:
//
//   LINE  DESCRIPTION
//   1     LibraryTitle (first 50 characters read)
//   2     LibrarySubTitle (50)
//   3     DataPath (40)
//   4     IndexPath (40)
//   5     BookFileName (8)
//   6     SubjectFileName (8)
//   7     NotesFileName (8)
//   8     ColorAnswer (first character)
//   9     KeywordSource (3)
//
// Keys are byte strings (std::string of any byte values) compared bytewise
// unsigned.
#pragma once

#include <catalogdata/nextnumber.h>
#include <engine/engine.h>
#include <platform/platform.h>
#include <toolkit/toolkit.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Sort keys
// ---------------------------------------------------------------------------

constexpr size_t SortCharCount = 224;   // codes 0x20-0xFF
constexpr size_t AuthorKeyLength = 18;  // packed 24 characters
constexpr size_t TitleKeyLength = 30;   // packed 40 characters
constexpr size_t SubjectKeyLength = 30; // packed 40 characters

// Entry c - 0x20: the sort character of code c ("A"-"Z", "0"-"9", blank,
// "!", the double quote, "_"), or 0 when c is dropped.
extern const std::array<uint8_t, SortCharCount> SortCharTable;

// The table's entry for any code; 0 (dropped) for the control codes below 0x20.
uint8_t SortChar(uint8_t code);

// Each character through SortCharTable, dropped entries skipped, at most
// limit characters kept.
std::string FoldKeyText(std::string_view text, size_t limit);

// Characters 1..n (codes minus 0x20, as 8-bit values) packed four into three
// bytes, most significant bits first: 3 * (n / 4) bytes. A text shorter than
// n packs as if padded with blanks.
std::string PackKeyText(std::string_view text, size_t n);

// 18 bytes: the folded name with blank runs collapsed, "MC" filed as "MAC".
std::string MakeAuthorKey(std::string_view text);
// 30 bytes: without a leading "A ", "An ", "AN ", "The ", "THE "; a leading
// number filed as words; blank runs collapsed, punctuation dropped.
std::string MakeTitleKey(std::string_view text);
// 30 bytes: as the title key but without article removal, from the first 40
// characters, and with 0xFE dropped.
std::string MakeSubjectKey(std::string_view text);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

constexpr int BookRecordSize = 165;
constexpr int NoteRecordSize = 128;
constexpr int SubjectRecordSize = 49;
constexpr int Real48Size = 6;

constexpr int RefNoLength = 5;
constexpr long MaxRefNo = 99999;  // the largest number 5 characters hold
constexpr int AuthorLength = 25;
constexpr int TitleLength = 70;
constexpr int PublisherLength = 15;
constexpr int SourceLength = 10;
constexpr int ClassNoLength = 10;
constexpr int CallLettersLength = 3;
constexpr int CopyrightYearLength = 6;
constexpr int NoteLineLength = 59;
constexpr int SubjectLength = 40;

using BookImage = std::array<uint8_t, BookRecordSize>;
using NoteImage = std::array<uint8_t, NoteRecordSize>;
using SubjectImage = std::array<uint8_t, SubjectRecordSize>;
using Real48 = std::array<uint8_t, Real48Size>;

// Texts are kept without their length byte; a text longer than its maximum
// is cut when the record is encoded.
struct BookRecord {
  int16_t Status = 0;              // 0 = live; the free-list link in a deleted record
  std::string RefNo;               // max 5: the number right-aligned in blanks ("   42")
  std::string Author;              // max 25, as typed
  std::string Title;               // max 70, as typed
  std::string Publisher;           // max 15
  std::string Source;              // max 10: where the item came from
  std::string ClassNo;             // max 10: classification number, upper case
  std::string CallLetters;         // max 3
  std::string CopyrightYear;       // max 6, as typed
  double Cost = 0;                 // dollars; stored as a 48-bit real, rounded to nearest
  ::CatalogDate CatalogDate = {};  // month 0 and day 0: no date
  char NotesMark = ' ';            // first character of notes line 1; blank = no notes record
  char EntryMark = 'Y';            // "Y" from creation on; never read
};

struct NoteRecord {
  int16_t Status = 0;  // 0 = live
  std::string RefNo;   // max 5: the item's reference number
  std::string Line1;   // max 59: first notes line
  std::string Line2;   // max 59: second notes line
};

struct SubjectRecord {
  int16_t Status = 0;   // 0 = live
  std::string RefNo;    // max 5: the item's reference number
  std::string Subject;  // max 40: subject heading, upper case
};

BookImage EncodeBookRecord(const BookRecord& record);
BookRecord DecodeBookRecord(const BookImage& image);
NoteImage EncodeNoteRecord(const NoteRecord& record);
NoteRecord DecodeNoteRecord(const NoteImage& image);
SubjectImage EncodeSubjectRecord(const SubjectRecord& record);
SubjectRecord DecodeSubjectRecord(const SubjectImage& image);

// Exact: every 48-bit real is a double. An exponent byte of 0 is 0 whatever
// the other bytes hold.
double Real48ToDouble(const Real48& real);
// Rounded to the nearest 48-bit real (ties to even). 0, -0, NaN and values
// below the smallest magnitude (2^-128) give six zero bytes; values beyond
// the largest give the largest magnitude with their sign.
Real48 DoubleToReal48(double value);
// The value as a 48-bit real would hold it (for sums kept as 48-bit reals).
double RoundToReal48(double value);

// The number right-aligned in 5 characters with blanks (42 -> "   42"); a
// number of more digits is given in full (the record keeps its first 5).
std::string FormatRefNo(long number);
// A typed reference number padded on the left with blanks to 5 characters,
// without conversion; a text of more than 5 characters is cut to 5.
std::string RightAlignRefNo(std::string_view text);
// True, with k, when text is a whole number: 1 to 9 digits and nothing else.
bool WholeNumber(const std::string& text, long& k);
// The number offered after refNo: refNo trimmed of blanks and, when that is
// a whole number k, k + 1 right-aligned in 5 characters. After 99999, which
// the 5 characters cannot follow, it is empty: no number is offered.
std::string RefNoAfter(const std::string& refNo);

// The engine's record operations with the records decoded and encoded. The
// handle must be of that record's file (its record length): any other is a
// program mistake and stops the program.
void ReadBookRecord(RecordFile& f, int16_t n, BookRecord& record);
void WriteBookRecord(RecordFile& f, int16_t n, const BookRecord& record);
void AddBookRecord(RecordFile& f, int16_t& n, const BookRecord& record);  // n := its number
void ReadNoteRecord(RecordFile& f, int16_t n, NoteRecord& record);
void WriteNoteRecord(RecordFile& f, int16_t n, const NoteRecord& record);
void AddNoteRecord(RecordFile& f, int16_t& n, const NoteRecord& record);
void ReadSubjectRecord(RecordFile& f, int16_t n, SubjectRecord& record);
void WriteSubjectRecord(RecordFile& f, int16_t n, const SubjectRecord& record);
void AddSubjectRecord(RecordFile& f, int16_t& n, const SubjectRecord& record);

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

constexpr int LibraryTitleLength = 50;
constexpr int PathLength = 40;
constexpr int FileNameLength = 8;
constexpr int KeywordSourceLength = 3;
constexpr const char* ConfigFileName = "SHLV.CNF";

struct CatalogSettings {
  std::string LibraryTitle;      // up to 50: the library's name
  std::string LibrarySubTitle;   // up to 50: department or branch
  std::string DataPath;          // up to 40: prefix of the data files ("", "C:", "C:\CAT\", "/srv/lib/")
  std::string IndexPath;         // up to 40: prefix of the index files, same form
  std::string BookFileName;      // up to 8: base name of the book master file set
  std::string SubjectFileName;   // up to 8: base name of the subject file set
  std::string NotesFileName;     // up to 8: base name of the notes file set
  char ColorAnswer = ' ';        // "Y" = colour monitor; anything else monochrome
  std::string KeywordSource;     // up to 3 of T, S, N ("T.."): the texts keywords come from
  std::string CenteredTitle;     // catalog: (78 - length) / 2 blanks + LibraryTitle
  std::string CenteredSubTitle;  // catalog: the same for LibrarySubTitle
};

// The settings of the running program (one instance).
extern CatalogSettings CatalogConfig;

// (width - length) div 2 blanks followed by text; no blanks when the text is
// as wide as width or wider.
std::string CenterText(std::string_view text, int width);
// text centred as by CenterText and padded with blanks to width: a bar.
std::string CenterInBar(std::string_view text, int width);

// catalog's reading: the nine lines of SHLV.CNF into settings, with
// CenteredTitle and CenteredSubTitle derived. False, settings untouched,
// when the file cannot be opened (missing, no access); another read
// failure: RunTimeError.
bool ReadCatalogSettings(CatalogSettings& settings);

// configure's start: all nine lines of SHLV.CNF into settings (the centred
// texts are left empty), or, when the file cannot be opened, the defaults,
// the paths built from argv[1] and argv[2] when exactly two parameters were
// given. Returns true when the file was read. A read failure after the open:
// RunTimeError.
bool ReadConfigureSettings(CatalogSettings& settings, int argc, char** argv);

// configure's save: trailing blanks removed in place from the seven texts
// (not from ColorAnswer and KeywordSource), then SHLV.CNF written anew with
// its nine lines, CR LF. A write failure: RunTimeError.
void WriteConfiguration(CatalogSettings& settings);

// ---------------------------------------------------------------------------
// The file set
// ---------------------------------------------------------------------------

// The handles of the ten catalog files (program-wide; a handle stays in
// place while its file is open).
struct CatalogFileSet {
  RecordFile BookFile;        // book master records
  IndexFile BookRefIndex;     // RefNo -> book record
  RecordFile NoteFile;        // notes records
  IndexFile NoteRefIndex;     // RefNo -> notes record
  RecordFile SubjectFile;     // subject records
  IndexFile SubjectRefIndex;  // RefNo -> subject records (duplicates)
  IndexFile AuthorIndex;      // author-catalog key -> book record
  IndexFile TitleIndex;       // title-catalog key -> book record
  IndexFile SubjectIndex;     // subject-catalog key -> subject record
  IndexFile KeywordIndex;     // keyword key -> book record (see Keywords)
};
extern CatalogFileSet CatalogFiles;

// In the order in which the set is opened, closed and created.
enum class CatalogFileId : int {
  BookFile, BookRefIndex, NoteFile, NoteRefIndex, SubjectFile,
  SubjectRefIndex, AuthorIndex, TitleIndex, SubjectIndex, KeywordIndex,
};
constexpr int CatalogFileCount = 10;

constexpr int AuthorCatalogKeyLength = 24;   // AuthorIndex key length
constexpr int TitleCatalogKeyLength = 40;    // TitleIndex key length
constexpr int SubjectCatalogKeyLength = 40;  // SubjectIndex key length
constexpr int KeywordKeyLength = 11;         // KeywordIndex key length

enum class FileBase { Book, Subject, Notes };  // which configured base name
enum class FileDirectory { Data, Index };      // which configured path

struct CatalogFileEntry {
  CatalogFileId Id;                     // its place in the order
  const char* Handle;                   // the handle's name ("BookRefIndex")
  FileBase Base;                        // base name setting
  const char* Extension;                // ".DAT", ".IX0" ... ".IX3"
  FileDirectory Directory;              // DataPath or IndexPath
  bool IsIndex;                         // false: record file
  int Length;                           // record length of a record file, key length of an index
  bool Duplicates;                      // index only: equal keys allowed
  RecordFile CatalogFileSet::*Record;   // the handle of a record file; nullptr for an index
  IndexFile CatalogFileSet::*Index;     // the handle of an index; nullptr for a record file
};
extern const std::array<CatalogFileEntry, CatalogFileCount> CatalogFileTable;

const CatalogFileEntry& CatalogFileInfo(CatalogFileId id);
// Path + base name + extension, joined with nothing between them.
std::string CatalogFileName(CatalogFileId id, const CatalogSettings& settings = CatalogConfig);
// The engine's open, create and close of one file of the set, by the table
// and CatalogConfig, with its handle in CatalogFiles. Open and create set
// EngineOk as the engine does.
void OpenCatalogFile(CatalogFileId id);
void CreateCatalogFile(CatalogFileId id);
void CloseCatalogFile(CatalogFileId id);

// All ten files opened in table order, each only if the one before
// succeeded: true, or false with the file that could not be opened in
// failed (EngineOk false), the files before it left open. A program shows
// what it needs around it (the catalog: OpenCatalogFiles).
bool OpenCatalogFileSet(CatalogFileId& failed);
// The words after the end for a catalog file that could not be opened: the
// drive or folder in the way (PathHint), or else that the file is missing.
std::string MissingFileNote(std::string_view name);
// All ten closed in table order.
void CloseCatalogFileSet();
// Every file of the set that is open is closed, nothing shown (an orderly
// end while some of the set are open), and the library's locks let go
// (EndLibraryAccess: a unit under way is committed first).
void CloseOpenCatalogFiles();
// The same without the locks (the recovery, which goes on under them).
void CloseOpenFilesOfTheSet();

// Two of the ten names of settings that lead to one file on the disk, so
// that writing one would overwrite the other: resolved as the platform
// opens them (drive letters, letter case), the folders through their real
// paths, existing files also by identity (hard links). Names are taken
// with trailing blanks removed, as saving leaves them. True, with the first
// pair in table order, when there is such a pair.
bool FindSharedCatalogFile(const CatalogSettings& settings, CatalogFileId& first, CatalogFileId& second);
// What the file is for, in words: "book master file", "title index" ...
const char* CatalogFileRole(CatalogFileId id);
// Three lines naming the pair: a heading, then each name with its role.
std::vector<std::string> SharedCatalogFileMessage(const CatalogSettings& settings, CatalogFileId first,
                                                  CatalogFileId second);

// ---------------------------------------------------------------------------
// Catalog keys
// ---------------------------------------------------------------------------

constexpr int MaxItemSubjects = 5;

// The keys an item is stored under in the three catalog indexes, tie bytes
// included.
struct SavedItemKeys {
  std::string AuthorKey;                               // 24 bytes; empty = no entry
  std::string TitleKey;                                // 40 bytes; empty = no entry
  std::array<std::string, MaxItemSubjects> SubjectKeys;  // 40 bytes each; empty = no entry
};

// Tie byte 0 in each. Author: the title key alone when author <= " " (empty
// or one blank), else the author key and the first 5 bytes of the title key.
std::string MakeAuthorCatalogKey(std::string_view author, std::string_view title);
// The title key and the first 9 bytes of the author key.
std::string MakeTitleCatalogKey(std::string_view author, std::string_view title);
// The subject key, the first 8 bytes of the author-catalog key, the first
// byte of the title-catalog key.
std::string MakeSubjectCatalogKey(std::string_view subject, std::string_view authorCatalogKey,
                                  std::string_view titleCatalogKey);

// The index rebuild's forms. Author: the author part whenever the author's
// first character is above a blank (so 25 blanks give the title key alone).
std::string MakeRebuildAuthorCatalogKey(std::string_view author, std::string_view title);
// Subject: the first 8 bytes of the author key itself, whatever the
// author-catalog key holds.
std::string MakeRebuildSubjectCatalogKey(std::string_view subject, std::string_view author,
                                         std::string_view title);

// The sort keys of one item, made once for all of its catalog keys (the
// rebuild passes over every record).
struct ItemSortKeys {
  std::string AuthorKey;  // MakeAuthorKey(author): 18 bytes
  std::string TitleKey;   // MakeTitleKey(title): 30 bytes
  bool AuthorAboveBlank;  // the author's first character is above a blank: the rebuild's author test
};
ItemSortKeys MakeItemSortKeys(std::string_view author, std::string_view title);
// MakeTitleCatalogKey, MakeRebuildAuthorCatalogKey and
// MakeRebuildSubjectCatalogKey from the item's sort keys.
std::string TitleCatalogKeyOf(const ItemSortKeys& keys);
// MakeAuthorCatalogKey (author as given there) from the item's sort keys.
std::string AuthorCatalogKeyOf(const ItemSortKeys& keys, std::string_view author);
std::string RebuildAuthorCatalogKeyOf(const ItemSortKeys& keys);
std::string RebuildSubjectCatalogKeyOf(std::string_view subject, const ItemSortKeys& keys);

// Tie rule. Entries with equal keys are held apart by their tail: the
// candidates for a key are the key itself with its last byte (the tie byte)
// 0, then that byte string counted up by one, two, three ... as a big-endian
// number over all its bytes, and an entry takes the first candidate not in
// use. The first 256 candidates are tie bytes 0-255; from the 257th on the
// count carries into the byte before the tie byte, so the key length of the
// index stays as it is and every stored key still sorts at or after the key
// it was computed as (a walk forward from the computed key meets it, after
// at most the entries in between). Such an entry may list among the entries
// of the next computed key; the catalogs show its texts from the record, so
// only its place among near-equal keys differs. At most MaxTieTries
// candidates are tried; a key can run out of them only when its candidates
// run past the last byte string of its length (all bytes 0xFF), which a
// catalog key reaches only when nearly all of it is 0xFF: then the entry
// cannot be filed, and the save is refused before anything is written.
constexpr int32_t MaxTieTries = 65536;

// key counted up by one as a big-endian number; false (key left as all
// 0xFF) when every byte was 0xFF.
bool NextTieKey(std::string& key);
// key (cut to the index's key length, tie byte as given) := the first
// candidate at or after it that the index does not hold and taken does not
// claim (taken: keys handed out but not inserted yet; may be empty). False
// when the candidates ran out. Moves the index's current entry.
bool FindFreeTieKey(IndexFile& index, std::string& key,
                    const std::function<bool(const std::string&)>& taken = {});
// Inserts key (cut to the index's key length) under the first free
// candidate of the tie rule, starting from tie byte 0. Returns the key as
// stored; EngineOk true when an entry was added, false (nothing added, the
// computed key returned) when no candidate was free.
std::string InsertWithTieByte(IndexFile& index, std::string key, int16_t ref);
// True when stored is one of the first MaxTieTries candidates of computed
// (which has its tie byte 0): the same length, at or after it, less than
// MaxTieTries beyond it as big-endian numbers.
bool KeyWithinTies(std::string_view stored, std::string_view computed);

// ---------------------------------------------------------------------------
// Index rebuild
// ---------------------------------------------------------------------------
//
// RebuildCatalogIndexes re-creates the seven index files empty and fills
// them again from the three data files, phase by phase:
//
//   PHASE    DATA FILE     INDEXES RE-CREATED                     NEEDS
//   Book     BookFile      BookRefIndex, AuthorIndex, TitleIndex  -
//   Subject  SubjectFile   SubjectRefIndex, SubjectIndex          Book done
//                          (reads BookFile through BookRefIndex)
//   Notes    NoteFile      NoteRefIndex                           -
//   Keyword  BookFile      KeywordIndex                           -
//                          (reads SubjectFile and NoteFile when KeywordSource
//                          takes words from them and they are there)
//
// The keyword phase stores the words of every live book as KeywordSource
// now says (so it is the way to apply a changed setting), as far as the
// index has room (ItemsLeftOut counts the items it had none for).
//
// One function serves every caller: the menu's
// "Rebuild indexes" (screen hooks), shelvox-check --rebuild (console hooks)
// and the automatic recovery after an interrupted run (its own hooks or
// none). The function never draws and never reads a key: everything a
// caller shows goes through the hooks.
//
// Keys as an item's keys are made, except in two places: an author whose
// first character is not above a blank (25 blanks included) is filed under
// its title key alone (MakeRebuildAuthorCatalogKey), and a subject key takes
// the first 8 bytes of the book's author key whatever its author-catalog key
// holds (MakeRebuildSubjectCatalogKey). Only live records (Status 0) are
// indexed, in record-number order, so equal keys get tie bytes 0, 1, ... in
// record-number order. A second live record with the same RefNo gets no
// entry in the unique reference index (refused silently); in the book phase
// it still gets its catalog entries. A subject whose RefNo is not in the
// rebuilt BookRefIndex keeps its SubjectRefIndex entry and gets no
// SubjectIndex entry.
//
// What ends a phase early, and what follows:
//   - its data file does not exist: DataFileMissing; its indexes are left as
//     they were. A missing BookFile ends the whole rebuild (nothing is
//     re-created); a missing SubjectFile goes on with the notes phase; a
//     missing NoteFile ends the rebuild after the subject phase.
//   - one of its index files cannot be created (a folder gone, a file that
//     cannot be written, too little room on the disk for the index at its
//     largest): IndexNotCreated, and the phase stops before any record is
//     read. The room and the files already there are tried before anything
//     is emptied, so usually all of the phase's indexes keep their contents;
//     an index that could only fail at its own creation (a new file in a
//     folder that cannot be written) leaves those before it empty but sound.
//     Nothing is inserted into a file that is not open. A subject phase
//     whose book phase did not finish is skipped (Skipped, no hook), since
//     its keys come from the rebuilt BookRefIndex; the notes phase still
//     runs.
// Every file a phase opens or creates is closed before the next phase and
// before the return, on every path but the engine's fatal stop (an I/O
// failure while reading or writing, a data file whose folder is gone, a
// damaged data file), which ends the program as everywhere else. Running the
// rebuild again after the cause is removed repairs everything.
//
// Needs the catalog file set closed (the handles of CatalogFiles are used)
// and CatalogConfig read; leaves it closed. Hooks are plain function
// pointers, each may be nullptr (nothing done).
//
// Adding a phase (the keyword index): a value in RebuildPhase before
// RebuildPhaseCount, its row in the phase table of catalogdata/rebuild.cpp
// (data file, indexes, the phase it needs, its fill routine) and its name in
// RebuildPhaseName; callers that show texts per phase add their row too.

enum class RebuildPhase : int { Book, Subject, Notes, Keyword };
constexpr int RebuildPhaseCount = 4;

// "BOOK", "SUBJECT", "NOTES", "KEYWORD": the phase as the screen texts name it.
const char* RebuildPhaseName(RebuildPhase phase);

enum class RebuildOutcome {
  NotRun,           // not reached: the rebuild ended before this phase (BookFile missing)
  Done,             // its indexes re-created and filled from every live record
  DataFileMissing,  // its data file does not exist; its indexes untouched
  IndexNotCreated,  // an index file could not be created; no record read
  Skipped,          // needs a phase that did not finish; its indexes untouched
};

struct RebuildPhaseResult {
  RebuildOutcome Outcome = RebuildOutcome::NotRun;  // how the phase ended
  int32_t RecordsIndexed = 0;  // live records of the data file passed to the indexes
  CatalogFileId FailedFile = CatalogFileId::BookFile;  // DataFileMissing, IndexNotCreated: which file
  std::string FailedFileName;  // its name as configured (path + base + extension)
  int FailureStatus = 0;       // the platform's status number (2 file not found, 3 path, 5 access, 101 room)
  std::string FailureReason;   // the status in words: "path not found", "access denied", ...
  int32_t ItemsLeftOut = 0;    // keyword phase: items whose keywords found no room in the index
};

struct RebuildResult {
  std::array<RebuildPhaseResult, RebuildPhaseCount> Phases;  // by RebuildPhase
};

// True when every phase is Done.
bool RebuildComplete(const RebuildResult& result);

struct RebuildHooks {
  // The phase's data file is open and its indexes are about to be created
  // (the menu shows the phase's texts here and sets the yellow foreground).
  void (*PhaseStarted)(RebuildPhase phase) = nullptr;
  // Live record n of the phase's data file has its entries; n grows.
  void (*RecordIndexed)(RebuildPhase phase, int16_t n) = nullptr;
  // The phase's data file does not exist (result.FailedFile says which).
  // The menu shows the phase's message and waits for a key here; the
  // rebuild goes on as above when the hook returns.
  void (*DataFileMissing)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
  // An index file of the phase cannot be created (result.FailedFile,
  // FailureStatus, FailureReason); every file of the phase is already
  // closed, and the phase is over.
  void (*IndexNotCreated)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
  // The phase is over, whatever its outcome (not called for NotRun).
  void (*PhaseFinished)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
};

RebuildResult RebuildCatalogIndexes(const RebuildHooks& hooks);

// The record numbers left in a record file for count new records: its free
// list first, as the engine would hand it out, then slots up to 32,767. An
// index file is a record file of pages, so this also tells the pages left.
constexpr int16_t MaxRecordSlots = MaxSlots;  // record numbers are signed 16-bit: slots a file can have
bool RoomForRecords(RecordFile& f, int count);

// ---------------------------------------------------------------------------
// Keywords
// ---------------------------------------------------------------------------
//
// KeywordIndex holds one entry per word per item. Its 11-byte key:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       6     the word's first 8 characters in the sort alphabet, padded
//                 with blanks and packed as the sort keys are (PackKeyText)
//   6       5     the item's RefNo as stored, right-aligned in blanks
//
// The data reference is the item's book record number. So the index lists
// words in filing order and, under one word, items in reference-number
// order; the key is unique because each word is kept once per item.
//
// Words. A text is folded through SortCharTable: accented letters become
// their plain capitals (so «Misérables» is MISERABLES), characters the table
// drops (' , ! $ " ` and the symbols) vanish without splitting a word (so
// «O'Brien» is OBRIEN and «Children's» CHILDRENS), and everything else that
// is neither a letter nor a digit (blanks, hyphens, the other punctuation)
// ends a word. A word is a run of letters and digits. Words of one character
// and the stop words (KeywordStopWords) are not indexed. Words agreeing in
// their first 8 characters are one keyword: the key cannot tell them apart.
//
// Which texts of an item: the letters of KeywordSource (line 9 of SHLV.CNF),
// in any of its three places, upper or lower case: T the title, S the
// subject lines, N the two notes lines. Other characters are ignored; a
// setting without any of the three letters (missing, blank, "...") means T.
// A changed setting applies to the items stored after it; "Rebuild indexes"
// re-creates the index under it for all.
//
// Room. The index can have at most 32,767 pages (MaxRecordSlots). One insert
// can add a page at every level of the tree and a new root, so an item's n
// keywords are stored only when n * (MaxDepth + 1) pages are left; otherwise
// none of them is, the item is saved all the same, and the index stays
// sound but incomplete (shelvox-check tells so; the rebuild fills it again
// as far as the room goes).

constexpr int KeywordWordChars = 8;  // characters of a word the key holds
constexpr int KeywordWordBytes = 6;  // those characters packed
constexpr int KeywordPagesPerInsert = MaxDepth + 1;  // pages one insert can add, at most

// The stop list, folded (upper case).
extern const std::array<const char*, 22> KeywordStopWords;

// The three sources of KeywordSource.
struct KeywordSourceSet {
  bool Title = true;      // T: the title
  bool Subjects = false;  // S: the subject lines
  bool Notes = false;     // N: the notes lines
};
constexpr KeywordSourceSet AllKeywordSources = {true, true, true};

// The setting's letters; none of T, S, N gives the title alone.
KeywordSourceSet ParseKeywordSource(std::string_view setting);
// ParseKeywordSource of CatalogConfig.KeywordSource.
KeywordSourceSet ConfiguredKeywordSources();

// Every word of text, folded, in order, at full length (duplicates kept);
// with indexed true only those indexed (no one-character words, no stop
// words).
std::vector<std::string> KeywordWords(std::string_view text, bool indexed = true);

// The texts of an item that keywords can come from.
struct ItemTexts {
  std::string Title;                  // the book record's Title
  std::vector<std::string> Subjects;  // each subject record's Subject, in record order
  std::vector<std::string> Notes;     // the notes record's two lines; empty without notes
};

// The item's indexed words from the chosen sources (title, subjects, notes
// in that order), each keyword once: the first word met with its first 8
// characters.
std::vector<std::string> ItemKeywords(const ItemTexts& texts, KeywordSourceSet sources);

// The 11-byte key of word (folded, as KeywordWords gives it) for the item
// with reference number refNo.
std::string MakeKeywordKey(std::string_view word, std::string_view refNo);
// The smallest key of any word beginning with the folded text word: its 8
// characters packed, then five zero bytes.
std::string KeywordSearchKey(std::string_view word);
// The word part of a key as text (up to 8 characters, no trailing blanks)
// and its RefNo part.
std::string KeywordOfKey(std::string_view key);
std::string KeywordRefNoOfKey(std::string_view key);
// True when the item's word and the key's word are one keyword.
bool SameKeyword(std::string_view word, std::string_view key);

// The item's texts as the open file set holds them: the book's title, its
// subject records through SubjectRefIndex, its notes through NoteRefIndex.
ItemTexts ItemTextsInFiles(const BookRecord& book);

// With the file set open. Inserts the keys of words for the item (RefNo
// refNo, book record n) when the index has room for all of them, and
// returns true; false, with nothing inserted, when it has not. A key already
// there is left as it is.
bool InsertItemKeywords(const std::vector<std::string>& words, std::string_view refNo, int16_t n);
// Removes the keys of words for the item; keys that are not there are
// passed over.
void RemoveItemKeywords(const std::vector<std::string>& words, std::string_view refNo);
// The item's old words out, before its subject and notes records and its
// book record change or go: every word of every source, so that entries
// stored under an earlier KeywordSource go as well. book: as stored.
void RemoveStoredItemKeywords(const BookRecord& book);

// One entry of the keyword index.
struct KeywordEntry {
  std::string Key;  // 11 bytes
  int16_t Ref;      // book record number
  bool operator==(const KeywordEntry&) const = default;
};
// The live records of the three data files, as a full pass reads them.
struct CatalogData {
  std::vector<std::pair<int16_t, BookRecord>> Books;  // record number, record; live ones, ascending
  std::vector<SubjectRecord> Subjects;                // live, in record order
  std::vector<NoteRecord> Notes;                      // live, in record order
};
// The subjects and notes of the data files by RefNo, for a pass over the
// books: subjects in record order, the first notes record of each RefNo.
struct CatalogTexts {
  std::multimap<std::string, std::string> Subjects;                 // RefNo -> Subject
  std::map<std::string, std::pair<std::string, std::string>> Notes;  // RefNo -> Line1, Line2
};
CatalogTexts TextsByRefNo(const std::vector<SubjectRecord>& subjects, const std::vector<NoteRecord>& notes);
ItemTexts ItemTextsOf(const CatalogTexts& texts, const BookRecord& book);
// The exact keyword index for the data: the entries of every live book in
// record order, its subjects being the live subject records of its RefNo and
// its notes the first live notes record of its RefNo; a key met twice (a
// second live book with the same RefNo) kept for the first. Sorted by key.
std::vector<KeywordEntry> KeywordEntriesOfData(const CatalogData& data, KeywordSourceSet sources);
// ---------------------------------------------------------------------------
// Sharing the library: commit points and the lock file
// ---------------------------------------------------------------------------
//
// SHLV.LCK lies in the data folder (DataPath), is created when missing and is
// no part of the ten files:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Mark: 1 from just before the first write of a unit of work
//                 until its commit, 0 otherwise
//   2       4     Generation: unsigned 32-bit, raised by every commit
//   6       2     zeros
//
// From offset 128 on, the intent of a change of one item, written before
// the change's first write and cleared by its commit (records of 128 bytes):
//
//   128     2     State: 0 none, 1 pending (the item's old records are what
//                 counts), 2 rolled forward (its new records are all written
//                 and synced)
//   130     2     Length of the body in bytes
//   256     ...   Body: the item's RefNo (length byte and 5 characters), the
//                 number of old records (2), then each old record: the file
//                 (1: 0 book, 1 notes, 2 subjects), its number (2) and its
//                 whole image
//
// A shorter file reads as mark 0, generation 0. The kernel locks sit on bytes
// past the data and are released by the kernel when a process ends:
//
//   byte 64   session lock: the one writer holds it exclusively while it has
//             catalog files open for writing
//   byte 65   data lock: the writer holds it exclusively from the first write
//             of a unit to its commit; a reader holds it shared while it
//             reads, and lets it go while it waits for a key
//
// A mark that is set while no process holds the session lock is a unit cut
// off by a crash: whoever opens the library then recovers it first.

constexpr const char* LockFileName = "SHLV.LCK";
constexpr int LockRecordSize = 8;
constexpr int64_t SessionLockByte = 64;
constexpr int64_t DataLockByte = 65;
constexpr int WriterBusyWaitMs = 5000;  // how long a tool waits for another writer

enum class LibraryAccess { None, Reading, Writing };

struct LibraryLockState {
  PlatformFile File;                          // SHLV.LCK while the library is in use
  LibraryAccess Access = LibraryAccess::None; // what this program does with it
  bool InUnit = false;                        // writer: a unit is being written
  bool DataLocked = false;                    // the data lock is held (shared or exclusive)
  uint32_t Generation = 0;                    // as last read or written
  std::vector<std::string> CreatedFiles;      // created since the last commit: their folders are synced
  bool MarkFound = false;                     // reader without recovery: the library is marked
  bool Recovering = false;                    // the recovery runs: its units commit files only
  // Run by each commit after the files are on the disk and before the mark
  // is cleared (adding writes SHLV.NXT there); cleared by EndWriting.
  void (*CommitHook)() = nullptr;
  // A reader's current entries, kept while it waits: index handle, ref, key.
  struct Place {
    IndexFile* Index;
    bool Current;
    int16_t Ref;
    std::string Key;
  };
  std::vector<Place> Places;
};
extern LibraryLockState LibraryLock;

// SHLV.LCK's name: DataPath + "SHLV.LCK".
std::string LockFilePath(const CatalogSettings& settings = CatalogConfig);

// The writer's session. False when another program holds the session lock,
// after waiting up to waitMs for it (the catalog does not wait; the tools
// wait WriterBusyWaitMs). A library left marked by a crash is recovered
// here before the function returns true.
// recover false: a marked library is left as it is (configure's creation,
// which replaces every file anyway).
bool BeginWriting(int waitMs = 0, bool recover = true);
// After the files are closed: the locks released, SHLV.LCK closed.
void EndWriting();
// After a stop in the middle of a unit that the program outlives (a tool
// that goes on): the locks released, the mark left set for the recovery.
void AbandonWriting();
// Before the first write of a unit: the data lock taken exclusively (waiting
// for readers to finish their reads), the mark set and synced. Nothing when
// a unit is already under way.
void BeginCatalogUnit();
// The commit point: every open catalog file committed (pages written back,
// headers written, synced; the folders too when files were created), the
// CommitHook run, then the generation raised, the mark cleared and the data
// lock released.
// Nothing when no unit is under way.
void CommitCatalogUnit();
// The write-ahead intent of a change of one item, kept in SHLV.LCK: the
// item's records as they were before the change (the book record first,
// then its notes and subject records), each with its file and number.
struct ChangeImage {
  CatalogFileId File;
  int16_t Record;
  std::vector<uint8_t> Bytes;
};
enum class ChangeIntentState : uint16_t { None = 0, Pending = 1, RolledForward = 2 };
struct ChangeIntent {
  ChangeIntentState State = ChangeIntentState::None;
  std::string RefNo;
  std::vector<ChangeImage> Old;
};
// Inside a unit, before its first write to the data files: the intent
// written and synced, pending. Nothing outside a writer's unit.
void RecordChangeIntent(const std::string& refNo, const std::vector<ChangeImage>& old);
// After the change's new records are all written: the data files synced,
// then the intent marked rolled forward.
void MarkChangeRolledForward();
// The intent as SHLV.LCK holds it (State None when there is none), and its
// clearing; the commit clears it itself.
ChangeIntent ReadChangeIntent();
void ClearChangeIntent();

// Room on the disk for one unit that adds books, notes and subject records:
// the records, the index pages the inserts can add, in whole blocks, on the
// data and the index folder. A unit that does not fit is not begun.
bool RoomForCatalogUnit(int books, int notes, int subjects);

// A reader's visit: the data lock shared (waiting while a unit is written),
// a crashed writer's library recovered first, and the wait hooks that let
// the lock go while the program waits for a key; when the generation has
// moved on at the next read, every open catalog file is read again and each
// index returns to its current entry by its key.
// recover false (shelvox-check, which changes nothing): a library left
// marked by a crash is read as it is and MarkFound says so.
void BeginReading(bool recover = true);
void EndReading();

// Ends whichever of the two is under way (an orderly end; files closed first).
void EndLibraryAccess();

// The mark as SHLV.LCK holds it now, read without any lock; false when
// there is no SHLV.LCK.
bool LibraryMarkedForRecovery(const CatalogSettings& settings = CatalogConfig);

// Commits every open file of the set (the commit point without the lock).
void CommitCatalogFiles();

// The recovery of a library whose last unit of work was cut off: a change
// whose intent is still pending is undone first (the item's old records
// written back, the records of its RefNo that the change added deleted);
// then in the three data files, notes and subject records whose item has no book record
// (an item is saved book record last) are deleted and each free list is made
// anew from the records that are not live (its valid start kept in order);
// then the seven indexes are rebuilt by RebuildCatalogIndexes, and SHLV.NXT
// (in the current folder) is raised above the highest reference number in
// use; everything is committed. An index that cannot be created (no room)
// is the engine's fatal stop with the reason, and the library stays marked
// for the next start. Needs the file set closed and the session lock;
// leaves the set closed.
void RecoverLibrary();
// How the recovery tells what it does: the catalog on its screen, the tools
// on standard error. Starting before anything is done, Finished after
// everything, with the locks let go, Failed when it cannot finish. nullptr:
// nothing told.
struct LibraryRecoveryNotice {
  void (*Starting)() = nullptr;
  void (*Finished)() = nullptr;
  const RebuildHooks* Rebuild = nullptr;  // the rebuild's progress; nullptr: none shown
  // An index could not be made again (phase says which and why): told just
  // before the engine's fatal stop for it, the library left marked.
  void (*Failed)(const RebuildPhaseResult& phase) = nullptr;
};
extern LibraryRecoveryNotice RecoveryNotice;
// The texts the tools print.
constexpr const char* RecoveryStartingText =
    "the last change to this catalog was cut off (a crash, kill or full disk); rebuilding its indexes";
constexpr const char* RecoveryFinishedText = "catalog recovered: indexes rebuilt, next reference number raised";
