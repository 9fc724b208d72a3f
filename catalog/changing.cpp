// "Change or delete information": the reference-number prompt, the item
// screen that pages through BookRefIndex, and the data-entry form in alter
// mode with its S (save over the item) and D (delete). The writers
// themselves are in changing_store.cpp.
//
// The item shown is always the one at BookRefIndex's current entry: paging
// steps from it, and a save or a delete leaves it where the next item shown
// is found.
#include <catalog/catalog.h>
#include <catalog/notices.h>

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

// Subject records of RefNo in SubjectRefIndex, ascending by record number.
std::vector<int16_t> SubjectRecordsOf(const std::string& refNo) {
  std::vector<int16_t> records;
  std::string key = refNo;
  int16_t s = 0;
  IndexFind(CatalogFiles.SubjectRefIndex, s, key);
  while (EngineOk && key == refNo) {
    records.push_back(s);
    IndexNext(CatalogFiles.SubjectRefIndex, s, key);
  }
  return records;
}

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
  BookRecord& book = ItemForm.Book;
  ReadBookRecord(CatalogFiles.BookFile, r, book);
  ItemForm.AlterMode = true;
  ItemForm.RecordNumber = r;
  ItemForm.NextRefNo = book.RefNo;
  BlankSubjectLines();
  for (std::string& line : ItemForm.NoteLines) line.assign(NoteLineLength, ' ');

  std::string key = book.RefNo;
  int16_t m = 0;
  IndexFind(CatalogFiles.NoteRefIndex, m, key);
  ItemForm.HadNotes = EngineOk;
  if (ItemForm.HadNotes) {
    NoteRecord notes;
    ReadNoteRecord(CatalogFiles.NoteFile, m, notes);
    ItemForm.NoteLines[0] = notes.Line1;
    ItemForm.NoteLines[1] = notes.Line2;
  }

  // Under the adding rule first, then under the rebuild's.
  SavedItemKeys& saved = ItemForm.SavedKeys;
  saved = SavedItemKeys{};
  const std::string authorKey = MakeAuthorCatalogKey(book.Author, book.Title);
  const std::string titleKey = MakeTitleCatalogKey(book.Author, book.Title);
  saved.AuthorKey = LocateItemEntry(CatalogFiles.AuthorIndex, authorKey, r,
                                    MakeRebuildAuthorCatalogKey(book.Author, book.Title));
  saved.TitleKey = LocateItemEntry(CatalogFiles.TitleIndex, titleKey, r, titleKey);

  // Every subject record is read, so that a change or a delete also finds
  // the entries of those past the five lines the form shows.
  Changing.SubjectRecords = SubjectRecordsOf(book.RefNo);
  Changing.MoreSubjects.clear();
  Changing.MoreSubjectKeys.clear();
  for (size_t i = 0; i < Changing.SubjectRecords.size(); ++i) {
    const int16_t s = Changing.SubjectRecords[i];
    SubjectRecord subject;
    ReadSubjectRecord(CatalogFiles.SubjectFile, s, subject);
    const std::string found =
        LocateItemEntry(CatalogFiles.SubjectIndex, MakeSubjectCatalogKey(subject.Subject, authorKey, titleKey), s,
                        MakeRebuildSubjectCatalogKey(subject.Subject, book.Author, book.Title));
    if (i < MaxItemSubjects) {
      ItemForm.SubjectLines[i] = subject.Subject;
      saved.SubjectKeys[i] = found;
    } else {
      Changing.MoreSubjects.push_back(subject);
      Changing.MoreSubjectKeys.push_back(found);
    }
  }

  ShowText(AlterMark);
  ShowItemFields();
  ShowText("05271000" + book.RefNo);
  ShowText(FrameUnderBanner);
  ShowText(ItemKeys);
}

void SaveChangedItem() {
  const SaveOutcome outcome = StoreChangedItem();
  if (outcome != SaveOutcome::Saved) {
    // Nothing was changed: the form goes on with what was typed.
    ShowNotSaved(outcome);
    LoopState = 'N';
    return;
  }
  CommitCatalogUnit();  // the change is on the disk before the form goes on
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
  if (outcome == DeleteOutcome::Deleted) CommitCatalogUnit();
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
