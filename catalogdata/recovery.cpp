// The recovery after a unit of work was cut off. The journal puts every
// file back as it was at the last commit, byte for byte; nothing is guessed
// from the records. What the recovery then repairs is damage of another
// kind: a book record that the engine cannot have written (zero-filled, or
// with a RefNo that is empty or not a number) is deleted with the notes and
// subjects that only it would own, and the indexes are rebuilt without it.
// SHLV.NXT is raised above every number in use. The repairs are one unit of
// their own, through the journal like any other.
#include <catalogdata/catalogdata.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>

#include <algorithm>
#include <set>
#include <vector>

LibraryRecoveryNotice RecoveryNotice;

int RecoveryRepairs = 0;

bool BookRecordImpossible(const BookRecord& book) {
  const std::string digits = TrimLeft6(TrimRight5(book.RefNo));
  if (digits.empty() || digits.size() > RefNoLength) return true;
  for (char c : digits)
    if (c < '0' || c > '9') return true;
  return false;
}

namespace {

constexpr int NextNumberSize = 1 + RefNoLength;

int16_t FirstWord(RecordFile& f, int16_t n, std::vector<uint8_t>& record) {
  RecFileRead(f, n, record.data());
  return GetWord(record.data());
}

// Deletes the live records whose RefNo (bytes 2-7) no live book has.
void DeleteOrphans(RecordFile& f, const std::set<std::string>& books) {
  std::vector<uint8_t> record(static_cast<size_t>(f.File.RecLen));
  for (int16_t n = 1; n < f.SlotCount; ++n) {
    if (FirstWord(f, n, record) != 0) continue;
    const int length = std::min<int>(record[2], RefNoLength);
    const std::string refNo(reinterpret_cast<const char*>(record.data() + 3), static_cast<size_t>(length));
    if (!books.count(refNo)) RecFileDelete(f, n);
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
    const std::string digits = TrimLeft6(TrimRight5(book.RefNo));
    long k = 0;
    bool whole = !digits.empty() && digits.size() <= 9;
    for (char c : digits) whole = whole && c >= '0' && c <= '9';
    if (whole) {
      for (char c : digits) k = k * 10 + (c - '0');
      highest = std::max(highest, k);
    }
  }
  return books;
}

// SHLV.NXT raised above highest when it offers a number not above it.
void RaiseNextNumber(long highest) {
  PlatformFile f;
  uint8_t record[NextNumberSize] = {};
  long offered = 0;
  if (FileOpen(f, "SHLV.NXT", NextNumberSize) == StatusOk) {
    if (FileReadRecord(f, 0, record) == StatusOk) {
      const int length = std::min<int>(record[0], RefNoLength);
      const std::string digits =
          TrimLeft6(TrimRight5(std::string(reinterpret_cast<const char*>(record + 1), static_cast<size_t>(length))));
      for (char c : digits) offered = c >= '0' && c <= '9' ? offered * 10 + (c - '0') : offered;
    }
    FileClose(f);
  }
  if (offered > highest) return;
  const std::string text = FormatRefNo(highest + 1);
  record[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), RefNoLength));
  for (int i = 0; i < record[0]; ++i) record[1 + i] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
  int status = FileOpenOrCreate(f, "SHLV.NXT", NextNumberSize);
  if (status == StatusOk) status = FileWriteRecord(f, 0, record);
  if (status == StatusOk) status = FileSetRecordCount(f, 1);
  if (status == StatusOk) status = FileSync(f);
  const int closed = f.Fd >= 0 ? FileClose(f) : StatusOk;
  if (status == StatusOk) status = closed;
  if (status != StatusOk) RunTimeError(status, "SHLV.NXT", StatusReason(status));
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
  if (impossible > 0) {
    // The indexes may list what was deleted: made anew, in the same unit.
    static const RebuildHooks none;
    const RebuildResult rebuilt = RebuildCatalogIndexes(RecoveryNotice.Rebuild ? *RecoveryNotice.Rebuild : none);
    for (const RebuildPhaseResult& phase : rebuilt.Phases) {
      if (phase.Outcome != RebuildOutcome::IndexNotCreated) continue;
      // Nothing of the repair is kept: the next start tries again, once
      // the cause (a full disk, a file that cannot be written) is gone.
      UnitOfWorkAbandon();
      ClrScr();
      WriteLn("The catalog could not be repaired: " + phase.FailureReason);
      RecordFile named;
      named.File.Name = phase.FailedFileName;
      EngineIoStatus = static_cast<int16_t>(phase.FailureStatus != 0 ? phase.FailureStatus : StatusShortWrite);
      EngineIoCheck(named, 0);
    }
  }
  RaiseNextNumber(highest);
  CheckUnitOfWork(UnitOfWorkCommit());
}
