// The item card: its labelled rows, the values of an item with and without
// notes and subjects, stepping through each catalog, and the list it leaves
// behind; and the two title cuts.
#include "catalog_library.h"

namespace browse_test {
namespace {

constexpr uint8_t Plain = 0x07, Emphasis = 0x0E, Bar = 0x70;

// 49 characters, a blank at position 50, then 20 without a blank.
const std::string LongTitle =
    "An Illustrated Guide to the Songs of Garden Birds OfEnglandAndScotland";

std::vector<TestItem> CardItems() {
  TestItem crows = {5, "Raven, Rita", "Crows", "598.8", "RAV", {"CROWS"}};
  TestItem guide = {42, "Sparrow, Jack", LongTitle, "598.2", "SPA", {}};
  guide.Cost = 12.5;
  guide.Date = {3, 7, 91};
  guide.Publisher = "Nature Press";
  guide.Source = "Purchase";
  guide.Copyright = "1991";
  TestItem owls = {7, "Hooter, Hal", "Owls at Night", "598.97", "HOO",
                   {"OWLS", "BIRDS OF PREY", "NIGHT"}};
  owls.Notes1 = "Colour plates.";
  owls.Notes2 = "Signed by the author.";
  owls.Cost = 1234.567;
  owls.Date = {11, 30, 5};
  return {crows, guide, owls};
}

class BrowseCard : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store(CardItems());
  }
};

// Title catalog: Crows, (An) Illustrated Guide, Owls. Typing "il" puts the
// guide on the middle line, ENTER opens its card.
const std::string GuideCard = "tc" + std::string("il") + Enter + Enter;

std::string Value(int row, int length) { return RowText(row, 21, length); }

TEST_F(BrowseCard, LabelledScreen) {
  Run(GuideCard);
  EXPECT_EQ(RowText(1, 35, 13), "S H E L V O X");
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(CellAttr(65, 2), Bar);
  const std::pair<int, const char*> labels[] = {
      {4, "          Author : "}, {5, "           Title : "}, {7, "  Classification : "},
      {8, "    Call Letters : "}, {9, "       Publisher : "}, {10, "          Source : "},
      {11, "       Copyright : "}, {12, "            Cost : "}, {13, "         Subject : "},
      {17, "         Subject : "}, {18, "           Notes : "}, {19, "                   "},
      {20, "   Reference No. : "}, {21, "    Catalog Date : "},
  };
  for (const auto& [row, label] : labels) {
    EXPECT_EQ(RowText(row, 2, 19), label) << row;
    EXPECT_EQ(CellAttr(3, row), row == 5 ? Emphasis : Plain) << row;  // the title catalog's label
  }
  EXPECT_EQ(RowText(25, 5, 62), "<Up/Down ARROW> steps through catalog.  <ESC> returns to file.");
  EXPECT_EQ(RowText(3, 2, 78), std::string(78, ' '));  // no title line 2
}

TEST_F(BrowseCard, ValuesOfAnItemWithoutNotesOrSubjects) {
  Run(GuideCard);
  EXPECT_EQ(Value(4, 25), "Sparrow, Jack            ");
  EXPECT_EQ(CellAttr(21, 4), Emphasis);
  EXPECT_EQ(Value(5, 58), LongTitle.substr(0, 50) + std::string(8, ' '));
  EXPECT_EQ(RowText(6, 2, 77), std::string(21, ' ') + "OfEnglandAndScotland" + std::string(36, ' '));
  EXPECT_EQ(Value(7, 10), "598.2     ");
  EXPECT_EQ(Value(8, 3), "SPA");
  EXPECT_EQ(Value(9, 15), "Nature Press   ");
  EXPECT_EQ(Value(10, 10), "Purchase  ");
  EXPECT_EQ(Value(11, 6), "1991  ");
  EXPECT_EQ(Value(12, 19), "12.50" + std::string(14, ' '));
  for (int row = 13; row <= 19; ++row) EXPECT_EQ(Value(row, 59), std::string(59, ' ')) << row;
  EXPECT_EQ(Value(20, 7), "42     ");
  EXPECT_EQ(Value(21, 8), "03/07/91");
  EXPECT_EQ(CellAttr(21, 21), Emphasis);
}

TEST_F(BrowseCard, ValuesOfAnItemWithNotesAndSubjects) {
  Run(GuideCard + Down);
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
  EXPECT_EQ(Value(5, 58), "Owls at Night" + std::string(45, ' '));
  EXPECT_EQ(Value(12, 19), "1234.57" + std::string(12, ' '));
  // In the order of their records, whatever their alphabetical order.
  EXPECT_EQ(Trimmed(Value(13, 59)), "OWLS");
  EXPECT_EQ(Trimmed(Value(14, 59)), "BIRDS OF PREY");
  EXPECT_EQ(Trimmed(Value(15, 59)), "NIGHT");
  EXPECT_EQ(Value(16, 59), std::string(59, ' '));
  EXPECT_EQ(Trimmed(Value(18, 59)), "Colour plates.");
  EXPECT_EQ(Trimmed(Value(19, 59)), "Signed by the author.");
  EXPECT_EQ(Value(20, 7), "7      ");
  EXPECT_EQ(Value(21, 8), "11/30/05");
}

TEST_F(BrowseCard, SteppingBackWipesWhatTheItemBeforeShowed) {
  Run(GuideCard + Down + Up);
  EXPECT_EQ(Value(4, 25), "Sparrow, Jack            ");
  EXPECT_EQ(Value(12, 19), "12.50" + std::string(14, ' '));
  for (int row = 13; row <= 19; ++row) EXPECT_EQ(Value(row, 59), std::string(59, ' ')) << row;
  EXPECT_EQ(RowText(6, 23, 20), "OfEnglandAndScotland");
}

TEST_F(BrowseCard, OnlyCapitalPAndHStepLikeTheArrows) {
  Run(GuideCard + "P");
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
  Run(GuideCard + "H");
  EXPECT_EQ(Value(4, 11), "Raven, Rita");
  Run(GuideCard + "p" + "h" + Ext(Key::PgDn) + Enter);
  EXPECT_EQ(Value(4, 13), "Sparrow, Jack");
}

// The list the card leaves, by title: the entry last shown on the middle
// line, blank lines above the first entry.
std::vector<std::string> Titles() {
  std::vector<std::string> lines;
  for (int line = 1; line <= ListLineCount; ++line) {
    const std::string upper = Upper(line);
    lines.push_back(upper.size() > 12 ? upper.substr(12, 5) : "");
  }
  return lines;
}

TEST_F(BrowseCard, LeavingCentresTheEntryLastShown) {
  struct Case {
    const char* What;
    std::string Keys;
    std::vector<std::string> Expected;
  } cases[] = {
      {"ESC", GuideCard + Esc, {"", "", "Crows", "An Il", "Owls ", "", ""}},
      {"Down past the last", GuideCard + Down + Down, {"", "Crows", "An Il", "Owls ", "", "", ""}},
      {"Up past the first", GuideCard + Up + Up, {"", "", "", "Crows", "An Il", "Owls ", ""}},
      {"ESC after stepping", GuideCard + Up + Esc, {"", "", "", "Crows", "An Il", "Owls ", ""}},
      // The lines above the first entry are empty, not what they held
      // before the card: Up and PgUp have nothing to move.
      {"then Up", GuideCard + Up + Esc + Up, {"", "", "", "Crows", "An Il", "Owls ", ""}},
      {"then PgUp", GuideCard + Up + Esc + PgUp, {"", "", "", "Crows", "An Il", "Owls ", ""}},
  };
  for (const Case& c : cases) {
    Run(c.Keys);
    EXPECT_EQ(Titles(), c.Expected) << c.What;
    EXPECT_EQ(RowText(24, 2, 7), "<ENTER>") << c.What;  // the whole screen drawn again
  }
}

TEST_F(BrowseCard, EnterOnAnEmptyMiddleLineDoesNothing) {
  Run("tz" + Enter);  // Owls on line 1, the middle line empty
  EXPECT_EQ(Upper(1), "598.97      Owls at Night");
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(RowText(24, 2, 7), "<ENTER>");
  // The entry read last is kept for a switch: the authors at OWLS.
  Run("tz" + Enter + F4);
  EXPECT_EQ(Upper(1), "598.8       Raven, Rita");
}

TEST_F(BrowseCard, AuthorCatalogCard) {
  // Authors: Hooter, Raven, Sparrow. "ah" puts Hooter on line 1.
  Run("ah" + Times(Up, 3) + Enter);
  EXPECT_EQ(RowText(2, 65, 9), " AUTHOR  ");
  EXPECT_EQ(CellAttr(3, 4), Emphasis);
  EXPECT_EQ(CellAttr(3, 5), Plain);
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
}

TEST_F(BrowseCard, SubjectCatalogShowsTheItemOncePerSubject) {
  // Subjects: BIRDS OF PREY (Owls), CROWS, NIGHT (Owls), OWLS (Owls).
  Run("sb" + Times(Up, 3) + Enter);
  EXPECT_EQ(RowText(2, 65, 9), " SUBJECT ");
  EXPECT_EQ(RowText(3, 2, 32), "         Subject : BIRDS OF PREY");
  EXPECT_EQ(CellAttr(3, 3), Emphasis);
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
  Run("sb" + Times(Up, 3) + Enter + Down);
  EXPECT_EQ(RowText(3, 2, 32), "         Subject : CROWS        ");
  EXPECT_EQ(Value(4, 11), "Raven, Rita");
  Run("sb" + Times(Up, 3) + Enter + Down + Down);
  EXPECT_EQ(RowText(3, 2, 32), "         Subject : NIGHT        ");
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
  Run("sb" + Times(Up, 3) + Enter + Down + Down + Down);
  EXPECT_EQ(RowText(3, 2, 32), "         Subject : OWLS         ");
  EXPECT_EQ(Value(4, 11), "Hooter, Hal");
  Run("sb" + Times(Up, 3) + Enter + Times(Down, 4));  // past the end: the list, OWLS centred
  EXPECT_EQ(Upper(MiddleLine), "598.97     OWLS");
}

TEST_F(BrowseCard, ListShowsTheTitleUpToItsLastBlankBeforePosition64) {
  Run("ti");
  EXPECT_EQ(Upper(1), "598.2       " + LongTitle.substr(0, 49));
}

// ---------------------------------------------------------------------------
// Where titles are cut
// ---------------------------------------------------------------------------

// n characters "x" with blanks at the given positions (1-based).
std::string TitleOf(size_t n, std::initializer_list<size_t> blanks) {
  std::string title(n, 'x');
  for (size_t at : blanks) title[at - 1] = ' ';
  return title;
}

TEST(BrowseTitleCuts, TitleHead) {
  struct Case {
    std::string Title;
    size_t Kept;
  } cases[] = {
      {TitleOf(63, {10}), 63},        // whole up to 63
      {TitleOf(64, {10, 63}), 63},    // the blank at 63 is kept
      {TitleOf(64, {10, 64}), 10},    // a blank at 64 is out of range
      {TitleOf(70, {20, 58}), 58},
      {TitleOf(70, {}), 63},          // no blank: cut at 63
      {TitleOf(70, {64, 65}), 63},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleHead(c.Title), c.Title.substr(0, c.Kept)) << c.Title;
}

TEST(BrowseTitleCuts, SplitTitle) {
  struct Case {
    std::string Title;
    size_t First;
  } cases[] = {
      {TitleOf(40, {5}), 40},        // whole, nothing left for row 6
      {TitleOf(56, {5}), 56},
      {TitleOf(57, {5, 56}), 56},
      {TitleOf(57, {5, 57}), 5},
      {TitleOf(70, {50}), 50},
      {TitleOf(70, {}), 56},         // no blank: cut at 56
      {TitleOf(70, {60}), 56},
  };
  for (const Case& c : cases) {
    std::string text = c.Title;
    EXPECT_EQ(SplitTitle(text), c.Title.substr(0, c.First)) << c.Title;
    EXPECT_EQ(text, c.Title.substr(c.First)) << c.Title;
  }
}

}  // namespace
}  // namespace browse_test
