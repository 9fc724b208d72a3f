// Crash sweeps over the desk's units: a library of three items and two
// patrons, item 1 out to patron 1001, and one unit (a check-out, a
// check-in, a renewal, a patron added, changed or deleted) cut at every one
// of its writes in turn: the process ended just before or just after the
// write, or the write failing as on a full disk. The next run must find
// every rule of the lending files kept, each loan and patron whole as it
// was or as the unit left it, and shelvox-check content. Every other cut
// is first met by a program that knows nothing of the lending files
// (shelvox-export, which recovers the catalog alone), so the lending mark
// carries the repair to the next run of the desk.
//
// Then two programs at once: a check-out held in the middle of its unit
// while another program looks, and killed there.
#include "lending_library.h"

#include <tests/catalog/changing_library.h>
#include <tests/support/tmux.h>

#include <cerrno>

namespace lending_test {
namespace {

enum class Unit { CheckOut, CheckIn, Renew, PatronAdd, PatronChange, PatronDelete };
enum class Cut { EndBefore, EndAfter, DiskFull };

const LoanDate RenewDay = AddDays(Day0, 5);

void RunUnit(Unit unit) {
  switch (unit) {
    case Unit::CheckOut: Lend("1002", 2); break;
    case Unit::CheckIn: Return(1, AddDays(Day0, 30)); break;
    case Unit::Renew: AtDesk([] { return Renew(FormatRefNo(1), RenewDay, false); }); break;
    case Unit::PatronAdd: AddPatron("1003", "Lindqvist, Maja", "6A"); break;
    case Unit::PatronChange:
      AtDesk([] {
        FoundPatron p = FindPatron(PatronNumberOf("1002"));
        p.Patron.Name = "Zuma, Ewan";
        p.Patron.Group = "6A";
        return StorePatron(p.Patron, p.Record, Day0);
      });
      break;
    case Unit::PatronDelete: AtDesk([] { return DeletePatron(PatronNumberOf("1002")); }); break;
  }
}

// What the next run finds, as text: each patron and each loan on a line.
std::vector<std::string> Holdings() {
  return Looking([] {
    std::vector<std::string> lines;
    for (const char* number : {"1001", "1002", "1003"}) {
      const FoundPatron p = FindPatron(PatronNumberOf(number));
      if (p.Record != 0) lines.push_back(std::string("patron ") + number + " " + p.Patron.Name + " " + p.Patron.Group);
    }
    for (long item : {1L, 2L, 3L}) {
      const FoundLoan l = FindLoan(FormatRefNo(item));
      if (l.Record != 0)
        lines.push_back("item " + std::to_string(item) + " to " + Bare(l.Loan.Patron) + " due " +
                        DateText(l.Loan.Due) + " renewed " + std::to_string(l.Loan.Renewals));
    }
    return lines;
  });
}

const std::vector<std::string> Before = {
    "patron 1001 Okafor, Ada 5B", "patron 1002 McIntyre, Ewan STAFF", "item 1 to 1001 due 01/25/2027 renewed 0"};

std::vector<std::string> After(Unit unit) {
  std::vector<std::string> after = Before;
  switch (unit) {
    case Unit::CheckOut: after.push_back("item 2 to 1002 due 01/25/2027 renewed 0"); break;
    case Unit::CheckIn: after.pop_back(); break;
    case Unit::Renew: after.back() = "item 1 to 1001 due 01/30/2027 renewed 1"; break;
    case Unit::PatronAdd: after.insert(after.begin() + 2, "patron 1003 Lindqvist, Maja 6A"); break;
    case Unit::PatronChange: after[1] = "patron 1002 Zuma, Ewan 6A"; break;
    case Unit::PatronDelete: after.erase(after.begin() + 1); break;
  }
  return after;
}

void RunTool(const std::string& name, const std::string& dir) {
  const char* binary = std::getenv("SHELVOX_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  const std::string line = "cd '" + dir + "' && ASAN_OPTIONS=detect_leaks=0 '" + binary + "/tools/" + name + "/" +
                           name + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << name;
}

struct SweepCase {
  const char* Name;
  Unit What;
  Cut How;
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.Name; }

class LendingSweep : public ::testing::TestWithParam<SweepCase>, protected SweepFolders {
 protected:
  LendingSweep() : SweepFolders("shelvox-lending-crash") {}
  using SweepFolders::Run;  // the folder, not the test\'s Run()

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterTemplate());
    FreshLendingRun();
    MakeCatalog(3);
    MakeLendingFiles();
    ASSERT_EQ(AddPatron("1001", "Okafor, Ada", "5B"), PatronOutcome::Saved);
    ASSERT_EQ(AddPatron("1002", "McIntyre, Ewan", "STAFF"), PatronOutcome::Saved);
    ASSERT_EQ(Lend("1001", 1).Outcome, CheckOutOutcome::Lent);
    ASSERT_EQ(Holdings(), Before);
  }
};

TEST_P(LendingSweep, NextRunFindsEveryLoanAndPatronWholeAsBeforeOrAsAfter) {
  const SweepCase& c = GetParam();
  FreshCopy();
  long writes = 0, syncs = 0;
  const std::vector<CommitPoint> commits = TraceCommits([&] { RunUnit(c.What); }, writes, syncs);
  ASSERT_EQ(commits.size(), 1u) << "commits of the whole run";
  FreshLendingRun();
  ASSERT_EQ(Holdings(), After(c.What)) << "the traced run";
  for (long n = 1; n <= writes; ++n) {
    FreshCopy();
    InChild([&] {
      FreshLendingRun();
      switch (c.How) {
        case Cut::EndBefore: SetFaultForTest(FaultKind::EndBeforeWrite, n); break;
        case Cut::EndAfter: SetFaultForTest(FaultKind::EndAfterWrite, n); break;
        case Cut::DiskFull: SetFaultForTest(FaultKind::FailWrite, n, ENOSPC); break;
      }
      RunUnit(c.What);
    });
    const std::string at = std::string(c.Name) + " cut at write " + std::to_string(n) + " of " + std::to_string(writes);
    if (n % 2 == 0) RunTool("shelvox-export", Run);
    FreshLendingRun();
    const std::vector<std::string> found = Holdings();
    const long done = c.How == Cut::EndAfter ? n : n - 1;
    if (commits[0].Writes <= done)
      EXPECT_EQ(found, After(c.What)) << at << ": the unit was committed";
    else
      EXPECT_TRUE(found == Before || found == After(c.What)) << at << ": " << ::testing::PrintToString(found);
    EXPECT_EQ(LendingFaults(), std::vector<std::string>{}) << at;
    EXPECT_FALSE(LendingMarked()) << at;
    const changing_test::ToolRun check = changing_test::RunCheckTool(Run);
    EXPECT_EQ(check.Code, 0) << at << "\n" << check.Out;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, LendingSweep,
    ::testing::Values(SweepCase{"CheckOutEndedBeforeWrite", Unit::CheckOut, Cut::EndBefore},
                      SweepCase{"CheckOutEndedAfterWrite", Unit::CheckOut, Cut::EndAfter},
                      SweepCase{"CheckOutDiskFull", Unit::CheckOut, Cut::DiskFull},
                      SweepCase{"CheckInEndedBeforeWrite", Unit::CheckIn, Cut::EndBefore},
                      SweepCase{"CheckInEndedAfterWrite", Unit::CheckIn, Cut::EndAfter},
                      SweepCase{"CheckInDiskFull", Unit::CheckIn, Cut::DiskFull},
                      SweepCase{"RenewEndedAfterWrite", Unit::Renew, Cut::EndAfter},
                      SweepCase{"PatronAddEndedAfterWrite", Unit::PatronAdd, Cut::EndAfter},
                      SweepCase{"PatronChangeEndedBeforeWrite", Unit::PatronChange, Cut::EndBefore},
                      SweepCase{"PatronChangeEndedAfterWrite", Unit::PatronChange, Cut::EndAfter},
                      SweepCase{"PatronChangeDiskFull", Unit::PatronChange, Cut::DiskFull},
                      SweepCase{"PatronDeleteEndedAfterWrite", Unit::PatronDelete, Cut::EndAfter}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.Name); });

// A check-out at one terminal holds its unit open (the library is marked
// while it writes); the other program then sees the loan whole, or, with
// the first killed in the middle, whole or not at all and nothing broken.
class TwoPrograms : public LendingLibrary {};

TEST_F(TwoPrograms, ACheckOutHeldOpenIsSeenWholeOrKilledLeavesNothing) {
  for (const bool kill : {false, true}) {
    const long item = kill ? 4 : 3;
    Partner desk(
        [&] {
          FreshLendingRun();
          BeginLendingWrite();
          CheckOut(PatronNumberOf("1002"), FormatRefNo(item), Day0, false);
        },
        [] { EndLendingAccess(); });
    ASSERT_TRUE(desk.Ready);
    EXPECT_TRUE(LibraryMarkedForRecovery()) << "the unit is under way";
    EXPECT_TRUE(LendingMarked());
    if (kill)
      desk.Kill();
    else
      EXPECT_EQ(desk.Finish(), 0);
    FreshLendingRun();
    LoanRecord loan;
    const bool out = Looking([&] { return ItemOnLoan(FormatRefNo(item), loan); });
    // Killed after its loan record was written, the loan is kept whole.
    EXPECT_TRUE(out || kill) << "finished";
    if (out) {
      EXPECT_EQ(Bare(loan.Patron) + " " + DateText(loan.Due), "1002 01/25/2027") << kill;
    }
    EXPECT_EQ(LendingFaults(), std::vector<std::string>{});
    EXPECT_FALSE(LendingMarked());
  }
}

}  // namespace
}  // namespace lending_test

namespace lending_test {
namespace {

// A patron record gone behind the desk's back (an old backup of
// PATRONS.DAT put back, say): shelvox-check names the loan without its
// patron and the stale index entries; --rebuild mends the indexes and
// leaves the loan for the librarian.
TEST_F(LendingLibrary, CheckToolNamesALoanWithoutItsPatronAndRebuildMendsOnlyTheIndexes) {
  ASSERT_EQ(Lend("1001", 1).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(BeginLendingWrite(), LendingAccess::Ready);
  BeginLendingUnit();
  RecFileDelete(LendingFiles.PatronFile, FindPatron(PatronNumberOf("1001")).Record);
  EndLendingAccess();
  changing_test::ToolRun check = changing_test::RunCheckTool(Dir.Path);
  EXPECT_EQ(check.Code, 1) << check.Out;
  EXPECT_NE(check.Out.find("LOANS.DAT: loan record 1 has no patron 1001\n"), std::string::npos) << check.Out;
  EXPECT_NE(check.Out.find("PATRONS.IX0: an entry leads to record 1, which does not give it"), std::string::npos)
      << check.Out;

  std::string out;
  RunCommandIn(Dir.Path, "ASAN_OPTIONS=detect_leaks=0 '" + TestBinaryDir() + "/tools/shelvox-check/shelvox-check' --rebuild", out);
  EXPECT_NE(out.find("lending: indexes rebuilt"), std::string::npos) << out;
  EXPECT_EQ(out.find("PATRONS.IX0: an entry"), std::string::npos) << out;
  EXPECT_NE(out.find("has no patron"), std::string::npos) << out;
  EXPECT_EQ(Looking([] { return FindLoan(FormatRefNo(1)).Record; }), 1) << "the loan is kept";
}

}  // namespace
}  // namespace lending_test
