// Changing and deleting items, the files' part: finding the entries an item
// is stored under, and the two writers, the save over an existing item and
// the delete, each split into the removal of what the item has and the
// insertion of what the form holds.
//
// An item's entries in AuthorIndex, TitleIndex and SubjectIndex carry a tie
// byte, and entries last written by the index rebuild follow the rebuild's
// key rules, so the keys cannot simply be computed again: they are looked up
// by data reference when the item is loaded, and a removal takes an entry
// away only while it still leads to the item's record.
#include <catalog/catalog.h>

ChangingState Changing;

namespace {

bool StartsAsText(const std::string& line) { return !line.empty() && line[0] != ' '; }

// Among the tie candidates of key (key with tie byte 0 counted up, the
// tie rule of InsertWithTieByte), the entry leading to r. The candidates
// lie together from key on, other items' entries among them.
bool FindAmongTies(IndexFile& index, std::string key, int16_t r, std::string& found) {
  ClipKey(key, index.KeyLength);
  if (key.empty()) return false;
  key.back() = '\0';
  const std::string computed = key;
  int16_t ref = 0;
  IndexFind(index, ref, key);
  if (EngineOk && ref == r) {
    found = key;
    return true;
  }
  // Not found: the greatest smaller entry is current; found: that entry is.
  for (;;) {
    IndexNext(index, ref, key);
    if (!EngineOk || !KeyWithinTies(key, computed)) return false;
    if (ref == r) {
      found = key;
      return true;
    }
  }
}

// An entry under neither rule: written by another key rule or left behind
// by an interrupted run. Only the whole index can tell.
bool FindAnywhere(IndexFile& index, int16_t r, std::string& found) {
  IndexRewind(index);
  int16_t ref = 0;
  std::string key;
  for (;;) {
    IndexNext(index, ref, key);
    if (!EngineOk) return false;
    if (ref == r) {
      found = key;
      return true;
    }
  }
}

// Removes the entry under key when it leads to r: an entry of another item
// that happens to hold the key now is left alone.
void RemoveEntryLeadingTo(IndexFile& index, const std::string& savedKey, int16_t r) {
  if (savedKey.empty() || r <= 0) return;
  std::string key = savedKey;
  int16_t ref = 0;
  IndexFind(index, ref, key);
  if (!EngineOk || ref != r) return;
  IndexRemove(index, ref, key);
}

// A record is given back to the free list only while it is live: a
// reference index left ahead of its data by an interrupted run may lead to a
// record already free, and freeing it twice would tie the free list in a loop.
void DeleteIfLive(RecordFile& f, int16_t n) {
  if (n < 1 || n >= RecFileSize(f)) return;
  std::vector<uint8_t> record(static_cast<size_t>(f.File.RecLen));
  RecFileRead(f, n, record.data());
  if (GetWord(record.data()) == 0) RecFileDelete(f, n);
}

// Removes the reference-index entry of RefNo leading to n, then record n.
// False when there was none to remove.
bool RemoveFirstRecordOf(IndexFile& refIndex, RecordFile& f, const std::string& refNo) {
  std::string key = refNo;
  int16_t n = 0;
  IndexFind(refIndex, n, key);
  if (!EngineOk) return false;
  IndexRemove(refIndex, n, key);
  if (!EngineOk) return false;
  DeleteIfLive(f, n);
  return true;
}

// Subject records that a save will store: the lines, then the records past
// them that the form does not show.
std::vector<SubjectRecord> SubjectsToStore() {
  std::vector<SubjectRecord> subjects;
  for (const std::string& line : ItemForm.SubjectLines) {
    if (!StartsAsText(line)) continue;
    SubjectRecord subject;
    subject.Subject = line;
    subjects.push_back(subject);
  }
  subjects.insert(subjects.end(), Changing.MoreSubjects.begin(), Changing.MoreSubjects.end());
  for (SubjectRecord& subject : subjects) {
    subject.Status = 0;
    subject.RefNo = ItemForm.Book.RefNo;
  }
  return subjects;
}

// The room a save needs beyond the records it frees itself.
SaveOutcome RoomForChange(int subjectCount) {
  const bool notes = ItemForm.Book.NotesMark != ' ';
  if (notes && !ItemForm.HadNotes && !RoomForRecords(CatalogFiles.NoteFile, 1)) return SaveOutcome::NoteFileFull;
  const int more = subjectCount - static_cast<int>(Changing.SubjectRecords.size());
  if (more > 0 && !RoomForRecords(CatalogFiles.SubjectFile, more)) return SaveOutcome::SubjectFileFull;
  return SaveOutcome::Saved;
}

// Every catalog key of the changed item has a free tie while its present
// entries are still in place; removing them only frees more, so every
// insert after the removal finds one.
SaveOutcome RoomForKeys() {
  const BookRecord& book = ItemForm.Book;
  PendingCatalogKeys pending;
  SavedItemKeys planned;
  const SaveOutcome lines = PlanItemKeys(book, ItemForm.SubjectLines, planned, &pending);
  if (lines != SaveOutcome::Saved) return lines;
  const std::string authorKey = MakeAuthorCatalogKey(book.Author, book.Title);
  const std::string titleKey = MakeTitleCatalogKey(book.Author, book.Title);
  for (const SubjectRecord& subject : Changing.MoreSubjects) {
    std::string key = MakeSubjectCatalogKey(subject.Subject, authorKey, titleKey);
    if (!FindFreeTieKey(CatalogFiles.SubjectIndex, key,
                        [&pending](const std::string& k) { return PendingKeyHeld(pending.Subject, k); }))
      return SaveOutcome::SubjectIndexFull;
    AddPendingKey(pending.Subject, key);
  }
  return SaveOutcome::Saved;
}

}  // namespace

std::string LocateItemEntry(IndexFile& index, const std::string& key, int16_t r,
                            const std::string& rebuildKey) {
  std::string found;
  if (FindAmongTies(index, key, r, found)) return found;
  if (!rebuildKey.empty() && rebuildKey != key && FindAmongTies(index, rebuildKey, r, found)) return found;
  if (FindAnywhere(index, r, found)) return found;
  return {};
}

void RemoveItemEntries() {
  SavedItemKeys& saved = ItemForm.SavedKeys;
  const std::vector<int16_t>& records = Changing.SubjectRecords;
  RemoveEntryLeadingTo(CatalogFiles.AuthorIndex, saved.AuthorKey, ItemForm.RecordNumber);
  RemoveEntryLeadingTo(CatalogFiles.TitleIndex, saved.TitleKey, ItemForm.RecordNumber);
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t more = i - MaxItemSubjects;
    if (i < MaxItemSubjects)
      RemoveEntryLeadingTo(CatalogFiles.SubjectIndex, saved.SubjectKeys[i], records[i]);
    else if (more < Changing.MoreSubjectKeys.size())
      RemoveEntryLeadingTo(CatalogFiles.SubjectIndex, Changing.MoreSubjectKeys[more], records[i]);
  }

  const std::string& refNo = ItemForm.Book.RefNo;
  if (ItemForm.HadNotes) RemoveFirstRecordOf(CatalogFiles.NoteRefIndex, CatalogFiles.NoteFile, refNo);
  // Every subject record of the item goes, also any past the five lines.
  while (RemoveFirstRecordOf(CatalogFiles.SubjectRefIndex, CatalogFiles.SubjectFile, refNo)) {
  }

  saved = SavedItemKeys{};
  ItemForm.HadNotes = false;
  Changing.SubjectRecords.clear();
  Changing.MoreSubjectKeys.clear();
}

void StoreItemEntries() {
  const BookRecord& book = ItemForm.Book;
  const int16_t n = ItemForm.RecordNumber;
  SavedItemKeys& saved = ItemForm.SavedKeys;
  saved = SavedItemKeys{};

  if (book.NotesMark != ' ') {
    NoteRecord notes;
    notes.RefNo = book.RefNo;
    notes.Line1 = ItemForm.NoteLines[0];
    notes.Line2 = ItemForm.NoteLines[1];
    int16_t m = 0;
    AddNoteRecord(CatalogFiles.NoteFile, m, notes);
    std::string key = book.RefNo;
    IndexInsert(CatalogFiles.NoteRefIndex, m, key);
    ItemForm.HadNotes = true;
  }

  // The subject keys are composed from the keys as computed: a stored key
  // differs only in its tie byte, which the composition does not take.
  const std::string authorKey = MakeAuthorCatalogKey(book.Author, book.Title);
  const std::string titleKey = MakeTitleCatalogKey(book.Author, book.Title);
  std::string stored = InsertWithTieByte(CatalogFiles.AuthorIndex, authorKey, n);
  if (EngineOk) saved.AuthorKey = stored;
  stored = InsertWithTieByte(CatalogFiles.TitleIndex, titleKey, n);
  if (EngineOk) saved.TitleKey = stored;

  // Subjects read back in record-number order: the numbers are given out
  // ascending, in the order of the form.
  std::vector<SubjectRecord> subjects = SubjectsToStore();
  const std::vector<int16_t> numbers =
      TakeRecordNumbers(CatalogFiles.SubjectFile, static_cast<int>(subjects.size()));
  Changing.SubjectRecords = numbers;
  Changing.MoreSubjectKeys.clear();
  for (size_t i = 0; i < subjects.size(); ++i) {
    const int16_t s = numbers[i];
    WriteSubjectRecord(CatalogFiles.SubjectFile, s, subjects[i]);
    std::string key = book.RefNo;
    IndexInsert(CatalogFiles.SubjectRefIndex, s, key);
    stored = InsertWithTieByte(CatalogFiles.SubjectIndex,
                               MakeSubjectCatalogKey(subjects[i].Subject, authorKey, titleKey), s);
    if (!EngineOk) stored.clear();
    if (i < MaxItemSubjects)
      saved.SubjectKeys[i] = stored;
    else
      Changing.MoreSubjectKeys.push_back(stored);
  }
}

SaveOutcome StoreChangedItem() {
  BookRecord& book = ItemForm.Book;
  book.Status = 0;
  book.NotesMark = ItemForm.NoteLines[0].empty() ? ' ' : ItemForm.NoteLines[0][0];
  // Every file is asked before anything is removed, so a refused save
  // leaves the item as it was.
  SaveOutcome room = RoomForChange(static_cast<int>(SubjectsToStore().size()));
  if (room == SaveOutcome::Saved) room = RoomForKeys();
  if (room != SaveOutcome::Saved) return room;
  BeginCatalogUnit();  // the caller commits
  // The old words out while the old texts are still in the files.
  BookRecord old;
  ReadBookRecord(CatalogFiles.BookFile, ItemForm.RecordNumber, old);
  RemoveStoredItemKeywords(old);
  RemoveItemEntries();
  WriteBookRecord(CatalogFiles.BookFile, ItemForm.RecordNumber, book);
  StoreItemEntries();
  // The new words in, from what is now stored.
  ItemTexts texts;
  texts.Title = book.Title;
  for (const SubjectRecord& subject : SubjectsToStore()) texts.Subjects.push_back(subject.Subject);
  if (book.NotesMark != ' ') texts.Notes = {ItemForm.NoteLines[0], ItemForm.NoteLines[1]};
  ItemForm.KeywordsLeftOut =
      !InsertItemKeywords(ItemKeywords(texts, ConfiguredKeywordSources()), book.RefNo, ItemForm.RecordNumber);
  return SaveOutcome::Saved;
}

DeleteOutcome DeleteItem() {
  const std::string& refNo = ItemForm.Book.RefNo;
  std::string key = refNo;
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  if (!EngineOk) return DeleteOutcome::NotIndexed;
  if (ref != ItemForm.RecordNumber) return DeleteOutcome::OtherRecord;
  BeginCatalogUnit();  // the caller commits
  BookRecord stored;
  ReadBookRecord(CatalogFiles.BookFile, ItemForm.RecordNumber, stored);
  RemoveStoredItemKeywords(stored);
  // The whole delete is one unit: a cut leaves all of it or none.
  DeleteIfLive(CatalogFiles.BookFile, ItemForm.RecordNumber);
  RemoveItemEntries();
  Changing.MoreSubjects.clear();
  key = refNo;
  IndexRemove(CatalogFiles.BookRefIndex, ref, key);
  return DeleteOutcome::Deleted;
}
