// A recorder over the platform's write seam: every record write, file sync,
// folder sync and file creation of a run, in order, each write with whether
// the data lock on SHLV.LCK was held exclusively at that moment (asked of
// the kernel through a handle of the recorder's own). Then the order each
// unit of work promises, checked on the record:
//   - the mark is set and synced before the unit's first write to another file;
//   - a change's intent body is synced before its header says pending, and
//     the pending header is synced before the first write to another file;
//   - the data files are synced before the header says rolled forward;
//   - every file the unit wrote is synced, and the folder of every file it
//     created, before the intent is cleared and before the mark is cleared;
//   - every write of a unit, SHLV.LCK's included, is made under the
//     exclusive data lock.
// A kill cannot show a missing sync (the kernel keeps what was written);
// the record shows it.
#pragma once

#include "sharing.h"

#include <tests/catalog/changing_library.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <set>

namespace durability_test {

struct Step {
  DurableStepKind Kind;
  std::string Path;        // Linux path made absolute: the file, or the folder synced
  int RecLen = 0;          // of the handle
  int16_t Record = 0;      // Write: the record number
  int FirstWord = 0;       // Write: the record's first word (the mark, the intent's state)
  bool Exclusive = false;  // Write: the data lock was held exclusively
  long WriteNumber = 0;    // Write: its number as the fault seam counts it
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
  if (step.Kind == DurableStepKind::Write) {
    s.Record = step.Record;
    s.FirstWord = static_cast<uint16_t>(GetWord(static_cast<const uint8_t*>(step.Bytes)));
    s.Exclusive = DataLockHeldExclusively();
    s.WriteNumber = FaultWritesCounted();
  }
  Recorder().Steps.push_back(s);
}

// The folder of a file's Linux path.
inline std::string FolderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// What the record breaks of the promised order, one line each. marked:
// the library was marked when the run began (a recovery's run).
inline std::vector<std::string> OrderProblems(const std::vector<Step>& steps, const std::string& lockPath,
                                              bool marked) {
  std::vector<std::string> problems;
  const std::string next = AbsolutePath(NextNumberFileName);
  bool inUnit = marked, markSynced = marked;
  bool bodyUnsynced = false, pendingUnsynced = false;
  std::set<std::string> unsynced;       // files written since their last sync (SHLV.LCK apart)
  std::set<std::string> newFolders;     // folders of files created, not synced since
  auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  auto allSynced = [&](const std::string& before) {
    for (const std::string& f : unsynced) problems.push_back(name(f) + " not synced before " + before);
    for (const std::string& f : newFolders) problems.push_back("folder " + f + " not synced before " + before);
  };
  for (const Step& s : steps) {
    const bool lockFile = s.Path == lockPath;
    switch (s.Kind) {
      case DurableStepKind::Create:
        newFolders.insert(FolderOf(s.Path));
        break;
      case DurableStepKind::FolderSync:
        newFolders.erase(s.Path);
        break;
      case DurableStepKind::Sync:
        if (lockFile) {
          markSynced = markSynced || inUnit;
          bodyUnsynced = pendingUnsynced = false;
        } else {
          unsynced.erase(s.Path);
        }
        break;
      case DurableStepKind::Write: {
        if (s.Path == next) break;  // SHLV.NXT: the session's, raised by every recovery
        const std::string what = name(s.Path) + " record " + std::to_string(s.Record);
        if (!s.Exclusive) problems.push_back(what + " written without the exclusive data lock");
        if (!lockFile) {
          if (!inUnit) problems.push_back(what + " written outside a unit");
          if (inUnit && !markSynced) problems.push_back(what + " written before the mark was synced");
          if (pendingUnsynced) problems.push_back(what + " written before the intent was synced");
          unsynced.insert(s.Path);
          break;
        }
        if (s.RecLen == LockRecordSize && s.Record == 0) {
          if (s.FirstWord != 0) {  // the mark set
            inUnit = true;
            markSynced = false;
          } else {  // the mark cleared: the commit
            allSynced("the mark was cleared");
            inUnit = markSynced = false;
          }
        } else if (s.Record >= 2) {
          bodyUnsynced = true;
        } else if (s.Record == 1) {
          const auto state = static_cast<ChangeIntentState>(s.FirstWord);
          if (state == ChangeIntentState::Pending) {
            if (bodyUnsynced) problems.push_back("the intent's body not synced before its header said pending");
            pendingUnsynced = true;
          } else if (state == ChangeIntentState::RolledForward) {
            for (const std::string& f : unsynced)
              if (f.size() > 4 && f.compare(f.size() - 4, 4, ".DAT") == 0)
                problems.push_back(name(f) + " not synced before the change was marked rolled forward");
          } else {
            allSynced("the intent was cleared");
          }
        }
        break;
      }
    }
  }
  return problems;
}

// Writes the record to a file, one step a line, and reads it back.
inline void SaveSteps(const std::vector<Step>& steps, const std::string& file) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  for (const Step& s : steps)
    std::fprintf(out, "%d %d %d %d %d %ld %s\n", static_cast<int>(s.Kind), s.RecLen, s.Record, s.FirstWord,
                 s.Exclusive ? 1 : 0, s.WriteNumber, s.Path.c_str());
  std::fclose(out);
}
inline std::vector<Step> LoadSteps(const std::string& file) {
  std::vector<Step> steps;
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return steps;
  int kind, recLen, record, first, exclusive;
  long number;
  char path[4096];
  while (std::fscanf(in, "%d %d %d %d %d %ld %4095s", &kind, &recLen, &record, &first, &exclusive, &number, path) == 7)
    steps.push_back({static_cast<DurableStepKind>(kind), path, recLen, static_cast<int16_t>(record), first,
                     exclusive != 0, number});
  std::fclose(in);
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
// The write of SHLV.LCK's intent header that says state.
inline WritePick IntentHeader(ChangeIntentState state) {
  return [state, lock = HostPath(LockFilePath())](const Step& s) {
    return s.Path == lock && s.RecLen != LockRecordSize && s.Record == 1 && s.FirstWord == static_cast<int>(state);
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
