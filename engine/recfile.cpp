// Record files: fixed-length records numbered from 0, record 0 the header,
// deleted records chained into a free list that is used as a stack.
#include <engine/engine.h>

#include <algorithm>
#include <cstring>
#include <string>

thread_local bool EngineOk;
thread_local int16_t EngineIoStatus;
EngineState Engine;

namespace {

// A record length the engine cannot carry is a caller's mistake, not a file
// fault: the scratch record and page images would be too small for it.
void RequireRecLen(int recLen) {
  if (recLen < MinRecLen || recLen > ScratchSize)
    ProgramMistake("engine: record length " + std::to_string(recLen) + " outside " + std::to_string(MinRecLen) +
                   ".." + std::to_string(ScratchSize));
}

void BindName(RecordFile& f, std::string_view name) {
  f.File.Name = std::string(name.substr(0, MaxNameLength));
  EngineIoStatus = 0;
}

void HeaderToScratch(const RecordFile& f) {
  PutWord(Engine.ScratchRecord + 0, f.FreeHead);
  PutWord(Engine.ScratchRecord + 2, f.FreeCount);
  PutWord(Engine.ScratchRecord + 4, f.SavedRoot);
  PutWord(Engine.ScratchRecord + 6, f.SavedSlots);
}

// Drops a free list that the header names but the records no longer hold.
void DropStaleFreeList(RecordFile& f) {
  f.FreeHead = -1;
  f.FreeCount = 0;
}

int PendingCount(const RecordFile& f) { return int(f.Pending.size() / size_t(f.File.RecLen)); }

bool IsPending(const RecordFile& f, int16_t n) {
  return !f.Pending.empty() && n >= f.PendingFirst && n < f.PendingFirst + PendingCount(f);
}

// One file's waiting appends written in one go.
void FlushFile(RecordFile& f) {
  if (f.Pending.empty() || f.File.Fd < 0) return;  // a handle emptied or closed since: nothing of it waits
  const int count = PendingCount(f);
  const size_t recLen = size_t(f.File.RecLen);
  std::vector<const void*> records(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) records[size_t(i)] = f.Pending.data() + size_t(i) * recLen;
  EngineIoStatus = static_cast<int16_t>(FileWriteRecords(f.File, f.PendingFirst, count, records.data()));
  EngineIoCheck(f, f.PendingFirst);
  f.Pending.clear();
}

// A write that can wait: the engine holds writes, and n lies right after
// every record written so far.
bool CanWait(const RecordFile& f, int16_t n) {
  return f.AppendsWait && Engine.HoldPages && n == f.WrittenEnd;
}

// The blocks of record n taken on the disk, ahead when there is room.
void Reserve(RecordFile& f, int16_t n) {
  const int64_t end = (int64_t(n) + 1) * f.File.RecLen;
  if (end <= f.ReservedEnd) return;
  if (FileReserve(f.File, end + ReserveStep) == StatusOk) {
    f.ReservedEnd = end + ReserveStep;
    return;
  }
  EngineIoStatus = static_cast<int16_t>(FileReserve(f.File, end));
  EngineIoCheck(f, n);
  f.ReservedEnd = end;
}

void Append(RecordFile& f, int16_t n, const void* buffer) {
  const size_t recLen = size_t(f.File.RecLen);
  Reserve(f, n);
  if (Engine.PendingBytes + recLen > PendingLimit) RecFileFlushAppends();
  if (f.Pending.empty()) {
    f.PendingFirst = n;
    Engine.PendingFiles.push_back(&f);
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  f.Pending.insert(f.Pending.end(), bytes, bytes + recLen);
  Engine.PendingBytes += recLen;
  f.WrittenEnd = static_cast<int16_t>(n + 1);
}

void WriteHeader(RecordFile& f) {
  f.SavedSlots = f.SlotCount;
  HeaderToScratch(f);
  RecFileWrite(f, 0, Engine.ScratchRecord);
}


}  // namespace

void RecFileCreate(RecordFile& f, std::string_view name, int recLen) {
  RequireRecLen(recLen);
  if (!f.Pending.empty()) RecFileFlushAppends();  // a handle never closed: its old file's
  f.AppendsWait = false;
  f.WrittenEnd = 0;
  f.ReservedEnd = 0;
  BindName(f, name);
  EngineIoCheck(f, 0);
  std::string bound = f.File.Name;
  EngineIoStatus = static_cast<int16_t>(FileCreate(f.File, bound, recLen));
  f.File.Name = bound;
  if (EngineIoStatus != 0) {
    EngineOk = false;
    return;
  }
  std::memset(Engine.ScratchRecord, 0, sizeof Engine.ScratchRecord);
  f.FreeHead = -1;
  f.FreeCount = 0;
  f.SavedRoot = 0;
  f.SavedSlots = 0;
  HeaderToScratch(f);
  RecFileWrite(f, 0, Engine.ScratchRecord);
  f.SlotCount = 1;
  f.AppendsWait = true;
  EngineOk = true;
}

void RecFileOpen(RecordFile& f, std::string_view name, int recLen) {
  RequireRecLen(recLen);
  if (!f.Pending.empty()) RecFileFlushAppends();
  BindName(f, name);
  EngineIoCheck(f, 0);
  std::string bound = f.File.Name;
  EngineIoStatus = static_cast<int16_t>(FileOpen(f.File, bound, recLen));
  f.File.Name = bound;
  if (EngineIoStatus == StatusFileNotFound) {
    EngineOk = false;
    return;
  }
  EngineIoCheck(f, 0);
  f.Modified = false;
  RecFileLoadHeader(f);
  f.AppendsWait = true;
  EngineOk = true;
}

void RecFileLoadHeader(RecordFile& f) {
  if (!f.Pending.empty()) RecFileFlushAppends();
  RecFileRead(f, 0, Engine.ScratchRecord);
  f.FreeHead = GetWord(Engine.ScratchRecord + 0);
  f.FreeCount = GetWord(Engine.ScratchRecord + 2);
  f.SavedRoot = GetWord(Engine.ScratchRecord + 4);
  f.SavedSlots = GetWord(Engine.ScratchRecord + 6);
  int64_t bytes = 0;
  EngineIoStatus = static_cast<int16_t>(FileSizeBytes(f.File, bytes));
  EngineIoCheck(f, 0);
  // A slot count beyond 16 bits would wrap to a small one, and the next
  // append would overwrite a live record.
  if (bytes / f.File.RecLen > MaxSlots) EngineDamaged(f, 0);
  f.SlotCount = static_cast<int16_t>(bytes / f.File.RecLen);
  f.WrittenEnd = f.SlotCount;
  f.ReservedEnd = 0;
}


void RecFileFlushAppends() {
  if (Engine.PendingFiles.empty()) return;
  std::vector<RecordFile*> files;
  files.swap(Engine.PendingFiles);
  std::stable_sort(files.begin(), files.end(),
                   [](const RecordFile* a, const RecordFile* b) { return a->FlushRank < b->FlushRank; });
  for (RecordFile* f : files) FlushFile(*f);
  Engine.PendingBytes = 0;
}

bool RecFilePeekPending(const RecordFile& f, int16_t n, void* buffer) {
  if (!IsPending(f, n)) return false;
  const size_t recLen = size_t(f.File.RecLen);
  std::memcpy(buffer, f.Pending.data() + size_t(n - f.PendingFirst) * recLen, recLen);
  return true;
}

void RecFileClose(RecordFile& f) {
  RecFileFlushAppends();
  if (f.Modified) WriteHeader(f);
  f.Modified = false;
  EngineIoStatus = static_cast<int16_t>(FileClose(f.File));
  EngineIoCheck(f, 0);
}

bool RecFileWriteOut(RecordFile& f) {
  RecFileFlushAppends();
  if (!f.Modified) return false;
  WriteHeader(f);
  FileStartSync(f.File);
  return true;
}

void RecFileSyncOut(RecordFile& f) {
  EngineIoStatus = static_cast<int16_t>(FileSync(f.File));
  EngineIoCheck(f, 0);
  f.Modified = false;
}

void RecFileCommit(RecordFile& f) {
  if (RecFileWriteOut(f)) RecFileSyncOut(f);
}

void RecFileReload(RecordFile& f) { RecFileLoadHeader(f); }

void RecFileRead(RecordFile& f, int16_t n, void* buffer) {
  if (RecFilePeekPending(f, n, buffer)) {
    EngineIoStatus = 0;
    return;
  }
  EngineIoStatus = static_cast<int16_t>(FileReadRecord(f.File, n, buffer));
  EngineIoCheck(f, n);
}

void RecFileWrite(RecordFile& f, int16_t n, const void* buffer) {
  f.Modified = true;
  if (IsPending(f, n)) {
    const size_t recLen = size_t(f.File.RecLen);
    std::memcpy(f.Pending.data() + size_t(n - f.PendingFirst) * recLen, buffer, recLen);
    EngineIoStatus = 0;
    return;
  }
  if (CanWait(f, n)) {
    Append(f, n, buffer);
    return;
  }
  // Every earlier append reaches the disk before a write that is not one.
  RecFileFlushAppends();
  EngineIoStatus = static_cast<int16_t>(FileWriteRecord(f.File, n, buffer));
  EngineIoCheck(f, n);
  if (n >= f.WrittenEnd) f.WrittenEnd = static_cast<int16_t>(n + 1);
}

void RecFileAllocate(RecordFile& f, int16_t& n) {
  if (f.FreeHead != -1) {
    if (f.FreeHead < 1 || f.FreeHead >= f.SlotCount) EngineDamaged(f, 0);
    // More links than FreeCount says: the header is older than the records.
    if (f.FreeCount <= 0) DropStaleFreeList(f);
  }
  if (f.FreeHead != -1) {
    int16_t head = f.FreeHead;
    RecFileRead(f, head, Engine.ScratchRecord);
    int16_t link = GetWord(Engine.ScratchRecord);
    if (link == 0) {
      // A live record: a run that ended without closing the file reused it
      // after the header was last written. Handing it out would overwrite it.
      DropStaleFreeList(f);
    } else {
      if (link == head || link < -1 || link >= f.SlotCount) EngineDamaged(f, head);
      n = head;
      f.FreeHead = link;
      f.FreeCount = static_cast<int16_t>(f.FreeCount - 1);
      return;
    }
  }
  if (f.SlotCount >= MaxSlots) {
    EngineIoStatus = StatusFileFull;
    EngineIoCheck(f, f.SlotCount);
  }
  n = f.SlotCount;
  f.SlotCount = static_cast<int16_t>(f.SlotCount + 1);
}

void RecFileAdd(RecordFile& f, int16_t& n, const void* buffer) {
  RecFileAllocate(f, n);
  RecFileWrite(f, n, buffer);
}

void RecFileDelete(RecordFile& f, int16_t n) {
  PutWord(Engine.ScratchRecord, f.FreeHead);
  RecFileWrite(f, n, Engine.ScratchRecord);
  f.FreeHead = n;
  f.FreeCount = static_cast<int16_t>(f.FreeCount + 1);
}

int16_t RecFileSize(RecordFile& f) { return f.SlotCount; }

void EngineIoCheck(RecordFile& f, int16_t n) {
  if (EngineIoStatus == 0) return;
  WriteLn();
  const std::string words = LastFileFailureWords();
  WriteLn("TORVAL-access I/O error " + std::to_string(EngineIoStatus) + (words.empty() ? "" : ": " + words));
  WriteLn("File " + f.File.Name + " Record " + std::to_string(n));
  WriteLn("Program aborted");
  KeepScreenAfterEnd();
  AddEndNote(PathHint(f.File.Name));  // a drive or folder that is not there, in words
  EndProgram(0);
}

void EngineDamaged(RecordFile& f, int16_t n) {
  EngineIoStatus = StatusDamagedFile;
  EngineIoCheck(f, n);
  EndProgram(0);  // not reached: EngineIoCheck ends the program
}

void EngineInit() {
  ResetPageBuffer();
  Engine.HoldPages = true;
  Engine.PendingFiles.clear();
  Engine.PendingBytes = 0;
}
