// A unit of work over one record file that writes far more than it may
// hold: its spills keep the held bytes under the limit, the commit leaves
// the unit's bytes, and a cut anywhere, a failed spill or an abandon leaves
// the file as it was or, past the commit point, as the unit made it.
#include <gtest/gtest.h>
#include <platform/journal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tests/support/testdir.h>
#include <tests/support/tmux.h>

#include <cerrno>
#include <csignal>

#include "file_bytes.h"

namespace {

constexpr int RecLen = 100;
constexpr int StartRecords = 1200;  // 120 KB there before the unit
constexpr int64_t Limit = 16 << 10;
constexpr int ChildWaitMs = 120000;  // a child stuck in the unit fails its test rather than hanging the run

// Record n's bytes in round r: its number and the round, repeated.
std::string Record(int n, int round) {
  std::string text = std::to_string(n) + "/" + std::to_string(round) + ";";
  std::string record;
  while (record.size() < RecLen) record += text;
  record.resize(RecLen);
  return record;
}

// The unit: in the first half of the file every second record written
// over and every third again, a cut to two thirds of the file (pages the
// unit never wrote), and records appended past its old end: bytes many
// times the limit. The file's bytes as the unit leaves them.
std::string RunUnit(int appended, bool commit = true) {
  PlatformFile f;
  EXPECT_EQ(FileOpen(f, "T.DAT", RecLen), StatusOk);
  UnitOfWorkBegin("T.JNL", 1);
  std::vector<std::string> records(StartRecords);
  for (int n = 0; n < StartRecords; ++n) records[size_t(n)] = Record(n, 0);
  for (int round = 1; round <= 2; ++round)
    for (int n = 1; n < StartRecords / 2; n += 1 + round) {
      records[size_t(n)] = Record(n, round);
      EXPECT_EQ(FileWriteRecord(f, static_cast<int16_t>(n), records[size_t(n)].data()), StatusOk);
    }
  const int kept = StartRecords * 2 / 3;
  EXPECT_EQ(FileSetRecordCount(f, kept), StatusOk);
  records.resize(size_t(kept));
  for (int n = kept; n < StartRecords + appended; ++n) {
    records.push_back(Record(n, 3));
    EXPECT_EQ(FileWriteRecord(f, static_cast<int16_t>(n), records.back().data()), StatusOk);
  }
  if (commit) {
    EXPECT_EQ(UnitOfWorkCommit(), StatusOk);
  }
  FileClose(f);
  std::string after;
  for (const std::string& r : records) after += r;
  return after;
}

class SpillingUnit : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-journal"};
  std::string Before;

  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
    SkipSyncsForTest(true);
    for (int n = 0; n < StartRecords; ++n) Before += Record(n, 0);
    WriteBytes("T.DAT", Before);
  }
};

TEST_F(SpillingUnit, HoldsNoMoreThanItsLimitHoweverMuchItWrites) {
  for (const int appended : {1000, 20000}) {
    SCOPED_TRACE(appended);
    WriteBytes("T.DAT", Before);
    PlatformReset();
    SkipSyncsForTest(true);
    SetUnitHoldLimitForTest(Limit);
    const std::string after = RunUnit(appended);
    EXPECT_LE(UnitHeldBytesPeak(), Limit + 4096);
    EXPECT_GE(UnitSpills(), (static_cast<long>(after.size()) + StartRecords * RecLen) / Limit / 2);
    EXPECT_TRUE(ReadBytes("T.DAT") == after) << "the file is not as the unit wrote it";
    EXPECT_FALSE(JournalPending("T.JNL"));
  }
}

// The numbers the seam gives the writes that reach a file (the journal's
// included), and those of the journal's segments.
struct SeenWrites {
  std::vector<long> All, Segments;
};
SeenWrites& Seen() {
  static SeenWrites seen;
  return seen;
}
void NoteWrite(const DurableStep& step) {
  if (step.Kind != DurableStepKind::Write) return;
  const long n = FaultWritesCounted();
  if (Seen().All.empty() || Seen().All.back() != n) Seen().All.push_back(n);
  if (step.File != nullptr && step.File->Name == "T.JNL" && step.Offset > 0) Seen().Segments.push_back(n);
}

// The unit as RunUnit(1000) runs it, the writes watched.
std::string WatchedUnit() {
  SetUnitHoldLimitForTest(Limit);
  SetFaultForTest(FaultKind::None, 0);
  Seen() = {};
  SetDurableWatchForTest(NoteWrite);
  const std::string after = RunUnit(1000);
  SetDurableWatchForTest(nullptr);
  return after;
}

// A run of the unit in a child that the seam ends just before or just
// after write n; the file as the next start finds it once it has rolled
// back any journal.
std::string CutAt(FaultKind how, long n) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    PlatformReset();
    SkipSyncsForTest(true);
    SetUnitHoldLimitForTest(Limit);
    SetFaultForTest(how, n);
    CatchProgramEnd([] { RunUnit(1000); });
    _exit(0);
  }
  if (pid < 0) {
    ADD_FAILURE() << "no child for write " << n;
    return {};
  }
  int status = 0;
  if (!WaitForChild(pid, status, ChildWaitMs)) ADD_FAILURE() << "the child did not end within its bound";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FaultExitCode) << "not cut at write " << n;
  PlatformReset();
  bool rolledBack = false;
  EXPECT_EQ(JournalRollBack("T.JNL", rolledBack), StatusOk);
  return ReadBytes("T.DAT");
}

TEST_F(SpillingUnit, ACutAtAnyWriteLeavesTheFileAsBeforeOrAsTheUnitMadeIt) {
  const std::string after = WatchedUnit();
  ASSERT_GT(UnitSpills(), 3);
  const std::vector<long> writes = Seen().All;
  long before = 0, made = 0;
  for (size_t i = 0; i < writes.size(); i += std::max<size_t>(1, writes.size() / 30))
    for (const FaultKind how : {FaultKind::EndBeforeWrite, FaultKind::EndAfterWrite}) {
      WriteBytes("T.DAT", Before);
      std::remove("T.JNL");
      const std::string found = CutAt(how, writes[i]);
      ASSERT_TRUE(found == Before || found == after) << "cut at write " << writes[i];
      (found == Before ? before : made)++;
    }
  EXPECT_GT(before, 0);
  EXPECT_GT(made, 0);
}

TEST_F(SpillingUnit, AFullDiskAtASpillFailsItsWriteAndTheFileGoesBack) {
  WatchedUnit();
  const std::vector<long> segments = Seen().Segments;
  ASSERT_GT(segments.size(), 2u);
  // The first spill's journal: no file touched yet. The second's: the
  // first spill's pages are in the file, and the journal puts them back
  // (the seam fails every write after, so here the next start does).
  for (const size_t spill : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(spill);
    WriteBytes("T.DAT", Before);
    std::remove("T.JNL");
    PlatformReset();
    SkipSyncsForTest(true);
    SetUnitHoldLimitForTest(Limit);
    SetFaultForTest(FaultKind::FailWrite, segments[spill], ENOSPC);
    PlatformFile f;
    ASSERT_EQ(FileOpen(f, "T.DAT", RecLen), StatusOk);
    UnitOfWorkBegin("T.JNL", 1);
    int status = StatusOk;
    for (int round = 1; round <= 2 && status == StatusOk; ++round)
      for (int n = 1; n < StartRecords / 2 && status == StatusOk; n += 1 + round)
        status = FileWriteRecord(f, static_cast<int16_t>(n), Record(n, round).data());
    EXPECT_EQ(status, StatusShortWrite);
    EXPECT_EQ(UnitOfWorkCommit(), StatusShortWrite);
    EXPECT_EQ(UnitOfWorkFailedFile(), "T.JNL");
    EXPECT_EQ(UnitOfWorkFailedForRoom(), spill == 0);
    FileClose(f);
    SetFaultForTest(FaultKind::None, 0);
    EXPECT_EQ(JournalPending("T.JNL"), spill == 1);
    bool rolledBack = false;
    EXPECT_EQ(JournalRollBack("T.JNL", rolledBack), StatusOk);
    EXPECT_TRUE(ReadBytes("T.DAT") == Before);
  }
}

// Ten records appended in a unit of their own.
void AppendTen() {
  PlatformFile f;
  EXPECT_EQ(FileOpen(f, "T.DAT", RecLen), StatusOk);
  UnitOfWorkBegin("T.JNL", 1);
  for (int n = StartRecords; n < StartRecords + 10; ++n)
    EXPECT_EQ(FileWriteRecord(f, static_cast<int16_t>(n), Record(n, 1).data()), StatusOk);
  EXPECT_EQ(UnitOfWorkCommit(), StatusOk);
  FileClose(f);
}

// The disk's room was once asked for by lengthening each growing file
// before the journal was written: a kill then left the file longer, with
// no journal to cut it back.
TEST_F(SpillingUnit, AUnitCutOffBeforeItsJournalLeavesNoFileLonger) {
  SetFaultForTest(FaultKind::None, 0);
  Seen() = {};
  SetDurableWatchForTest(NoteWrite);
  AppendTen();
  SetDurableWatchForTest(nullptr);
  ASSERT_FALSE(Seen().Segments.empty());
  WriteBytes("T.DAT", Before);
  std::remove("T.JNL");
  std::fflush(nullptr);
  const long first = Seen().Segments.front();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PlatformReset();
    SkipSyncsForTest(true);
    SetFaultForTest(FaultKind::EndBeforeWrite, first);
    AppendTen();
    _exit(0);
  }
  int status = 0;
  ASSERT_TRUE(WaitForChild(pid, status, ChildWaitMs)) << "the child did not end within its bound";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FaultExitCode);
  EXPECT_FALSE(JournalPending("T.JNL"));
  EXPECT_EQ(ReadBytes("T.DAT").size(), Before.size());
}

// A commit whose write the kernel takes only in part (here the file size
// limit stops it in the middle of the file's last page): the rest is tried
// and its failure is the commit's, the file put back as before.
TEST_F(SpillingUnit, AShortWriteAtTheCommitIsItsFailureNotALostTail) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PlatformReset();
    SkipSyncsForTest(true);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(Before.size() + 500), rlim_t(Before.size() + 500)};
    setrlimit(RLIMIT_FSIZE, &limit);
    PlatformFile f;
    int status = FileOpen(f, "T.DAT", RecLen);
    UnitOfWorkBegin("T.JNL", 1);
    for (int n = StartRecords - 60; n < StartRecords + 10 && status == StatusOk; ++n)
      status = FileWriteRecord(f, static_cast<int16_t>(n), Record(n, 1).data());
    if (status == StatusOk) status = UnitOfWorkCommit();
    FileClose(f);
    _exit(status == StatusOk ? 1 : 0);
  }
  int status = 0;
  ASSERT_TRUE(WaitForChild(pid, status, ChildWaitMs)) << "the child did not end within its bound";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit did not fail";
  bool rolledBack = false;
  EXPECT_EQ(JournalRollBack("T.JNL", rolledBack), StatusOk);
  EXPECT_TRUE(ReadBytes("T.DAT") == Before);
}

// A journal as builds before the segments wrote it (version 1), left by a
// unit that wrote over the file's second page and appended to it.
TEST_F(SpillingUnit, AJournalOfTheEarlierFormatIsStillRolledBack) {
  auto fnv = [](const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  auto number = [](uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
  };
  const std::string path = Dir.Path + "/T.DAT";
  const std::string original = Before.substr(4096, 4096);
  const std::string body = number(path.size(), 2) + path + number(Before.size(), 8) + number(0, 4) +
                           number(4096, 8) + number(original.size(), 4) + original;
  std::string header = std::string("SHLVJRNL") + number(1, 4) + number(7, 4) + number(1, 4) + number(1, 4) +
                       number(body.size(), 8) + number(fnv(body), 8);
  header += number(fnv(header), 8);
  header.resize(512, '\0');
  WriteBytes("T.JNL", header + body);
  WriteBytes("T.DAT", Before.substr(0, 4096) + std::string(4096, 'x') + Before.substr(8192) + "appended");
  ASSERT_TRUE(JournalPending("T.JNL"));
  bool rolledBack = false;
  EXPECT_EQ(JournalRollBack("T.JNL", rolledBack), StatusOk);
  EXPECT_TRUE(rolledBack);
  EXPECT_TRUE(ReadBytes("T.DAT") == Before);
  EXPECT_FALSE(JournalPending("T.JNL"));
}

TEST_F(SpillingUnit, AnAbandonedUnitPutsBackWhatItsSpillsWrote) {
  SetUnitHoldLimitForTest(Limit);
  RunUnit(1000, false);
  ASSERT_GT(UnitSpills(), 0);
  UnitOfWorkAbandon();
  EXPECT_TRUE(ReadBytes("T.DAT") == Before);
  EXPECT_FALSE(JournalPending("T.JNL"));
}

}  // namespace
