// The recovery after a unit of work was cut off. The data files hold every
// record that was written; an item's parts are written notes and subjects
// first and its book record last, so an item with a book record is whole and
// notes or subjects without one belong to an item that never got stored. A
// change rewrites an item in place, so it leaves an intent in SHLV.LCK with
// the item's old records, which the recovery writes back when the change
// had not written all of its new ones.
// The indexes may be anything: they are made anew from the data by the
// menu's rebuild.
#include <catalogdata/catalogdata.h>
#include <catalogdata/recoverysteps.h>

#include <algorithm>
#include <set>
#include <vector>

LibraryRecoveryNotice RecoveryNotice;

namespace {

int16_t FirstWord(RecordFile& f, int16_t n, std::vector<uint8_t>& record) {
  RecFileRead(f, n, record.data());
  return GetWord(record.data());
}

}  // namespace

void RemakeFreeList(RecordFile& f) {
  std::vector<uint8_t> record(static_cast<size_t>(f.File.RecLen));
  const int16_t slots = f.SlotCount;
  if (slots < 1) return;
  std::vector<bool> onList(static_cast<size_t>(slots), false);
  std::vector<int16_t> chain;
  for (int16_t at = f.FreeHead; at >= 1 && at < slots && !onList[at];) {
    const int16_t link = FirstWord(f, at, record);
    if (link == 0) break;  // reused by the unit that was cut off
    onList[at] = true;
    chain.push_back(at);
    at = link;
  }
  const size_t sound = chain.size();
  for (int16_t n = 1; n < slots; ++n)
    if (!onList[n] && FirstWord(f, n, record) != 0) chain.push_back(n);
  // Links rewritten from the last sound one on; the sound start keeps its own.
  for (size_t i = sound == 0 ? 0 : sound - 1; i < chain.size(); ++i) {
    const int16_t link = i + 1 < chain.size() ? chain[i + 1] : -1;
    if (FirstWord(f, chain[i], record) == link) continue;
    PutWord(record.data(), link);
    RecFileWrite(f, chain[i], record.data());
  }
  f.FreeHead = chain.empty() ? -1 : chain[0];
  f.FreeCount = static_cast<int16_t>(chain.size());
  f.Modified = true;
}

namespace {

// Deletes the live records whose RefNo (bytes 2-7) no live book has.
void DeleteOrphans(RecordFile& f, const std::set<std::string>& books) {
  std::vector<uint8_t> record(static_cast<size_t>(f.File.RecLen));
  for (int16_t n = 1; n < f.SlotCount; ++n) {
    if (FirstWord(f, n, record) != 0) continue;
    if (!books.count(RefNoOfImage(record.data()))) RecFileDelete(f, n);
  }
}

// The reference numbers of the live books; the highest as a number.
std::set<std::string> LiveBooks(RecordFile& f, long& highest) {
  std::set<std::string> books;
  highest = 0;
  BookRecord book;
  for (int16_t n = 1; n < f.SlotCount; ++n) {
    ReadBookRecord(f, n, book);
    if (book.Status != 0) continue;
    books.insert(book.RefNo);
    long k = 0;
    if (StoredRefNoNumber(book.RefNo, k)) highest = std::max(highest, k);
  }
  return books;
}

// SHLV.NXT raised above highest when it offers a number not above it.
void RaiseNextNumber(long highest) {
  PlatformFile f;
  std::string text;
  long offered = 0;
  // A text that is no number offers nothing the form could take.
  if (ReadNextNumberFile(f, text)) StoredRefNoNumber(text, offered);
  if (offered > highest) return;
  WriteNextNumberFile(f, FormatRefNo(highest + 1), true);
}

// A change cut off before its new records were all written: the item's old
// records written back where they were, and the records of its RefNo that
// the change had added deleted. Done again from the start when the recovery
// itself is cut off.
void UndoCutOffChange(const ChangeIntent& intent) {
  std::set<int16_t> oldNotes, oldSubjects;
  for (const ChangeImage& image : intent.Old) {
    RecordFile& f = CatalogFiles.*CatalogFileInfo(image.File).Record;
    if (f.File.Fd < 0 || image.Record < 1 || image.Record >= f.SlotCount) continue;
    if (static_cast<int>(image.Bytes.size()) != f.File.RecLen) continue;
    RecFileWrite(f, image.Record, image.Bytes.data());
    if (image.File == CatalogFileId::NoteFile) oldNotes.insert(image.Record);
    if (image.File == CatalogFileId::SubjectFile) oldSubjects.insert(image.Record);
  }
  const std::pair<CatalogFileId, const std::set<int16_t>*> parts[] = {{CatalogFileId::NoteFile, &oldNotes},
                                                                      {CatalogFileId::SubjectFile, &oldSubjects}};
  for (const auto& [id, old] : parts) {
    RecordFile& f = CatalogFiles.*CatalogFileInfo(id).Record;
    if (f.File.Fd < 0) continue;
    std::vector<uint8_t> record(static_cast<size_t>(f.File.RecLen));
    for (int16_t n = 1; n < f.SlotCount; ++n) {
      if (old->count(n) || FirstWord(f, n, record) != 0) continue;
      if (RefNoOfImage(record.data()) == intent.RefNo) RecFileDelete(f, n);
    }
  }
}

}  // namespace

void RecoverLibrary() {
  if (RecoveryNotice.Starting) RecoveryNotice.Starting();
  using Id = CatalogFileId;
  CatalogFileSet& s = CatalogFiles;
  OpenCatalogFile(Id::BookFile);
  if (!EngineOk) return;  // no library here: the open that follows reports the missing files
  bool opened[2] = {};
  for (int i = 0; i < 2; ++i) {
    OpenCatalogFile(i == 0 ? Id::NoteFile : Id::SubjectFile);
    opened[i] = EngineOk;
  }
  // A change cut off: its item wholly as it was, or, once its new records
  // were all on the disk, as it was left.
  const ChangeIntent intent = ReadChangeIntent();
  if (intent.State == ChangeIntentState::Pending) UndoCutOffChange(intent);
  long highest = 0;
  const std::set<std::string> books = LiveBooks(s.BookFile, highest);
  for (int i = 0; i < 2; ++i)
    if (opened[i]) DeleteOrphans(CatalogFiles.*CatalogFileInfo(i == 0 ? Id::NoteFile : Id::SubjectFile).Record, books);
  for (Id id : {Id::BookFile, Id::NoteFile, Id::SubjectFile}) {
    RecordFile& f = CatalogFiles.*CatalogFileInfo(id).Record;
    if (f.File.Fd >= 0) RemakeFreeList(f);
  }
  CommitCatalogFiles();
  // The data files are as they will stay: the intent has done its work.
  if (intent.State != ChangeIntentState::None) ClearChangeIntent();
  CloseOpenFilesOfTheSet();

  // The menu's rebuild, each phase committed at its end.
  static const RebuildHooks none;
  const RebuildResult rebuilt = RebuildCatalogIndexes(RecoveryNotice.Rebuild ? *RecoveryNotice.Rebuild : none);
  for (const RebuildPhaseResult& phase : rebuilt.Phases) {
    if (phase.Outcome != RebuildOutcome::IndexNotCreated) continue;
    // The library stays marked: the next start tries again, once the
    // cause (a full disk, a file that cannot be written) is gone.
    if (RecoveryNotice.Failed) RecoveryNotice.Failed(phase);
    RecordFile named;
    named.File.Name = phase.FailedFileName;
    EngineIoStatus = static_cast<int16_t>(phase.FailureStatus != 0 ? phase.FailureStatus : StatusShortWrite);
    EngineIoCheck(named, 0);
  }
  RaiseNextNumber(highest);
  // The files kept beside the catalog's, under the same locks.
  RunRecoverySteps();
}
