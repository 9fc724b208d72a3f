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
