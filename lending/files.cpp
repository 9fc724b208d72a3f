// The seven lending files: their table, opening and creating, the lending
// mark in SHLV.LCK, the recovery and the index rebuild, the rules check,
// and the sessions every desk operation runs in.
#include <lending/lending.h>

#include <catalogdata/lookup.h>
#include <catalogdata/recoverysteps.h>

#include <map>
#include <set>

LendingFileSet LendingFiles;

namespace {

using Id = LendingFileId;

// The lending mark's place in SHLV.LCK: record 1 of 16 bytes, clear of the
// catalog's mark (bytes 0-7) and its kernel lock bytes (64, 65).
constexpr int MarkRecLen = 16;

}  // namespace

const std::array<LendingFileEntry, LendingFileCount> LendingFileTable = {{
    {Id::PatronFile, "PATRONS.DAT", "patron file", false, PatronRecordSize, false, &LendingFileSet::PatronFile, nullptr},
    {Id::PatronNumberIndex, "PATRONS.IX0", "patron number index", true, PatronNumberLength, false, nullptr,
     &LendingFileSet::PatronNumberIndex},
    {Id::PatronNameIndex, "PATRONS.IX1", "patron name index", true, PatronNameKeyLength, true, nullptr,
     &LendingFileSet::PatronNameIndex},
    {Id::LoanFile, "LOANS.DAT", "loan file", false, LoanRecordSize, false, &LendingFileSet::LoanFile, nullptr},
    {Id::LoanRefIndex, "LOANS.IX0", "loan reference index", true, RefNoLength, false, nullptr,
     &LendingFileSet::LoanRefIndex},
    {Id::LoanPatronIndex, "LOANS.IX1", "loan patron index", true, PatronNumberLength, true, nullptr,
     &LendingFileSet::LoanPatronIndex},
    {Id::LoanDueIndex, "LOANS.IX2", "loan due-date index", true, DueKeyLength, true, nullptr,
     &LendingFileSet::LoanDueIndex},
}};

namespace {

const LendingFileEntry& Entry(Id id) { return LendingFileTable[static_cast<size_t>(id)]; }

bool IsOpen(Id id) { return LendingHandle(id).File.Fd >= 0; }

void OpenOne(Id id) {
  const LendingFileEntry& e = Entry(id);
  if (e.IsIndex)
    IndexOpen(LendingFiles.*e.Index, LendingFileName(id), e.Length, e.Duplicates ? 1 : 0);
  else
    RecFileOpen(LendingFiles.*e.Record, LendingFileName(id), e.Length);
}

void CreateOne(Id id) {
  const LendingFileEntry& e = Entry(id);
  const std::string name = LendingFileName(id);
  if (e.IsIndex)
    IndexCreate(LendingFiles.*e.Index, name, e.Length, e.Duplicates ? 1 : 0);
  else
    RecFileCreate(LendingFiles.*e.Record, name, e.Length);
  if (!EngineOk) {
    RecordFile named;
    named.File.Name = name;
    EngineIoStatus = EngineIoStatus != 0 ? EngineIoStatus : static_cast<int16_t>(StatusShortWrite);
    EngineIoCheck(named, 0);
  }
  LibraryLock.CreatedFiles.push_back(name);  // the commit syncs its folder
}

// The index entries the live records give: for each index, (key, record).
using Entries = std::map<Id, std::vector<std::pair<std::string, int16_t>>>;

template <typename Each>
void EachLive(RecordFile& f, int length, Each each) {
  std::vector<uint8_t> image(static_cast<size_t>(length));
  for (int16_t n = 1; n < f.SlotCount; ++n) {
    RecFileRead(f, n, image.data());
    if (GetWord(image.data()) == 0) each(n, image.data());
  }
}

Entries EntriesOfRecords() {
  Entries entries;
  EachLive(LendingFiles.PatronFile, PatronRecordSize, [&](int16_t n, const uint8_t* image) {
    const PatronRecord p = DecodePatronRecord(image);
    entries[Id::PatronNumberIndex].push_back({p.Number, n});
    entries[Id::PatronNameIndex].push_back({MakeAuthorKey(p.Name), n});
  });
  EachLive(LendingFiles.LoanFile, LoanRecordSize, [&](int16_t n, const uint8_t* image) {
    const LoanRecord l = DecodeLoanRecord(image);
    entries[Id::LoanRefIndex].push_back({l.RefNo, n});
    entries[Id::LoanPatronIndex].push_back({l.Patron, n});
    entries[Id::LoanDueIndex].push_back({DateKey(l.Due), n});
  });
  return entries;
}

// A number as stored, without the blanks it is aligned with.
std::string Unpadded(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The two data files opened; false, with neither open, when one is not there.
bool OpenDataFiles() {
  OpenOne(Id::PatronFile);
  if (!EngineOk) return false;
  OpenOne(Id::LoanFile);
  if (!EngineOk) CloseLendingFiles();
  return EngineOk;
}

std::set<std::string> LivePatronNumbers() {
  std::set<std::string> patrons;
  EachLive(LendingFiles.PatronFile, PatronRecordSize,
           [&](int16_t, const uint8_t* image) { patrons.insert(DecodePatronRecord(image).Number); });
  return patrons;
}

void CommitOne(Id id) {
  const LendingFileEntry& e = Entry(id);
  if (e.IsIndex)
    IndexCommit(LendingFiles.*e.Index);
  else
    RecFileCommit(LendingFiles.*e.Record);
}

}  // namespace

std::string LendingFileName(LendingFileId id) {
  const LendingFileEntry& e = Entry(id);
  return (e.IsIndex ? CatalogConfig.IndexPath : CatalogConfig.DataPath) + e.Name;
}

RecordFile& LendingHandle(LendingFileId id) {
  const LendingFileEntry& e = Entry(id);
  return e.IsIndex ? static_cast<RecordFile&>(LendingFiles.*e.Index) : LendingFiles.*e.Record;
}

std::vector<LendingFileId> LendingFilesMissing() {
  std::vector<LendingFileId> missing;
  for (const LendingFileEntry& e : LendingFileTable) {
    PlatformFile f;
    if (FileOpenReadOnly(f, LendingFileName(e.Id), 1) == StatusOk)
      FileClose(f);
    else
      missing.push_back(e.Id);
  }
  return missing;
}

bool LendingFilesPresent() { return LendingFilesMissing().empty(); }

void OpenLendingFiles() {
  for (const LendingFileEntry& e : LendingFileTable) {
    OpenOne(e.Id);
    if (!EngineOk) {
      CloseLendingFiles();
      EngineOk = false;
      return;
    }
  }
}

bool OpenLoansReadOnly() {
  for (const Id id : {Id::LoanFile, Id::LoanRefIndex}) {
    const LendingFileEntry& e = Entry(id);
    const bool open = e.IsIndex
                          ? OpenIndexReadOnly(LendingFiles.*e.Index, LendingFileName(id), e.Length, e.Duplicates)
                          : OpenRecordFileReadOnly(LendingFiles.*e.Record, LendingFileName(id), e.Length);
    if (!open) {
      CloseLoansReadOnly();
      return false;
    }
  }
  return true;
}

void CloseLoansReadOnly() { CloseLendingFiles(); }

void CloseLendingFiles() {
  for (const LendingFileEntry& e : LendingFileTable) {
    if (!IsOpen(e.Id)) continue;
    if (e.IsIndex)
      IndexClose(LendingFiles.*e.Index);
    else
      RecFileClose(LendingFiles.*e.Record);
  }
}

void CreateLendingFiles() {
  BeginCatalogUnit();
  SetLendingMark(true);
  for (const LendingFileEntry& e : LendingFileTable) CreateOne(e.Id);
  LibraryLock.CommitHook = CommitLendingFiles;
  CommitCatalogUnit();
  SetLendingMark(false);
  CloseLendingFiles();
}

void CommitLendingFiles() {
  for (const LendingFileEntry& e : LendingFileTable)
    if (IsOpen(e.Id)) CommitOne(e.Id);
  // Files created in this unit: their names reach the disk too.
  CommitCatalogFiles();
}

bool LendingMarked() {
  PlatformFile f;
  if (FileOpenReadOnly(f, LockFilePath(), MarkRecLen) != StatusOk) return false;
  uint8_t record[MarkRecLen] = {};
  const bool marked = FileReadRecord(f, 1, record) == StatusOk && GetWord(record) != 0;
  FileClose(f);
  return marked;
}

void SetLendingMark(bool on, bool sync) {
  if (LibraryLock.File.Fd < 0) return;  // no lock file (a library on a read-only medium): nothing to mark
  // A handle of its own: closing it lets none of the lock file's locks go.
  PlatformFile f;
  int status = FileOpen(f, LockFilePath(), MarkRecLen);
  uint8_t record[MarkRecLen] = {};
  PutWord(record, on ? 1 : 0);
  if (status == StatusOk) status = FileWriteRecord(f, 1, record);
  if (status == StatusOk && sync) status = FileSync(f);
  if (f.Fd >= 0) FileClose(f);
  if (status != StatusOk) {
    RecordFile named;
    named.File.Name = LockFilePath();
    EngineIoStatus = static_cast<int16_t>(status);
    EngineIoCheck(named, 0);
  }
}

void RebuildLendingIndexes() {
  if (!OpenDataFiles()) return;
  const Entries entries = EntriesOfRecords();
  for (const LendingFileEntry& e : LendingFileTable) {
    if (!e.IsIndex) continue;
    CreateOne(e.Id);
    IndexFile& ix = LendingFiles.*e.Index;
    auto found = entries.find(e.Id);
    if (found == entries.end()) continue;
    for (const auto& [key, ref] : found->second) {
      std::string k = key;
      IndexInsert(ix, ref, k);  // a second patron of one number stays out; the check tells
    }
  }
  CommitLendingFiles();
  CloseLendingFiles();
}

void RecoverLendingFiles() {
  if (!LendingMarked() || !OpenDataFiles()) return;
  const std::set<std::string> patrons = LivePatronNumbers();
  // A check-out writes its loan record before any index entry, and the
  // loan is checked against the patron and the item's other loan under the
  // lock: a loan without its patron or a second one of an item is never a
  // whole operation's work, so it goes.
  std::set<std::string> lent;
  std::vector<int16_t> drop;
  EachLive(LendingFiles.LoanFile, LoanRecordSize, [&](int16_t n, const uint8_t* image) {
    const LoanRecord loan = DecodeLoanRecord(image);
    if (!patrons.count(loan.Patron) || !lent.insert(loan.RefNo).second) drop.push_back(n);
  });
  RemakeFreeList(LendingFiles.PatronFile);
  RemakeFreeList(LendingFiles.LoanFile);
  for (int16_t n : drop) RecFileDelete(LendingFiles.LoanFile, n);
  CommitLendingFiles();
  CloseLendingFiles();
  RebuildLendingIndexes();
  SetLendingMark(false);
}

void RegisterLendingRecovery() { AddRecoveryStep(RecoverLendingFiles); }

std::vector<std::string> LendingRulesHold() {
  std::vector<std::string> faults;
  const Entries expected = EntriesOfRecords();
  for (const LendingFileEntry& e : LendingFileTable) {
    if (!e.IsIndex) continue;
    std::vector<std::pair<std::string, int16_t>> want;
    if (auto found = expected.find(e.Id); found != expected.end()) want = found->second;
    for (auto& entry : want) entry.first.resize(static_cast<size_t>(e.Length), '\0');
    std::vector<std::pair<std::string, int16_t>> have = IndexWalk(LendingFiles.*e.Index);
    for (auto& entry : have) entry.first.resize(static_cast<size_t>(e.Length), '\0');
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    std::vector<std::pair<std::string, int16_t>> missing, stray;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(stray));
    for (const auto& m : missing)
      faults.push_back(std::string(e.Name) + ": record " + std::to_string(m.second) + " has no entry");
    for (const auto& s : stray)
      faults.push_back(std::string(e.Name) + ": an entry leads to record " + std::to_string(s.second) +
                       ", which does not give it");
  }
  const std::set<std::string> patrons = LivePatronNumbers();
  std::set<std::string> lent;
  EachLive(LendingFiles.LoanFile, LoanRecordSize, [&](int16_t n, const uint8_t* image) {
    const LoanRecord loan = DecodeLoanRecord(image);
    if (!patrons.count(loan.Patron))
      faults.push_back("LOANS.DAT: loan record " + std::to_string(n) + " has no patron " + Unpadded(loan.Patron));
    if (!lent.insert(loan.RefNo).second)
      faults.push_back("LOANS.DAT: loan record " + std::to_string(n) + " lends item " + Unpadded(loan.RefNo) +
                       " a second time");
  });
  return faults;
}

// --- sessions ---------------------------------------------------------

namespace {

LendingAccess OpenForDesk() {
  OpenCatalogFile(CatalogFileId::BookFile);
  if (EngineOk) OpenCatalogFile(CatalogFileId::BookRefIndex);
  if (!EngineOk) {
    CloseOpenFilesOfTheSet();
    EndLibraryAccess();
    return LendingAccess::NoCatalog;
  }
  OpenLendingFiles();
  if (!EngineOk) {
    CloseOpenFilesOfTheSet();
    EndLibraryAccess();
    return LendingAccess::NoFiles;
  }
  return LendingAccess::Ready;
}

}  // namespace

LendingAccess BeginLendingWrite() {
  RegisterLendingRecovery();
  if (!BeginWriting(LendingWriterWaitMs)) return LendingAccess::Busy;
  // A lending unit cut off while a program that knows nothing of these
  // files recovered the catalog: repaired now, as a unit of its own.
  if (LendingMarked()) {
    BeginCatalogUnit();
    RecoverLendingFiles();
    CommitCatalogUnit();
  }
  return OpenForDesk();
}

LendingAccess BeginLendingRead() {
  RegisterLendingRecovery();
  // Repaired first when no one writes; with a writer at work the reader
  // reads what is there, every record checked against its entry.
  if (LendingMarked() && BeginWriting(0)) {
    BeginCatalogUnit();
    RecoverLendingFiles();
    CommitCatalogUnit();
    EndWriting();
  }
  BeginReading();
  return OpenForDesk();
}

void EndLendingAccess() {
  CommitLendingUnit();
  CloseLendingFiles();
  CloseOpenFilesOfTheSet();
  EndLibraryAccess();
}

void BeginLendingUnit() {
  if (LibraryLock.InUnit) return;
  // Under the session lock already; the unit's mark, synced, takes the
  // lending mark to the disk with it, both before the first write.
  SetLendingMark(true, false);
  BeginCatalogUnit();
  LibraryLock.CommitHook = CommitLendingFiles;
}

void CommitLendingUnit() {
  if (!LibraryLock.InUnit) return;
  CommitCatalogUnit();
  // Not synced, as the unit's mark is not: lost, it only makes the next
  // run repair files that are whole.
  SetLendingMark(false, false);
}
