// The recovery after a unit of work was cut off. The journal puts every
// file back as it was at the last commit, byte for byte; nothing is guessed
// from the records. What the recovery then repairs is damage of another
// kind: a book record that the engine cannot have written (zero-filled, or
// with a RefNo that is empty or not a number) is deleted with the notes and
// subjects that only it would own, and the indexes are rebuilt without it.
// SHLV.NXT is raised above every number in use. The repairs are one unit of
// their own, through the journal like any other.
#include <catalogdata/catalogdata.h>
#include <catalogdata/recoverysteps.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>

#include <algorithm>
#include <set>
#include <vector>

LibraryRecoveryNotice RecoveryNotice;

int RecoveryRepairs = 0;

bool BookRecordImpossible(const BookRecord& book) { return RefNoImpossible(book.RefNo); }

bool RefNoImpossible(std::string_view refNo) {
  // Its first 5 characters without the blanks around them: 1 to 5 digits.
  std::string_view digits = refNo.substr(0, RefNoLength);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (digits.empty()) return true;
  for (char c : digits)
    if (c < '0' || c > '9') return true;
  return false;
}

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

// The reference numbers of the live books; the highest as a number. A book
// record the engine cannot have written is deleted (impossible counts them).
std::set<std::string> LiveBooks(RecordFile& f, long& highest, int& impossible) {
  std::set<std::string> books;
  highest = 0;
  impossible = 0;
  BookRecord book;
  for (int16_t n = 1; n < f.SlotCount; ++n) {
    ReadBookRecord(f, n, book);
    if (book.Status != 0) continue;
    if (BookRecordImpossible(book)) {
      RecFileDelete(f, n);
      ++impossible;
      continue;
    }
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

}  // namespace

void RecoverLibrary() {
  if (RecoveryNotice.Starting) RecoveryNotice.Starting();
  using Id = CatalogFileId;
  CatalogFileSet& s = CatalogFiles;
  bool rolledBack = false;
  CheckUnitOfWork(JournalRollBack(JournalFilePath(), rolledBack));
  OpenCatalogFile(Id::BookFile);
  if (!EngineOk) return;  // no library here: the open that follows reports the missing files
  UnitOfWorkBegin(JournalFilePath(), LibraryLock.Generation);
  long highest = 0;
  int impossible = 0;
  const std::set<std::string> books = LiveBooks(s.BookFile, highest, impossible);
  RecoveryRepairs = impossible;
  if (impossible > 0) {
    for (Id id : {Id::NoteFile, Id::SubjectFile}) {
      OpenCatalogFile(id);
      if (EngineOk) DeleteOrphans(CatalogFiles.*CatalogFileInfo(id).Record, books);
    }
  }
  CommitCatalogFiles();
  CloseOpenFilesOfTheSet();
  // A rebuild cut off may have left its indexes torn: made again here.
  const bool remake = RebuildMarked();
  if (impossible > 0 || remake) {
    // The indexes may list what was deleted: made anew, in the same unit.
    static const RebuildHooks none;
    const RebuildResult rebuilt = RebuildCatalogIndexes(RecoveryNotice.Rebuild ? *RecoveryNotice.Rebuild : none);
    for (const RebuildPhaseResult& phase : rebuilt.Phases) {
      if (phase.Outcome != RebuildOutcome::IndexNotCreated) continue;
      // Nothing of the repair is kept: the next start tries again, once
      // the cause (a full disk, a file that cannot be written) is gone.
      UnitOfWorkAbandon();
      if (RecoveryNotice.Failed) RecoveryNotice.Failed(phase);
      RecordFile named;
      named.File.Name = phase.FailedFileName;
      EngineIoStatus = static_cast<int16_t>(phase.FailureStatus != 0 ? phase.FailureStatus : StatusShortWrite);
      EngineIoCheck(named, 0);
    }
  }
  RaiseNextNumber(highest);
  // The files kept beside the catalog's, under the same locks: their
  // repairs are part of the unit.
  RunRecoverySteps();
  CheckUnitOfWork(UnitOfWorkCommit());
  if (remake) ClearRebuildMark();
}
