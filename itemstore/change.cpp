// Changing and deleting stored items: finding the entries an item is stored
// under, and the two writers, the change over an existing item and the
// delete, each split into the removal of what the item has and the
// insertion of what the new item holds.
//
// An item's entries in AuthorIndex, TitleIndex and SubjectIndex carry a tie
// byte, and entries last written by the index rebuild follow the rebuild's
// key rules, so the keys cannot simply be computed again: they are looked up
// by data reference when the item is loaded, and a removal takes an entry
// away only while it still leads to the item's record.
#include <itemstore/itemstore.h>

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

// Subject records that a change will store: the lines, then the records
// past them that the lines do not hold.
std::vector<SubjectRecord> SubjectsToStore(const StoredItemPlace& place, const CatalogItem& item) {
  std::vector<SubjectRecord> subjects;
  for (const std::string& line : item.SubjectLines) {
    if (!StartsAsText(line)) continue;
    SubjectRecord subject;
    subject.Subject = line;
    subjects.push_back(subject);
  }
  subjects.insert(subjects.end(), place.MoreSubjects.begin(), place.MoreSubjects.end());
  for (SubjectRecord& subject : subjects) {
    subject.Status = 0;
    subject.RefNo = item.Book.RefNo;
  }
  return subjects;
}

// The room a change needs beyond the records it frees itself.
SaveOutcome RoomForChange(const StoredItemPlace& place, const BookRecord& book, int subjectCount) {
  const bool notes = book.NotesMark != ' ';
  if (notes && !place.HadNotes && !RoomForRecords(CatalogFiles.NoteFile, 1)) return SaveOutcome::NoteFileFull;
  const int more = subjectCount - static_cast<int>(place.SubjectRecords.size());
  if (more > 0 && !RoomForRecords(CatalogFiles.SubjectFile, more)) return SaveOutcome::SubjectFileFull;
  return SaveOutcome::Saved;
}

// Every catalog key of the changed item has a free tie while its present
// entries are still in place; removing them only frees more, so every
// insert after the removal finds one.
SaveOutcome RoomForKeys(const StoredItemPlace& place, const CatalogItem& item) {
  CatalogItem changed{item.Book, item.NoteLines, item.SubjectLines};
  for (const SubjectRecord& subject : place.MoreSubjects) changed.MoreSubjects.push_back(subject.Subject);
  PlannedItemKeys planned;
  return PlanItemKeys(changed, planned);
}

// The item's records as stored now: its book record, its notes and its
// subject records, as found when it was loaded.
std::vector<ChangeImage> OldItemImages(const StoredItemPlace& place, const std::string& refNo) {
  std::vector<ChangeImage> images;
  auto take = [&images](CatalogFileId id, RecordFile& f, int16_t n) {
    if (n < 1 || n >= RecFileSize(f)) return;
    ChangeImage image{id, n, std::vector<uint8_t>(static_cast<size_t>(f.File.RecLen))};
    RecFileRead(f, n, image.Bytes.data());
    images.push_back(std::move(image));
  };
  take(CatalogFileId::BookFile, CatalogFiles.BookFile, place.RecordNumber);
  if (place.HadNotes) {
    std::string key = refNo;
    int16_t m = 0;
    IndexFind(CatalogFiles.NoteRefIndex, m, key);
    if (EngineOk) take(CatalogFileId::NoteFile, CatalogFiles.NoteFile, m);
  }
  for (int16_t s : place.SubjectRecords) take(CatalogFileId::SubjectFile, CatalogFiles.SubjectFile, s);
  return images;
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

// Stores from item the notes record, the AuthorIndex and TitleIndex entries
// of book record place.RecordNumber, then a subject record for each subject
// line that does not begin with a blank and for each of place.MoreSubjects,
// with their entries; place then describes the item as stored. The notes
// record's number into notesRecord (0: none).
void StoreItemEntries(StoredItemPlace& place, const CatalogItem& item, int16_t& notesRecord) {
  const BookRecord& book = item.Book;
  const int16_t n = place.RecordNumber;
  SavedItemKeys& saved = place.Keys;
  saved = SavedItemKeys{};
  notesRecord = 0;

  if (book.NotesMark != ' ') {
    NoteRecord notes;
    notes.RefNo = book.RefNo;
    notes.Line1 = item.NoteLines[0];
    notes.Line2 = item.NoteLines[1];
    int16_t m = 0;
    AddNoteRecord(CatalogFiles.NoteFile, m, notes);
    std::string key = book.RefNo;
    IndexInsert(CatalogFiles.NoteRefIndex, m, key);
    place.HadNotes = true;
    notesRecord = m;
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
  // ascending, in the order of the lines.
  std::vector<SubjectRecord> subjects = SubjectsToStore(place, item);
  const std::vector<int16_t> numbers =
      TakeRecordNumbers(CatalogFiles.SubjectFile, static_cast<int>(subjects.size()));
  place.SubjectRecords = numbers;
  place.MoreSubjectKeys.clear();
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
      place.MoreSubjectKeys.push_back(stored);
  }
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

void FindStoredItem(int16_t r, CatalogItem& item, StoredItemPlace& place) {
  BookRecord& book = item.Book;
  ReadBookRecord(CatalogFiles.BookFile, r, book);
  place = StoredItemPlace{};
  place.RecordNumber = r;
  for (std::string& line : item.SubjectLines) line.assign(SubjectLength, ' ');
  for (std::string& line : item.NoteLines) line.assign(NoteLineLength, ' ');

  std::string key = book.RefNo;
  int16_t m = 0;
  IndexFind(CatalogFiles.NoteRefIndex, m, key);
  place.HadNotes = EngineOk;
  if (place.HadNotes) {
    NoteRecord notes;
    ReadNoteRecord(CatalogFiles.NoteFile, m, notes);
    item.NoteLines[0] = notes.Line1;
    item.NoteLines[1] = notes.Line2;
  }

  // Under the adding rule first, then under the rebuild's.
  SavedItemKeys& saved = place.Keys;
  const std::string authorKey = MakeAuthorCatalogKey(book.Author, book.Title);
  const std::string titleKey = MakeTitleCatalogKey(book.Author, book.Title);
  saved.AuthorKey = LocateItemEntry(CatalogFiles.AuthorIndex, authorKey, r,
                                    MakeRebuildAuthorCatalogKey(book.Author, book.Title));
  saved.TitleKey = LocateItemEntry(CatalogFiles.TitleIndex, titleKey, r, titleKey);

  // Every subject record is read, so that a change or a delete also finds
  // the entries of those past the five lines an item holds.
  place.SubjectRecords = SubjectRecordsOf(book.RefNo);
  for (size_t i = 0; i < place.SubjectRecords.size(); ++i) {
    const int16_t s = place.SubjectRecords[i];
    SubjectRecord subject;
    ReadSubjectRecord(CatalogFiles.SubjectFile, s, subject);
    const std::string found =
        LocateItemEntry(CatalogFiles.SubjectIndex, MakeSubjectCatalogKey(subject.Subject, authorKey, titleKey), s,
                        MakeRebuildSubjectCatalogKey(subject.Subject, book.Author, book.Title));
    if (i < MaxItemSubjects) {
      item.SubjectLines[i] = subject.Subject;
      saved.SubjectKeys[i] = found;
    } else {
      place.MoreSubjects.push_back(subject);
      place.MoreSubjectKeys.push_back(found);
    }
  }
}

void RemoveStoredEntries(StoredItemPlace& place, const std::string& refNo) {
  SavedItemKeys& saved = place.Keys;
  const std::vector<int16_t>& records = place.SubjectRecords;
  RemoveEntryLeadingTo(CatalogFiles.AuthorIndex, saved.AuthorKey, place.RecordNumber);
  RemoveEntryLeadingTo(CatalogFiles.TitleIndex, saved.TitleKey, place.RecordNumber);
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t more = i - MaxItemSubjects;
    if (i < MaxItemSubjects)
      RemoveEntryLeadingTo(CatalogFiles.SubjectIndex, saved.SubjectKeys[i], records[i]);
    else if (more < place.MoreSubjectKeys.size())
      RemoveEntryLeadingTo(CatalogFiles.SubjectIndex, place.MoreSubjectKeys[more], records[i]);
  }

  if (place.HadNotes) RemoveFirstRecordOf(CatalogFiles.NoteRefIndex, CatalogFiles.NoteFile, refNo);
  // Every subject record of the item goes, also any past the five lines.
  while (RemoveFirstRecordOf(CatalogFiles.SubjectRefIndex, CatalogFiles.SubjectFile, refNo)) {
  }

  saved = SavedItemKeys{};
  place.HadNotes = false;
  place.SubjectRecords.clear();
  place.MoreSubjectKeys.clear();
}

StoreResult ChangeStoredItem(StoredItemPlace& place, const CatalogItem& item) {
  BookRecord book = item.Book;
  book.Status = 0;
  book.NotesMark = NotesMarkOf(item);
  CatalogItem changed{book, item.NoteLines, item.SubjectLines};
  // Every file is asked before anything is removed, so a refused change
  // leaves the item as it was.
  SaveOutcome room = RoomForChange(place, book, static_cast<int>(SubjectsToStore(place, changed).size()));
  if (room == SaveOutcome::Saved) room = RoomForKeys(place, changed);
  if (room != SaveOutcome::Saved) return Refused(room);
  BeginCatalogUnit();  // the caller commits
  // A change cut off by a crash is undone from the item's old records,
  // kept in the intent before the first of them is touched.
  RecordChangeIntent(book.RefNo, OldItemImages(place, book.RefNo));
  // The old words out while the old texts are still in the files.
  BookRecord old;
  ReadBookRecord(CatalogFiles.BookFile, place.RecordNumber, old);
  RemoveStoredItemKeywords(old);
  RemoveStoredEntries(place, book.RefNo);
  WriteBookRecord(CatalogFiles.BookFile, place.RecordNumber, book);
  StoreResult result;
  StoreItemEntries(place, changed, result.NoteRecord);
  // Every new record written: from here on the change is kept.
  MarkChangeRolledForward();
  // The new words in, from what is now stored.
  ItemTexts texts;
  texts.Title = book.Title;
  for (const SubjectRecord& subject : SubjectsToStore(place, changed)) texts.Subjects.push_back(subject.Subject);
  if (book.NotesMark != ' ') texts.Notes = {item.NoteLines[0], item.NoteLines[1]};
  result.KeywordsLeftOut =
      !InsertItemKeywords(ItemKeywords(texts, ConfiguredKeywordSources()), book.RefNo, place.RecordNumber);
  result.Place = place;
  return result;
}

DeleteOutcome DeleteStoredItem(StoredItemPlace& place, const std::string& refNo) {
  std::string key = refNo;
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  if (!EngineOk) return DeleteOutcome::NotIndexed;
  if (ref != place.RecordNumber) return DeleteOutcome::OtherRecord;
  BeginCatalogUnit();  // the caller commits
  BookRecord stored;
  ReadBookRecord(CatalogFiles.BookFile, place.RecordNumber, stored);
  RemoveStoredItemKeywords(stored);
  // The book record goes first of the records: a delete cut off by a crash
  // then leaves notes and subjects without a book, which the recovery
  // deletes too. The files keep their own free lists, so the order changes
  // no byte.
  DeleteIfLive(CatalogFiles.BookFile, place.RecordNumber);
  RemoveStoredEntries(place, refNo);
  place.MoreSubjects.clear();
  key = refNo;
  IndexRemove(CatalogFiles.BookRefIndex, ref, key);
  return DeleteOutcome::Deleted;
}
