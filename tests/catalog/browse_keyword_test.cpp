// F5 in the browser: the keyword prompt and the keyword catalog, driven with
// scripted keys on a library filled through the adding code's save.
#include "catalog_library.h"

namespace browse_test {
namespace {

constexpr uint8_t Emphasis = 0x0E;

// The word on line n of the keyword catalog, and the title after it.
std::string WordOn(int line) {
  const std::string upper = Upper(line);
  return upper.substr(0, upper.find(' '));
}
std::string TitleOn(int line) {
  const std::string upper = Upper(line);
  return upper.size() > 12 ? upper.substr(12) : "";
}

class BrowseKeyword : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    std::vector<TestItem> items = ThirteenItems();
    items.push_back({14, "Tolkien, J.R.R.", "The Lord of the Rings", "823.9", "TOL", {"FANTASY"}});
    items.push_back({15, "Hugo, Victor", "Les Mis\x82rables", "843.7", "HUG", {"FRENCH FICTION"}});
    Store(items);
  }
};

TEST_F(BrowseKeyword, AWordInTheMiddleOfATitleStandsOnTheMiddleLine) {
  Run("ta" + F5);
  // The prompt replaces the bar of row 24.
  EXPECT_EQ(RowText(24, 2, 40), "<ESC>cancel  <ENTER>find   KEYWORD(S) : ");
  EXPECT_EQ(CellAttr(2, 24), Emphasis);
  EXPECT_EQ(WhereX(), 42);
  EXPECT_EQ(WhereY(), 24);

  Run("ta" + F5 + "sea" + Enter);
  EXPECT_EQ(RowText(2, 65, 9), " KEYWORD ");
  EXPECT_EQ(WordOn(4), "SEA");
  EXPECT_EQ(TitleOn(4), "Deep Sea Life");
  EXPECT_EQ(Lower(4), "DAL         Dalton, Cy");
  // The words before it in filing order above, those after it below.
  EXPECT_EQ(WordOn(3), "RINGS");
  EXPECT_EQ(WordOn(5), "SPAIN");
  // The bars are back, the typed search waits after them.
  EXPECT_EQ(RowText(24, 2, 7), "<ENTER>");
  EXPECT_EQ(WhereX(), 57);
}

TEST_F(BrowseKeyword, APrefixAnAccentedWordAndTheFullWordOnTheLine) {
  Run("ta" + F5 + "mount" + Enter);
  EXPECT_EQ(WordOn(4), "MOUNTAINS");
  EXPECT_EQ(TitleOn(4), "Mountains High");
  Run("ta" + F5 + "MISERABLES" + Enter);
  EXPECT_EQ(WordOn(4), "MISERABLES");
  EXPECT_EQ(TitleOn(4), "Les Mis\xC3\xA9rables");
  // A stop word alone is taken as a beginning.
  Run("ta" + F5 + "is" + Enter);
  EXPECT_EQ(WordOn(4), "ISLANDS");
}

TEST_F(BrowseKeyword, TwoWordsNarrowTheListToTheItemsThatHaveBoth) {
  Run("ta" + F5 + "kites book" + Enter);
  EXPECT_EQ(WordOn(4), "KITES");
  EXPECT_EQ(TitleOn(4), "Kites and Kiting Book A");
  EXPECT_EQ(TitleOn(5), "Kites and Kiting Book MA");
  for (int line : {1, 2, 3, 6, 7}) EXPECT_EQ(Upper(line), "") << line;
  // Scrolling stays within them.
  Run("ta" + F5 + "kites book" + Enter + Down + Down);
  EXPECT_EQ(TitleOn(4), "Kites and Kiting Book MA");
  EXPECT_EQ(Upper(5), "");
  // Words in another order, and a second word that only begins one.
  Run("ta" + F5 + "lord ring" + Enter);
  EXPECT_EQ(WordOn(4), "LORD");
  EXPECT_EQ(TitleOn(4), "The Lord of the Rings");
  EXPECT_EQ(Upper(5), "");
}

TEST_F(BrowseKeyword, NoMatchTellsSoAndAsksAgainEscCancels) {
  Run("ta" + F5 + "zebra" + Enter);
  EXPECT_EQ(Trimmed(RowText(23, 2, 78)), "Nothing found for ZEBRA - change the words or press <ESC>");
  EXPECT_EQ(CellAttr(2, 23), Emphasis);
  EXPECT_EQ(RowText(24, 42, 5), "ZEBRA");
  EXPECT_EQ(WhereX(), 47);
  // Edited and found: the message goes, the frame line is back.
  Run("ta" + F5 + "zebra" + Enter + std::string(5, '\b') + "jazz" + Enter);
  EXPECT_EQ(TitleOn(4), "Jazz Age");
  EXPECT_EQ(CellChar(40, 23), 0xB0);
  // Two words that no item has together.
  Run("ta" + F5 + "jazz kites" + Enter);
  EXPECT_EQ(RowText(23, 2, 22), "Nothing found for JAZZ");

  // ESC: the title catalog as it was, with its bars.
  Run("ta" + F5 + "sea" + Esc);
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(TitleLines()[0], "Birds of the Coast");
  EXPECT_EQ(RowText(24, 2, 7), "<ENTER>");
  EXPECT_EQ(CellChar(40, 23), 0xB0);
  Run("ta" + F5 + "zebra" + Enter + Esc);
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(CellChar(40, 23), 0xB0);
}

TEST_F(BrowseKeyword, F3LeavesForTheTitlesAtTheItemAndF5EnterComesBack) {
  // As every switch: the place found on line 1.
  Run("ta" + F5 + "sea" + Enter + F3);
  EXPECT_EQ(RowText(2, 65, 9), "  TITLE  ");
  EXPECT_EQ(TitleLines()[0], "Deep Sea Life");
  Run("ta" + F5 + "sea" + Enter + F3 + F5 + Enter);
  EXPECT_EQ(RowText(2, 65, 9), " KEYWORD ");
  EXPECT_EQ(WordOn(4), "SEA");
  // F4 and F2 at the item of the middle line too.
  Run("ta" + F5 + "greece" + Enter + F4);
  EXPECT_EQ(RowText(2, 65, 9), " AUTHOR  ");
  EXPECT_EQ(Upper(1), "914.95      Irwin, Hal");
  Run("ta" + F5 + "greece" + Enter + F2);
  EXPECT_EQ(RowText(2, 65, 9), " SUBJECT ");
  EXPECT_EQ(Upper(1), "914.95     GREECE");
}

// «L'Étranger» was filed as LETRANGER alone, so "etranger" found nothing,
// and the prompt echoed "éTRANGER" where the search reads ETRANGER.
TEST_F(BrowseKeyword, AWordAfterAnElidedArticleIsFoundByItselfAndEchoedAsSearched) {
  Store({{16, "Camus, Albert", "L'\x90tranger", "843.9", "CAM", {"FRENCH FICTION"}}});
  Run("ta" + F5 + "\x82tranger");
  EXPECT_EQ(RowText(24, 42, 8), "ETRANGER");
  // The word alone, and the whole word under its joined form.
  const struct {
    const char* Typed;
    const char* Word;  // on the middle line
  } finds[] = {{"\x82tranger", "ETRANGER"}, {"l'\x82tranger", "LETRANGER"}};
  for (const auto& f : finds) {
    Run("ta" + F5 + f.Typed + Enter);
    EXPECT_EQ(WordOn(4), f.Word) << f.Typed;
    EXPECT_EQ(TitleOn(4), "L'\xC3\x89tranger") << f.Typed;
  }
  Run("ta" + F5 + "l'\x82tranger zebra" + Enter);
  EXPECT_EQ(Trimmed(RowText(23, 2, 78)), "Nothing found for L'ETRANGER ZEBRA - change the words or press <ESC>");
  // The check's recomputation and the rebuild file the word the same way.
  EXPECT_KEYWORD_INDEX_EXACT();
  const IndexEntries saved = KeywordIndexAndItsData().first;
  EXPECT_TRUE(RebuildComplete(RebuildCatalogIndexes({})));
  EXPECT_EQ(KeywordIndexAndItsData().first, saved);
}

TEST_F(BrowseKeyword, EnterShowsTheCardArrowsStepTheKeywordsEscBackToTheMenu) {
  Run("ta" + F5 + "sea" + Enter + Enter);
  EXPECT_EQ(RowText(2, 65, 9), " KEYWORD ");
  EXPECT_EQ(RowText(5, 21, 13), "Deep Sea Life");
  Run("ta" + F5 + "sea" + Enter + Enter + Down);
  EXPECT_EQ(RowText(5, 21, 16), "Castles in Spain");  // SPAIN follows SEA
  Run("ta" + F5 + "sea" + Enter + Enter + Down + Esc);
  EXPECT_EQ(WordOn(4), "SPAIN");
  // Typed search in the keyword catalog jumps to another word.
  Run("ta" + F5 + "sea" + Enter + "mu" + Enter);
  EXPECT_EQ(WordOn(4), "MUSIC");
  // ESC leaves for the selection menu, on the line F5 came from.
  Run("ta" + F5 + "sea" + Enter + Esc);
  EXPECT_EQ(RowText(11, 31, 17), " TITLE Catalog   ");
  EXPECT_EQ(CellAttr(31, 11), 0x70);
  RunToEnd("ta" + F5 + "sea" + Enter + Esc + "m");
  EXPECT_EQ(MainState, 'M');
}

}  // namespace
}  // namespace browse_test
