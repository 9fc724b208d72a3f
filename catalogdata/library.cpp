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

#include <algorithm>

LibraryLockState LibraryLock;

namespace {

bool IntentWritten = false;  // this writer left a change's intent that its commit clears
std::string LockFailure;     // why the last BeginWriting got no lock; empty: none, or busy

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
  IntentWritten = false;
  LibraryLock.DataLocked = false;
  LibraryLock.Places.clear();
}

void LockData(LockMode mode) {
  if (!FileLockByte(LibraryLock.File, DataLockByte, mode, true)) {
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

// --- the intent of a change --------------------------------------------

// SHLV.LCK seen in records of 128 bytes: the header at record 1 (offset
// 128, clear of the mark and the lock bytes), the body from record 2 on.
// A handle of its own: its locks are not the lock file's (each open holds
// its own), so opening and closing it lets none of those go.
constexpr int IntentRecLen = 128;

struct IntentFile {
  PlatformFile File;
  int Open(bool writable) {
    const std::string name = LockFilePath();
    return writable ? FileOpen(File, name, IntentRecLen) : FileOpenReadOnly(File, name, IntentRecLen);
  }
  // Opened for writing, or the engine's stop with the open's status and
  // words; false, nothing opened, when there is no SHLV.LCK and missingOk.
  bool OpenForWriting(bool missingOk = false) {
    const int status = Open(true);
    if (status == StatusFileNotFound && missingOk) return false;
    if (status != StatusOk) StopForLock(LockFileWords("cannot be opened for the change's intent", status), status);
    return true;
  }
  ~IntentFile() {
    if (File.Fd >= 0) FileClose(File);
  }
};

void WriteIntentHeader(IntentFile& f, ChangeIntentState state, size_t bodyBytes, bool sync) {
  uint8_t header[IntentRecLen] = {};
  PutWord(header, static_cast<int16_t>(state));
  PutWord(header + 2, static_cast<int16_t>(bodyBytes));
  CheckLockStatus(FileWriteRecord(f.File, 1, header));
  if (sync) CheckLockStatus(FileSync(f.File));
}

int ImageLength(CatalogFileId file) {
  switch (file) {
    case CatalogFileId::BookFile: return BookRecordSize;
    case CatalogFileId::NoteFile: return NoteRecordSize;
    case CatalogFileId::SubjectFile: return SubjectRecordSize;
    default: return -1;
  }
}

}  // namespace

void RecordChangeIntent(const std::string& refNo, const std::vector<ChangeImage>& old) {
  if (LibraryLock.Access != LibraryAccess::Writing || !LibraryLock.InUnit || LibraryLock.Recovering) return;
  std::vector<uint8_t> body;
  const size_t length = std::min<size_t>(refNo.size(), RefNoLength);
  body.push_back(static_cast<uint8_t>(length));
  for (size_t i = 0; i < RefNoLength; ++i) body.push_back(i < length ? static_cast<uint8_t>(refNo[i]) : 0);
  auto word = [&body](int16_t w) {
    body.push_back(static_cast<uint8_t>(w & 0xff));
    body.push_back(static_cast<uint8_t>((w >> 8) & 0xff));
  };
  word(static_cast<int16_t>(old.size()));
  for (const ChangeImage& image : old) {
    body.push_back(static_cast<uint8_t>(image.File == CatalogFileId::BookFile ? 0
                                        : image.File == CatalogFileId::NoteFile ? 1 : 2));
    word(image.Record);
    body.insert(body.end(), image.Bytes.begin(), image.Bytes.end());
  }
  IntentFile f;
  f.OpenForWriting();
  // The body first, on the disk before the header says it is there: a
  // header that reached the disk without its body would undo the change
  // from bytes that were never the item's.
  std::vector<uint8_t> padded = body;
  padded.resize((body.size() + IntentRecLen - 1) / IntentRecLen * IntentRecLen, 0);
  for (size_t at = 0; at < padded.size(); at += IntentRecLen)
    CheckLockStatus(FileWriteRecord(f.File, static_cast<int16_t>(2 + at / IntentRecLen), padded.data() + at));
  CheckLockStatus(FileSync(f.File));
  WriteIntentHeader(f, ChangeIntentState::Pending, body.size(), true);
  IntentWritten = true;
}

void MarkChangeRolledForward() {
  if (!IntentWritten) return;
  RecFileFlushAppends();
  for (RecordFile* data : {&CatalogFiles.BookFile, &CatalogFiles.NoteFile, &CatalogFiles.SubjectFile}) {
    if (data->File.Fd < 0) continue;
    EngineIoStatus = static_cast<int16_t>(FileSync(data->File));
    EngineIoCheck(*data, 0);
  }
  IntentFile f;
  f.OpenForWriting();
  uint8_t header[IntentRecLen] = {};
  CheckLockStatus(FileReadRecord(f.File, 1, header));
  WriteIntentHeader(f, ChangeIntentState::RolledForward, static_cast<uint16_t>(GetWord(header + 2)), true);
}

ChangeIntent ReadChangeIntent() {
  ChangeIntent intent;
  IntentFile f;
  if (f.Open(false) != StatusOk) return intent;
  uint8_t header[IntentRecLen] = {};
  if (FileReadRecord(f.File, 1, header) != StatusOk) return intent;  // short: no intent
  const int state = GetWord(header);
  const size_t length = static_cast<uint16_t>(GetWord(header + 2));
  if (state != 1 && state != 2) return intent;
  std::vector<uint8_t> body((length + IntentRecLen - 1) / IntentRecLen * IntentRecLen, 0);
  for (size_t at = 0; at < body.size(); at += IntentRecLen)
    if (FileReadRecord(f.File, static_cast<int16_t>(2 + at / IntentRecLen), body.data() + at) != StatusOk)
      return intent;
  if (length < 1 + RefNoLength + 2) return intent;
  size_t at = 0;
  const size_t refLength = std::min<size_t>(body[at], RefNoLength);
  intent.RefNo.assign(reinterpret_cast<const char*>(body.data() + 1), refLength);
  at = 1 + RefNoLength;
  const int count = GetWord(body.data() + at);
  at += 2;
  static const CatalogFileId files[] = {CatalogFileId::BookFile, CatalogFileId::NoteFile, CatalogFileId::SubjectFile};
  for (int i = 0; i < count; ++i) {
    if (at + 3 > length || body[at] > 2) return {};
    ChangeImage image{files[body[at]], static_cast<int16_t>(GetWord(body.data() + at + 1)), {}};
    at += 3;
    const size_t bytes = static_cast<size_t>(ImageLength(image.File));
    if (at + bytes > length) return {};
    image.Bytes.assign(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + bytes));
    at += bytes;
    intent.Old.push_back(std::move(image));
  }
  intent.State = static_cast<ChangeIntentState>(state);
  return intent;
}

void ClearChangeIntent() {
  IntentWritten = false;
  IntentFile f;
  // No SHLV.LCK: no intent to clear. Any other failure would leave an old
  // intent for a later recovery to write back.
  if (!f.OpenForWriting(true)) return;
  int64_t bytes = 0;
  if (FileSizeBytes(f.File, bytes) != StatusOk || bytes < 2 * IntentRecLen) return;  // never written
  uint8_t header[IntentRecLen] = {};
  if (FileReadRecord(f.File, 1, header) == StatusOk && GetWord(header) == 0) return;
  WriteIntentHeader(f, ChangeIntentState::None, 0, false);
}

std::string LockFilePath(const CatalogSettings& settings) { return settings.DataPath + LockFileName; }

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
  if (now.Mark && recover) RecoverUnderSessionLock(true);
  // Every file is about to be made anew: a cut-off change's old records
  // must not be written back into them by a later recovery.
  if (now.Mark && !recover) ClearChangeIntent();
  return true;
}

void EndWriting() {
  if (LibraryLock.Access == LibraryAccess::Writing) {
    CommitCatalogUnit();
    CloseLockFile();
  }
  LibraryLock.CommitHook = nullptr;
}

void AbandonWriting() {
  LibraryLock.CommitHook = nullptr;
  if (LibraryLock.Access == LibraryAccess::Writing) CloseLockFile();
}

void BeginCatalogUnit() {
  if (LibraryLock.Recovering) return;  // the recovery is one unit under the lock already
  if (LibraryLock.Access != LibraryAccess::Writing || LibraryLock.InUnit) return;
  LockData(LockMode::Exclusive);
  WriteLockRecord(true, LibraryLock.Generation, true);
  LibraryLock.InUnit = true;
}

void CommitCatalogUnit() {
  if (LibraryLock.Recovering) {
    CommitCatalogFiles();
    return;
  }
  if (LibraryLock.Access == LibraryAccess::Reading) return;
  if (LibraryLock.Access == LibraryAccess::Writing && !LibraryLock.InUnit) return;
  CommitCatalogFiles();
  if (LibraryLock.CommitHook) LibraryLock.CommitHook();
  if (LibraryLock.Access != LibraryAccess::Writing) return;
  // The change is whole on the disk: its intent is no longer needed.
  if (IntentWritten) ClearChangeIntent();
  // The files are on the disk before the mark says so.
  ++LibraryLock.Generation;
  WriteLockRecord(false, LibraryLock.Generation, false);
  LibraryLock.InUnit = false;
  UnlockData();
}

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
    if (!now.Mark || !recover) {
      LibraryLock.Generation = now.Generation;
      LibraryLock.MarkFound = now.Mark;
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
  return mark;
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
