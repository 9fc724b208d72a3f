// Sharing one library between programs and surviving a crash: the lock file
// SHLV.LCK with its mark and generation, the kernel locks on it, the commit
// point, and a reader's view kept up to date. Every reader and writer of the
// catalog files asks this module; none works around it.
//
// The lock ladder:
//   reader   data lock shared while it reads; none while it waits for a key
//   writer   session lock for its whole session; between units nothing more
//   unit     data lock exclusive + mark set, from the first write to the commit
// A live writer holds the data lock whenever the mark is set, so a reader
// holding the data lock and seeing the mark knows the writer died.
#include <catalogdata/catalogdata.h>
#include <catalogdata/lockfailure.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>

#include <algorithm>
#include <cstdlib>

LibraryLockState LibraryLock;

namespace {

std::string LockFailure;     // why the last BeginWriting got no lock; empty: none, or busy
bool InCommitHook = false;   // the commit's files are ready; the hook runs

void CommitWhatTheHookLeft() {
  if (InCommitHook) UnitOfWorkCommit();
}

struct LockRecord {
  bool Mark = false;
  uint32_t Generation = 0;
};

LockRecord ReadLockRecord(PlatformFile& f) {
  uint8_t bytes[LockRecordSize] = {};
  LockRecord r;
  if (FileReadRecord(f, 0, bytes) != StatusOk) return r;  // new or short: no mark
  r.Mark = GetWord(bytes) != 0;
  r.Generation = static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8 |
                 static_cast<uint32_t>(bytes[4]) << 16 | static_cast<uint32_t>(bytes[5]) << 24;
  return r;
}

// A failure here is a failure to write the catalog: the engine's stop, named
// after SHLV.LCK.
void CheckLockStatus(int status) {
  if (status == StatusOk) return;
  RecordFile named;
  named.File.Name = LibraryLock.File.Name;
  EngineIoStatus = static_cast<int16_t>(status);
  EngineIoCheck(named, 0);
}

void WriteLockRecord(bool mark, uint32_t generation, bool sync) {
  uint8_t bytes[LockRecordSize] = {};
  PutWord(bytes, mark ? 1 : 0);
  for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<uint8_t>(generation >> (8 * i));
  CheckLockStatus(FileWriteRecord(LibraryLock.File, 0, bytes));
  if (sync) CheckLockStatus(FileSync(LibraryLock.File));
}

// A lock that the system refused (not one merely held elsewhere): the
// engine's stop, named after SHLV.LCK, with what was refused in words
// after the end. No unit goes on without the lock it asked for.
[[noreturn]] void StopForLock(const std::string& what, int status = StatusAccessDenied) {
  AddEndNote(Cp437ToUtf8(what));
  CheckLockStatus(status);
  EndProgram(0);  // not reached: the check ends the program
}

// Left by a writer cut off in a unit: the mark, or a whole journal (the
// mark's write need not have reached the disk before a power cut).
bool NeedsRecovery(bool mark) { return mark || JournalPending(JournalFilePath()); }

std::string LockFileWords(const std::string& what, int status) {
  return LockFilePath() + " " + what + ": " + StatusReason(status);
}

// StatusOk when SHLV.LCK is open, the failing open's status otherwise. A
// writer needs it for reading and writing (made when missing); a reader
// makes it when create, and else takes it as it can be opened.
int OpenLockFile(bool create, bool writer = false) {
  if (LibraryLock.File.Fd >= 0) return StatusOk;
  const std::string name = LockFilePath();
  int status = StatusOk;
  if (create && (status = FileOpenOrCreate(LibraryLock.File, name, LockRecordSize)) == StatusOk) return StatusOk;
  if (writer) return status;
  // A library on a medium this user may only read: readers still share it.
  return FileOpenReadOnly(LibraryLock.File, name, LockRecordSize);
}

void CloseLockFile() {
  if (LibraryLock.File.Fd >= 0) FileClose(LibraryLock.File);  // the kernel drops its locks
  LibraryLock.Access = LibraryAccess::None;
  LibraryLock.InUnit = false;
  LibraryLock.DataLocked = false;
  LibraryLock.Places.clear();
}

// A reader waits for a writer's unit as long as it takes, says so after a
// few seconds (the writer may be stopped), and ends on an interrupt: it
// holds nothing that a close would have to finish.
constexpr int ReaderWaitNoticeMs = 3000;

void LockData(LockMode mode) {
  const bool locked = mode == LockMode::Shared
                          ? FileLockByteOrEnd(LibraryLock.File, DataLockByte, mode, ReaderWaitNoticeMs,
                                              LibraryLock.WaitNotice)
                          : FileLockByte(LibraryLock.File, DataLockByte, mode, true);
  if (!locked) {
    const std::string words = LastFileFailureWords();
    StopForLock("the data lock on " + LockFilePath() + " could not be taken" +
                (words.empty() ? "" : ": " + words));
  }
  LibraryLock.DataLocked = true;
}

void UnlockData() {
  if (LibraryLock.DataLocked) FileLockByte(LibraryLock.File, DataLockByte, LockMode::Unlock, false);
  LibraryLock.DataLocked = false;
}

template <typename Each>
void ForEachOpenFile(Each each) {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    RecordFile& handle = CatalogFileHandle(entry.Id);
    if (handle.File.Fd >= 0) each(entry, handle);
  }
}

// Recovery under the session lock, then the lock given back if this program
// took it only for that.
void RecoverUnderSessionLock(bool keepSession) {
  LockData(LockMode::Exclusive);
  LibraryLock.Recovering = true;
  RecoverLibrary();
  LibraryLock.Recovering = false;
  const LockRecord now = ReadLockRecord(LibraryLock.File);
  LibraryLock.Generation = now.Generation + 1;
  WriteLockRecord(false, LibraryLock.Generation, true);
  UnlockData();
  if (!keepSession) FileLockByte(LibraryLock.File, SessionLockByte, LockMode::Unlock, false);
  // Told after the locks are let go: the notice may wait for a key.
  if (RecoveryNotice.Finished) RecoveryNotice.Finished();
}

// --- a reader's waits ---------------------------------------------------

void ReaderBeforeWait() {
  if (LibraryLock.Access != LibraryAccess::Reading || !LibraryLock.DataLocked) return;
  // The current entries are taken while the files are still as last read.
  LibraryLock.Places.clear();
  ForEachOpenFile([](const CatalogFileEntry& entry, RecordFile&) {
    if (!entry.IsIndex) return;
    LibraryLockState::Place place{&(CatalogFiles.*entry.Index), false, 0, {}};
    place.Current = IndexCurrentEntry(*place.Index, place.Ref, place.Key);
    LibraryLock.Places.push_back(place);
  });
  UnlockData();
}

void ReaderAfterWait() {
  if (LibraryLock.Access != LibraryAccess::Reading || LibraryLock.DataLocked) return;
  LockData(LockMode::Shared);
  const LockRecord now = ReadLockRecord(LibraryLock.File);
  if (now.Generation == LibraryLock.Generation) return;
  LibraryLock.Generation = now.Generation;
  ForEachOpenFile([](const CatalogFileEntry& entry, RecordFile& handle) {
    if (entry.IsIndex)
      IndexReload(CatalogFiles.*entry.Index);
    else
      RecFileReload(handle);
  });
  for (const LibraryLockState::Place& place : LibraryLock.Places)
    if (place.Current) IndexReturnTo(*place.Index, place.Ref, place.Key);
}

}  // namespace

void CheckUnitOfWork(int status) {
  if (status == StatusOk) return;
  RecordFile named;
  named.File.Name = UnitOfWorkFailedFile();
  EngineIoStatus = static_cast<int16_t>(status);
  EngineIoCheck(named, 0);
}

std::string LockFilePath(const CatalogSettings& settings) { return settings.DataPath + LockFileName; }

std::string JournalFilePath(const CatalogSettings& settings) { return settings.DataPath + JournalFileName; }

std::string LibraryLockFailure() { return LockFailure; }

bool BeginWriting(int waitMs, bool recover) {
  LockFailure.clear();
  if (const int status = OpenLockFile(true, true); status != StatusOk) {
    // The data folder is not there: no catalog file is either, and the
    // open that follows names the folder in the words the user knows.
    if (!PathHint(LockFilePath()).empty()) return true;
    LockFailure = LockFileWords("cannot be made or opened for writing", status);
    return false;
  }
  int waited = 0;
  while (!FileLockByte(LibraryLock.File, SessionLockByte, LockMode::Exclusive, false)) {
    if (const std::string words = LastFileFailureWords(); !words.empty()) {
      LockFailure = "the session lock on " + LockFilePath() + " could not be taken: " + words;
      CloseLockFile();
      return false;
    }
    if (waited >= waitMs) {
      CloseLockFile();
      return false;
    }
    PauseMilliseconds(100);
    waited += 100;
  }
  LibraryLock.Access = LibraryAccess::Writing;
  const LockRecord now = ReadLockRecord(LibraryLock.File);
  LibraryLock.Generation = now.Generation;
  if (recover && NeedsRecovery(now.Mark)) RecoverUnderSessionLock(true);
  // Every file is about to be made anew: a cut-off unit's old bytes must
  // not be written back into them by a later recovery.
  if (!recover) CheckLockStatus(JournalRemove(JournalFilePath()));
  return true;
}

void EndWriting() {
  if (LibraryLock.Access == LibraryAccess::Writing) {
    CommitCatalogUnit();
    // Every unit committed: the journal is no longer needed. A failure to
    // take it away leaves a cleared journal, which is no harm.
    JournalRemove(JournalFilePath());
    CloseLockFile();
  }
  LibraryLock.CommitHook = nullptr;
}

void AbandonWriting() {
  LibraryLock.CommitHook = nullptr;
  UnitOfWorkAbandon();
  if (LibraryLock.Access == LibraryAccess::Writing) CloseLockFile();
}

void BeginCatalogUnit() {
  if (LibraryLock.Recovering) return;  // the recovery is one unit under the lock already
  if (LibraryLock.Access != LibraryAccess::Writing || LibraryLock.InUnit) return;
  LockData(LockMode::Exclusive);
  // The mark tells a reader that a writer died in a unit. It needs no sync:
  // nothing of the unit reaches a file before its journal is synced, and a
  // whole journal is a mark of its own.
  WriteLockRecord(true, LibraryLock.Generation, false);
  UnitOfWorkBegin(JournalFilePath(), LibraryLock.Generation);
  LibraryLock.InUnit = true;
}

namespace {

// The commit of CommitCatalogUnit; with refuseFullDisk, a disk too full for
// the commit drops the unit instead of stopping: false, every file as at
// the unit's start and read again so.
bool CommitUnit(bool refuseFullDisk) {
  if (LibraryLock.Recovering) {
    CommitCatalogFiles();
    return true;
  }
  if (LibraryLock.Access == LibraryAccess::Reading) return true;
  if (LibraryLock.Access == LibraryAccess::Writing && !LibraryLock.InUnit) return true;
  CommitCatalogFiles();
  if (LibraryLock.CommitHook) {
    // A hook that cannot write SHLV.NXT ends the program with a run-time
    // error; the unit's items are kept even so, and the mark stays for the
    // next start's recovery to raise SHLV.NXT.
    static const bool registered = std::atexit(CommitWhatTheHookLeft) == 0;
    (void)registered;
    InCommitHook = true;
    LibraryLock.CommitHook();
    InCommitHook = false;
  }
  // The commit point: the journal's invalidation, synced.
  if (const int status = UnitOfWorkCommit(); status != StatusOk) {
    if (!refuseFullDisk || !UnitOfWorkFailedForRoom()) CheckUnitOfWork(status);
    ForEachOpenFile([](const CatalogFileEntry& entry, RecordFile& handle) {
      if (entry.IsIndex)
        IndexReload(CatalogFiles.*entry.Index);
      else
        RecFileReload(handle);
    });
    LibraryLock.CreatedFiles.clear();
    if (LibraryLock.Access == LibraryAccess::Writing) {
      WriteLockRecord(false, LibraryLock.Generation, false);
      LibraryLock.InUnit = false;
      UnlockData();
    }
    return false;
  }
  if (LibraryLock.Access != LibraryAccess::Writing) return true;
  // The files are on the disk before the mark says so.
  ++LibraryLock.Generation;
  WriteLockRecord(false, LibraryLock.Generation, false);
  LibraryLock.InUnit = false;
  UnlockData();
  return true;
}

}  // namespace

void CommitCatalogUnit() { CommitUnit(false); }

bool CommitCatalogUnitIfRoom() { return CommitUnit(true); }

void CommitCatalogFiles() {
  // Every file written before any is waited for: the disk then writes them
  // together instead of one after the other.
  std::vector<RecordFile*> due;
  ForEachOpenFile([&due](const CatalogFileEntry& entry, RecordFile& handle) {
    if (entry.IsIndex ? IndexWriteOut(CatalogFiles.*entry.Index) : RecFileWriteOut(handle)) due.push_back(&handle);
  });
  for (RecordFile* f : due) RecFileSyncOut(*f);
  // The folders of new files, each once: DataPath and IndexPath.
  std::vector<std::string> folders;
  for (const std::string& name : LibraryLock.CreatedFiles) {
    const std::string folder = name.substr(0, name.find_last_of("\\/:") + 1);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    RecordFile named;
    named.File.Name = name;
    EngineIoStatus = static_cast<int16_t>(SyncFolderOf(name));
    EngineIoCheck(named, 0);
  }
  LibraryLock.CreatedFiles.clear();
}

void BeginReading(bool recover) {
  LibraryLock.MarkFound = false;
  if (const int status = OpenLockFile(recover); status != StatusOk) {
    // No SHLV.LCK, and this user cannot make one (a medium only read): no
    // writer has the library open, and the catalog is read as it is.
    if (status == StatusFileNotFound || status == StatusPathNotFound) return;
    StopForLock(LockFileWords("cannot be opened", status));
  }
  for (;;) {
    LockData(LockMode::Shared);
    const LockRecord now = ReadLockRecord(LibraryLock.File);
    const bool marked = NeedsRecovery(now.Mark);
    if (!marked || !recover) {
      LibraryLock.Generation = now.Generation;
      LibraryLock.MarkFound = marked;
      break;
    }
    // Marked while no writer holds the data lock: a writer died in a unit.
    UnlockData();
    if (FileLockByte(LibraryLock.File, SessionLockByte, LockMode::Exclusive, false)) {
      RecoverUnderSessionLock(false);
    } else if (const std::string words = LastFileFailureWords(); !words.empty()) {
      StopForLock("the library is marked for recovery, and the session lock on " + LockFilePath() +
                  " could not be taken: " + words);
    } else {
      PauseMilliseconds(50);  // a new writer's session is recovering it
    }
  }
  LibraryLock.Access = LibraryAccess::Reading;
  SetWaitHooks(ReaderBeforeWait, ReaderAfterWait);
}

void EndReading() {
  if (LibraryLock.Access != LibraryAccess::Reading) return;
  SetWaitHooks(nullptr, nullptr);
  CloseLockFile();
}

void EndLibraryAccess() {
  if (LibraryLock.Access == LibraryAccess::Writing)
    EndWriting();
  else
    EndReading();
}

bool LibraryMarkedForRecovery(const CatalogSettings& settings) {
  PlatformFile f;
  if (FileOpenReadOnly(f, LockFilePath(settings), LockRecordSize) != StatusOk) return false;
  const bool mark = ReadLockRecord(f).Mark;
  FileClose(f);
  return mark || JournalPending(JournalFilePath(settings));
}

bool RoomForCatalogUnit(int books, int notes, int subjects) {
  // Overwritten pages and headers keep their blocks; what grows is each
  // file's end: the records appended and the pages the inserts may add,
  // every insert splitting its whole path at worst, in whole blocks.
  constexpr int64_t Block = 4096;
  auto grows = [](int64_t records, int recLen) -> int64_t {
    return records == 0 ? 0 : (records * recLen + Block - 1) / Block * Block + Block;
  };
  auto pages = [](int64_t inserts) -> int64_t { return inserts * (MaxDepth + 1); };
  const int64_t data = grows(books, BookRecordSize) + grows(notes, NoteRecordSize) +
                       grows(subjects, SubjectRecordSize) +
                       grows(pages(books), IndexRecLen(AuthorCatalogKeyLength)) +
                       grows(pages(books), IndexRecLen(TitleCatalogKeyLength)) +
                       grows(pages(subjects), IndexRecLen(SubjectCatalogKeyLength));
  const int64_t index = grows(pages(books), IndexRecLen(RefNoLength)) + grows(pages(notes), IndexRecLen(RefNoLength)) +
                        grows(pages(subjects), IndexRecLen(RefNoLength));
  // Both folders may be one disk: each must hold the whole unit. A disk
  // that cannot be asked is let be; a write that fails is still caught.
  const int64_t need = data + index;
  for (const std::string& path : {CatalogConfig.DataPath, CatalogConfig.IndexPath}) {
    const int64_t room = RoomBytes(path);
    if (room >= 0 && room < need) return false;
  }
  return true;
}
