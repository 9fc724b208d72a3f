// Helpers for the tests of commit points, locks and recovery: child
// processes (one that runs to its end, one that holds what it took until it
// is told to go on or is killed), copies of a library, and the check a
// library must pass when the next run opens it.
#pragma once

#include <tests/catalog/catalog_library.h>
#include <tests/support/tmux.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

// ---------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------

// The longest a test waits for one of its children; one that is still
// running then is killed, reaped and the test fails, so none hangs the run.
constexpr int ChildWaitMs = 120000;

// The code a child ended with: its exit code, or 128 + the signal.
inline int EndCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs body in a child process and returns how the child ended: the code of
// an EndProgram, 0 when body returned, FaultExitCode for the seam's end.
inline int InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      code = CatchProgramEnd(body);
      if (code < 0) code = 0;
    } catch (...) {
      code = 99;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (!WaitForChild(pid, status, ChildWaitMs)) ADD_FAILURE() << "the child did not end within its bound";
  return EndCode(status);
}

// A child that runs first, tells the test it is there, and waits: until
// Finish lets it run then and end, or Kill ends it as kill -9 would.
class Partner {
 public:
  Partner(const std::function<void()>& first, const std::function<void()>& then = {}) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::abort();
    std::fflush(nullptr);
    Pid = fork();
    if (Pid == 0) {
      close(up[0]);
      close(down[1]);
      int code = CatchProgramEnd(first);
      [[maybe_unused]] ssize_t w = write(up[1], "r", 1);
      char c;
      if (read(down[0], &c, 1) == 1 && then) code = CatchProgramEnd(then);
      _exit(code < 0 ? 0 : code);
    }
    close(up[1]);
    close(down[0]);
    Down = down[1];
    char c;
    Ready = read(up[0], &c, 1) == 1;
    close(up[0]);
  }
  ~Partner() {
    if (Pid > 0) Kill();
  }
  bool Ready = false;  // the first part ran and the child now waits

  int Finish() {
    [[maybe_unused]] ssize_t w = write(Down, "g", 1);
    return Reap();
  }
  int Kill() {
    kill(Pid, SIGKILL);
    return Reap();
  }

 private:
  int Reap() {
    close(Down);
    int status = 0;
    if (!WaitForChild(Pid, status, ChildWaitMs)) ADD_FAILURE() << "the partner did not end within its bound";
    Pid = -1;
    return EndCode(status);
  }
  pid_t Pid = -1;
  int Down = -1;
};

// ---------------------------------------------------------------------------
// Libraries
// ---------------------------------------------------------------------------

// A fresh copy of the library folder from in the folder to (made anew).
inline void CopyLibrary(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// The folders of a crash sweep: a library made once in Template, copied
// afresh to Run before each cut.
class SweepFolders {
 protected:
  explicit SweepFolders(const std::string& prefix) : Dir(prefix) {}

  TempDir Dir;
  std::string Template, Run;

  // Template made, and the current folder.
  void EnterTemplate() {
    ASSERT_TRUE(Dir.Enter());
    Template = Dir.Path + "/template";
    Run = Dir.Path + "/run";
    std::filesystem::create_directory(Template);
    ASSERT_EQ(chdir(Template.c_str()), 0);
  }

  // A fresh copy of the template, made the current folder.
  void FreshCopy() {
    ASSERT_EQ(chdir(Dir.Path.c_str()), 0);
    CopyLibrary(Template, Run);
    ASSERT_EQ(chdir(Run.c_str()), 0);
  }
};

// The program-wide state of a fresh run, the lock module's included.
inline void FreshRun() {
  if (LibraryLock.File.Fd >= 0) FileClose(LibraryLock.File);
  LibraryLock = {};
  RecoveryNotice = {};
  ResetCatalogProgram();
  SkipSyncsForTest(true);
  SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
  SetTodayForTest(2024, 3, 15);
  BuildTitleLines();
}

// SHLV.NXT as a number; 1 when it is missing or holds no number.
inline long NextNumberOnDisk() {
  const std::vector<uint8_t> bytes = FileBytes(NextNumberFileName);
  if (bytes.size() < 6) return 1;
  const std::string text(bytes.begin() + 1, bytes.begin() + 1 + std::min<int>(bytes[0], 5));
  long k = 0;
  return WholeNumber(TrimLeft6(TrimRight5(text)), k) ? k : 1;
}

// What the next run finds.
struct LibraryVerdict {
  std::vector<std::string> Problems;  // empty: sound
  std::map<long, const BookRecord*> Items;  // live items by reference number
  CatalogContents Contents;
  bool Recovered = false;  // the opening ran the recovery
};

inline int& RecoveriesSeen() {
  static int count = 0;
  return count;
}

// Opens the library in the current folder as the on-line catalog would
// (recovering it when a crash left it marked) and checks it: every file
// passes the integrity check; every live book, notes and subject record is
// found through each index it belongs to, and nothing else is there; notes
// and subjects belong to a live book; SHLV.NXT lies above every reference
// number in use.
inline LibraryVerdict OpenAsNextRun() {
  LibraryVerdict v;
  FreshRun();
  RecoveriesSeen() = 0;
  RecoveryNotice.Starting = [] { ++RecoveriesSeen(); };
  BeginReading();
  v.Recovered = RecoveriesSeen() > 0;
  OpenCatalogFiles();
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const IntegrityReport r = entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index)
                                            : RecFileCheck(CatalogFiles.*entry.Record);
    for (const std::string& p : r.Problems) v.Problems.push_back(CatalogFileName(entry.Id) + ": " + p);
  }
  CloseCatalogFiles();
  EndReading();
  if (!v.Problems.empty()) return v;
  v.Contents = ReadCatalog();
  const CatalogContents& c = v.Contents;
  auto has = [&](CatalogFileId id, const std::string* key, int16_t ref) {
    for (const auto& [k, r] : c.Entries.at(id))
      if (r == ref && (key == nullptr || k == *key)) return true;
    return false;
  };
  std::set<std::string> books;
  long highest = 0;
  for (const auto& [n, book] : c.Books) {
    const std::string name = "book " + book.RefNo;
    if (!books.insert(book.RefNo).second) v.Problems.push_back(name + " stored twice");
    if (!has(CatalogFileId::BookRefIndex, &book.RefNo, n)) v.Problems.push_back(name + " not in BookRefIndex");
    if (!has(CatalogFileId::AuthorIndex, nullptr, n)) v.Problems.push_back(name + " not in AuthorIndex");
    if (!has(CatalogFileId::TitleIndex, nullptr, n)) v.Problems.push_back(name + " not in TitleIndex");
    long k = 0;
    WholeNumber(TrimLeft6(TrimRight5(book.RefNo)), k);
    highest = std::max(highest, k);
    v.Items[k] = &book;
  }
  for (const auto& [n, note] : c.Notes) {
    if (!books.count(note.RefNo)) v.Problems.push_back("notes " + note.RefNo + " without a book");
    if (!has(CatalogFileId::NoteRefIndex, &note.RefNo, n)) v.Problems.push_back("notes " + note.RefNo + " not indexed");
  }
  for (const auto& [n, subject] : c.Subjects) {
    if (!books.count(subject.RefNo)) v.Problems.push_back("subject of " + subject.RefNo + " without a book");
    if (!has(CatalogFileId::SubjectRefIndex, &subject.RefNo, n))
      v.Problems.push_back("subject of " + subject.RefNo + " not in SubjectRefIndex");
    if (!has(CatalogFileId::SubjectIndex, nullptr, n))
      v.Problems.push_back("subject of " + subject.RefNo + " not in SubjectIndex");
  }
  const std::pair<CatalogFileId, size_t> counts[] = {
      {CatalogFileId::BookRefIndex, c.Books.size()},   {CatalogFileId::AuthorIndex, c.Books.size()},
      {CatalogFileId::TitleIndex, c.Books.size()},     {CatalogFileId::NoteRefIndex, c.Notes.size()},
      {CatalogFileId::SubjectRefIndex, c.Subjects.size()}, {CatalogFileId::SubjectIndex, c.Subjects.size()}};
  for (const auto& [id, live] : counts)
    if (c.Entries.at(id).size() != live)
      v.Problems.push_back(CatalogFileName(id) + ": " + std::to_string(c.Entries.at(id).size()) + " entries for " +
                           std::to_string(live) + " records");
  if (!c.Books.empty() && NextNumberOnDisk() <= highest)
    v.Problems.push_back("SHLV.NXT offers " + std::to_string(NextNumberOnDisk()) + ", at or below " +
                         std::to_string(highest));
  return v;
}

// The number of notes and subject records of a stored item.
inline std::pair<int, int> PartsOf(const LibraryVerdict& v, const BookRecord& book) {
  int notes = 0, subjects = 0;
  for (const auto& [n, note] : v.Contents.Notes) notes += note.RefNo == book.RefNo ? 1 : 0;
  for (const auto& [n, subject] : v.Contents.Subjects) subjects += subject.RefNo == book.RefNo ? 1 : 0;
  return {notes, subjects};
}

// ---------------------------------------------------------------------------
// Where the commits fall
// ---------------------------------------------------------------------------

// Record writes and syncs counted when each commit had cleared the mark, in
// a run traced with TraceCommits.
struct CommitPoint {
  long Writes;
  long Syncs;
};
inline std::vector<CommitPoint>& CommitPoints() {
  static std::vector<CommitPoint> points;
  return points;
}

inline void WatchCommits(const DurableStep& step) {
  if (step.Kind != DurableStepKind::Write) return;
  const std::string& name = step.File->Name;
  const bool lockFile = name.size() >= 8 && name.compare(name.size() - 8, 8, LockFileName) == 0;
  if (lockFile && step.Record == 0 && static_cast<const uint8_t*>(step.Bytes)[0] == 0)
    CommitPoints().push_back({FaultWritesCounted(), FaultSyncsCounted()});
}

// Runs the workload in a child, as a fresh run, with the writes counted, and hands back the
// counts at each commit and those of the whole run.
inline std::vector<CommitPoint> TraceCommits(const std::function<void()>& workload, long& totalWrites,
                                      long& totalSyncs) {
  const std::string traceFile = "commits.trace";
  InChild([&] {
    FreshRun();
    SetFaultForTest(FaultKind::None, 0);
    SetDurableWatchForTest(WatchCommits);
    std::string trouble;
    try {
      const int code = CatchProgramEnd(workload);
      if (code >= 0) trouble = "ended with code " + std::to_string(code) + ":\n" + ScreenDump();
    } catch (const std::exception& e) {
      trouble = e.what();
    }
    SetDurableWatchForTest(nullptr);
    if (!trouble.empty()) std::fprintf(stderr, "the traced run: %s\n", trouble.c_str());
    std::FILE* out = std::fopen(traceFile.c_str(), "w");
    std::fprintf(out, "%ld %ld\n", FaultWritesCounted(), FaultSyncsCounted());
    for (const CommitPoint& c : CommitPoints()) std::fprintf(out, "%ld %ld\n", c.Writes, c.Syncs);
    std::fclose(out);
  });
  std::vector<CommitPoint> commits;
  std::FILE* in = std::fopen(traceFile.c_str(), "r");
  if (!in) return commits;
  if (std::fscanf(in, "%ld %ld", &totalWrites, &totalSyncs) != 2) totalWrites = totalSyncs = 0;
  CommitPoint c;
  while (std::fscanf(in, "%ld %ld", &c.Writes, &c.Syncs) == 2) commits.push_back(c);
  std::fclose(in);
  std::filesystem::remove(traceFile);
  return commits;
}
