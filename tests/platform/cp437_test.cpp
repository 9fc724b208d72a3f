#include <gtest/gtest.h>
#include <platform/platform.h>

TEST(PlatformCp437, GlyphsRoundTripThroughUtf8) {
  struct Case {
    uint8_t Byte;
    const char* Utf8;
  };
  const Case cases[] = {{0xB0, "░"}, {0xB1, "▒"},      {0xC4, "─"}, {0xFE, "■"}, {0x18, "↑"},
                        {0x19, "↓"}, {0x82, "é"},      {0xA4, "ñ"}, {0x81, "ü"}, {0x7F, "⌂"},
                        {0xE1, "ß"}, {0xFF, "\u00A0"}, {'A', "A"}};
  for (const Case& c : cases) {
    std::string byte(1, static_cast<char>(c.Byte));
    EXPECT_EQ(Cp437ToUtf8(byte), c.Utf8) << int(c.Byte);
    std::string back;
    EXPECT_TRUE(Utf8ToCp437(c.Utf8, back)) << c.Utf8;
    EXPECT_EQ(back, byte) << c.Utf8;
  }
}

TEST(PlatformCp437, EveryByteHasItsOwnGlyphAndZeroShowsAsABlank) {
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  for (int b = 1; b < 256; ++b) {
    char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(glyph), b) << b;
    if (b < 0x20) {
      EXPECT_GE(glyph, 0x80u) << b;  // a picture, not a control code
    }
  }
}

TEST(PlatformCp437, ControlCodesStayTheirOwnCodes) {
  EXPECT_EQ(UnicodeToCp437(3), 3);  // a typed Ctrl-C
  EXPECT_EQ(UnicodeToCp437(27), 27);
  EXPECT_EQ(UnicodeToCp437(U'↑'), 0x18);
}

TEST(PlatformCp437, CharactersCodePage437LacksAreRefusedWithTheirOffset) {
  std::string out;
  size_t badAt = 99;
  EXPECT_FALSE(Utf8ToCp437("ab€c", out, &badAt));
  EXPECT_EQ(badAt, 2u);
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(0x1F600), -1);
  const char* invalid[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "a\xFF"};
  for (const char* text : invalid) EXPECT_FALSE(Utf8ToCp437(text, out)) << text;
  EXPECT_TRUE(Utf8ToCp437("", out));
  EXPECT_EQ(out, "");
}

// Letters without a code page 437 form become their closest letters;
// those with a form, and characters with no close letter, stay.
TEST(Transliteration, ClosestCodePage437Letters) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case cases[] = {
      {"Ha\xC5\xA1" "ek", "Hasek"},                      // š: the letter without its caron
      {"\xC5\xA0vejk", "Svejk"},                         // Š
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "L\xC3\xB3" "dz"},  // Łódź: ó has a form and stays
      {"Dvo\xC5\x99\xC3\xA1k", "Dvor\xC3\xA1k"},          // ř
      {"Erd\xC5\x91s", "Erdos"},                         // ő
      {"\xC5\x93uvre", "oeuvre"},                        // œ: two letters
      {"Garc\xC3\xAD" "a", "Garc\xC3\xAD" "a"},           // í has a form
      {"Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e"},           // ß is in code page 437
      {"\xC3\x86sop", "\xC3\x86sop"},                    // Æ too
      {"Gar\xC3\xA7on \xC3\xB1", "Gar\xC3\xA7on \xC3\xB1"},
      {"\xD0\x96\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xB3\xD0\xBE", "Zivago"},  // Cyrillic: ICU's Latin (Ž), then without the caron
      {"i\xCC\x81", "\xC3\xAD"},                         // i and a combining acute: í
      {"Lit\xCD\xA1sa", "Litsa"},                       // the ligature tie U+0361 composes with nothing
      {"t\xCD\xA0s x\xCC\x81 q\xEF\xB8\xA0", "ts x q"},    // U+0360, an acute on x, a half mark U+FE20
      {"\xE2\x98\x83", "\xE2\x98\x83"},                  // a snowman has no letter: it stays
      {"5 \xE2\x82\xAC", "5 \xE2\x82\xAC"},                // the euro sign is no letter: it stays
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TransliterateForCp437(c.In), c.Out) << c.In;
}

TEST(Transliteration, ComposingKeepsEverythingElse) {
  EXPECT_EQ(ComposeUtf8("Ma\xCC\x81rquez"), "M\xC3\xA1rquez");
  EXPECT_EQ(ComposeUtf8("Ha\xC5\xA1" "ek"), "Ha\xC5\xA1" "ek");  // composed already: unchanged
  EXPECT_EQ(ComposeUtf8("bad \xFF byte"), "bad \xFF byte");     // not UTF-8: left for the caller to report
}
