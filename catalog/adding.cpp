// The data-entry form of "Add book or magazine information": the free-space
// checks around it, the form's texts, its seventeen fields with their
// back-moves, the options and the messages of a save. The same form runs in
// alter mode for the change function, which then supplies S and D.
#include <catalog/adding_lookup.h>
#include <catalog/catalog.h>
#include <catalogdata/lockfailure.h>
#include <catalogdata/unitjournal.h>

#include <cstdio>

namespace {

// Fields, numbered as the librarian meets them on the form.
constexpr int RefNoField = 1;
constexpr int DateField = 2;
constexpr int AuthorField = 3;
constexpr int CostField = 8;
constexpr int FirstSubjectField = 13;
constexpr int LastField = 17;

const ScreenText InvalidNumber = "21101000*** INVALID NUMERIC CHARACTER  ****";
const ScreenText WaitBanner = "21100010 \xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE ";
const ScreenText SelectOption = "21101000Select OPTION key ...          ";
const ScreenText OptionCursor = "21341000";
const ScreenText DuplicateMessage = "20101000***  DUPLICATE REFERENCE NUMBER  ***";
const ScreenText ContinueMessage = "21100000Press <ENTER> to continue...";

const char* const FormTexts[] = {
    "05050000Reference Number .... _____                Cataloging Date ... ",
    "06050000Author .... _________________________ ",
    "07050000Title :",
    "08050000______________________________________________________________________",
    "09050000Publisher.. _______________    Copyright ........ ______",
    "10050000Source .... __________         Cost ............. ______",
    "11050000Notes ..... ___________________________________________________________ ",
    "12050000            ___________________________________________________________ ",
    "13050000Classification Number ... __________",
    "14050000Call Letters ............ ___",
    "15050000Subject #1 ......... ________________________________________",
    "16050000Subject #2 ......... ________________________________________",
    "17050000Subject #3 ......... ________________________________________",
    "18050000Subject #4 ......... ________________________________________",
    "19050000Subject #5 ......... ________________________________________",
    "24100000Press <ESC> to select Options",
};

// The refusal when a drive is short of room as the function is chosen ...
const char* const NoRoomToStart[] = {
    "20051000Insufficient space left to add more Book or Magazine items.",
    "21051000See QUESTIONS and ANSWERS in manual.",
    "22200000Press <ENTER> to return to Menu... ",
};
// Another program is writing the catalog (one writer at a time).
const char* const CatalogBusy[] = {
    "20051000The catalog is being changed at another terminal.",
    "21051000Please try again when that work is finished.",
    "22200000Press <ENTER> to return to Menu... ",
};
// ... and when the data drive runs short after a pass of the form.
const char* const NoRoomAfterPass[] = {
    "20051000Insufficient space left to add more Book or Audiovisual information",
    "21051000Create new SHLV WORKING DISKETTES.  See QUESTIONS and ANSWERS in manual.",
    "22200000Press <ENTER> to return to Menu... ",
};

// A disk too full for the commit of S.
const char* const DiskFullNotSaved = "20101000***  DISK FULL - ITEM NOT SAVED; MAKE ROOM AND PRESS S AGAIN  ***";

// The text fields: which value, where, how wide, whether letters keep their
// case. The date (2) and the cost (8) have editors of their own.
struct TextField {
  int Number;        // field number on the form
  const char* Head;  // field header: row, column, flags
  int Width;         // characters
  bool KeepCase;     // false: letters upper-cased as typed
};
const TextField TextFields[] = {
    {1, "05271000", RefNoLength, false},       {3, "06171000", AuthorLength, true},
    {4, "08051000", TitleLength, true},        {5, "09171000", PublisherLength, true},
    {6, "09551000", CopyrightYearLength, true}, {7, "10171000", SourceLength, true},
    {9, "11171000", NoteLineLength, true},     {10, "12171000", NoteLineLength, true},
    {11, "13311000", ClassNoLength, false},    {12, "14311000", CallLettersLength, true},
    {13, "15261000", SubjectLength, false},    {14, "16261000", SubjectLength, false},
    {15, "17261000", SubjectLength, false},    {16, "18261000", SubjectLength, false},
    {17, "19261000", SubjectLength, false},
};

std::string& FieldValue(int field) {
  BookRecord& book = ItemForm.Book;
  switch (field) {
    case 1: return book.RefNo;
    case 3: return book.Author;
    case 4: return book.Title;
    case 5: return book.Publisher;
    case 6: return book.CopyrightYear;
    case 7: return book.Source;
    case 9: return ItemForm.NoteLines[0];
    case 10: return ItemForm.NoteLines[1];
    case 11: return book.ClassNo;
    case 12: return book.CallLetters;
    default: return ItemForm.SubjectLines[field - FirstSubjectField];
  }
}

const TextField& TextFieldOf(int field) {
  for (const TextField& f : TextFields)
    if (f.Number == field) return f;
  return TextFields[0];
}

// Where Up or Shift-Tab leads from a field.
int BackField(int field) {
  if (field == RefNoField) return LastField;
  if (field == DateField) return ItemForm.AlterMode ? LastField : RefNoField;
  return field - 1;
}

std::string FormatCost(double cost) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.2f", cost);
  return text;
}

std::string DateDigits(const CatalogDate& date) {
  return TwoDigits(date.Month) + TwoDigits(date.Day) + TwoDigits(date.Year);
}

void ShowField(const char* head, const std::string& value) {
  ShowText(std::string(head) + UnderscoreTrailing(value));
}

// Field 1: always edited, also after ESC or review, until it holds a whole
// number, which is then stored right-aligned.
void EditRefNoField(bool& movedBack) {
  std::string& refNo = ItemForm.Book.RefNo;
  for (;;) {
    LoopState = 'N';
    EditText(TextFieldOf(RefNoField).Head, RefNoLength, false, movedBack, refNo, LoopState);
    long k = 0;
    if (!StoredRefNoNumber(refNo, k)) {
      ShowText(InvalidNumber);
      continue;
    }
    refNo = FormatRefNo(k).substr(0, RefNoLength);
    if (!movedBack) ClearRow("21");
    return;
  }
}

void EditField(int field, bool& movedBack) {
  BookRecord& book = ItemForm.Book;
  switch (field) {
    case RefNoField:
      EditRefNoField(movedBack);
      return;
    case DateField:
      EditDate("05681000", movedBack, book.CatalogDate, LoopState);
      return;
    case CostField:
      EditNumber("10551000", 7, 2, movedBack, book.Cost, LoopState);
      if (LoopState != 'E') WriteText("     ");
      return;
    default:
      break;
  }
  const TextField& f = TextFieldOf(field);
  EditText(f.Head, f.Width, f.KeepCase, movedBack, FieldValue(field), LoopState);
  if (field == AuthorField && LoopState != 'E' && !movedBack) {
    book.CallLetters = book.Author.substr(0, CallLettersLength);
    ShowField("14311000", book.CallLetters);
  }
}

// One pass over the fields; ESC in any field skips the rest.
void EditFields() {
  bool movedBack = false;
  int field = ItemForm.AlterMode ? DateField : RefNoField;
  while (field <= LastField) {
    EditField(field, movedBack);
    if (LoopState == 'E') return;
    field = movedBack ? BackField(field) : field + 1;
  }
}

void WaitForKeyThenClear(const ScreenText& message) {
  ShowText(message);
  ShowText(ContinueMessage);
  ReadKey();
  ClearRow("20");
  ClearRow("21");
}

std::string FullFileMessage(SaveOutcome outcome) {
  CatalogFileId id = CatalogFileId::SubjectFile;
  const char* what = " IS FULL - ITEM NOT SAVED  ***";
  switch (outcome) {
    case SaveOutcome::BookFileFull: id = CatalogFileId::BookFile; break;
    case SaveOutcome::NoteFileFull: id = CatalogFileId::NoteFile; break;
    case SaveOutcome::AuthorIndexFull: id = CatalogFileId::AuthorIndex; break;
    case SaveOutcome::TitleIndexFull: id = CatalogFileId::TitleIndex; break;
    case SaveOutcome::SubjectIndexFull: id = CatalogFileId::SubjectIndex; break;
    default: break;
  }
  if (CatalogFileInfo(id).IsIndex) what = " HAS NO ROOM FOR THIS KEY - ITEM NOT SAVED  ***";
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  const std::string& base = entry.Base == FileBase::Book    ? CatalogConfig.BookFileName
                            : entry.Base == FileBase::Notes ? CatalogConfig.NotesFileName
                                                            : CatalogConfig.SubjectFileName;
  return "20101000***  " + base + entry.Extension + what;
}

}  // namespace

void ShowNotSaved(SaveOutcome outcome) { WaitForKeyThenClear(FullFileMessage(outcome)); }

namespace {

void ShowRefusal(const char* const (&texts)[3]) {
  ClrScr();
  for (const char* text : texts) ShowText(text);
  ReadKey();
}

// S in add mode.
void SaveFromForm() {
  const SaveOutcome outcome = SaveNewItem();
  switch (outcome) {
    case SaveOutcome::Saved: {
      // The item, and SHLV.NXT past it, on the disk before the form goes on.
      ItemForm.NextRefNo = RefNoAfter(ItemForm.Book.RefNo);
      if (!CommitCatalogUnitIfRoom()) {
        // Nothing stored: the typed item stays on the form, its number
        // included, for another S once there is room.
        ItemForm.NextRefNo = ItemForm.Book.RefNo;
        WaitForKeyThenClear(DiskFullNotSaved);
        LoopState = 'N';
        return;
      }
      ClearRow("20");
      // The warning stays through the next pass, until the next save.
      if (ItemForm.KeywordsLeftOut) ShowText(KeywordsLeftOutWarning);
      PrepareNextItem();
      return;
    }
    case SaveOutcome::NoRoomOnDisk:
      // Nothing was written; the form ends as when the drive runs short.
      ShowRefusal(NoRoomAfterPass);
      LoopState = 'Y';
      return;
    case SaveOutcome::Duplicate:
      WaitForKeyThenClear(DuplicateMessage);
      PrepareNextItem();
      return;
    default:
      // Nothing was written: the item stays on the form as typed, under the
      // same number, for the librarian to leave with E.
      ShowNotSaved(outcome);
      LoopState = 'N';
      return;
  }
}

bool FormFilledByLookup = false;  // I filled the form: the next pass checks it

// Until S, R or E (or D in alter mode) ends the options; I in add mode
// fills the form from another library's catalog.
void RunOptions() {
  ShowOptionLines();
  for (;;) {
    ShowText(SelectOption);
    ShowText(OptionCursor);
    uint8_t key = UpCase(ReadKey());
    if (key == KeyEsc)
      key = 'E';
    else
      WriteText(std::string(1, static_cast<char>(key)));
    ClearRow("21");
    ShowText(WaitBanner);
    switch (key) {
      case 'S':
        if (ItemForm.AlterMode)
          SaveChangedItem();
        else
          SaveFromForm();
        return;
      case 'R':
        LoopState = 'N';
        return;
      case 'E':
        LoopState = 'Y';
        return;
      case 'D':
        if (ItemForm.AlterMode && DeleteFormItem()) return;
        break;
      case LookupKey:
        // A filled form goes through the fields again, as after R.
        if (!ItemForm.AlterMode && LookUpIsbnIntoForm()) {
          LoopState = 'N';
          FormFilledByLookup = true;
          return;
        }
        break;
      default:
        break;
    }
  }
}

bool EnoughRoom(const std::string& path) { return AddingFreeKB(path) >= MinFreeKBToAdd; }

}  // namespace

const ScreenText KeywordsLeftOutWarning = "20101000KEYWORD INDEX FULL: item saved without its keywords";

void ShowCatalogBusy() {
  const std::string failure = LibraryLockFailure();
  if (failure.empty()) {
    ShowRefusal(CatalogBusy);
    return;
  }
  // The system refused the lock: what it refused, where the busy message stands.
  ClrScr();
  ShowText("20051000The catalog's lock could not be taken: nothing was changed.");
  ShowText("21051000" + failure.substr(0, 75));
  ShowText(CatalogBusy[2]);
  ReadKey();
}

void RunAdding() {
  // The index drive is asked only when the data drive has room.
  if (!EnoughRoom(CatalogConfig.DataPath) || !EnoughRoom(CatalogConfig.IndexPath)) {
    ShowRefusal(NoRoomToStart);
    return;
  }
  if (!BeginWriting()) {
    ShowCatalogBusy();
    return;
  }
  // Every commit leaves SHLV.NXT past the items it stored.
  LibraryLock.CommitHook = WriteNextRefNo;
  OpenCatalogFiles();
  AddItems();
  // The set first: a failed SHLV.NXT write ends the program, and the items
  // just saved must be on the disk by then.
  CloseCatalogFiles();
  WriteNextRefNoIfDue();
  EndWriting();
}

void AddItems() {
  ResetItemForm();
  ReadNextRefNo();
  CatalogProgram.NextRefNoDue = true;
  DrawItemForm();
  ShowText("02701000   NEW  ");
  ShowItemFields();
  EditItemForm();
}

void WriteNextRefNoIfDue() {
  if (!CatalogProgram.NextRefNoDue) return;
  CatalogProgram.NextRefNoDue = false;
  WriteNextRefNo();
}

void DrawItemForm() {
  DrawTitledFrame();
  for (const char* text : FormTexts) ShowText(text);
}

void ShowItemFields() {
  const BookRecord& book = ItemForm.Book;
  ShowField("08051000", book.Title);
  ShowField("05681000", DateDigits(book.CatalogDate));
  ShowField("06171000", book.Author);
  ShowField("09171000", book.Publisher);
  ShowField("09551000", book.CopyrightYear);
  ShowField("10171000", book.Source);
  ShowField("10551000", FormatCost(book.Cost) + "   ");
  ShowField("13311000", book.ClassNo);
  ShowField("14311000", book.CallLetters);
  ShowField("11171000", ItemForm.NoteLines[0]);
  ShowField("12171000", ItemForm.NoteLines[1]);
  for (int i = 0; i < MaxItemSubjects; ++i)
    ShowField(TextFieldOf(FirstSubjectField + i).Head, ItemForm.SubjectLines[i]);
}

void ShowOptionLines() {
  ShowText("24021000S - save                                      R - review     E - exit to menu");
  if (ItemForm.AlterMode)
    ShowText("24381000D - delete record   R - review   E - exit");
  else
    ShowText(LookupKeyHint);
}

void EditItemForm() {
  do {
    ItemForm.Book.RefNo = ItemForm.NextRefNo;
    ShowText("05271000" + ItemForm.Book.RefNo);
    EditFields();
    RunOptions();
    ClearRow("21");
    // The look-up's message stays through the pass it asks for.
    if (!ItemForm.AlterMode && !FormFilledByLookup) ClearRow("22");
    FormFilledByLookup = false;
    ClearRow("24");
    ShowText("24100000Press <ESC> to select Options ");
    // After every pass, the last included: the data drive only.
    if (!EnoughRoom(CatalogConfig.DataPath)) {
      ShowRefusal(NoRoomAfterPass);
      LoopState = 'Y';
    }
  } while (LoopState != 'Y');
}
