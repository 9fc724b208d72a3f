// The desk's screens as the librarian meets them: check-out of scanned
// numbers, each refusal on row 21 and the desk's key, check-in with the
// days late, renewal from the patron's loans, the patrons' form, the
// overdue list on the printer, and the offer to create the files.
#include "circulation_library.h"

#include <fstream>

namespace circulation_test {
namespace {

// Day0 is 01/04/2027 and a loan runs 21 days, hence the due date 01/25/2027. After the patron's
// number each item needs only its own number and ENTER, and row 21 tells of the last one while
// rows 12 and 13 list both.
TEST_F(Desk, CheckOutOfTwoScannedItemsShowsTheirTitlesAndDueDates) {
  Run(RunCheckOut, "1001" + Enter + "1" + Enter + "2" + Enter);
  EXPECT_EQ(RowText(2, 65, 11), " CHECK OUT ");
  EXPECT_EQ(Trimmed(RowText(6, 23, 40)), "Okafor, Ada");
  EXPECT_EQ(Trimmed(RowText(7, 23, 56)), "Out: 2   Overdue: 0   Limit: 3");
  EXPECT_EQ(Trimmed(RowText(12, 5, 70)), "1     Title 1                                     due 01/25/2027");
  EXPECT_EQ(Trimmed(RowText(13, 5, 70)), "2     Title 2                                     due 01/25/2027");
  EXPECT_EQ(Row(21), "Due back 01/25/2027:  Title 2");
  EXPECT_EQ(CellAttr(5, 21), 0x0E) << "emphasised";
  EXPECT_EQ(lending_test::Holdings2(), (std::vector<std::string>{"1 1001", "2 1001"}));
}

struct RefusalCase {
  const char* Name;
  // Lent 30 days before Day0 for 21 days, these are 9 days overdue when the desk screen starts.
  std::vector<std::pair<long, const char*>> OutBefore;  // item, patron: lent 30 days before
  std::string Keys;                                     // after the patron 1001 and ENTER
  const char* Row21;                                    // as the refusal shows it
  bool Lent;                                            // the typed item is out to 1001 afterwards
};

// GoogleTest finds this overload through the namespace of RefusalCase and prints the name in
// failure messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class Refusals : public Desk, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ShowTheReasonOnRow21AndLendOnlyWithTheDesksKey) {
  const RefusalCase& c = GetParam();
  for (const auto& [item, patron] : c.OutBefore)
    ASSERT_EQ(lending_test::Lend(patron, item, AddDays(Day0, -30)).Outcome, CheckOutOutcome::Lent);
  // Run ends when the keys do, so a case without a final answer shows the question still waiting.
  // "123456" has no ENTER: the sixth digit alone brings the refusal.
  Run(RunCheckOut, "1001" + Enter + c.Keys);
  EXPECT_EQ(Row(21), c.Row21);
  const std::vector<std::string> out = lending_test::Holdings2();
  // Holdings are texts of item and patron, so when item 5 is out to 1002 it reads "5 1002" and
  // does not count as lent to 1001.
  EXPECT_EQ(std::find(out.begin(), out.end(), "5 1001") != out.end(), c.Lent);
}

// The case names become parts of the test names, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Desk, Refusals,
    ::testing::Values(
        RefusalCase{"NotInTheCatalog", {}, "77" + Enter, "***  ITEM 77 IS NOT IN THE CATALOG  ***", false},
        RefusalCase{"TooLongForAReferenceNumber", {}, "123456", "***  ITEM 123456 IS NOT IN THE CATALOG  ***", false},
        RefusalCase{"AlreadyOutShowsWhoAndUntilWhen", {{5, "1002"}}, "5" + Enter,
                    "***  ALREADY OUT to McIntyre, Ewan (1002) until 12/26/2026  ***", false},
        RefusalCase{"OverdueItems", {{1, "1001"}}, "5" + Enter, "***  PATRON HAS 1 OVERDUE ITEM  ***", false},
        RefusalCase{"OverdueItemsAnotherKey", {{1, "1001"}}, "5" + Enter + "x", "", false},
        RefusalCase{"OverdueItemsTheDesksKey", {{1, "1001"}}, "5" + Enter + F2,
                    "Due back 01/25/2027:  Title 5", true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

TEST_F(Desk, OverTheLimitAsksForTheDesksKey) {
  // Lent on Day0, these three are not overdue, so the limit is the only reason left to refuse the
  // fourth.
  for (long item : {1, 2, 3}) ASSERT_EQ(lending_test::Lend("1001", item).Outcome, CheckOutOutcome::Lent);
  Run(RunCheckOut, "1001" + Enter + "4" + Enter);
  EXPECT_EQ(Row(21), "***  PATRON HAS 3 ITEMS OUT: THE LIMIT IS 3  ***");
  EXPECT_EQ(Row(22), "<F2> lends it all the same, any other key does not ...");
  // The run before ended at the question and lent nothing, so the same keys reach the same
  // question again, and this time F2 answers it.
  Run(RunCheckOut, "1001" + Enter + "4" + Enter + F2);
  EXPECT_EQ(Trimmed(RowText(12, 5, 70)), "4     Title 4                                     due 01/25/2027");
}

TEST_F(Desk, CheckInShowsWhoHadItAndHowManyDaysLate) {
  // Lent on 12/11/2026, the item was due on 01/01/2027, which is 3 days before Day0.
  ASSERT_EQ(lending_test::Lend("1002", 4, AddDays(Day0, -24)).Outcome, CheckOutOutcome::Lent);
  Run(RunCheckIn, "4" + Enter);
  EXPECT_EQ(RowText(2, 65, 10), " CHECK IN ");
  EXPECT_EQ(Row(6), "Title 4");
  EXPECT_EQ(Row(7), "Lent to McIntyre, Ewan (1002)");
  EXPECT_EQ(Row(8), "Due 01/01/2027, returned 3 days late");
  EXPECT_EQ(Row(21), "***  3 DAYS LATE  ***");
  EXPECT_EQ(lending_test::Holdings2(), std::vector<std::string>{});
  // The item came back in the first run, so the same number now finds no loan to end.
  Run(RunCheckIn, "4" + Enter);
  EXPECT_EQ(Row(21), "***  ITEM 4 IS NOT ON LOAN  ***");
}

TEST_F(Desk, RenewalFromThePatronsLoans) {
  ASSERT_EQ(lending_test::Lend("1001", 2).Outcome, CheckOutOutcome::Lent);
  Run(RunPatronLoans, "1001" + Enter + "r");
  EXPECT_EQ(Row(21), "Renewed: due back 01/25/2027.");
  LendingConfig.MaxRenewals = 1;
  // The loan was renewed once by the run before, so the first "r" is already refused. ENTER is not
  // the desk's key and declines; had it renewed, the second "r" would report 2 renewals instead of
  // 1.
  Run(RunPatronLoans, "1001" + Enter + "r" + Enter + "r");
  EXPECT_EQ(Row(21), "***  RENEWED 1 TIMES ALREADY: THE LIMIT IS 1  ***");
  EXPECT_EQ(Row(22), "<F2> renews it all the same, any other key does not ...");
}

TEST_F(Desk, RenewalIntoAFullDueIndexIsRefusedOnRow21) {
  ASSERT_EQ(lending_test::Lend("1001", 2).Outcome, CheckOutOutcome::Lent);
  // Every page number of the due index taken: the new due day has no room.
  const std::string due = LendingFileName(LendingFileId::LoanDueIndex);
  // The cast comes before the multiplication, so the file size is worked out in the wide type.
  // Only the length of the file grows; the entries it already has stay.
  std::filesystem::resize_file(due, uintmax_t(MaxRecordSlots) * IndexRecLen(8));
  lending_test::Looking([] { return 0; });
  Run(RunPatronLoans, "1001" + Enter + "r");
  EXPECT_EQ(Row(21), "***  THE LOAN FILE IS FULL  ***");
  // The refused renewal must leave the loan's entry under its due day, neither lost nor doubled.
  EXPECT_EQ(lending_test::Looking([] { return LoansDueOn(AddDays(Day0, 21)).size(); }), 1u);
}

TEST_F(Desk, PatronsAreAddedChangedAndKeptWhileTheyHaveLoans) {
  Run(RunPatrons, "2001" + Enter + "a" + "Moreau, Claire" + Enter + "staff" + Enter + "Room 12" + Enter + Enter + "s");
  EXPECT_EQ(Row(21), "Patron saved.");
  const FoundPatron claire = lending_test::Looking([] { return FindPatron(PatronNumberOf("2001")); });
  // The three fields are joined so that one comparison covers them all and a failure shows them
  // together.
  EXPECT_EQ(claire.Patron.Name + "|" + claire.Patron.Group + "|" + claire.Patron.Contact, "Moreau, Claire|staff|Room 12");
  // Found by name from the name index, then refused deletion while out.
  ASSERT_EQ(lending_test::Lend("2001", 6).Outcome, CheckOutOutcome::Lent);
  // The number is left empty to search by name, ENTER takes the patron found, and "d" with "y"
  // asks for the deletion and confirms it.
  Run(RunPatrons, Enter + "mor" + Enter + Enter + "dy");
  EXPECT_EQ(Row(21), "***  PATRON HAS 1 ITEM OUT: NOT DELETED  ***");
}

// Patrons are listed by name, not by number or order of lending: McIntyre, 1002, comes before
// Okafor, 1001. The days late follow from the loan days: 25 days ago less 21 gives 4, 30 gives 9
// and 22 gives 1.
TEST_F(Desk, OverdueListGroupedByPatronIsPrintedWithTheLibrarysTitle) {
  ASSERT_EQ(lending_test::Lend("1002", 3, AddDays(Day0, -25)).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(lending_test::Lend("1001", 1, AddDays(Day0, -30)).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(lending_test::Lend("1001", 2, AddDays(Day0, -22)).Outcome, CheckOutOutcome::Lent);
  // By Day0 this patron has two overdue items, which would refuse the loan, so the last argument
  // is needed to lend it anyway. It is due on 01/25/2027 and must not appear in the list.
  ASSERT_EQ(lending_test::Lend("1001", 5, Day0, true).Outcome, CheckOutOutcome::Lent);
  Run(RunOverdueList, "p" + Enter);
  const std::vector<std::vector<std::string>> expected = {{
      "01/04/2027                                                           Page   1",
      "                         S H E L V O X",
      "                             Lending Test Library",
      "                                     Desk",
      "                           O V E R D U E   L I S T",
      "",
      "McIntyre, Ewan                           1002       STAFF",
      "  3     Title 3                                  due 12/31/2026  4 days late",
      "Okafor, Ada                              1001       5B",
      "  1     Title 1                                  due 12/26/2026  9 days late",
      "  2     Title 2                                  due 01/03/2027  1 day late",
      "",
      "3 items overdue, 2 patrons",
  }};
  EXPECT_EQ(PrintedPages("LPT1.PRN"), expected);
}

// The catalog's change screen at another terminal holds the library for
// its writer: the desk says so and lends nothing until it is left.
TEST_F(Desk, CheckOutWhileTheCatalogIsBeingChangedElsewhereSaysSoAndLendsNothing) {
  // The first function takes the writer's lock and the second gives it back, so the lock is held
  // from Ready until Finish.
  Partner catalog([] {
    lending_test::FreshLendingRun();
    BeginWriting();
  }, [] { EndWriting(); });
  // If the partner did not hold the lock, the check-out below would simply lend, so the test stops
  // here.
  ASSERT_TRUE(catalog.Ready);
  Run(RunCheckOut, "1001" + Enter + "1" + Enter);
  EXPECT_EQ(Row(21), "The library is being changed at another terminal. Please try again.");
  EXPECT_EQ(catalog.Finish(), 0);
  EXPECT_EQ(lending_test::Holdings2(), std::vector<std::string>{});
  // The same keys lend the item once the partner has finished, which shows that the lock alone
  // stood in the way and not the patron or the item.
  Run(RunCheckOut, "1001" + Enter + "1" + Enter);
  EXPECT_EQ(lending_test::Holdings2(), std::vector<std::string>{"1 1001"});
}

TEST_F(Desk, FirstUseAsksOnceAndCreatesNothingWithoutAYes) {
  // Lending access ends before the files go, because a file removed while open can still be used
  // through its open handle.
  EndLendingAccess();
  for (const LendingFileEntry& e : LendingFileTable) std::filesystem::remove(LendingFileName(e.Id));
  ScriptClear();
  ScriptKeys("n");
  EXPECT_FALSE(OfferToCreateFiles());
  EXPECT_EQ(Trimmed(RowText(14, 5, 60)), "Create the lending files now? (Y/N) ...");
  // A no must leave every file of the table missing, not just some of them.
  EXPECT_EQ(LendingFilesMissing().size(), static_cast<size_t>(LendingFileCount));
  EXPECT_FALSE(std::filesystem::exists(LendingSettingsFileName));
  // The first offer used up the "n", so this key answers the second one.
  ScriptKeys("y");
  EXPECT_TRUE(OfferToCreateFiles());
  EXPECT_TRUE(LendingFilesPresent());
  EXPECT_TRUE(std::filesystem::exists(LendingSettingsFileName));
  EXPECT_EQ(lending_test::LendingFaults(), std::vector<std::string>{});
}

// Another desk makes the files and lends while this one's offer waits for
// its key; then, still before the key, meanwhile runs.
void OtherDeskLendsWhileTheOfferWaits(const std::function<void()>& meanwhile = {}) {
  EndLendingAccess();
  for (const LendingFileEntry& e : LendingFileTable) std::filesystem::remove(LendingFileName(e.Id));
  ScriptClear();
  // The action is queued ahead of the "y", so it runs while the offer waits for its key. It holds
  // meanwhile by copy because it runs after this function has returned, when a reference to the
  // parameter would be dangling.
  ScriptAction([meanwhile] {
    EXPECT_EQ(InChild([] {
      lending_test::FreshLendingRun();
      lending_test::MakeLendingFiles();
      lending_test::AddPatron("1001", "Okafor, Ada", "5B");
      lending_test::Lend("1001", 2);
    }), 0);
    // An empty std::function throws when called, and the default argument is one.
    if (meanwhile) meanwhile();
  });
  ScriptKeys("y");
}

TEST_F(Desk, YesToTheOfferAfterAnotherDeskMadeTheFilesKeepsItsLoans) {
  OtherDeskLendsWhileTheOfferWaits();
  EXPECT_TRUE(OfferToCreateFiles());
  // Creating the files anew at this point would have emptied them, so the other desk's loan shows
  // that they were taken as found.
  EXPECT_EQ(lending_test::Holdings2(), std::vector<std::string>{"2 1001"});
  EXPECT_EQ(lending_test::LendingFaults(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(LendingSettingsFileName));
}

// With one file gone and the others present, the offer can neither create the set nor go on with
// it, so the program ends and names the missing file.
TEST_F(Desk, YesToTheOfferWhenSomeFilesAppearedMeanwhileHaltsAndEmptiesNone) {
  const std::string loans = LendingFileName(LendingFileId::LoanFile);
  const std::string due = LendingFileName(LendingFileId::LoanDueIndex);
  std::vector<uint8_t> lent;
  // The loan file is read before the due index is removed, which gives the bytes to compare after
  // the halt. Capturing by reference works here because these variables outlive the offer below.
  OtherDeskLendsWhileTheOfferWaits([&] {
    lent = FileBytes(loans);
    std::filesystem::remove(due);
  });
  EXPECT_EQ(CatchProgramEnd([] { OfferToCreateFiles(); }), 0);
  EXPECT_EQ(Row(10), "Lending files are missing from this library:");
  EXPECT_EQ(Row(11), due);
  // Without this check an action that never ran, or a loan file that was already empty, could go
  // unnoticed.
  EXPECT_FALSE(lent.empty());
  EXPECT_EQ(FileBytes(loans), lent);
  // The writer's lock was let go before the halt.
  EXPECT_EQ(InChild([] {
    lending_test::FreshLendingRun();
    // The lock has to be free for another process, so a child asks for it. If it cannot get it, it
    // ends with 3 and the comparison with 0 fails.
    if (!BeginWriting(0)) EndProgram(3);
    EndWriting();
  }), 0);
}

}  // namespace
}  // namespace circulation_test
