// Storing a new item: the tests before anything is written, the keys
// planned with their ties, and the writes in the order that keeps a cut-off
// save whole or absent.
#include <itemstore/itemstore.h>

#include <algorithm>
#include <vector>

namespace {

bool StartsAsText(const std::string& line) { return !line.empty() && line[0] != ' '; }


// The first free candidate of key in index, counting the keys of pending as
// in use and claiming the one chosen there.
bool PlanKey(IndexFile& index, std::string& key, PendingKeySet& pending) {
  PrefetchPendingKey(pending, key);  // asked after the index is searched
  const bool found =
      FindFreeTieKey(index, key, [&pending](const std::string& k) { return PendingKeyHeld(pending, k); });
  if (found) AddPendingKey(pending, key);
  return found;
}

// Every new item is a live record with its notes mark from notes line 1,
// made in book (whose strings are reused when it held a book before).
void MakeNewBook(const CatalogItem& item, BookRecord& book) {
  book = item.Book;
  book.Status = 0;
  book.NotesMark = NotesMarkOf(item);
}

BookRecord NewBook(const CatalogItem& item) {
  BookRecord book;
  MakeNewBook(item, book);
  return book;
}

// The writes of a new item whose tests have passed, under its planned keys.
// The records, texts and key of every write are kept from call to call, so
// an import of many items costs no allocation per write.
StoreResult WritePlannedItem(const CatalogItem& item, const BookRecord& book, const PlannedItemKeys& planned) {
  StoreResult result;
  StoredItemPlace& place = result.Place;
  // The records first, the book record last: a save cut off by a crash
  // leaves either a whole item or parts without a book record, which the
  // recovery deletes. Each file numbers its records by itself, so the
  // order gives every record the number it always had.
  int16_t m = 0;
  if (book.NotesMark != ' ') {
    static NoteRecord notes;
    notes.RefNo = book.RefNo;
    notes.Line1 = item.NoteLines[0];
    notes.Line2 = item.NoteLines[1];
    AddNoteRecord(CatalogFiles.NoteFile, m, notes);
  }
  // Numbers ascending in the order of the subjects, so they read back so.
  static ItemTexts texts;
  std::vector<std::string>& subjects = texts.Subjects;
  StoredSubjectsInto(item, subjects);
  std::vector<int16_t> numbers = TakeRecordNumbers(CatalogFiles.SubjectFile, static_cast<int>(subjects.size()));
  static SubjectRecord subject;
  subject.RefNo = book.RefNo;
  for (size_t i = 0; i < subjects.size(); ++i) {
    subject.Subject = subjects[i];
    WriteSubjectRecord(CatalogFiles.SubjectFile, numbers[i], subject);
  }
  int16_t n = 0;
  AddBookRecord(CatalogFiles.BookFile, n, book);

  static std::string key;
  key = book.RefNo;
  IndexInsert(CatalogFiles.BookRefIndex, n, key);
  // The planned keys are free: nothing has changed the indexes since.
  key = planned.Keys.AuthorKey;
  IndexInsert(CatalogFiles.AuthorIndex, n, key);
  key = planned.Keys.TitleKey;
  IndexInsert(CatalogFiles.TitleIndex, n, key);
  if (book.NotesMark != ' ') {
    key = book.RefNo;
    IndexInsert(CatalogFiles.NoteRefIndex, m, key);
  }
  // The subject keys in the order of the subjects: the lines' keys (one
  // for each line with text), then those past them.
  size_t i = 0;
  auto fileSubject = [&](const std::string& subjectKey) {
    if (i >= subjects.size()) return;
    key = book.RefNo;
    IndexInsert(CatalogFiles.SubjectRefIndex, numbers[i], key);
    key = subjectKey;
    IndexInsert(CatalogFiles.SubjectIndex, numbers[i], key);
    ++i;
  };
  for (const std::string& k : planned.Keys.SubjectKeys)
    if (!k.empty()) fileSubject(k);
  for (const std::string& k : planned.MoreSubjectKeys) fileSubject(k);

  texts.Title = book.Title;
  texts.Notes.clear();
  if (book.NotesMark != ' ') texts.Notes.assign(item.NoteLines.begin(), item.NoteLines.end());
  static std::string keywordKeys;
  keywordKeys.clear();
  AppendItemKeywordKeys(texts, book.RefNo, ConfiguredKeywordSources(), keywordKeys);
  result.KeywordsLeftOut = !InsertItemKeywordKeys(keywordKeys, n);

  place.RecordNumber = n;
  place.HadNotes = book.NotesMark != ' ';
  place.Keys = planned.Keys;
  place.SubjectRecords = std::move(numbers);
  for (const std::string& more : item.MoreSubjects) {
    if (!StartsAsText(more)) continue;
    subject.Subject = more;
    place.MoreSubjects.push_back(subject);
  }
  place.MoreSubjectKeys = planned.MoreSubjectKeys;
  result.NoteRecord = m;
  return result;
}

// The end of every store of a new item: the disk's room for a unit of its
// own (a caller already inside a unit has asked for it), then the unit
// begun and the item written.
StoreResult StoreInUnit(const CatalogItem& item, const BookRecord& book, const PlannedItemKeys& planned) {
  if (!LibraryLock.InUnit && !RoomForCatalogUnit(1, book.NotesMark != ' ' ? 1 : 0, StoredSubjectCount(item)))
    return Refused(SaveOutcome::NoRoomOnDisk);
  BeginCatalogUnit();  // the caller commits
  return WritePlannedItem(item, book, planned);
}

}  // namespace

StoreResult Refused(SaveOutcome reason) {
  StoreResult result;
  result.Outcome = reason;
  return result;
}

bool RefNoInCatalog(const std::string& refNo) {
  std::string key = refNo;
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  return EngineOk;
}

char NotesMarkOf(const CatalogItem& item) { return item.NoteLines[0].empty() ? ' ' : item.NoteLines[0][0]; }

std::vector<std::string> StoredSubjectsOf(const CatalogItem& item) {
  std::vector<std::string> subjects;
  StoredSubjectsInto(item, subjects);
  return subjects;
}

void StoredSubjectsInto(const CatalogItem& item, std::vector<std::string>& subjects) {
  size_t stored = 0;
  auto take = [&](const std::string& line) {
    if (!StartsAsText(line)) return;
    if (stored == subjects.size()) subjects.emplace_back();
    subjects[stored++] = line;
  };
  for (const std::string& line : item.SubjectLines) take(line);
  for (const std::string& line : item.MoreSubjects) take(line);
  subjects.resize(stored);
}

int StoredSubjectCount(const CatalogItem& item) {
  int count = 0;
  for (const std::string& line : item.SubjectLines) count += StartsAsText(line) ? 1 : 0;
  for (const std::string& line : item.MoreSubjects) count += StartsAsText(line) ? 1 : 0;
  return count;
}

SaveOutcome PlanItemKeys(const CatalogItem& item, PlannedItemKeys& keys, PendingCatalogKeys* pending) {
  PendingCatalogKeys own;  // the form's single item: its subjects may share a key
  PendingCatalogKeys& claimed = pending ? *pending : own;
  // Emptied rather than made anew, so that planning item after item reuses
  // the strings.
  keys.Keys.AuthorKey.clear();
  keys.Keys.TitleKey.clear();
  for (std::string& k : keys.Keys.SubjectKeys) k.clear();
  keys.MoreSubjectKeys.clear();
  const BookRecord& book = item.Book;
  SavedItemKeys& saved = keys.Keys;
  const ItemSortKeys sortKeys = MakeItemSortKeys(book.Author, book.Title);
  std::string key = AuthorCatalogKeyOf(sortKeys, book.Author);
  if (!PlanKey(CatalogFiles.AuthorIndex, key, claimed.Author)) return SaveOutcome::AuthorIndexFull;
  saved.AuthorKey = key;
  key = TitleCatalogKeyOf(sortKeys);
  if (!PlanKey(CatalogFiles.TitleIndex, key, claimed.Title)) return SaveOutcome::TitleIndexFull;
  saved.TitleKey = key;
  // Each subject key takes part of the author key as planned.
  auto plan = [&](const std::string& subject, std::string& planned) {
    key = MakeSubjectCatalogKey(subject, saved.AuthorKey, saved.TitleKey);
    if (!PlanKey(CatalogFiles.SubjectIndex, key, claimed.Subject)) return false;
    planned = key;
    return true;
  };
  for (int i = 0; i < MaxItemSubjects; ++i)
    if (StartsAsText(item.SubjectLines[i]) && !plan(item.SubjectLines[i], saved.SubjectKeys[i]))
      return SaveOutcome::SubjectIndexFull;
  for (const std::string& subject : item.MoreSubjects)
    if (StartsAsText(subject) && !plan(subject, keys.MoreSubjectKeys.emplace_back()))
      return SaveOutcome::SubjectIndexFull;
  return SaveOutcome::Saved;
}

std::vector<int16_t> TakeRecordNumbers(RecordFile& f, int count) {
  std::vector<int16_t> numbers(static_cast<size_t>(std::max(count, 0)));
  for (int16_t& n : numbers) RecFileAllocate(f, n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

StoreResult StoreNewItem(const CatalogItem& item) {
  const BookRecord book = NewBook(item);
  if (RefNoInCatalog(book.RefNo)) return Refused(SaveOutcome::Duplicate);

  // Every file is asked before anything is written, so a refused item
  // leaves no half of itself behind.
  if (!RoomForRecords(CatalogFiles.BookFile, 1)) return Refused(SaveOutcome::BookFileFull);
  if (book.NotesMark != ' ' && !RoomForRecords(CatalogFiles.NoteFile, 1))
    return Refused(SaveOutcome::NoteFileFull);
  if (!RoomForRecords(CatalogFiles.SubjectFile, StoredSubjectCount(item))) return Refused(SaveOutcome::SubjectFileFull);
  PlannedItemKeys planned;
  const SaveOutcome keys = PlanItemKeys(item, planned);
  if (keys != SaveOutcome::Saved) return Refused(keys);
  return StoreInUnit(item, book, planned);
}

StoreResult StoreCheckedItem(const CatalogItem& item, const PlannedItemKeys& planned) {
  // The check found the RefNo free and chose every tie after the items
  // before it, all under the same session lock: the index holds just what
  // the check counted as in use, so looking again would find the same.
  // The book is made in strings kept from the item before (an import
  // stores thousands).
  static BookRecord book;
  MakeNewBook(item, book);
  return StoreInUnit(item, book, planned);
}

void BeginItemUnit() { BeginCatalogUnit(); }

void CommitStoredItems() { CommitCatalogUnit(); }

double AddingFreeKB(const std::string& configuredPath) {
  const bool driveLetter = configuredPath.size() >= 2 && configuredPath[0] >= 'A' &&
                           configuredPath[0] <= 'Z' && configuredPath[1] == ':';
  if (driveLetter) return DiskFreeKB(configuredPath[0]);
  return PathFreeKB(configuredPath);
}
