/*
 * Checks the toolkit's small helpers: which month and day pairs count as dates, how numbers and
 * fixed-width fields become text, and what is reported as today's date and free disk space. The
 * table tests print the failing input with the result. Where an answer would depend on the clock,
 * the disks or the environment, the test sets that source first, and the fixture resets the
 * platform before each test.
 */
#include <toolkit/toolkit.h>

#include <platform/platform.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ToolkitHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformReset(); }
};

TEST_F(ToolkitHelperTest, ValidCatalogDayIsTheDateEditorsRule) {
  // No year is given, so 29 February is accepted. 0/0 passes as a pair, but a zero in just one
  // place is refused.
  const struct {
    int Month, Day;
    bool Valid;
  } cases[] = {
      {0, 0, true},   {0, 1, false},  {1, 0, false},  {1, 31, true},   {1, 32, false},
      {2, 29, true},  {2, 30, false}, {4, 30, true},  {4, 31, false},  {11, 31, false},
      {12, 31, true}, {13, 1, false}, {99, 1, false}, {-1, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidCatalogDay(c.Month, c.Day), c.Valid) << c.Month << "/" << c.Day;
}

// The import's and the export's rule for four-digit dates: the calendar's,
// leap years included, unlike the date editor's.
TEST_F(ToolkitHelperTest, CalendarDayKnowsLeapYears) {
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 has one. A zero month and
  // day are refused here, unlike in ValidCatalogDay.
  const struct {
    int Year, Month, Day;
    bool Valid;
  } cases[] = {
      {2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2023, 4, 30, true}, {2023, 4, 31, false}, {2023, 12, 31, true}, {2023, 13, 1, false},
      {2023, 0, 0, false}, {2023, 1, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalendarDay(c.Year, c.Month, c.Day), c.Valid) << c.Year << "-" << c.Month << "-" << c.Day;
}

TEST_F(ToolkitHelperTest, TwoDigits) {
  // Numbers outside 0 to 99 give two blanks, so the result keeps its width of two.
  const std::pair<int, const char*> cases[] = {
      {0, "00"}, {5, "05"}, {7, "07"}, {10, "10"}, {42, "42"}, {99, "99"}, {100, "  "}, {-1, "  "},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(TwoDigits(n), text) << n;
}

TEST_F(ToolkitHelperTest, UnderscoreTrailing) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABC  ", "ABC__"},
      {"A B", "A B"},
      {"", ""},
      {"   ", "___"},
      {"AB \x01", "AB__"},  // control codes count as blanks
      {" \xFF", " \xFF"},   // a non-blank last character stops at once
      {std::string(68, 'A') + "  XYZ", std::string(68, 'A') + "__"},  // cut to 70 first
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(UnderscoreTrailing(text), shown) << text;
}

TEST_F(ToolkitHelperTest, Trims) {
  EXPECT_EQ(TrimRight5("AB   "), "AB");
  EXPECT_EQ(TrimRight5(" A B "), " A B");
  // The cut to five characters comes before the trim: "ABCD " is left, then "ABCD".
  EXPECT_EQ(TrimRight5("ABCD  X"), "ABCD");
  EXPECT_EQ(TrimRight5("ABCDEFG"), "ABCDE");
  EXPECT_EQ(TrimRight5("     "), "");
  EXPECT_EQ(TrimRight5(""), "");
  EXPECT_EQ(TrimLeft6("   17"), "17");
  EXPECT_EQ(TrimLeft6(" 1 2 "), "1 2 ");
  // Leading blanks count towards the six characters kept: "  1234" is cut out first, then trimmed
  // to "1234".
  EXPECT_EQ(TrimLeft6("  12345678"), "1234");
  EXPECT_EQ(TrimLeft6("      X"), "");
  EXPECT_EQ(TrimLeft6(""), "");
}

TEST_F(ToolkitHelperTest, GetTodayGivesTheTwoDigitYear) {
  struct DayCase {
    int Year, Month, Day;
    // The year modulo 100, so 1999 and 2099 both give 99.
    uint8_t TwoDigitYear;
  };
  const DayCase cases[] = {
      {2000, 1, 1, 0}, {2024, 2, 29, 24}, {1990, 12, 31, 90}, {1999, 6, 30, 99}, {2099, 7, 4, 99},
  };
  for (const DayCase& c : cases) {
    SetTodayForTest(c.Year, c.Month, c.Day);
    const CatalogDate today = GetToday();
    EXPECT_EQ(today.Month, c.Month) << c.Year;
    EXPECT_EQ(today.Day, c.Day) << c.Year;
    EXPECT_EQ(today.Year, c.TwoDigitYear) << c.Year;
  }
}

TEST_F(ToolkitHelperTest, DiskFreeKBForADriveThatCannotBeAsked) {
  // A value inherited from the environment could give drive Q a folder, and with it a real answer.
  unsetenv("SHLVOX_DRIVE_Q");
  EXPECT_EQ(DiskFreeKB('Q'), 65535.0);
}

TEST_F(ToolkitHelperTest, DiskFreeKBAsksOnlyCapitalDriveLetters) {
  std::string asked;
  SetFreeSpaceForTest([&](std::string_view path) {
    asked = path;
    return 1234.5;
  });
  EXPECT_EQ(DiskFreeKB('C'), 1234.5);
  EXPECT_EQ(asked, "C:");
  // Emptied so that the check after the loop proves none of these characters reached the function.
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII.
  asked.clear();
  for (char letter : {'c', '\\', ' ', '@', '['}) EXPECT_EQ(DiskFreeKB(letter), 65535.0) << letter;
  EXPECT_EQ(asked, "");
  EXPECT_EQ(PathFreeKB("/srv/library/"), 1234.5);
  EXPECT_EQ(asked, "/srv/library/");
}

}  // namespace
