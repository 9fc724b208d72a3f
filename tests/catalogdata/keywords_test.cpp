// Keywords: the words of a text, an item's keywords by source, and the
// 11-byte keys.
#include <catalogdata/catalogdata.h>
#include <catalogdata/keywordecho.h>

#include "helpers.h"

namespace {

using Words = std::vector<std::string>;

TEST(CatalogDataKeywordWords, WordsOfATextAsTheyAreIndexed) {
  struct Case {
    const char* Text;  // code page 437
    Words Expected;
  };
  const Case cases[] = {
      {"The Lord of the Rings", {"LORD", "RINGS"}},                     // stop words out
      {"Les Mis\x82rables", {"LES", "MISERABLES"}},                     // accents folded, long word whole
      {"Caf\x82 Cr\x8Ame M\x81ller", {"CAFE", "CREME", "MULLER"}},
      {"Catch-22", {"CATCH", "22"}},                                    // a hyphen ends a word
      {"O'Brien's Children's Book", {"OBRIENS", "BRIENS", "CHILDRENS", "BOOK"}},  // dropped marks join
      // After an elided article or particle, the rest of the word too.
      {"L'\x90tranger", {"LETRANGER", "ETRANGER"}},
      {"Histoire d'une vie, qu'elle dit", {"HISTOIRE", "DUNE", "UNE", "VIE", "QUELLE", "ELLE", "DIT"}},
      {"Commedia dell'Arte", {"COMMEDIA", "DELLARTE", "ARTE"}},
      {"l`amour, l'a", {"LAMOUR", "AMOUR", "LA"}},                       // a one-letter rest is no word
      {"Rock'n'roll", {"ROCKNROLL"}},                                    // only an elided word splits
      {"1984: Revisited (2nd ed.)", {"1984", "REVISITED", "2ND", "ED"}},
      {"A B C 7 x", {}},                                                // one character: not indexed
      {"Wind, Sand and Stars", {"WIND", "SAND", "STARS"}},
      {"  rings  ", {"RINGS"}},
      {"SMITH/JONES;WAR&PEACE", {"SMITH", "JONES", "WAR", "PEACE"}},
      {"under_score \xFE" "box", {"UNDER", "SCORE", "BOX"}},
      {"Ring ring RING", {"RING", "RING", "RING"}},                     // duplicates kept here
      {"an AN aN the of in on to for with by", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeywordWords(c.Text), c.Expected) << c.Text;
  EXPECT_EQ(KeywordWords("The Lord of a Ring", false), (Words{"THE", "LORD", "OF", "A", "RING"}));
  EXPECT_EQ(KeywordWords("l'a", false), (Words{"LA", "A"}));
}

TEST(CatalogDataKeywordEcho, LettersFoldedAsTheWordsOtherCharactersAsTyped) {
  EXPECT_EQ(KeywordEcho("L'\x82TRANGER"), "L'ETRANGER");
  EXPECT_EQ(KeywordEcho("M\x81LLER CAF\x90-22, \xFE"), "MULLER CAFE-22, \xFE");
}

TEST(CatalogDataKeywordSource, LettersInAnyPlaceOtherCharactersIgnored) {
  struct Case {
    const char* Setting;
    bool Title, Subjects, Notes;
  };
  const Case cases[] = {
      {"T..", true, false, false}, {"TSN", true, true, true},    {".S.", false, true, false},
      {"..N", false, false, true}, {"NS ", false, true, true},   {"", true, false, false},
      {"   ", true, false, false}, {"XYZ", true, false, false},  {"tsn", true, true, true},
      {"S", false, true, false},   {"...N", true, false, false},  // only three places count
  };
  for (const Case& c : cases) {
    const KeywordSourceSet s = ParseKeywordSource(c.Setting);
    EXPECT_EQ(s.Title, c.Title) << '"' << c.Setting << '"';
    EXPECT_EQ(s.Subjects, c.Subjects) << '"' << c.Setting << '"';
    EXPECT_EQ(s.Notes, c.Notes) << '"' << c.Setting << '"';
  }
}

TEST(CatalogDataItemKeywords, EachSourceLetterAndEachKeywordOncePerItem) {
  ItemTexts texts;
  texts.Title = "The Ring and the Rings of Rings";
  texts.Subjects = {"FANTASY FICTION", "RINGS", "MIDDLE EARTH"};
  texts.Notes = {"First edition, ring bound", "Fantasy classic"};
  struct Case {
    const char* Setting;
    Words Expected;
  };
  const Case cases[] = {
      {"T..", {"RING", "RINGS"}},
      {".S.", {"FANTASY", "FICTION", "RINGS", "MIDDLE", "EARTH"}},
      {"..N", {"FIRST", "EDITION", "RING", "BOUND", "FANTASY", "CLASSIC"}},
      {"TSN", {"RING", "RINGS", "FANTASY", "FICTION", "MIDDLE", "EARTH", "FIRST", "EDITION", "BOUND", "CLASSIC"}},
  };
  // The keys an item is stored with are those of its keywords, in order.
  auto keysOf = [](const Words& words, std::string_view refNo) {
    std::string keys;
    for (const std::string& w : words) keys += MakeKeywordKey(w, refNo);
    return keys;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemKeywords(texts, ParseKeywordSource(c.Setting)), c.Expected) << c.Setting;
    for (const char* refNo : {"42", "12345"}) {
      std::string keys = "kept";
      AppendItemKeywordKeys(texts, refNo, ParseKeywordSource(c.Setting), keys);
      EXPECT_EQ(keys, "kept" + keysOf(c.Expected, refNo)) << c.Setting << " " << refNo;
    }
  }

  // Words alike in their first 8 characters are one keyword: the first met.
  ItemTexts longWords;
  longWords.Title = "International Internationale Internat";
  EXPECT_EQ(ItemKeywords(longWords, {}), (Words{"INTERNATIONAL"}));
  std::string keys;
  AppendItemKeywordKeys(longWords, "7", {}, keys);
  EXPECT_EQ(keys, keysOf({"INTERNATIONAL"}, "7"));
}

TEST(CatalogDataKeywordKey, WordPackedInSixBytesThenTheRefNo) {
  const std::string key = MakeKeywordKey("RING", "   42");
  ASSERT_EQ(key.size(), size_t(KeywordKeyLength));
  EXPECT_EQ(key.substr(0, 6), PackKeyText("RING    ", 8));
  EXPECT_EQ(key.substr(6), "   42");
  EXPECT_EQ(KeywordOfKey(key), "RING");
  EXPECT_EQ(KeywordRefNoOfKey(key), "   42");
  // Only 8 characters reach the key.
  EXPECT_EQ(MakeKeywordKey("MISERABLES", "    7"), MakeKeywordKey("MISERABL", "    7"));
  EXPECT_EQ(KeywordOfKey(MakeKeywordKey("MISERABLES", "    7")), "MISERABL");
  EXPECT_TRUE(SameKeyword("MISERABLES", MakeKeywordKey("MISERABLE", "    1")));
  EXPECT_FALSE(SameKeyword("RINGS", key));
  // A reference number typed short is right-aligned as stored.
  EXPECT_EQ(MakeKeywordKey("RING", "42"), key);
}

TEST(CatalogDataKeywordKey, FilingOrderWordsThenReferenceNumbers) {
  // In index order: a word before its longer forms, then the reference
  // numbers under one word, digits before letters.
  const std::string ordered[] = {
      MakeKeywordKey("1984", "    3"), MakeKeywordKey("RIN", "    9"),   MakeKeywordKey("RING", "    2"),
      MakeKeywordKey("RING", "   10"), MakeKeywordKey("RINGS", "    1"), MakeKeywordKey("RINGSIDE", "    1"),
      MakeKeywordKey("ZEBRA", "    1"),
  };
  for (size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
  // The search key of a prefix lies before every word beginning with it and
  // after every word before it.
  const std::string rin = KeywordSearchKey("RIN");
  EXPECT_LE(rin, MakeKeywordKey("RIN", "    1"));
  EXPECT_LT(rin, MakeKeywordKey("RING", "    1"));
  EXPECT_GT(rin, MakeKeywordKey("RIM", "99999"));
  EXPECT_EQ(rin.size(), size_t(KeywordKeyLength));
}

TEST(CatalogDataKeywordData, TheExactIndexOfSomeData) {
  CatalogData data;
  BookRecord hobbit;
  hobbit.RefNo = "    1";
  hobbit.Title = "The Hobbit";
  BookRecord rings;
  rings.RefNo = "    2";
  rings.Title = "The Fellowship of the Ring";
  BookRecord twin = rings;  // a second live book with RefNo 2: its entries are the first's
  twin.Title = "Ring Twin";
  data.Books = {{1, hobbit}, {3, rings}, {5, twin}};
  SubjectRecord s1;
  s1.RefNo = "    1";
  s1.Subject = "DRAGONS";
  SubjectRecord stray;
  stray.RefNo = "    9";  // no book: no entry
  stray.Subject = "ORPHANS";
  data.Subjects = {s1, stray};
  NoteRecord n2;
  n2.RefNo = "    2";
  n2.Line1 = "Boxed set";
  data.Notes = {n2};

  const std::vector<KeywordEntry> titles = KeywordEntriesOfData(data, ParseKeywordSource("T"));
  const std::vector<KeywordEntry> expected = {
      {MakeKeywordKey("FELLOWSHIP", "    2"), 3},
      {MakeKeywordKey("HOBBIT", "    1"), 1},
      {MakeKeywordKey("RING", "    2"), 3},
      {MakeKeywordKey("TWIN", "    2"), 5},
  };
  EXPECT_EQ(titles, expected);
  const std::vector<KeywordEntry> all = KeywordEntriesOfData(data, AllKeywordSources);
  EXPECT_EQ(all.size(), 7u);  // and BOXED, SET, DRAGONS
  EXPECT_TRUE(std::find(all.begin(), all.end(), KeywordEntry{MakeKeywordKey("DRAGONS", "    1"), 1}) != all.end());
  EXPECT_TRUE(std::find(all.begin(), all.end(), KeywordEntry{MakeKeywordKey("BOXED", "    2"), 3}) != all.end());
}

}  // namespace
