// Sort keys: the character table, folding, packing and the three builders.
#include <catalogdata/catalogdata.h>

#include "helpers.h"

namespace {

// A text longer than length is cut by the same resize, so the result has exactly the length that
// the packing needs.
std::string Padded(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

// " 00" n times, to follow a hex text.
std::string Zeros(int n) {
  std::string hex;
  for (int i = 0; i < n; ++i) hex += " 00";
  return hex;
}

// 40 characters of 6 bits each make the 30 bytes of a title or subject key. Expected values go
// through PackKeyText too, so the tables below check the key text, while PackedBytes checks the
// bytes themselves.
std::string TitleKeyOf(const std::string& keyText) { return PackKeyText(Padded(keyText, 40), 40); }
// An author key holds 24 characters, which pack into 18 bytes.
std::string AuthorKeyOf(const std::string& keyText) { return PackKeyText(Padded(keyText, 24), 24); }

struct TableRow {
  std::string Codes;  // the codes of the row
  uint8_t Entry;      // their sort character, 0 = dropped
};

// The counter is an int, so codes from 0x80 up are counted as they are and turned into a char only
// when appended.
std::string Range(int first, int last) {
  std::string codes;
  for (int c = first; c <= last; ++c) codes += static_cast<char>(c);
  return codes;
}

TEST(CatalogDataSortCharTable, EveryCodeHasTheEntryOfItsRow) {
  const TableRow rows[] = {
      {Range('A', 'Z') + Range('0', '9'), 0},  // checked apart: the character itself
      {" ", ' '},
      {"#%&()*+./:;<=>?[\\]^{|}~@", ' '},
      {"!\"$',`\x7F", 0},
      {"-", '!'},
      {"_", '"'},
      {"\x80\x87", 'C'},
      {"\x81\x96\x97\x9A\xA3", 'U'},
      {"\x82\x88\x89\x8A\x90", 'E'},
      {"\x83\x84\x85\x86\x8E\x8F\x91\x92\xA0", 'A'},
      {"\x8B\x8C\x8D\xA1", 'I'},
      {"\x93\x94\x95\x99\xA2", 'O'},
      {"\x98", 'Y'},
      {"\xA4\xA5", 'N'},
      {Range(0x9B, 0x9F), 0},
      {Range(0xA6, 0xFD), 0},
      {"\xFE", '_'},
      {"\xFF", 0},
  };
  // Counts how often each code is listed. A code left out or listed twice would otherwise pass
  // unnoticed, because the rows check only what they contain.
  int seen[256] = {};
  for (const TableRow& row : rows) {
    // Read as unsigned char because a plain char may be signed: 0x80 would then be negative and
    // index outside both arrays.
    for (unsigned char c : row.Codes) {
      ++seen[c];
      uint8_t expected = row.Entry;
      // Overrides the row's 0 for capitals and digits, which are their own sort characters. The
      // subtraction of 0x20 below is needed because the table starts at the blank.
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) expected = c;
      EXPECT_EQ(SortCharTable[c - 0x20], expected) << "code " << int(c);
    }
  }
  // Small letters are in no row, so they are counted here. Each has the entry of its capital: "b"
  // is 'b' - 'a' + 'A', which is "B".
  for (int c = 'a'; c <= 'z'; ++c) {
    ++seen[c];
    EXPECT_EQ(SortCharTable[c - 0x20], c - 'a' + 'A') << "code " << c;
  }
  for (int c = 0x20; c <= 0xFF; ++c) EXPECT_EQ(seen[c], 1) << "code " << c << " in exactly one row";
  // Codes below 0x20 lie before the start of the table, so SortChar has to answer 0, dropped,
  // without looking them up.
  EXPECT_EQ(SortChar(0x09), 0);
  EXPECT_EQ(SortChar(0x00), 0);
}

// Each character becomes its code less 0x20, a number from 0 to 63, and four of these 6-bit
// numbers fill three bytes, high bits first. "ABCD" is 33 34 35 36, or 100001 100010 100011
// 100100, which regroups as 86 28 E4.
TEST(CatalogDataPackKeyText, PacksFourCharactersIntoThreeBytes) {
  EXPECT_EQ(ToHex(PackKeyText("ABCD", 4)), "86 28 E4");
  EXPECT_EQ(ToHex(PackKeyText("    ", 4)), "00 00 00");
  EXPECT_EQ(PackKeyText("", 0), "");
  // The length of 4 stops the packing before the "9", so only "_", "!", the quote and the blank
  // are packed.
  EXPECT_EQ(ToHex(PackKeyText("_!\" 9", 4)), "FC 10 80");  // 63 1 2 0
  EXPECT_EQ(PackKeyText("ABCDEFG", 7).size(), 3u);       // no incomplete group
}

TEST(CatalogDataFoldKeyText, DropsAndLimits) {
  // The apostrophe and the comma are dropped, while each full stop turns into a blank, which is
  // why the result ends with one.
  EXPECT_EQ(FoldKeyText("O'Brien, Jr.", 70), "OBRIEN JR ");
  EXPECT_EQ(FoldKeyText("Caf\x82 Cr\x8Ame", 70), "CAFE CREME");
  EXPECT_EQ(FoldKeyText("a''''bcdef", 3), "ABC");  // dropped characters do not count
  EXPECT_EQ(FoldKeyText("a  b", 70), "A  B");      // no collapsing here
}

struct KeyCase {
  std::string Input;
  std::string TitleText;    // key text of MakeTitleKey, trailing blanks left off
  std::string SubjectText;  // key text of MakeSubjectKey; "=" for the same as the title
};

// Only titles lose a leading article, and only as "The", "THE", "A", "An" or "AN": "the sea" and
// "THe Sea" keep theirs. A number is turned into words only at the very start, so " 7 Up" keeps
// its digit, yet "-7 Up" does not, as the dropped hyphen leaves the 7 first. Digits can remain
// after the words, as in "NINETEEN HUNDRED84".
TEST(CatalogDataTitleAndSubjectKeys, TableExamples) {
  const KeyCase cases[] = {
      {"The Hobbit", "HOBBIT", "THE HOBBIT"},
      {"the sea", "THE SEA", "THE SEA"},
      {"A Tale of Two Cities", "TALE OF TWO CITIES", "A TALE OF TWO CITIES"},
      {"AN ESSAY", "ESSAY", "AN ESSAY"},
      {"THE HOBBIT", "HOBBIT", "THE HOBBIT"},
      {"An Essay", "ESSAY", "AN ESSAY"},
      {"A  Tale", " TALE", "A TALE"},
      {"a tale", "A TALE", "A TALE"},
      {"THe Sea", "THE SEA", "THE SEA"},
      {"The The", "THE", "THE THE"},  // only one article goes
      {"7 Habits", "SEVEN  HABITS", "="},
      {"13 Ways", "THIRTEEN  WAYS", "="},
      {"42 Answers", "FORTY  ANSWERS", "="},
      {"101 Dalmatians", "ONE HUNDRED01 DALMATIANS", "="},
      {"1984 Revisited", "NINETEEN HUNDRED84 REVISITED", "="},
      {"1066 and All That", "ONE THOUSAND66 AND ALL THAT", "="},
      {"2001: A Space Odyssey", "TWO THOUSAND001 A SPACE ODYSSEY", "="},
      {"20000 Leagues", "TWENTY THOUSAND000 LEAGUES", "="},
      {"100000 Miles", "ONEHUNDRED THOUSAND0MILES", "="},
      {"123456789 Days", "ONE HUNDRED MILLION2DAYS", "="},
      {"3D Graphics", "THREE  GRAPHICS", "="},
      {"19th Century", "NINETEEN  H CENTURY", "="},
      {"1984", "NINETEEN HUNDRED84", "="},
      {"Catch-22", "CATCH22", "="},
      {"Smith-Jones", "SMITHJONES", "="},
      {"Caf\x82 Cr\x8Ame", "CAFE CREME", "="},
      // Further number words and boundaries.
      {"25 Ways", "TWENTY  WAYS", "="},
      {"29", "TWENTY", "="},
      {"0 Hour", "ZERO  HOUR", "="},
      {"1100 Days", "ELEVEN HUNDRED00 DAYS", "="},
      {"1234567 X", "ONE MILLION234 X", "="},
      {"12345678901234567", "TWELVE QUADRILLION34", "="},
      {"123456789012345678 X", "ONE ZILLION234 X", "="},
      {"1984 2001", "NINETEEN HUNDRED84 2001", "="},
      {"7  Up", "SEVEN  UP", "="},
      {" 7 Up", " 7 UP", "="},
      {"-7 Up", "SEVEN  UP", "="},
      {"Hello,   World", "HELLO WORLD", "="},
      {"X\xFE", "X_", "X"},
      {"Rock_Roll", "ROCKROLL", "="},
      {"", "", ""},
  };
  for (const KeyCase& c : cases) {
    std::string subject = c.SubjectText == "=" ? c.TitleText : c.SubjectText;
    EXPECT_EQ(ToHex(MakeTitleKey(c.Input)), ToHex(TitleKeyOf(c.TitleText))) << "title «" << c.Input << "»";
    // TitleKeyOf serves for subjects as well, because both keys are 40 characters packed into 30
    // bytes. Hex text keeps a mismatch readable.
    EXPECT_EQ(ToHex(MakeSubjectKey(c.Input)), ToHex(TitleKeyOf(subject))) << "subject «" << c.Input << "»";
  }
}

// A leading "Mc" files as "MAC" in any letter case, and hyphens and underscores stay as "!" and
// the quote instead of being dropped as in titles. Runs of blanks shrink before the length is
// limited: in the last row the B is the 102nd character and still reaches the key.
TEST(CatalogDataAuthorKey, TableExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"McDonald, Ronald", "MACDONALD RONALD"},
      {"Mcbride", "MACBRIDE"},
      {"mcbride", "MACBRIDE"},
      {"Mc", "MAC"},
      {"MacLeod", "MACLEOD"},
      {"O'Brien", "OBRIEN"},
      {"Smith-Jones", "SMITH!JONES"},
      {"  Smith", " SMITH"},
      {"M\x81ller", "MULLER"},
      {"M.C. Escher", "M C ESCHER"},
      {"Smith    John", "SMITH JOHN"},
      {"3M_Group\xFE", "3M\"GROUP_"},
      {"", ""},
      {std::string(25, ' '), ""},
      // 25 characters are kept, 24 reach the key; "MC" still grows to "MAC".
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"MCDEFGHIJKLMNOPQRSTUVWXYZ", "MACDEFGHIJKLMNOPQRSTUVWX"},
      {std::string(1, 'A') + std::string(100, ' ') + "B", "A B"},
  };
  for (const auto& [input, keyText] : cases)
    EXPECT_EQ(ToHex(MakeAuthorKey(input)), ToHex(AuthorKeyOf(keyText))) << "author «" << input << "»";
}

TEST(CatalogDataSortKeys, PackedBytes) {
  // «HOBBIT»: H O B B = 40 47 34 34, I T and two blanks = 41 52 0 0.
  EXPECT_EQ(ToHex(MakeTitleKey("The Hobbit")), "A2 F8 A2 A7 40 00" + Zeros(24));
  // «MAC »: 45 33 35 0.
  EXPECT_EQ(ToHex(MakeAuthorKey("Mc")), "B6 18 C0" + Zeros(15));
  // «ABCD»: 33 34 35 36.
  EXPECT_EQ(ToHex(MakeSubjectKey("abcd")), "86 28 E4" + Zeros(27));
  // A blank packs to 0, so an empty text gives a key of zero bytes at full length, not an empty
  // string.
  EXPECT_EQ(MakeAuthorKey(""), std::string(18, '\0'));
  EXPECT_EQ(MakeTitleKey(""), std::string(30, '\0'));
  EXPECT_EQ(MakeSubjectKey(""), std::string(30, '\0'));
}

TEST(CatalogDataSortKeys, SquareSortsAfterEveryLetter) {
  // Code 0xFE becomes "_", the highest number, 63, while "Z" is 58, so the first bytes are FC and
  // EB. std::string compares bytes as unsigned, which makes FC the greater.
  EXPECT_GT(MakeTitleKey("\xFE"), MakeTitleKey("ZZZZ"));
  EXPECT_GT(MakeAuthorKey("\xFE"), MakeAuthorKey("ZZZZ"));
  // Subject keys drop the square, so nothing is left to pack.
  EXPECT_EQ(MakeSubjectKey("\xFE"), MakeSubjectKey(""));
}

TEST(CatalogDataSortKeys, TextLimits) {
  // A title is cut at 70 characters (after the article), a subject at 40;
  // blank runs make the cut visible in the key.
  std::string x = "X";
  // The Y is character 70 here and 71 in the next line, where it is lost. The cut comes before
  // blank runs shrink, or both would give "X Y".
  EXPECT_EQ(MakeTitleKey(x + std::string(68, ' ') + "Y"), TitleKeyOf("X Y"));
  EXPECT_EQ(MakeTitleKey(x + std::string(69, ' ') + "Y"), TitleKeyOf("X"));
  // The whole text has 74 characters, but the four of "The " go before the counting starts.
  EXPECT_EQ(MakeTitleKey("The " + x + std::string(68, ' ') + "Y"), TitleKeyOf("X Y"));
  EXPECT_EQ(MakeSubjectKey(x + std::string(38, ' ') + "Y"), TitleKeyOf("X Y"));
  EXPECT_EQ(MakeSubjectKey(x + std::string(39, ' ') + "Y"), TitleKeyOf("X"));
}

TEST(CatalogDataSortKeys, EqualFilingGivesEqualKeys) {
  EXPECT_EQ(MakeTitleKey("Caf\x82   Cr\x8Ame!"), MakeTitleKey("CAFE CREME"));
  // The colon becomes a blank and merges with the blank after it, and the slash becomes the single
  // blank between the years.
  EXPECT_EQ(MakeSubjectKey("world war: 1939/1945"), MakeSubjectKey("WORLD WAR 1939 1945"));
  EXPECT_EQ(MakeAuthorKey("o'brien,  flann"), MakeAuthorKey("OBRIEN FLANN"));
}

TEST(CatalogDataSortKeys, FixedLengthForAnyText) {
  std::string junk;
  // 37 is odd, so the 255 products are all different modulo 256: junk holds every byte value but
  // one, including a zero byte at its start.
  for (int i = 0; i < 255; ++i) junk += static_cast<char>((i * 37) & 0xFF);
  std::string digits(255, '9');
  for (const std::string& text : {junk, digits, std::string("\x01\x02\x1F"), std::string(300, 'M')}) {
    EXPECT_EQ(MakeAuthorKey(text).size(), AuthorKeyLength);
    EXPECT_EQ(MakeTitleKey(text).size(), TitleKeyLength);
    EXPECT_EQ(MakeSubjectKey(text).size(), SubjectKeyLength);
  }
}

// Packing keeps the order of the characters because the first one fills the highest bits. The
// empty key is all blanks and comes first, and "A B" precedes "AB" because the blank is 0.
TEST(CatalogDataSortKeys, OrderFollowsTheSortAlphabet) {
  const char* ordered[] = {"", " A", "A", "A B", "AB", "B", "C"};
  for (size_t i = 1; i < std::size(ordered); ++i)
    EXPECT_LT(MakeAuthorKey(ordered[i - 1]), MakeAuthorKey(ordered[i])) << ordered[i];
  EXPECT_LT(MakeAuthorKey("A-B"), MakeAuthorKey("A0"));  // "!" before the digits
  EXPECT_LT(MakeAuthorKey("A9"), MakeAuthorKey("AA"));   // digits before letters
}

}  // namespace
