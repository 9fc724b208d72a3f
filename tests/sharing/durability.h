// A recorder over the platform's write seam: every record write, file sync,
// folder sync, cut, removal and file creation of a run, in order, each write
// with its bytes and with whether the data lock on SHLV.LCK was held
// exclusively at that moment (asked of the kernel through a handle of the
// recorder's own). Then the order each unit of work promises, checked on
// the record:
//   - nothing of a unit reaches a catalog file (SHLV.NXT included) before
//     the unit's journal is synced whole;
//   - no byte a file held at the unit's start is overwritten or cut off
//     before the journal, as synced then, names the file and holds that
//     byte's original (what a rollback would read back from it; a spill
//     adds to the journal and syncs it before it writes);
//   - every file the unit wrote is synced, and the folder of every file it
//     made, before the journal is cleared: the commit point;
//   - the mark is cleared only after the journal's clearing is synced;
//   - every write of a unit, SHLV.LCK's and the journal's included, is made
//     under the exclusive data lock.
// A kill cannot show a missing sync (the kernel keeps what was written);
// the record shows it, and the replay of its crash states shows what a
// power cut would make of it.
#pragma once

#include "sharing.h"

#include <tests/catalog/changing_library.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

namespace durability_test {

struct Step {
  DurableStepKind Kind;
  std::string Path;        // Linux path made absolute: the file, or the folder synced
  int RecLen = 0;          // of the handle
  int16_t Record = 0;      // Write: the record number
  int FirstWord = 0;       // Write: the first word written (the mark; the journal's header or its clearing)
  bool Exclusive = false;  // Write: the data lock was held exclusively
  long WriteNumber = 0;    // Write: its number as the fault seam counts it
  int64_t Offset = 0;      // Write: where the bytes went
  int64_t Length = 0;      // Write: how many; Resize: the new length
  std::vector<uint8_t> Bytes;  // Write: what was written
};

inline std::string AbsolutePath(const std::string& linuxPath) {
  std::string path = std::filesystem::absolute(linuxPath).lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();  // "folder/." and "folder" alike
  return path;
}

inline std::string HostPath(std::string_view name) {
  std::string host;
  ResolveName(name, host);
  return AbsolutePath(host);
}

struct RecorderState {
  std::vector<Step> Steps;
  std::string LockPath;  // SHLV.LCK's Linux path
};
inline RecorderState& Recorder() {
  static RecorderState state;
  return state;
}

// Whether some handle holds the data lock exclusively: a shared lock asked
// of a handle of our own conflicts with nothing else.
inline bool DataLockHeldExclusively() {
  const int fd = open(Recorder().LockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = DataLockByte;
  lock.l_len = 1;
  const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
  close(fd);
  return held;
}

inline void RecordStep(const DurableStep& step) {
  Step s;
  s.Kind = step.Kind;
  if (step.File != nullptr) {
    s.Path = HostPath(step.File->Name);
    s.RecLen = step.File->RecLen;
  } else {
    s.Path = AbsolutePath(std::string(step.Folder));
  }
  s.Length = step.Length;
  if (step.Kind == DurableStepKind::Write) {
    s.Record = step.Record;
    const auto* bytes = static_cast<const uint8_t*>(step.Bytes);
    s.FirstWord = static_cast<uint16_t>(GetWord(bytes));
    s.Exclusive = DataLockHeldExclusively();
    s.WriteNumber = FaultWritesCounted();
    s.Offset = step.Offset;
    s.Bytes.assign(bytes, bytes + step.Length);
  }
  Recorder().Steps.push_back(s);
}

// The folder of a file's Linux path.
inline std::string FolderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Whether the ranges (offset, length) cover from..to whole.
inline bool Covers(std::vector<std::pair<int64_t, int64_t>> ranges, int64_t from, int64_t to) {
  std::sort(ranges.begin(), ranges.end());
  for (const auto& [offset, length] : ranges) {
    if (offset > from) break;
    from = std::max(from, offset + length);
  }
  return from >= to;
}

// What the record breaks of the promised order, one line each. marked:
// the library was marked when the run began (a recovery's run, which may
// write the files back from the journal left whole).
inline std::vector<std::string> OrderProblems(const std::vector<Step>& steps, const std::string& lockPath,
                                              bool marked) {
  std::vector<std::string> problems;
  const std::string next = AbsolutePath(NextNumberFileName);
  const std::string journal = HostPath(JournalFilePath());
  bool inUnit = marked;
  bool journalWritten = false;  // the journal's header written whole, not yet synced
  bool journalSynced = marked;  // the journal is whole on the disk
  bool clearing = false;        // the journal's clearing written, not yet synced
  bool committed = true;        // no file written since the last commit point
  std::set<std::string> unsynced;    // files written since their last sync
  std::set<std::string> newFolders;  // folders of files created, not synced since
  std::vector<uint8_t> journalBytes;  // the journal as the record made it
  bool headerSeen = false;            // this unit's header is in journalBytes: the cover below is its own
  JournalCover cover;                 // what the journal, as last synced, would put back
  std::string remakeMark;             // SHLV.RBD's path once created, until it goes
  bool remakeMarkSynced = false;      // ... its bytes synced
  bool remakeMarked = false;          // ... and then its folder: a rebuild's cut is made again
  auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  auto coverProblem = [&](const Step& s, const std::string& what) -> std::string {
    const auto file = std::find_if(cover.Files.begin(), cover.Files.end(),
                                   [&](const JournalCover::File& f) { return f.Path == s.Path; });
    if (file == cover.Files.end()) return what + " written before the synced journal named its file";
    if (file->StartBytes == JournalRemadeStart)
      return remakeMarked ? "" : what + " written over with no rebuild mark on the disk";
    const int64_t from = s.Kind == DurableStepKind::Resize ? s.Length : s.Offset;
    const int64_t to = s.Kind == DurableStepKind::Resize ? file->StartBytes : std::min(s.Offset + s.Length, file->StartBytes);
    if (file->StartBytes < 0 || from >= to || Covers(file->Saved, from, to)) return "";
    return what + " replaces bytes whose originals the synced journal lacks";
  };
  auto written = [&](const Step& s, const std::string& what) {
    if (!inUnit && s.Path == next) return;  // SHLV.NXT after the session's last unit: one record, written over
    if (!s.Exclusive && s.Kind == DurableStepKind::Write) problems.push_back(what + " written without the exclusive data lock");
    if (!inUnit) problems.push_back(what + " written outside a unit");
    if (!journalSynced) problems.push_back(what + " written before the journal was synced");
    if (headerSeen)
      if (const std::string problem = coverProblem(s, what); !problem.empty()) problems.push_back(problem);
    unsynced.insert(s.Path);
    committed = false;
  };
  // The journal's bytes as they stand, read back as a rollback would.
  auto readCover = [&] {
    const std::string model = AbsolutePath("journal.model");
    std::ofstream(model, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(journalBytes.data()), static_cast<std::streamsize>(journalBytes.size()));
    if (!ReadJournalCover(model, cover)) cover = JournalCover{};
    std::filesystem::remove(model);
  };
  for (const Step& s : steps) {
    const bool lockFile = s.Path == lockPath;
    const std::string what = name(s.Path) + (s.Kind == DurableStepKind::Resize ? " cut or lengthened" : " record " + std::to_string(s.Record));
    switch (s.Kind) {
      case DurableStepKind::Create:
        if (name(s.Path) == RebuildMarkFileName) {
          remakeMark = s.Path;
          remakeMarkSynced = remakeMarked = false;
        }
        if (s.Path != journal) newFolders.insert(FolderOf(s.Path));
        if (s.Path == journal) journalBytes.clear();
        break;
      case DurableStepKind::Remove:
        if (s.Path == journal && !committed) problems.push_back("the journal taken away before the commit point");
        if (s.Path == journal) journalBytes.clear();
        if (s.Path == remakeMark) {
          remakeMark.clear();
          remakeMarkSynced = remakeMarked = false;
        }
        break;
      case DurableStepKind::FolderSync:
        newFolders.erase(s.Path);
        if (remakeMarkSynced && s.Path == FolderOf(remakeMark)) remakeMarked = true;
        break;
      case DurableStepKind::Sync:
        if (s.Path == journal) {
          readCover();
          journalSynced = journalSynced || journalWritten;
          journalWritten = false;
          if (clearing) {
            committed = true;
            journalSynced = clearing = false;
          }
        }
        if (s.Path == remakeMark) remakeMarkSynced = true;
        unsynced.erase(s.Path);
        break;
      case DurableStepKind::Resize:
        if (s.Path == journal) {
          journalBytes.resize(static_cast<size_t>(s.Length), 0);
          break;
        }
        written(s, what);
        break;
      case DurableStepKind::Write:
        if (s.Path == journal) {
          if (journalBytes.size() < static_cast<size_t>(s.Offset + s.Length))
            journalBytes.resize(static_cast<size_t>(s.Offset + s.Length), 0);
          std::copy(s.Bytes.begin(), s.Bytes.end(), journalBytes.begin() + s.Offset);
          if (!s.Exclusive) problems.push_back("the journal written without the exclusive data lock");
          if (s.Offset != 0) break;  // a segment: nothing relies on it before it is synced
          if (s.FirstWord != 0) {
            journalWritten = true;
            headerSeen = true;
          } else {
            headerSeen = false;
            for (const std::string& f : unsynced) problems.push_back(name(f) + " not synced before the commit point");
            for (const std::string& f : newFolders)
              problems.push_back("folder " + f + " not synced before the commit point");
            clearing = true;
          }
          break;
        }
        if (lockFile && s.Record == 0 && s.RecLen == LockRecordSize) {
          if (!s.Exclusive) problems.push_back(what + " written without the exclusive data lock");
          if (s.FirstWord != 0) {  // the mark set
            inUnit = true;
          } else {  // the mark cleared
            if (!committed) problems.push_back("the mark cleared before the commit point");
            inUnit = false;
          }
          break;
        }
        written(s, what);
        break;
    }
  }
  return problems;
}

// Writes the record to a file and reads it back.
inline void SaveSteps(const std::vector<Step>& steps, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  auto put = [&out](int64_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  for (const Step& s : steps) {
    for (int64_t v : {int64_t(s.Kind), int64_t(s.RecLen), int64_t(s.Record), int64_t(s.FirstWord),
                      int64_t(s.Exclusive), int64_t(s.WriteNumber), s.Offset, s.Length, int64_t(s.Path.size()),
                      int64_t(s.Bytes.size())})
      put(v);
    out.write(s.Path.data(), static_cast<std::streamsize>(s.Path.size()));
    out.write(reinterpret_cast<const char*>(s.Bytes.data()), static_cast<std::streamsize>(s.Bytes.size()));
  }
}
inline std::vector<Step> LoadSteps(const std::string& file) {
  std::vector<Step> steps;
  std::ifstream in(file, std::ios::binary);
  int64_t v[10];
  while (in.read(reinterpret_cast<char*>(v), sizeof v)) {
    Step s;
    s.Kind = static_cast<DurableStepKind>(v[0]);
    s.RecLen = static_cast<int>(v[1]);
    s.Record = static_cast<int16_t>(v[2]);
    s.FirstWord = static_cast<int>(v[3]);
    s.Exclusive = v[4] != 0;
    s.WriteNumber = v[5];
    s.Offset = v[6];
    s.Length = v[7];
    s.Path.resize(static_cast<size_t>(v[8]));
    s.Bytes.resize(static_cast<size_t>(v[9]));
    in.read(s.Path.data(), v[8]);
    in.read(reinterpret_cast<char*>(s.Bytes.data()), v[9]);
    steps.push_back(std::move(s));
  }
  return steps;
}

// The run of workload in a child, as a fresh run, recorded from its start.
// The child's own end (a stop, say) is told on its standard error.
inline std::vector<Step> RecordRun(const std::function<void()>& workload) {
  const std::string file = AbsolutePath("steps.record");
  InChild([&] {
    FreshRun();
    SetFaultForTest(FaultKind::None, 0);
    Recorder() = {};
    Recorder().LockPath = HostPath(LockFilePath());
    SetDurableWatchForTest(RecordStep);
    const int code = CatchProgramEnd(workload);
    SetDurableWatchForTest(nullptr);
    if (code >= 0) std::fprintf(stderr, "the recorded run ended with code %d:\n%s\n", code, ScreenDump().c_str());
    SaveSteps(Recorder().Steps, file);
  });
  std::vector<Step> steps = LoadSteps(file);
  std::filesystem::remove(file);
  return steps;
}

// Which write of a record a cut falls on.
using WritePick = std::function<bool(const Step& s)>;
// The write of the journal's header: whole (the unit's originals about to
// be relied on) or cleared (the commit point).
inline WritePick JournalHeader(bool whole) {
  return [whole, journal = HostPath(JournalFilePath())](const Step& s) {
    return s.Path == journal && s.Offset == 0 && (s.FirstWord != 0) == whole;
  };
}
// The first write to a catalog file after the journal's header was written
// whole: the unit's files half written.
inline WritePick FirstFileWriteAfterTheJournal() {
  return [seen = false, journal = HostPath(JournalFilePath()), lock = HostPath(LockFilePath())](const Step& s) mutable {
    if (s.Path == journal && s.Offset == 0 && s.FirstWord != 0) seen = true;
    return seen && s.Path != journal && s.Path != lock;
  };
}
// The write that clears the mark: the commit.
inline WritePick MarkCleared() {
  return [lock = HostPath(LockFilePath())](const Step& s) {
    return s.Path == lock && s.RecLen == LockRecordSize && s.Record == 0 && s.FirstWord == 0;
  };
}

// The files of the current folder, to put back as they were.
using FolderBytes = std::map<std::string, std::vector<uint8_t>>;
inline FolderBytes TakeFolder() {
  FolderBytes files;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = FileBytes(entry.path().string());
  return files;
}
inline void PutFolder(const FolderBytes& files) {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.is_regular_file() && !files.count(entry.path().filename().string()))
      std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : files)
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The workload recorded once, the library put back, and the workload run
// again in a child that the seam ends just before or just after (how) the
// first write pick chooses. Returns that write's number; 0 (nothing run
// again) when the record has none.
inline long CutAt(const std::function<void()>& workload, const WritePick& pick, FaultKind how) {
  const FolderBytes library = TakeFolder();
  const std::vector<Step> steps = RecordRun(workload);
  PutFolder(library);
  long at = 0;
  for (const Step& s : steps)
    if (at == 0 && s.Kind == DurableStepKind::Write && pick(s)) at = s.WriteNumber;
  if (at == 0) return 0;
  InChild([&] {
    FreshRun();
    SetFaultForTest(how, at);
    workload();
  });
  return at;
}

// ---------------------------------------------------------------------------
// Writers and readers to record
// ---------------------------------------------------------------------------

// Keys until they run out, then an orderly end: what is under way is
// committed and the files closed, as SIGTERM would leave them.
inline void Keys(const std::string& keys, void (*function)()) {
  ScriptKeys(keys);
  try {
    function();
  } catch (const KeyScriptEmpty&) {
  }
  CloseOpenCatalogFiles();
}

inline void AddOnTheForm() {
  TypedItem a, b;
  a.Title = "Shirley";
  a.Notes1 = "Notes";
  a.Subjects = {"YORKSHIRE", "MILLS"};
  b.Title = "Villette";
  Keys(PassKeys(a) + "S" + PassKeys(b) + "S" + browse_test::Esc + "E", RunAdding);
}

// Item 7 given a new title: its notes and subjects are written anew too.
inline void ChangeOnTheForm() {
  using browse_test::Enter, browse_test::Esc;
  Keys(changing_test::Typed(7) + "a" + Enter + Enter + "Wildfell Hall" + Enter + Esc + "S" + Esc + Esc, RunChanging);
}

// Item 7 deleted.
inline void DeleteOnTheForm() {
  using browse_test::Esc;
  Keys(changing_test::Typed(7) + "a" + Esc + "Dy" + Esc + Esc, RunChanging);
}

inline void RebuildFromTheMenu() { Keys("Y", RebuildIndexes); }

// The import of csv, its output dropped, in units of batch items.
inline void ImportQuietly(const std::string& csv, size_t batch = 2) {
  ImportBatchItems = batch;
  ImportUnitMs = 0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  ImportCatalogCsv(csv, sink, sink);
  std::fclose(sink);
}

// Writers whose units spill at every page they take on.
inline void ImportInSpills() {
  SetUnitHoldLimitForTest(1);
  ImportQuietly("items.csv", 64);
}
inline void RebuildInSpills() {
  SetUnitHoldLimitForTest(1);
  RebuildFromTheMenu();
}

inline void OpenToRead() {
  BeginReading();
  EndReading();
}

// One item typed on the add form and saved.
inline void AddOneOnTheForm() {
  TypedItem item;
  item.Title = "Cut off";
  item.Subjects = {"UNFINISHED"};
  Keys(PassKeys(item) + "S" + browse_test::Esc + "E", RunAdding);
}

// An add ended by a kill just before its commit clears the mark.
inline void CutOffAdd() { ASSERT_GT(CutAt(AddOneOnTheForm, MarkCleared(), FaultKind::EndBeforeWrite), 0); }

// Items 5, 7 (notes and three subjects) and 9, stored and committed; and
// three more in items.csv for an import.
class DurableLibrary : public changing_test::ChangeLibrary {
 protected:
  void SetUp() override {
    ChangeLibrary::SetUp();
    SkipSyncsForTest(true);
    Store({changing_test::Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION", "MATCHMAKING"}, "First edition"),
           changing_test::Item(7, "Bronte, Anne", "Agnes Grey", {"GOVERNESSES", "FAMILIES", "YORKSHIRE"}, "Second copy"),
           changing_test::Item(9, "Carroll, Lewis", "Sylvie and Bruno", {"FANTASY"})});
    std::ofstream("items.csv") << "refno,title,notes1,subject1\n11,One,Notes,A\n12,Two,,B\n13,Three,,\n";
    CloseOpenCatalogFiles();
  }
};

}  // namespace durability_test
