// Storing a new item: the records and index entries one save writes, the
// room left in the data files, the next reference number and SHLV.NXT, and
// the free-space rule of the adding function. The form and the import tool
// both store items through SaveNewItem, so an imported item is written
// exactly as a typed one.
#include <catalog/catalog.h>

#include <algorithm>
#include <vector>

ItemFormState ItemForm;

namespace {

constexpr int NextNumberRecordSize = 1 + RefNoLength;  // length byte and 5 characters

// After 99999 no number is offered; the librarian types a free one.
const ScreenText LastRefNoMessage = "20101000***  99999 IS THE LAST REFERENCE NUMBER - TYPE A FREE ONE  ***";

bool StartsAsText(const std::string& line) { return !line.empty() && line[0] != ' '; }

int SubjectsToStore() {
  int count = 0;
  for (const std::string& line : ItemForm.SubjectLines) count += StartsAsText(line) ? 1 : 0;
  return count;
}

}  // namespace

void ResetItemForm() {
  std::string next = ItemForm.NextRefNo;
  ItemForm = ItemFormState{};
  ItemForm.NextRefNo = next;
  ItemForm.Book = BookRecord{};  // texts empty, cost 0, NotesMark blank, EntryMark "Y"
  ItemForm.Book.CatalogDate = GetToday();
  for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
  ItemForm.AlterMode = false;
}

bool WholeNumber(const std::string& text, long& k) {
  // Digits only: a sign would file "   -1" between "    9" and "   10".
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  k = value;
  return true;
}

std::string RefNoAfter(const std::string& refNo) {
  std::string trimmed = TrimLeft6(TrimRight5(refNo));
  long k = 0;
  if (!WholeNumber(trimmed, k)) return trimmed;
  if (k + 1 > MaxRefNo) return "";  // 100000 does not fit: cutting it would offer 10000 again
  return FormatRefNo(k + 1);
}

namespace {

// The first free candidate of key in index, counting the keys of pending as
// in use and claiming the one chosen there.
bool PlanKey(IndexFile& index, std::string& key, PendingKeySet& pending) {
  const bool found =
      FindFreeTieKey(index, key, [&pending](const std::string& k) { return PendingKeyHeld(pending, k); });
  if (found) AddPendingKey(pending, key);
  return found;
}

}  // namespace

SaveOutcome PlanItemKeys(const BookRecord& book, const std::array<std::string, MaxItemSubjects>& subjectLines,
                         SavedItemKeys& keys, PendingCatalogKeys* pending) {
  PendingCatalogKeys own;  // the form's single item: its subjects may share a key
  PendingCatalogKeys& claimed = pending ? *pending : own;
  keys = SavedItemKeys{};
  const ItemSortKeys sortKeys = MakeItemSortKeys(book.Author, book.Title);
  std::string key = AuthorCatalogKeyOf(sortKeys, book.Author);
  if (!PlanKey(CatalogFiles.AuthorIndex, key, claimed.Author)) return SaveOutcome::AuthorIndexFull;
  keys.AuthorKey = key;
  key = TitleCatalogKeyOf(sortKeys);
  if (!PlanKey(CatalogFiles.TitleIndex, key, claimed.Title)) return SaveOutcome::TitleIndexFull;
  keys.TitleKey = key;
  for (int i = 0; i < MaxItemSubjects; ++i) {
    if (!StartsAsText(subjectLines[i])) continue;
    // Its subject key takes part of the author key as planned.
    key = MakeSubjectCatalogKey(subjectLines[i], keys.AuthorKey, keys.TitleKey);
    if (!PlanKey(CatalogFiles.SubjectIndex, key, claimed.Subject)) return SaveOutcome::SubjectIndexFull;
    keys.SubjectKeys[i] = key;
  }
  return SaveOutcome::Saved;
}

std::vector<int16_t> TakeRecordNumbers(RecordFile& f, int count) {
  std::vector<int16_t> numbers(static_cast<size_t>(std::max(count, 0)));
  for (int16_t& n : numbers) RecFileAllocate(f, n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

namespace {

// Every new item is a live record with its notes mark from notes line 1.
void MarkNewBook(BookRecord& book) {
  book.Status = 0;
  book.NotesMark = ItemForm.NoteLines[0].empty() ? ' ' : ItemForm.NoteLines[0][0];
}

// The start of the form's save of a new item: MarkNewBook, and false when
// its RefNo is already in BookRefIndex.
bool PrepareNewBook(BookRecord& book) {
  MarkNewBook(book);
  std::string key = book.RefNo;
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  return !EngineOk;
}

// The end of every save of a new item: the disk's room for a unit of its
// own (a caller already inside a unit has asked for it), then the unit
// begun and the item stored under its planned keys.
SaveOutcome StoreInUnit(const BookRecord& book, const SavedItemKeys& planned) {
  if (!LibraryLock.InUnit && !RoomForCatalogUnit(1, book.NotesMark != ' ' ? 1 : 0, SubjectsToStore()))
    return SaveOutcome::NoRoomOnDisk;
  BeginCatalogUnit();  // the caller commits
  StorePlannedItem(planned);
  return SaveOutcome::Saved;
}

}  // namespace

SaveOutcome SaveNewItem() {
  BookRecord& book = ItemForm.Book;
  if (!PrepareNewBook(book)) return SaveOutcome::Duplicate;

  // Every file is asked before anything is written, so a refused item
  // leaves no half of itself behind.
  if (!RoomForRecords(CatalogFiles.BookFile, 1)) return SaveOutcome::BookFileFull;
  if (book.NotesMark != ' ' && !RoomForRecords(CatalogFiles.NoteFile, 1)) return SaveOutcome::NoteFileFull;
  if (!RoomForRecords(CatalogFiles.SubjectFile, SubjectsToStore())) return SaveOutcome::SubjectFileFull;
  SavedItemKeys planned;
  const SaveOutcome keys = PlanItemKeys(book, ItemForm.SubjectLines, planned);
  if (keys != SaveOutcome::Saved) return keys;
  return StoreInUnit(book, planned);
}

SaveOutcome StoreCheckedItem(const SavedItemKeys& planned) {
  // The check found the RefNo free and chose every tie after the items
  // before it, all under the same session lock: the index holds just what
  // the check counted as in use, so looking again would find the same.
  MarkNewBook(ItemForm.Book);
  return StoreInUnit(ItemForm.Book, planned);
}

namespace {

// The records and texts of the item being stored, kept from one item to
// the next so that an import of thousands reuses their strings.
struct StoreScratch {
  NoteRecord Notes;
  SubjectRecord Subject;
  ItemTexts Texts;
  std::string Key;
} Scratch;

}  // namespace

void StorePlannedItem(const SavedItemKeys& planned) {
  BookRecord& book = ItemForm.Book;
  std::string& key = Scratch.Key;
  // The records first, the book record last: a save cut off by a crash
  // leaves either a whole item or parts without a book record, which the
  // recovery deletes. Each file numbers its records by itself, so the
  // order gives every record the number it always had.
  int16_t m = 0;
  if (book.NotesMark != ' ') {
    NoteRecord& notes = Scratch.Notes;
    notes.RefNo = book.RefNo;
    notes.Line1 = ItemForm.NoteLines[0];
    notes.Line2 = ItemForm.NoteLines[1];
    AddNoteRecord(CatalogFiles.NoteFile, m, notes);
  }
  const std::vector<int16_t> numbers = TakeRecordNumbers(CatalogFiles.SubjectFile, SubjectsToStore());
  int16_t s[MaxItemSubjects] = {};
  size_t next = 0;
  for (int i = 0; i < MaxItemSubjects; ++i) {
    const std::string& line = ItemForm.SubjectLines[i];
    if (!StartsAsText(line)) continue;
    SubjectRecord& subject = Scratch.Subject;
    subject.RefNo = book.RefNo;
    subject.Subject = line;
    s[i] = numbers[next++];
    WriteSubjectRecord(CatalogFiles.SubjectFile, s[i], subject);
  }
  int16_t n = 0;
  AddBookRecord(CatalogFiles.BookFile, n, book);

  key = book.RefNo;
  IndexInsert(CatalogFiles.BookRefIndex, n, key);
  // The planned keys are free: nothing has changed the indexes since.
  SavedItemKeys& saved = ItemForm.SavedKeys;
  saved = planned;
  key = saved.AuthorKey;
  IndexInsert(CatalogFiles.AuthorIndex, n, key);
  key = saved.TitleKey;
  IndexInsert(CatalogFiles.TitleIndex, n, key);
  if (book.NotesMark != ' ') {
    key = book.RefNo;
    IndexInsert(CatalogFiles.NoteRefIndex, m, key);
  }
  for (int i = 0; i < MaxItemSubjects; ++i) {
    if (!StartsAsText(ItemForm.SubjectLines[i])) continue;
    key = book.RefNo;
    IndexInsert(CatalogFiles.SubjectRefIndex, s[i], key);
    key = saved.SubjectKeys[i];
    IndexInsert(CatalogFiles.SubjectIndex, s[i], key);
  }

  ItemTexts& texts = Scratch.Texts;
  texts.Title = book.Title;
  texts.Subjects.resize(static_cast<size_t>(SubjectsToStore()));
  next = 0;
  for (const std::string& line : ItemForm.SubjectLines)
    if (StartsAsText(line)) texts.Subjects[next++] = line;
  texts.Notes.resize(book.NotesMark != ' ' ? NoteLineCount : 0);
  for (size_t i = 0; i < texts.Notes.size(); ++i) texts.Notes[i] = ItemForm.NoteLines[i];
  ItemForm.KeywordsLeftOut = !InsertItemKeywords(ItemKeywords(texts, ConfiguredKeywordSources()), book.RefNo, n);
}

void PrepareNextItem() {
  for (int i = 0; i < MaxItemSubjects; ++i) {
    ItemForm.SubjectLines[i].assign(SubjectLength, ' ');
    ShowText(TwoDigits(15 + i) + "261000" + UnderscoreTrailing(ItemForm.SubjectLines[i]));
  }
  ItemForm.NextRefNo = RefNoAfter(ItemForm.Book.RefNo);
  long k = 0;
  if (ItemForm.NextRefNo.empty() && WholeNumber(TrimLeft6(TrimRight5(ItemForm.Book.RefNo)), k))
    ShowText(LastRefNoMessage);
  LoopState = 'N';
}

void ReadNextRefNo() {
  uint8_t record[NextNumberRecordSize] = {};
  if (FileOpen(NextNumberFile, NextNumberFileName, NextNumberRecordSize) != StatusOk) {
    ItemForm.NextRefNo = FormatRefNo(1);
    return;
  }
  const int status = FileReadRecord(NextNumberFile, 0, record);
  FileClose(NextNumberFile);
  if (status == StatusShortRead) {
    // Less than one record (a file cut short, say by a full disk): there is
    // no number in it, so the form starts over at 1; a number already used
    // is refused as a duplicate when saved.
    ItemForm.NextRefNo = FormatRefNo(1);
    return;
  }
  if (status != StatusOk) RunTimeError(status, NextNumberFileName, StatusReason(status));
  const int length = std::min<int>(record[0], RefNoLength);
  ItemForm.NextRefNo.assign(reinterpret_cast<const char*>(record + 1), static_cast<size_t>(length));
}

void WriteNextRefNo() {
  uint8_t record[NextNumberRecordSize] = {};
  const std::string& text = ItemForm.NextRefNo;
  record[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), RefNoLength));
  for (int i = 0; i < record[0]; ++i) record[1 + i] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
  // Written over in place, then cut to its one record: a crash at any
  // moment leaves the old number or the new one, never an empty file.
  int status = FileOpenOrCreate(NextNumberFile, NextNumberFileName, NextNumberRecordSize);
  if (status == StatusOk) {
    status = FileWriteRecord(NextNumberFile, 0, record);
    if (status == StatusOk) status = FileSetRecordCount(NextNumberFile, 1);
    const int closed = FileClose(NextNumberFile);
    if (status == StatusOk) status = closed;
  }
  if (status != StatusOk) RunTimeError(status, NextNumberFileName, StatusReason(status));
}

double AddingFreeKB(const std::string& configuredPath) {
  const bool driveLetter = configuredPath.size() >= 2 && configuredPath[0] >= 'A' &&
                           configuredPath[0] <= 'Z' && configuredPath[1] == ':';
  if (driveLetter) return DiskFreeKB(configuredPath[0]);
  return PathFreeKB(configuredPath);
}
