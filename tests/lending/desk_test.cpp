// The desk's rules on a small library: every refusal of a check-out by its
// name, the desk's override, check-in with the days late, renewals, the
// patrons' rules, and what a returned loan leaves on the disk.
#include "lending_library.h"

namespace lending_test {
namespace {

struct CheckOutStep {
  const char* Why;
  const char* Patron;
  long RefNo;
  int DayOffset;  // days after Day0 the desk lends it
  bool Override;
  CheckOutOutcome Expected;
};

// One library, the steps in order: each row sees what the rows before did.
// The limit is 3 items.
const CheckOutStep CheckOutSteps[] = {
    {"an unknown patron", "9999", 1, 0, false, CheckOutOutcome::NoPatron},
    {"an item not in the catalog", "1001", 77, 0, false, CheckOutOutcome::NotInCatalog},
    {"the first loan", "1001", 1, 0, false, CheckOutOutcome::Lent},
    {"an item already out, to the same patron", "1001", 1, 0, false, CheckOutOutcome::AlreadyOut},
    {"an item already out, to another patron", "1002", 1, 0, true, CheckOutOutcome::AlreadyOut},
    {"the second and third loans", "1001", 2, 0, false, CheckOutOutcome::Lent},
    {"", "1001", 3, 0, false, CheckOutOutcome::Lent},
    {"over the limit", "1001", 4, 0, false, CheckOutOutcome::OverLimit},
    {"over the limit, the desk's key", "1001", 4, 0, true, CheckOutOutcome::Lent},
    {"overdue items, weeks later", "1001", 5, 30, false, CheckOutOutcome::HasOverdue},
    {"overdue items before the limit", "1002", 5, 0, false, CheckOutOutcome::Lent},
    {"an overdue patron with the desk's key", "1001", 6, 30, true, CheckOutOutcome::Lent},
};

// The rows share the fixture's six items and its limit of 3, so moving or dropping one can change
// what later rows should expect. The desk's key lifts OverLimit and HasOverdue but not AlreadyOut:
// item 1 stays with 1001 even when 1002 asks with the key.
TEST_F(LendingLibrary, CheckOutRefusesEachCaseByNameAndTheDeskMayOverrideTheLimits) {
  for (const CheckOutStep& step : CheckOutSteps) {
    // Offset 30 is 02/03/2027, past the 01/25/2027 due date of the loans made on Day0. Patron 1001
    // then holds four items, over the limit as well, yet the row expects HasOverdue: overdue items
    // are reported ahead of the limit.
    const CheckOutResult r = Lend(step.Patron, step.RefNo, AddDays(Day0, step.DayOffset), step.Override);
    EXPECT_EQ(r.Outcome, step.Expected) << step.Why << ": item " << step.RefNo;
    // Both such rows ask for item 1, lent to 1001 on Day0, so holder and due date can be fixed
    // here. A row for another item already out would need its own.
    if (r.Outcome == CheckOutOutcome::AlreadyOut) {
      // The desk is told who has it and until when.
      EXPECT_EQ(r.Loan.Patron, PatronNumberOf("1001")) << step.Why;
      EXPECT_EQ(r.Loan.Due, AddDays(Day0, 21)) << step.Why;
    }
    if (r.Outcome == CheckOutOutcome::Lent) {
      EXPECT_EQ(Trimmed(r.Book.Title), "Title " + std::to_string(step.RefNo));
    }
  }
  EXPECT_EQ(LendingFaults(), std::vector<std::string>{});
  // Item 5 is missing because 1001 was refused it and 1002 took it. Item 6 went out on 02/03/2027,
  // and 21 days bring it to 02/24/2027.
  const std::vector<FoundLoan> ada = Looking([] { return LoansOfPatron(PatronNumberOf("1001")); });
  std::vector<std::string> out;
  for (const FoundLoan& l : ada) out.push_back(Bare(l.Loan.RefNo) + " due " + DateText(l.Loan.Due));
  EXPECT_EQ(out, (std::vector<std::string>{"1 due 01/25/2027", "2 due 01/25/2027", "3 due 01/25/2027",
                                           "4 due 01/25/2027", "6 due 02/24/2027"}));
}

TEST_F(LendingLibrary, DueDateFollowsThePatronsGroupWhenTheSettingsNameIt) {
  // The stream is a temporary, closed at the end of this statement, so the whole text is in the
  // file before the settings are read.
  std::ofstream(LendingSettingsFileName) << "LoanDays=14\r\nGROUP.staff=42\r\nLoanLimit=x\r\nnonsense\r\n";
  ReadLendingSettings();
  // The fixture had set 3, so 6 also shows that reading goes back to the defaults and does not
  // keep the limit in force.
  EXPECT_EQ(LendingConfig.LoanLimit, 6) << "a bad value keeps the default";
  EXPECT_EQ(Lend("1001", 1).Loan.Due, AddDays(Day0, 14));
  // Patron 1002 is in group STAFF and the setting says staff: the case of the letters makes no
  // difference. Patron 1001's group, 5B, has no line of its own and gets LoanDays.
  EXPECT_EQ(Lend("1002", 2).Loan.Due, AddDays(Day0, 42));
}

TEST_F(LendingLibrary, CheckInTellsWhoHadItAndHowLateAndKeepsNoLinkBetweenThem) {
  ASSERT_EQ(Lend("1002", 3).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(Lend("1001", 4).Outcome, CheckOutOutcome::Lent);
  const CheckInResult late = Return(3, AddDays(Day0, 24));
  EXPECT_EQ(late.Outcome, CheckInOutcome::Returned);
  EXPECT_EQ(late.Patron.Name, "McIntyre, Ewan");
  EXPECT_EQ(Trimmed(late.Book.Title), "Title 3");
  EXPECT_EQ(late.DaysLate, 3);
  EXPECT_EQ(Return(4, AddDays(Day0, 21)).DaysLate, 0) << "returned on the due day";
  EXPECT_EQ(Return(4, Day0).Outcome, CheckInOutcome::NotOut) << "a second check-in";
  EXPECT_EQ(Return(5, Day0).Outcome, CheckInOutcome::NotOut) << "never lent";
  // Neither patron's number is anywhere in the loan file once their loans
  // are back.
  const std::vector<uint8_t> bytes = FileBytes("LOANS.DAT");
  // Built from a range, so zero bytes in the file do not cut the text short.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("1001"), std::string::npos);
  EXPECT_EQ(text.find("1002"), std::string::npos);
  EXPECT_EQ(LendingFaults(), std::vector<std::string>{});
}

TEST_F(LendingLibrary, RenewalMovesTheDueDateUpToTheLimitThenOnlyWithTheDesksKey) {
  LendingConfig.MaxRenewals = 1;
  ASSERT_EQ(Lend("1001", 2).Outcome, CheckOutOutcome::Lent);
  const LoanDate later = AddDays(Day0, 10);
  auto renew = [&](bool override) { return AtDesk([&] { return Renew(FormatRefNo(2), later, override); }); };
  const RenewResult first = renew(false);
  EXPECT_EQ(first.Outcome, RenewOutcome::Renewed);
  // Counted from the day of renewal, not from the old due date: 01/14/2027 plus 21 days is
  // 02/04/2027, where adding to the old date would give 02/15/2027.
  EXPECT_EQ(first.Loan.Due, AddDays(later, 21));
  EXPECT_EQ(renew(false).Outcome, RenewOutcome::TooManyRenewals);
  EXPECT_EQ(renew(true).Loan.Renewals, 2);
  EXPECT_EQ(AtDesk([] { return Renew(FormatRefNo(5), Day0, true); }).Outcome, RenewOutcome::NotOut);
  // Filed under the new day only.
  EXPECT_EQ(Looking([&] { return LoansDueOn(AddDays(later, 21)).size(); }), 1u);
  EXPECT_EQ(Looking([&] { return LoansDueOn(AddDays(Day0, 21)).size(); }), 0u);
  EXPECT_EQ(LendingFaults(), std::vector<std::string>{});
}

TEST_F(LendingLibrary, RenewalIntoAFullDueIndexIsRefusedAndLeavesTheLoanAsItWas) {
  ASSERT_EQ(Lend("1001", 2).Outcome, CheckOutOutcome::Lent);
  // Every page number of the due index taken: a renewal's new entry could
  // not be filed. Opened and closed once, the header agrees with the length.
  const std::string due = LendingFileName(LendingFileId::LoanDueIndex);
  // The cast comes first so that the product is worked out in uintmax_t and not in a narrower type
  // that could overflow.
  std::filesystem::resize_file(due, uintmax_t(MaxRecordSlots) * IndexRecLen(8));
  // The query does nothing; the visit is what counts. It must come before the copies below are
  // taken, or its change to the header would be blamed on the refused renewal.
  Looking([] { return 0; });
  const auto before = FileBytes(LendingFileName(LendingFileId::LoanFile));
  const auto dueBefore = FileBytes(due);
  const RenewResult r = AtDesk([] { return Renew(FormatRefNo(2), AddDays(Day0, 10), false); });
  EXPECT_EQ(r.Outcome, RenewOutcome::FileFull);
  EXPECT_EQ(FileBytes(LendingFileName(LendingFileId::LoanFile)), before);
  EXPECT_EQ(FileBytes(due), dueBefore);
  EXPECT_EQ(Looking([] { return LoansDueOn(AddDays(Day0, 21)).size(); }), 1u);
}

TEST_F(LendingLibrary, PatronsKeepTheirNumberFileByTheCatalogsRulesAndGoOnlyWithoutLoans) {
  const struct {
    const char* Number;
    const char* Name;
    PatronOutcome Expected;
  } adds[] = {
      {"1001", "Someone Else", PatronOutcome::Duplicate},
      {" 1001 ", "Someone Else", PatronOutcome::Duplicate},
      {"10-01", "Someone Else", PatronOutcome::BadNumber},
      {"12345678901", "Someone Else", PatronOutcome::BadNumber},
      {"", "Someone Else", PatronOutcome::BadNumber},
      {"1003", "   ", PatronOutcome::NoName},
      {"p7", "MacAdam, Ian", PatronOutcome::Saved},
  };
  // Blanks around a number do not count, so " 1001 " is a duplicate; 12345678901 has eleven
  // characters where a stored number has ten. The last row alone adds someone, which leaves three
  // patrons on file.
  for (const auto& add : adds) EXPECT_EQ(AddPatron(add.Number, add.Name), add.Expected) << '"' << add.Number << '"';
  // "Mc" files as "Mac": McIntyre after MacAdam, both before Okafor.
  const std::vector<FoundPatron> found = Looking([] { return FindPatronsByName("mac", 10); });
  std::vector<std::string> names;
  // The search starts at the given name and reads on in name order, up to 10 patrons, so Okafor is
  // listed without matching mac. The number typed as p7 comes back in capitals.
  for (const FoundPatron& p : found) names.push_back(p.Patron.Name + " " + Bare(p.Patron.Number));
  EXPECT_EQ(names, (std::vector<std::string>{"MacAdam, Ian P7", "McIntyre, Ewan 1002", "Okafor, Ada 1001"}));

  // A change keeps the number (loans are filed under it) and files the new name.
  ASSERT_EQ(Lend("1001", 1).Outcome, CheckOutOutcome::Lent);
  FoundPatron ada = Looking([] { return FindPatron(PatronNumberOf("1001")); });
  PatronRecord changed = ada.Patron;
  // The record number passed to StorePatron says whose entry changes, so 4444 is dropped without a
  // refusal and the look-up under 1001 still finds her.
  changed.Number = "4444";
  changed.Name = "Zuma, Ada";
  EXPECT_EQ(AtDesk([&] { return StorePatron(changed, ada.Record, Day0); }), PatronOutcome::Saved);
  ada = Looking([] { return FindPatron(PatronNumberOf("1001")); });
  EXPECT_EQ(ada.Patron.Name, "Zuma, Ada");
  EXPECT_EQ(Looking([] { return FindPatronsByName("zuma", 10).size(); }), 1u);

  EXPECT_EQ(AtDesk([] { return DeletePatron(PatronNumberOf("1001")); }), PatronOutcome::HasLoans);
  Return(1, Day0);
  EXPECT_EQ(AtDesk([] { return DeletePatron(PatronNumberOf("1001")); }), PatronOutcome::Deleted);
  EXPECT_EQ(AtDesk([] { return DeletePatron(PatronNumberOf("1001")); }), PatronOutcome::NotFound);
  EXPECT_EQ(LendingFaults(), std::vector<std::string>{});
}

TEST(LendingDates, FullYearsCalendarDaysAndTypedDates) {
  // Eleven days reach 12/31 and ten more 01/10 of the next year.
  EXPECT_EQ(AddDays({2027, 12, 20}, 21), (LoanDate{2028, 1, 10}));
  EXPECT_EQ(AddDays({2028, 2, 20}, 21), (LoanDate{2028, 3, 12})) << "a leap year";
  EXPECT_EQ(DaysBetween({2027, 2, 20}, {2027, 3, 13}), 21);
  EXPECT_EQ(DateText({2027, 1, 9}), "01/09/2027");
  // Year first and filled with zeros, so keys sorted as text are in date order.
  EXPECT_EQ(DateKey({2027, 1, 9}), "20270109");
  const struct {
    const char* Typed;
    bool Valid;
    LoanDate Date;
  } typed[] = {
      {"01092027", true, {2027, 1, 9}},  {"01/09/2027", true, {2027, 1, 9}}, {"02292028", true, {2028, 2, 29}},
      {"02292027", false, {}},           {"010927", false, {}},               {"13012027", false, {}},
      {"0109202a", false, {}},
  };
  // The year needs four digits, the slashes may be left out, and the day must exist: 02/29 passes
  // in 2028 but not in 2027.
  for (const auto& t : typed) {
    LoanDate date;
    EXPECT_EQ(ParseDateText(t.Typed, date), t.Valid) << t.Typed;
    if (t.Valid) {
      EXPECT_EQ(date, t.Date) << t.Typed;
    }
  }
}

TEST(LendingRecords, LayoutsHoldTheirFieldsAtTheDocumentedOffsets) {
  // The two dates share year and month, so the day at offset 26, 25 and not 4, is what tells the
  // due date from the day lent.
  LoanRecord loan{0, "   42", "      1001", {2027, 1, 4}, {2027, 1, 25}, 2};
  const std::vector<uint8_t> image = EncodeLoanRecord(loan);
  ASSERT_EQ(image.size(), static_cast<size_t>(LoanRecordSize));
  // A text has its length in the byte ahead of it: 5 for the item number, whose characters follow
  // from offset 3.
  EXPECT_EQ(image[2], 5);
  EXPECT_EQ(std::string(image.begin() + 3, image.begin() + 8), "   42");
  EXPECT_EQ(std::string(image.begin() + 9, image.begin() + 19), "      1001");
  // A year takes two bytes, month and day one each, so the due date fills 23 to 26 and the
  // renewals follow at 27.
  EXPECT_EQ(Word(image, 23), 2027);
  EXPECT_EQ(image[25], 1);
  EXPECT_EQ(image[26], 25);
  EXPECT_EQ(image[27], 2);
  const LoanRecord back = DecodeLoanRecord(image.data());
  EXPECT_EQ(back.Due, loan.Due);
  EXPECT_EQ(back.Patron, loan.Patron);
  PatronRecord patron{0, "      1001", "Okafor, Ada", "5B", "555-0141", "Likes dragons", {2026, 9, 1}};
  const std::vector<uint8_t> p = EncodePatronRecord(patron);
  ASSERT_EQ(p.size(), static_cast<size_t>(PatronRecordSize));
  EXPECT_EQ(Word(p, 177), 2026);
  const PatronRecord pb = DecodePatronRecord(p.data());
  EXPECT_EQ(pb.Note, "Likes dragons");
  EXPECT_EQ(pb.Registered, patron.Registered);
}

}  // namespace
}  // namespace lending_test
