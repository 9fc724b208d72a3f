// The catalog program: start-up, the main state loop and the main menu, and
// the functions the menu leads to (the on-line catalog, adding, changing and
// deleting, the reference list, the index rebuild).
//
// No catalog file is open while a menu is shown: every menu function opens
// what it needs and closes it before it returns.
#pragma once

#include <catalogdata/catalogdata.h>
#include <catalogdata/lookup.h>
#include <engine/engine.h>
#include <itemstore/itemstore.h>
#include <platform/platform.h>
#include <toolkit/toolkit.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The menu functions. Each returns to the menu with every catalog file
// closed.
// ---------------------------------------------------------------------------

void RunAdding();        // "Add book or magazine information"
void CatalogSelection(); // "On-line catalog": entered with MainState 'S', returns with 'M'
void RunChanging();      // "Change or delete information"
void PrintRefList();     // "print List by reference number"
void RebuildIndexes();   // "Rebuild indexes"
// What a writing function shows when another program writes the catalog,
// or when the system refused the catalog's lock (LibraryLockFailure): the
// message on a cleared screen, a key, then back to the menu.
void ShowCatalogBusy();

// ---------------------------------------------------------------------------
// Program-wide state of the main loop and the menus
// ---------------------------------------------------------------------------

// What the main loop and the menu call; a test puts stand-ins here.
struct CatalogFunctionSet {
  void (*Selection)() = CatalogSelection;  // main loop state 'S'
  void (*Adding)() = RunAdding;            // menu letter 'A'
  void (*Changing)() = RunChanging;        // menu letter 'C'
  void (*Printing)() = PrintRefList;       // menu letter 'L'
  void (*Rebuilding)() = RebuildIndexes;   // menu letter 'R'
};

struct CatalogProgramState {
  char MainState = 'M';        // what the main loop runs next: 'M' main menu, 'S' catalog selection, 'X' end
  int16_t MenuLine = 1;        // highlighted line of the menu on the screen (main menu 1-6, selection 1-4)
  char MenuChoice = 'S';       // letter of the highlighted line; in the browser and the card: the current catalog 'A', 'T', 'S'
  // The running loop's state, also the forms' EditState: 'N' go on, 'Y' a
  // choice was made or the loop is left, 'E' end (of the program, of the
  // card view; as EditState: ESC pressed); in the list browser also 'L', the
  // list is filled again from the fill a command left, and 'X', the command
  // found nothing to show and the next key is read.
  char LoopState = 'N';
  ScreenText TitleLine1;       // row 1: "S H E L V O X" in a reverse bar, columns 12-70
  ScreenText TitleLine2;       // row 3: the centred library title
  PlatformFile NextNumberFile; // bound to "SHLV.NXT" at start; opened, read and written only by adding
  bool NextRefNoDue = false;   // the add form read SHLV.NXT and it has not been written back yet
  CatalogFunctionSet Functions; // the menu functions, the real ones unless a test replaced them
  // catalog --public: the on-line catalog alone, for readers. The selection
  // menu's Menu line shows the selection menu again instead of the main
  // menu; only a signal or the staff's key sequence (PublicEndKeys at the
  // selection menu) ends the program.
  bool PublicTerminal = false;
  bool PublicEndAsked = false;  // the staff's key sequence was typed
};
extern CatalogProgramState CatalogProgram;

// The state under its own names; a test resets all of it with
// CatalogProgram = {}.
inline char& MainState = CatalogProgram.MainState;
inline int16_t& MenuLine = CatalogProgram.MenuLine;
inline char& MenuChoice = CatalogProgram.MenuChoice;
inline char& LoopState = CatalogProgram.LoopState;
inline ScreenText& TitleLine1 = CatalogProgram.TitleLine1;
inline ScreenText& TitleLine2 = CatalogProgram.TitleLine2;
inline PlatformFile& NextNumberFile = CatalogProgram.NextNumberFile;

// ---------------------------------------------------------------------------
// Start and main menu
// ---------------------------------------------------------------------------

// The program body handed to RunProgram: engine start-up, configuration and
// sign-on, the main loop, and the end in light grey on a cleared screen with
// exit code 0 (returned). Command-line parameters are not used.
int CatalogMain(int argc, char** argv);

// Clears the screen, reads the nine lines of SHLV.CNF into CatalogConfig
// (ReadCatalogSettings), sets ColorMode from it, shows the sign-on screen
// and reads one key. Without SHLV.CNF: the missing-configuration message,
// kept on the screen, and EndProgram(0). Another read failure: RunTimeError.
void ReadConfiguration();

// The wait banner, then the ten files opened (OpenCatalogFileSet). A file
// missing: "Data and Index files not found. Program halted." on a cleared
// screen, kept after the end, the file named after the end
// (MissingFileNote), EndProgram(0), closing nothing.
void OpenCatalogFiles();
// The wait banner, then all ten closed (CloseCatalogFileSet).
void CloseCatalogFiles();

// The staff's key sequence that ends a public terminal, typed at the
// catalog selection menu: Ctrl-X, then Ctrl-Q.
constexpr uint8_t PublicEndKeys[] = {24, 17};

// TitleLine1 and TitleLine2 from CatalogConfig.CenteredTitle.
void BuildTitleLines();

// Every framed screen starts so: DrawFrame, TitleLine1, TitleLine2.
void DrawTitledFrame();

// Runs the main menu until the on-line catalog or eXit is chosen, calling
// the other functions as they are chosen; on return MainState is 'S' or 'X'.
void MainMenu();

// The orderly end on SIGHUP and SIGTERM: closes whatever part of the catalog
// file set is open, then writes SHLV.NXT if the add form left it due.
void CatalogOrderlyClose();

// ---------------------------------------------------------------------------
// Adding items
// ---------------------------------------------------------------------------
//
// The number the form offers next is kept in SHLV.NXT (catalogdata/nextnumber.h).

// The working state of the data-entry form (one instance), shared by adding
// and changing. A test resets it with ItemForm = {}.
struct ItemFormState {
  BookRecord Book;                                        // the item on the form; its fields are edited in place
  std::array<std::string, NoteLineCount> NoteLines;       // notes lines 1 and 2, up to 59 each
  std::array<std::string, MaxItemSubjects> SubjectLines;  // up to 40 each; 40 blanks = an empty line
  std::vector<std::string> MoreSubjects;                  // add mode: a looked-up record's subjects past the five lines, stored with them
  std::string MoreSubjectsTitle;                          // the title they were looked up with: typed over, they are not saved
  std::string NextRefNo;                                  // up to 5: the number offered for the next new item
  bool HadNotes = false;                                  // alter mode: the item had a notes record when loaded
  int16_t RecordNumber = 0;                               // alter mode: book record number of the item
  SavedItemKeys SavedKeys;                                // the item's keys in the catalog indexes, tie bytes included
  bool AlterMode = false;                                 // false: adding; true: changing
  bool KeywordsLeftOut = false;                           // the last save stored no keywords: KeywordIndex had no room
};
extern ItemFormState ItemForm;

// RunAdding (the menu function, declared at the top): the free-space check,
// then OpenCatalogFiles, AddItems, CloseCatalogFiles, WriteNextRefNoIfDue.
// The form function; needs the catalog file set open. SHLV.NXT is read first;
// rewriting it, whether or not anything was saved, is left due until the set
// is closed (WriteNextRefNoIfDue), so that a failed write, which ends the
// program, cannot keep the saved items' pages and headers from the disk.
void AddItems();
// The empty form on a titled frame.
void DrawItemForm();
// The values of ItemForm (all but RefNo) at their fields, trailing blanks as "_".
void ShowItemFields();
// Passes of fields and options until LoopState is 'Y'. Add mode saves new
// items; alter mode leaves out the reference field and offers D.
void EditItemForm();
// The options line of row 24, with the delete overlay in alter mode.
void ShowOptionLines();

// ItemForm as AddItems starts it: empty texts, cost 0, today's date, blank
// subject lines, add mode. NextRefNo is left as it is.
void ResetItemForm();
// NextRefNo from SHLV.NXT; "    1" when the file is missing or too short.
void ReadNextRefNo();
// SHLV.NXT holding NextRefNo, written over in place and cut to its one record
// (a failure: RunTimeError).
void WriteNextRefNo();
// WriteNextRefNo when AddItems has read SHLV.NXT and it has not been written
// since: after the set is closed, by RunAdding and by the orderly close.
void WriteNextRefNoIfDue();

// Stores the item on ItemForm as a new item through the item store
// (StoreNewItem), exactly as S on the form does: Status 0 and NotesMark
// from notes line 1 set on ItemForm.Book; when saved, SavedKeys and
// KeywordsLeftOut as the store reports them. The caller commits the unit
// (CommitStoredItems). Touches neither the screen nor LoopState.
SaveOutcome SaveNewItem();
// The one-line warning of a save whose keywords were left out (row 20).
extern const ScreenText KeywordsLeftOutWarning;
// After a save or a duplicate: blank subject lines shown again, NextRefNo :=
// RefNoAfter(Book.RefNo), LoopState 'N'.
void PrepareNextItem();

// A save that stored nothing because a data file is full: the message on
// row 20 naming the file, a key, rows 20 and 21 cleared.
void ShowNotSaved(SaveOutcome outcome);

// ---------------------------------------------------------------------------
// Changing and deleting items
// ---------------------------------------------------------------------------
//
// The form runs in alter mode on the item loaded from BookRefIndex's current
// entry. A change removes every catalog entry, the notes record and the
// subject records of the item, rewrites the book record in place and stores
// notes, subjects and entries anew from the form; the entries to remove are
// found when the item is loaded, tie bytes included.

// What the change function keeps of the item loaded besides ItemForm.
struct ChangingState {
  std::vector<int16_t> SubjectRecords;       // every subject record of the item, ascending; the first five are the form's lines (keys in SavedKeys)
  std::vector<SubjectRecord> MoreSubjects;   // the records past those five, which the form does not show: stored again by a save
  std::vector<std::string> MoreSubjectKeys;  // their SubjectIndex keys as found; empty = no entry
  int16_t ShowNext = 0;                      // after the form: the book record to show; 0 = back to the prompt
};
extern ChangingState Changing;

// RunChanging (the menu function, declared at the top): OpenCatalogFiles,
// AlterItems, CloseCatalogFiles.
// The reference-number prompt, the item screen and the form in alter mode,
// until ESC at the prompt; needs the catalog file set open.
void AlterItems();
// Fills ItemForm (AlterMode, RecordNumber, notes, up to five subject lines,
// SavedKeys) and Changing from book record r and shows the item on the form.
void LoadItem(int16_t r);

// The form's side of the item store's change and delete: ItemForm and
// Changing hold the item and where it lies (StoredItemPlace), and are
// brought up to date from the store's answer. No screen, no key read; the
// caller commits (CommitStoredItems).
//
// RemoveStoredEntries for the loaded item.
void RemoveItemEntries();
// S in alter mode, the files' part: ChangeStoredItem with the form's item;
// Saved, or the file or index without room (NoteFileFull, SubjectFileFull,
// AuthorIndexFull ...) with nothing changed.
SaveOutcome StoreChangedItem();

// D confirmed, the files' part: DeleteStoredItem of the loaded item.
DeleteOutcome DeleteItem();

// Alter mode's S and D on the form. SaveChangedItem stores and ends the
// form (or tells that a file is full and goes on); DeleteFormItem asks, and
// returns true when the options are over (the item deleted or refused),
// false when the user declined and the option prompt goes on.
void SaveChangedItem();
bool DeleteFormItem();

// ---------------------------------------------------------------------------
// On-line catalog
// ---------------------------------------------------------------------------

constexpr int ListLineCount = 7;  // entries on the browser's list
constexpr int MiddleLine = 4;     // the line of the current entry

// One entry of the browser's list, shown on two screen rows.
struct ListLine {
  std::string UpperLine;  // up to 75 characters: class number and the catalog's own text
  std::string LowerLine;  // up to 75 characters: call letters and the other text
  std::string EntryKey;   // the entry's key in the catalog's index; empty: no entry
};

// One run of the on-line catalog; OnlineCatalog starts it afresh. The
// current catalog is MenuChoice: 'A' author, 'T' title, 'S' subject, and
// 'K' the keyword catalog that F5 opens in the browser.
//
// The keyword catalog lists KeywordIndex: a line per word per item, the
// word (as the item has it) and the title head above the call letters and
// the author. F5 asks for words at the bottom of the list; the first entry
// whose word begins with the first typed word, in an item that has all the
// typed words (each at the start of one of its words), stands on the
// middle line. One word browses the whole index from there; several words
// narrow the list to the items that have them all. ENTER on an empty
// prompt goes back to the keyword catalog where it was left. F2, F3 and F4
// leave it for the other catalogs at the place of the item on the middle
// line.
struct OnlineCatalogState {
  uint8_t CommandCode = ' ';         // the browser's current command, as ReadBrowseKey gives it
  std::string AuthorPosKey;          // up to 70 bytes: position in AuthorIndex
  std::string TitlePosKey;           // up to 70 bytes: position in TitleIndex
  std::string SubjectPosKey;         // up to 70 bytes: position in SubjectIndex
  std::string KeywordPosKey;         // 11 bytes: position in KeywordIndex; empty until F5 found a word
  std::vector<std::string> KeywordWords;  // the words of the last keyword search; from two on they narrow the list
  char KeywordFrom = 'T';            // the catalog F5 was pressed in: the selection menu's line after a keyword run
  std::string KeywordBackKey;        // the keyword catalog's middle line when F2, F3 or F4 left it; empty: none
  int16_t BookRecNo = 0;             // book record of the entry last read
  int16_t SubjectRecNo = 0;          // subject record of the entry last read (subject catalog)
  BookRecord Book;                   // the item of the entry last read
  SubjectRecord Subject;             // the subject entry last read
  NoteRecord Note;                   // notes of the item on the card
  ListLine List[ListLineCount + 1];  // the browser's lines 1-7; [0] unused
};
extern OnlineCatalogState Online;

inline uint8_t& CommandCode = Online.CommandCode;
inline std::string& AuthorPosKey = Online.AuthorPosKey;
inline std::string& TitlePosKey = Online.TitlePosKey;
inline std::string& SubjectPosKey = Online.SubjectPosKey;
inline std::string& KeywordPosKey = Online.KeywordPosKey;
inline int16_t& BookRecNo = Online.BookRecNo;
inline int16_t& SubjectRecNo = Online.SubjectRecNo;

// The selection menu for MenuLine: four lines, the hot letters, the hint.
void DrawCatalogMenu();
// The opening letter (ESC: back to the menu without opening anything), the
// file set opened, the chosen catalog positioned and browsed, the set closed.
void OnlineCatalog();

// The current catalog's index, key variable, data reference (BookRecNo or
// SubjectRecNo) and heading text (" AUTHOR  ", "  TITLE  ", " SUBJECT ").
IndexFile& CatalogIndex();
std::string& CatalogPosKey();
int16_t& CatalogRecNo();
const char* CatalogHeading();
// Reads the records of the entry that the last index step delivered into
// Online. False for a subject entry whose item is not in BookRefIndex.
bool ReadCatalogEntry();
// IndexNext (forward) or IndexPrev on the current catalog, past subject
// entries whose item is gone, with the records read. False at the end.
bool StepCatalog(bool forward);

// How FillList gets the entry of its first line: Current, the entry the
// last positioning step made current (the step's EngineOk, handed to
// FillList as found, says whether there is one); Next, one IndexNext first.
enum class FillFrom { Current, Next };

// The list browser, entered with an entry current (the opening seek found
// one): returns when the reader leaves (ESC, F6), LoopState 'Y'.
void BrowseCatalog();
// The frame, the separators, the markers of the middle line and the key bars.
void DrawBrowseScreen();
// Shows cursor (an eight-character ScreenText), reads keys until one maps
// to a command and stores it in command. F2, F3 and F4 switch the catalog
// here and give 16; F5 gives 17, the keyword prompt.
void ReadBrowseKey(const ScreenText& cursor, uint8_t& command);
// The part of a title shown on a list line: at most 63 characters.
std::string TitleHead(const std::string& title);
// Lines start to 7 from the catalog's index; lines above start emptied.
void FillList(int start, FillFrom first, bool found);

// The text with blanks added up to width (a longer one is kept whole), and
// the text cut to width (a shorter one is kept whole).
std::string PadTo(std::string text, size_t width);
std::string Cut(std::string text, size_t width);

// The item card. key: on return the key of the entry last shown.
void DetailView(std::string& key);
// The values of Online.Book on the card, with its subjects and notes.
void ShowItem();
// The first part of a title (at most 56 characters); the rest stays in text.
std::string SplitTitle(std::string& text);

// ---------------------------------------------------------------------------
// The reference list
// ---------------------------------------------------------------------------
//
// PrintRefList (the menu function, declared at the top) asks for a range of
// reference numbers and prints the items in it from BookRefIndex, in
// reference-number order, on LPT1. It opens only the book master file and
// BookRefIndex, and the printer only when there is something to print.
//
// The printed bytes: code page 437 exactly as stored, every line ended by
// CR LF, a page ended by the form-feed byte 12.
//
//   LINE                 CONTENT
//   date line            MM/DD/YY, "Page" right-aligned in 65, the page
//                        number right-aligned in 4
//   first page only      25 blanks "S H E L V O X" and a blank;
//                        CenteredTitle; CenteredSubTitle; the list's name
//                        after 19 blanks; an empty line
//   every page           "Ref#  Author"; the column headings; an empty line
//   each item, line 1    RefNo (1-5), a blank, Author (7-31)
//              line 2    six blanks, Title (7-76)
//              line 3    six blanks, CopyrightYear (7-12), a blank,
//                        Publisher (14-28), a blank, Source (30-39), Cost
//                        in 7 with 2 decimals (40-46), two blanks
//              line 4    empty
//   at the end           an empty line, "Reference List of N books with a
//                        total value of $" and the total (2 decimals, at
//                        least 5 positions), then the form feed
//
// A page that follows starts with the form feed (no line end before it),
// then the date line and the column headings. The line count starts every
// page at 5 and a new page begins once it passes 56: after the 13th item of
// a page, even when no item follows.

constexpr int16_t LastLineOfPage = 56;  // a line count beyond this starts a new page

// One run of the reference list (one instance); PrintRefList starts it
// afresh. A test resets it with PrintList = {}.
struct PrintListState {
  std::string StartText;    // up to 5: lowest number to print; while printing, the key of the current entry
  std::string EndText;      // up to 5: highest number to print; five 0xFE: up to the last item
  int16_t BookRecNo = 0;    // book record of the current entry
  int16_t PageNumber = 0;   // pages begun so far
  int16_t LineCount = 0;    // lines of the page as counted: 5 after a heading, 4 more per item
  int16_t ItemCount = 0;    // items printed
  double Total = 0;         // sum of the printed items' Cost, kept as a 48-bit real
  bool Running = false;     // the printer is open and the totals are not printed yet
};
extern PrintListState PrintList;

// The heading of the first page (PageNumber 0) or of a following page;
// LineCount := 5.
void PrintPageHeading();
// Between items: a waiting key is read; ESC asks whether to stop, and a Y
// leaves EngineOk false. Any other key is dropped.
void CheckPrintPause();
// Blanks put in front of text until it is 5 characters long.
std::string PadLeft5(const std::string& text);
// The orderly close's part: a run still printing gets its totals line and
// form feed, and the printer is closed.
void FinishPrintRunIfOpen();

// ---------------------------------------------------------------------------
// Index rebuild
// ---------------------------------------------------------------------------

// RebuildIndexes (the menu function, declared at the top): the question on
// rows 12 and 13, then RebuildCatalogIndexes with these hooks: each phase's
// texts on rows 12 and 13 and its record numbers in yellow on row 13, a
// missing data file's message on rows 20 and 21 and an index that cannot be
// created on rows 20 to 22, each followed by a key.
extern const RebuildHooks RebuildScreenHooks;
