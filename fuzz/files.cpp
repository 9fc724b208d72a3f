// Damaged index and record files through the engine.
#include <engine/engine.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzzwork.h"

namespace {

constexpr const char* IndexName = "FUZZ.IX";
constexpr const char* RecordName = "FUZZ.DAT";
constexpr int32_t StepLimit = 2 * 32768 * MaxItems;  // more steps than any index has entries

// Keys for searches and inserts, cut from the input itself.
std::vector<std::string> KeysFrom(const uint8_t* data, size_t size, int keyLength) {
  std::vector<std::string> keys;
  // The stride grows with the input, so that the keys come from points spread over it: 70 bytes
  // give a stride of 11 and keys at 0, 11, 22, 33, 44 and 55.
  for (size_t at = 0; at + 1 < size && keys.size() < 6; at += 1 + size / 7) {
    // The length runs from 0 to keyLength + 1, so a key may be empty or one byte too long for the
    // index; the second bound keeps it inside the input.
    const size_t length = std::min<size_t>(data[at] % (keyLength + 2), size - at - 1);
    keys.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
  }
  return keys;
}

// The integrity check reads and reports; it must never end the program.
template <typename Check>
IntegrityReport CheckedWithoutStop(Check check) {
  try {
    return check();
  } catch (const ProgramEnded&) {
    FuzzBroken("the integrity check ended the program");
  }
}

// All entries forward, then backward; with a sound tree both must give the
// checked number of entries in order.
void Walk(IndexFile& ix, bool sound, int32_t entries) {
  for (bool forward : {true, false}) {
    // From a rewound index the backward pass must begin at the last entry, or its count would fall
    // short.
    IndexRewind(ix);
    int16_t ref = 0;
    std::string key, last;
    int16_t lastRef = 0;
    int32_t count = 0;
    for (;;) {
      if (forward)
        IndexNext(ix, ref, key);
      else
        IndexPrev(ix, ref, key);
      if (!EngineOk) break;
      if (sound && count > 0) {
        const int order = CompareEntry(key, last, ref, lastRef, ix.Duplicates);
        if (forward ? order <= 0 : order >= 0) FuzzBroken("a sound index walks out of order");
      }
      last = key;
      lastRef = ref;
      // The limit also holds for a damaged index, where links in a loop could keep the walk going
      // forever.
      if (++count > StepLimit) FuzzBroken("the walk does not end");
    }
    if (sound && count != entries) FuzzBroken("a sound index walks to another number of entries");
  }
}

// The handles outlive a run: the engine's fatal stop closes nothing (the
// program would end), so what it left open is closed after it.
IndexFile Index;
RecordFile Records;

void CloseLeftOpen() {
  for (PlatformFile* f : {&Index.File, &Records.File})
    if (f->Fd >= 0) FileClose(*f);
  // The files are closed first, because the fresh handles no longer hold the descriptors.
  Index = IndexFile{};
  Records = RecordFile{};
}

void IndexRun(int keyLength, int duplicates, const std::vector<std::string>& keys) {
  IndexFile& ix = Index;
  IndexOpen(ix, IndexName, keyLength, duplicates);
  if (!EngineOk) return;
  const IntegrityReport report = CheckedWithoutStop([&] { return IndexCheck(ix); });
  try {
    Walk(ix, report.Ok, report.Entries);
  } catch (const ProgramEnded&) {
    if (report.Ok) FuzzBroken("a sound index stopped the program while walked");
    // A damaged index may stop the engine; the stop goes on to CatchProgramEnd in FuzzEngineFiles.
    throw;
  }
  int16_t ref = 0;
  for (const std::string& k : keys) {
    std::string key = k;
    IndexFind(ix, ref, key);
    IndexNext(ix, ref, key);
    // IndexNext hands back an entry's key in the same string, so the search key is set again.
    key = k;
    IndexSeek(ix, ref, key);
    IndexPrev(ix, ref, key);
  }
  int16_t n = 1;
  for (const std::string& k : keys) {
    std::string key = k;
    IndexInsert(ix, n++, key);
  }
  for (const std::string& k : keys) {
    std::string key = k;
    ref = static_cast<int16_t>(n - 1);
    IndexRemove(ix, ref, key);
  }
  const IntegrityReport after = CheckedWithoutStop([&] { return IndexCheck(ix); });
  if (report.Ok && !after.Ok) FuzzBroken("inserts and removals damaged a sound index");
  IndexClose(ix);
}

void RecordRun(int recLen) {
  RecordFile& f = Records;
  RecFileOpen(f, RecordName, recLen);
  if (!EngineOk) return;
  const IntegrityReport report = CheckedWithoutStop([&] { return RecFileCheck(f); });
  std::vector<uint8_t> record(static_cast<size_t>(recLen), 0);
  const int16_t slots = RecFileSize(f);
  // Record 0 is the header, so a file of three slots has records 1 and 2 read here.
  for (int16_t n = 1; n > 0 && n < slots && n <= 64; ++n) RecFileRead(f, n, record.data());
  std::fill(record.begin(), record.end(), 0);  // a live record: first word 0
  int16_t added[3] = {};
  for (int16_t& n : added) RecFileAdd(f, n, record.data());
  // Reuse is demanded only of a sound file. A damaged header may hold FreeHead -1 and FreeCount
  // -5: the delete makes the count -4, and RecFileAllocate then drops the list and gives a new
  // record.
  if (report.Ok) {
    RecFileDelete(f, added[1]);
    int16_t again = 0;
    RecFileAllocate(f, again);
    if (again != added[1]) FuzzBroken("the record deleted last is not reused first");
  }
  RecFileClose(f);
}

}  // namespace

int FuzzEngineFiles(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  if (size < 5) return 0;
  const int keyLength = 1 + data[0] % MaxKeyLength;
  const int duplicates = data[1] & 1;
  const int recLen = MinRecLen + data[2] % 200;
  const size_t rest = size - 5;
  // Bytes 10 and 1 ask for 266 bytes; if only 100 follow, the index file takes them all and the
  // record file is empty.
  const size_t split = 5 + std::min<size_t>(rest, data[3] | data[4] << 8);
  WriteFuzzFile(IndexName, data + 5, split - 5);
  WriteFuzzFile(RecordName, data + split, size - split);
  const std::vector<std::string> keys = KeysFrom(data + 5, rest, keyLength);

  PlatformReset();
  EngineInit();
  // The result is ignored because a fatal stop is an allowed outcome; a broken promise aborts
  // inside the run.
  CatchProgramEnd([&] { IndexRun(keyLength, duplicates, keys); });
  CloseLeftOpen();
  PlatformReset();
  // After a stop, PendingFiles may still point to the index handle, so the list is cleared before
  // the record file is opened.
  EngineInit();
  CatchProgramEnd([&] { RecordRun(recLen); });
  CloseLeftOpen();
  return 0;
}
