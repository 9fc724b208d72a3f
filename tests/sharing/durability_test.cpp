// The order of what reaches the disk, as the recorder over the write seam
// sees it, for every writer: the add form, the change and the delete, the
// import, the menu's rebuild, configure's creation, and the recovery of a
// cut-off add and of a cut-off change. And a unit begun while a reader
// reads: it waits for the reader, then writes under its own lock.
#include "durability.h"

#include <configure/configure.h>
#include <tests/support/tmux.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using namespace durability_test;

void Import() { ImportQuietly("items.csv"); }


void CreateTheFiles() { Keys("YY\r", CreateCatalogFiles); }

// 150 items more, so that each file spans pages a unit may write apart.
void ALargerLibrary() {
  std::ofstream csv("many.csv");
  csv << "refno,author,title,notes1,subject1\n";
  for (int i = 100; i < 250; ++i) csv << i << ",Author " << i % 13 << ",Title " << i << ",Notes " << i << ",S" << i % 7 << "\n";
  csv.close();
  ImportQuietly("many.csv", 200);
  CloseOpenCatalogFiles();
  FreshRun();
}

// The change of item 7 ended just before its journal is cleared: every new
// record is written, and the recovery must write the old ones back.
void CutOffChange() { ASSERT_GT(CutAt(ChangeOnTheForm, JournalHeader(false), FaultKind::EndBeforeWrite), 0); }

struct OrderCase {
  const char* Name;
  void (*Prepare)();  // in the test's own process, before the recorded run
  void (*Run)();      // the recorded run
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }

class DurableOrder : public DurableLibrary, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DurableOrder, EveryUnitReachesTheDiskInTheOrderItsCommitPromises) {
  const OrderCase& c = GetParam();
  if (c.Prepare) c.Prepare();
  if (HasFatalFailure()) return;
  FreshRun();
  const bool marked = LibraryMarkedForRecovery();
  const std::vector<Step> steps = RecordRun(c.Run);
  const std::string lockPath = HostPath(LockFilePath());
  bool committed = false;
  for (const Step& s : steps)
    committed = committed || (s.Kind == DurableStepKind::Write && s.Path == lockPath && s.RecLen == LockRecordSize &&
                              s.FirstWord == 0);
  ASSERT_TRUE(committed) << "the run committed no unit";
  EXPECT_EQ(OrderProblems(steps, lockPath, marked), std::vector<std::string>{});
  EXPECT_FALSE(LibraryMarkedForRecovery());
}

const OrderCase OrderCases[] = {
    {"AddingOnTheForm", nullptr, AddOnTheForm},
    {"ChangingOnTheForm", nullptr, ChangeOnTheForm},
    {"DeletingOnTheForm", nullptr, DeleteOnTheForm},
    {"Importing", nullptr, Import},
    {"RebuildingFromTheMenu", nullptr, RebuildFromTheMenu},
    {"CreatingTheFiles", nullptr, CreateTheFiles},
    {"ImportingInSpills", ALargerLibrary, ImportInSpills},
    {"RebuildingInSpills", ALargerLibrary, RebuildInSpills},
    {"RecoveringACutOffAdd", CutOffAdd, OpenToRead},
    {"RecoveringACutOffChange", CutOffChange, OpenToRead},
};
INSTANTIATE_TEST_SUITE_P(Writers, DurableOrder, ::testing::ValuesIn(OrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.Name; });

// Whether the kernel lists a lock waiting on the data lock byte of the
// file with this inode (/proc/locks marks a waiter with "->").
bool DataLockWaiter(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string range = ":" + std::to_string(inode) + " " + std::to_string(DataLockByte) + " " +
                            std::to_string(DataLockByte);
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(range) != std::string::npos) return true;
  return false;
}

using DurableLock = DurableLibrary;
TEST_F(DurableLock, AUnitWaitsForTheReaderAndWritesOnlyUnderItsOwnLock) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see a waiting lock in";
  Partner reader([] {
    FreshRun();
    BeginReading();
  });
  ASSERT_TRUE(reader.Ready);
  struct stat st;
  ASSERT_EQ(stat("SHLV.LCK", &st), 0);
  std::fflush(nullptr);
  const std::string record = AbsolutePath("steps.record");
  const pid_t writer = fork();
  if (writer == 0) {
    FreshRun();
    Recorder().LockPath = HostPath(LockFilePath());
    SetDurableWatchForTest(RecordStep);
    CatchProgramEnd(AddOnTheForm);
    SetDurableWatchForTest(nullptr);
    SaveSteps(Recorder().Steps, record);
    _exit(0);
  }
  // The writer waits for the reader's lock, or, failing to wait, ends on
  // its own; either way the reader then goes.
  bool waited = false;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 4000 && !waited && !ended; ++i) {
    waited = DataLockWaiter(st.st_ino);
    ended = waitpid(writer, &status, WNOHANG) == writer;
    if (!waited && !ended) PauseMilliseconds(5);
  }
  EXPECT_TRUE(waited) << "the unit did not wait for the reader's lock";
  EXPECT_EQ(reader.Finish(), 0);
  if (!ended) {
    EXPECT_TRUE(WaitForChild(writer, status, 20000)) << "the writer did not finish";
  }
  const std::vector<Step> steps = LoadSteps(record);
  EXPECT_EQ(OrderProblems(steps, HostPath(LockFilePath()), false), std::vector<std::string>{});
  FreshRun();
  BeginReading();
  const CatalogContents c = ReadCatalog();
  EndReading();
  std::set<std::string> titles;
  for (const auto& [n, book] : c.Books) titles.insert(Trimmed(book.Title));
  EXPECT_TRUE(titles.count("Shirley") && titles.count("Villette")) << ::testing::PrintToString(titles);
}

}  // namespace
