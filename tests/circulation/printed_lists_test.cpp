// The desk's lists on paper, read back from the printer's file: the loans
// due on a day line by line, and lists long enough for several pages, each
// page under the heading the catalog's reference list prints.
#include "circulation_library.h"

#include <cstdio>

namespace circulation_test {
namespace {

using lending_test::Lend;

const std::string DueDay = "01252027";  // the due day of a loan made on Day0

// The date line of a page as every printed list of the library begins it.
std::string DateLine(int page) {
  char number[8];
  std::snprintf(number, sizeof number, "%4d", page);
  return "01/04/2027" + std::string(59, ' ') + "Page" + number;
}

std::vector<std::string> FirstPageHeading(const std::string& listName) {
  std::string name = CenterText(listName, 78);
  name.erase(name.find_last_not_of(' ') + 1);
  return {DateLine(1),
          "                         S H E L V O X",
          "                             Lending Test Library",
          "                                     Desk",
          name,
          ""};
}

TEST_F(Desk, LoansDueOnADayShowAndPrintThePatronsNameNotCutShortByTheRepeatedDueDate) {
  ASSERT_EQ(lending_test::AddPatron("1003", "Fitzwilliam-Darcy, Elizabeth Georgiana"), PatronOutcome::Saved);
  ASSERT_EQ(Lend("1001", 1).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(Lend("1002", 2, AddDays(Day0, -1)).Outcome, CheckOutOutcome::Lent);  // due the day before
  ASSERT_EQ(Lend("1002", 4).Outcome, CheckOutOutcome::Lent);
  ASSERT_EQ(Lend("1003", 6).Outcome, CheckOutOutcome::Lent);
  Run(RunDueOnDay, DueDay + Enter + "p" + Enter);
  const std::vector<std::string> loans = {
      "  1     Title 1                                  Okafor, Ada",
      "  4     Title 4                                  McIntyre, Ewan",
      "  6     Title 6                                  Fitzwilliam-Darcy, Elizabet",
  };
  std::vector<std::string> page = FirstPageHeading("Loans due on 01/25/2027");
  page.insert(page.end(), loans.begin(), loans.end());
  page.insert(page.end(), {"", "3 items due"});
  EXPECT_EQ(PrintedPages("LPT1.PRN"), std::vector<std::vector<std::string>>{page});
  // The screen shows the same lines whole.
  EXPECT_EQ(Row(4), "Loans due on 01/25/2027");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RowText(6 + i, 3, 76), Fit(loans[static_cast<size_t>(i)], 76));
  EXPECT_EQ(Row(10), "3 items due");
}

// The contact is what the overdue list is for: the whole of it, on a line of
// its own under the patron, on the screen and on paper.
TEST_F(Desk, OverdueListShowsAndPrintsThePatronsWholeContactWithinTheListsWidth) {
  const std::string contact = "claire.moreau@example.org, 555 0123, Room 12 north";  // 50 characters
  ASSERT_EQ(lending_test::AddPatron("1003", "Moreau, Claire", "Volunteers at the desk", contact),
            PatronOutcome::Saved);
  ASSERT_EQ(Lend("1003", 3, AddDays(Day0, -30)).Outcome, CheckOutOutcome::Lent);
  Run(RunOverdueList, "p" + Enter);
  const std::vector<std::string> lines = {
      "Moreau, Claire                           1003       Volunteers at the de",
      "    " + contact,
      "  3     Title 3                                  due 12/26/2026  9 days late",
  };
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(RowText(6 + static_cast<int>(i), 3, 76), Fit(lines[i], 76));
  std::vector<std::string> page = FirstPageHeading("O V E R D U E   L I S T");
  page.insert(page.end(), lines.begin(), lines.end());
  page.insert(page.end(), {"", "1 item overdue, 1 patron"});
  EXPECT_EQ(PrintedPages("LPT1.PRN"), std::vector<std::vector<std::string>>{page});
}

struct PagedCase {
  const char* Name;
  bool Overdue;  // the overdue list, else the loans due on DueDay
  int Loans;     // items 1..Loans, the odd ones to 1001, the even ones to 1002
  size_t Pages;
};

void PrintTo(const PagedCase& c, std::ostream* os) { *os << c.Name; }

// The test library with items up to the case's count.
class LongLists : public Desk, public ::testing::WithParamInterface<PagedCase> {
 protected:
  void SetUp() override {
    Desk::SetUp();
    lending_test::ImportItems(7, GetParam().Loans);
    TitleLines();
  }
};

// A line of the list as what it stands for: a loan's line as "#RefNo",
// any other as its text up to the first two blanks.
std::string Digest(const std::string& line) {
  if (line.size() > 2 && line.starts_with("  ")) return "#" + Trimmed(line.substr(2, 6));
  return line.substr(0, line.find("  "));
}

TEST_P(LongLists, PrintEveryLoanOnceInOrderFiftyLinesToAPageUnderThePagesHeading) {
  const PagedCase& c = GetParam();
  const LoanDate lent = c.Overdue ? AddDays(Day0, -30) : Day0;
  for (int i = 1; i <= c.Loans; ++i)
    ASSERT_EQ(Lend(i % 2 ? "1001" : "1002", i, lent, true).Outcome, CheckOutOutcome::Lent) << i;
  std::vector<std::string> want;  // the list's lines as digests
  if (c.Overdue) {
    // Grouped by patron in name order: McIntyre's even items, then Okafor's odd ones.
    for (const auto& [name, first] : {std::pair{"McIntyre, Ewan", 2}, std::pair{"Okafor, Ada", 1}}) {
      want.push_back(name);
      for (int i = first; i <= c.Loans; i += 2) want.push_back("#" + std::to_string(i));
    }
    want.insert(want.end(), {"", std::to_string(c.Loans) + " items overdue, 2 patrons"});
    Run(RunOverdueList, "p" + Enter);
  } else {
    for (int i = 1; i <= c.Loans; ++i) want.push_back("#" + std::to_string(i));
    want.insert(want.end(), {"", std::to_string(c.Loans) + " items due"});
    Run(RunDueOnDay, DueDay + Enter + "p" + Enter);
  }

  const std::vector<std::vector<std::string>> pages = PrintedPages("LPT1.PRN");
  ASSERT_EQ(pages.size(), c.Pages);
  std::vector<std::string> got;
  for (size_t p = 0; p < pages.size(); ++p) {
    const int number = static_cast<int>(p) + 1;
    // Only the first page carries the banner, the titles and the list's
    // name; the others begin with their date and page line.
    const std::vector<std::string> heading =
        p == 0 ? FirstPageHeading(c.Overdue ? "O V E R D U E   L I S T" : "Loans due on 01/25/2027")
               : std::vector<std::string>{DateLine(number), ""};
    const std::vector<std::string>& page = pages[p];
    ASSERT_GT(page.size(), heading.size()) << "page " << number;
    EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + static_cast<long>(heading.size())), heading)
        << "page " << number;
    if (p + 1 < pages.size()) {
      EXPECT_EQ(page.size() - heading.size(), 50u) << "page " << number;
    }
    for (size_t i = heading.size(); i < page.size(); ++i) {
      EXPECT_LE(page[i].size(), 78u) << page[i];
      got.push_back(Digest(page[i]));
    }
  }
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Desk, LongLists,
    ::testing::Values(
        // 48 loans, a blank and the count: the first page full, no second.
        PagedCase{"FiftyLinesFillOnePageAndNoMore", false, 48, 1},
        // The count alone on the second page.
        PagedCase{"TheFiftyFirstLineStartsThePageAfter", false, 49, 2},
        // Okafor's line is the last of page 1, her items run on to page 2,
        // the count stands alone on page 3.
        PagedCase{"OverdueListOverThreePages", true, 97, 3}),
    [](const ::testing::TestParamInfo<PagedCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace circulation_test
