// "Change or delete information": the reference-number prompt, the item
// screen that pages through BookRefIndex, and the data-entry form in alter
// mode with its S (save over the item) and D (delete). The writers
// themselves are the item store's (ChangeStoredItem, DeleteStoredItem).
//
// The item shown is always the one at BookRefIndex's current entry: paging
// steps from it, and a save or a delete leaves it where the next item shown
// is found.
#include <catalog/catalog.h>
#include <catalog/notices.h>
#include <lending/lending.h>

ChangingState Changing;

namespace {

constexpr int EndOfListPauseMs = 1500;  // "NO ADDITIONAL/PREVIOUS BOOKS" and "Item NOT deleted."

const char* const PromptTexts[] = {
    "04221000***  ALTER & DELETE ITEM RECORDS  ***",
    "12200000Enter Reference Number ... ",
    "24100000Press <ESC> to return to Menu ",
};
const ScreenText PromptField = "12471000";
const ScreenText NotFound = "20101000***  REFERENCE NUMBER NOT FOUND ***";
const ScreenText LoadBanner = "23300010 \xFE\xFE\xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE\xFE\xFE ";
const ScreenText FrameUnderBanner = "23300000\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0";
const ScreenText AlterMark = "02701000 ALTER ";
const ScreenText ItemKeys =
    "24020000A - alter     <Page-Up> - next     <Page-Down> - previous     <ESC> - return  ";
const ScreenText NoNext = "21101000NO ADDITIONAL BOOKS IN LIST ... ";
const ScreenText NoPrevious = "21101000NO PREVIOUS BOOKS IN LIST ... ";
const ScreenText FormHint = "24100000Press <ESC> to select Options";
const ScreenText DeleteQuestion = "24101000Are you sure you wish to DELETE this entry? (Y/N) ... ";
const ScreenText NotDeleted = "24101000Item NOT deleted.";
const ScreenText CannotDelete = "21101000***  REFERENCE NUMBER CANNOT BE DELETED  ***";
const ScreenText OnLoanNotDeleted = "21101000***  ITEM IS ON LOAN: CHECK IT IN BEFORE DELETING  ***";
const char* const DeletedRow = "21101000";  // "Item 7 deleted" on the next screen, until its next key

std::string JustDeleted;  // the RefNo of the item the form just deleted, until a screen says so

// The delete, said on the screen that follows it.
bool ShowJustDeleted() {
  if (JustDeleted.empty()) return false;
  ShowText(DeletedRow + DeletedNotice(JustDeleted));
  JustDeleted.clear();
  return true;
}

void BlankSubjectLines() {
  for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
}

// Where the loaded item lies, as ItemForm and Changing keep it.
StoredItemPlace FormPlace() {
  return {ItemForm.RecordNumber,  ItemForm.HadNotes,     ItemForm.SavedKeys,
          Changing.SubjectRecords, Changing.MoreSubjects, Changing.MoreSubjectKeys};
}

void SetFormPlace(const StoredItemPlace& place) {
  ItemForm.RecordNumber = place.RecordNumber;
  ItemForm.HadNotes = place.HadNotes;
  ItemForm.SavedKeys = place.Keys;
  Changing.SubjectRecords = place.SubjectRecords;
  Changing.MoreSubjects = place.MoreSubjects;
  Changing.MoreSubjectKeys = place.MoreSubjectKeys;
}

CatalogItem FormItem() { return {ItemForm.Book, ItemForm.NoteLines, ItemForm.SubjectLines}; }

// The item again after the form, on a freshly drawn form: a free-space
// refusal or a message may have left the screen in any state.
void ShowItemAgain(int16_t r) {
  DrawItemForm();
  LoadItem(r);
}

// A on the item screen. True when an item is shown afterwards (the item
// screen goes on), false for the prompt.
bool AlterShownItem() {
  ClearRow("24");
  ShowText(FormHint);
  Changing.ShowNext = 0;
  LoopState = 'N';
  EditItemForm();
  if (Changing.ShowNext == 0) return false;
  ShowItemAgain(Changing.ShowNext);
  return true;
}

// PgUp (forward) and PgDn on the item screen. False at the end of the list,
// after the message and its pause.
bool StepItem(bool forward) {
  int16_t r = 0;
  std::string key;
  if (forward)
    IndexNext(CatalogFiles.BookRefIndex, r, key);
  else
    IndexPrev(CatalogFiles.BookRefIndex, r, key);
  if (!EngineOk) {
    ShowText(forward ? NoNext : NoPrevious);
    Delay(EndOfListPauseMs);
    return false;
  }
  LoadItem(r);  // the form stays drawn
  return true;
}

// Keys until one leads back to the prompt. Characters and scan codes share
// one table, so I and Q act as PgUp and PgDn.
void ItemScreen() {
  bool deletedShown = ShowJustDeleted();
  for (;;) {
    uint8_t code = UpCase(ReadKey());
    if (code == 0 && KeyPressed()) code = ReadKey();
    if (deletedShown) {
      ClearRow("21");
      deletedShown = false;
    }
    switch (code) {
      case KeyEsc:
        LoopState = 'Y';
        return;
      case static_cast<uint8_t>(Key::PgUp):  // 'I'
        if (!StepItem(true)) return;
        break;
      case static_cast<uint8_t>(Key::PgDn):  // 'Q'
        if (!StepItem(false)) return;
        break;
      case 'A':
        if (!AlterShownItem()) return;
        deletedShown = ShowJustDeleted();
        break;
      default:
        break;
    }
  }
}

}  // namespace

void RunChanging() {
  if (!BeginWriting()) {
    ShowCatalogBusy();
    return;
  }
  OpenCatalogFiles();
  AlterItems();
  CloseCatalogFiles();
  EndWriting();
}

void AlterItems() {
  for (;;) {
    LoopState = 'N';
    ItemForm.AlterMode = true;
    std::string typed(RefNoLength, ' ');
    BlankSubjectLines();
    DrawTitledFrame();
    for (const char* text : PromptTexts) ShowText(text);
    ShowJustDeleted();  // the item deleted had no higher one to show

    bool movedBack = false;
    EditText(PromptField, RefNoLength, false, movedBack, typed, LoopState);
    if (LoopState == 'E') return;

    // Right-aligned as typed, not converted: "007" is two blanks and 007.
    std::string key = RightAlignRefNo(TrimRight5(typed));
    int16_t r = 0;
    IndexSeek(CatalogFiles.BookRefIndex, r, key);
    if (!EngineOk) {
      ShowText(NotFound);
      ClearRow("24");
      PressEnterPause();
      ClearRow("20");
      ClearRow("21");
      continue;
    }
    DrawItemForm();
    LoadItem(r);
    ItemScreen();
  }
}

void LoadItem(int16_t r) {
  ShowText(LoadBanner);
  CatalogItem item;
  StoredItemPlace place;
  FindStoredItem(r, item, place);
  ItemForm.Book = item.Book;
  ItemForm.NoteLines = item.NoteLines;
  ItemForm.SubjectLines = item.SubjectLines;
  ItemForm.AlterMode = true;
  ItemForm.NextRefNo = item.Book.RefNo;
  SetFormPlace(place);
  const BookRecord& book = ItemForm.Book;

  ShowText(AlterMark);
  ShowItemFields();
  ShowText("05271000" + book.RefNo);
  ShowText(FrameUnderBanner);
  ShowText(ItemKeys);
}

void RemoveItemEntries() {
  StoredItemPlace place = FormPlace();
  RemoveStoredEntries(place, ItemForm.Book.RefNo);
  SetFormPlace(place);
}

SaveOutcome StoreChangedItem() {
  const CatalogItem item = FormItem();
  ItemForm.Book.Status = 0;
  ItemForm.Book.NotesMark = NotesMarkOf(item);
  StoredItemPlace place = FormPlace();
  const StoreResult result = ChangeStoredItem(place, item);
  if (result.Stored()) {
    SetFormPlace(result.Place);
    ItemForm.KeywordsLeftOut = result.KeywordsLeftOut;
  }
  return result.Outcome;
}

DeleteOutcome DeleteItem() {
  StoredItemPlace place = FormPlace();
  const DeleteOutcome outcome = DeleteStoredItem(place, ItemForm.Book.RefNo);
  if (outcome == DeleteOutcome::Deleted) SetFormPlace(place);
  return outcome;
}

void SaveChangedItem() {
  const SaveOutcome outcome = StoreChangedItem();
  if (outcome != SaveOutcome::Saved) {
    // Nothing was changed: the form goes on with what was typed.
    ShowNotSaved(outcome);
    LoopState = 'N';
    return;
  }
  CommitStoredItems();  // the change is on the disk before the form goes on
  BlankSubjectLines();
  for (int i = 0; i < MaxItemSubjects; ++i)
    ShowText(TwoDigits(15 + i) + "261000" + UnderscoreTrailing(ItemForm.SubjectLines[i]));
  // Stays on the item screen that follows.
  if (ItemForm.KeywordsLeftOut) ShowText(KeywordsLeftOutWarning);
  Changing.ShowNext = ItemForm.RecordNumber;
  LoopState = 'Y';
}

bool DeleteFormItem() {
  ClearRow("21");
  ClearRow("24");
  // Row 21, which the form has just cleared: an item out at the desk stays.
  LoanRecord loan;
  if (ItemOnLoan(ItemForm.Book.RefNo, loan)) {
    ShowText(OnLoanNotDeleted);
    PressEnterPause();
    ClearRow("21");
    ClearRow("22");
    ShowOptionLines();
    return false;
  }
  ShowText(DeleteQuestion);
  const uint8_t answer = ReadKey();
  // An extended key is one answer: its scan code must not act as an option.
  if (answer == 0 && KeyPressed()) ReadKey();
  if (answer != 'Y' && answer != 'y') {
    ClearRow("24");
    ShowText(NotDeleted);
    Delay(EndOfListPauseMs);
    ShowOptionLines();
    return false;
  }

  const std::string refNo = ItemForm.Book.RefNo;
  const DeleteOutcome outcome = DeleteItem();
  std::string key = refNo;
  int16_t r = 0;
  if (outcome == DeleteOutcome::Deleted) CommitStoredItems();
  switch (outcome) {
    case DeleteOutcome::Deleted:
      JustDeleted = refNo;
      // On the item with the next higher reference number, if any.
      IndexSeek(CatalogFiles.BookRefIndex, r, key);
      Changing.ShowNext = EngineOk ? r : 0;
      break;
    case DeleteOutcome::NotIndexed:
    case DeleteOutcome::OtherRecord:
      // The form clears row 21 as it ends, so the refusal waits for a key
      // to be read at all.
      ShowText(CannotDelete);
      PressEnterPause();
      ClearRow("22");
      IndexFind(CatalogFiles.BookRefIndex, r, key);
      Changing.ShowNext = EngineOk ? r : 0;
      break;
  }
  LoopState = 'Y';
  return true;
}
