// The texts between the web and the catalog: what a request sends, decoded
// and checked; what a page shows, escaped.
#include <opac/opac.h>

#include <gtest/gtest.h>

namespace {

TEST(OpacText, QueryValuesAreDecodedStrictly) {
  struct Case {
    const char* Sent;
    bool Good;
    const char* Decoded;
  };
  const Case cases[] = {
      {"sea+stories", true, "sea stories"},   {"caf%C3%A9", true, "caf\xC3\xA9"}, {"100%25", true, "100%"},
      {"%2e%2E", true, ".."},                 {"a%", false, ""},                  {"a%4", false, ""},
      {"%zz", false, ""},                     {"%+1", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(PercentDecode(c.Sent, out), c.Good) << c.Sent;
    if (c.Good) {
      EXPECT_EQ(out, c.Decoded) << c.Sent;
    }
  }
}

TEST(OpacText, SearchTextsGoToTheCodePageOrAreRefused) {
  struct Case {
    const char* Utf8;
    bool Good;
    const char* Cp437;
  };
  const Case cases[] = {
      {"Stra\xC3\x9F" "e \xC2\xBD caf\xC3\xA9", true, "Stra\xE1" "e \xAB caf\x82"},
      {"e\xCC\x81t\xC3\xA9", true, "\x82t\x82"},  // a combining accent composed first
      {"\xC5\xA0koda", true, "Skoda"},           // no code page form: the nearest letter
      {"\xE2\x98\x83 x", true, "  x"},           // no near letter either: a blank
      {"tab\there", true, "tab here"},           // control characters are blanks
      {"\xC3\x28", false, ""},                   // not UTF-8
      {"\xED\xA0\x80", false, ""},               // a surrogate
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(SearchTextToCp437(c.Utf8, out), c.Good) << c.Utf8;
    if (c.Good) {
      EXPECT_EQ(out, c.Cp437) << c.Utf8;
    }
  }
}

TEST(OpacText, ShownTextsAreEscapedAndLinksEncoded) {
  EXPECT_EQ(HtmlEscape("<b>\"Tom\" & 'Jerry'</b>"), "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;");
  EXPECT_EQ(ShownText("Les Mis\x82rables   "), "Les Mis\xC3\xA9rables");
  EXPECT_EQ(UrlEncode("PARIS (FRANCE) & caf\xC3\xA9"), "PARIS+%28FRANCE%29+%26+caf%C3%A9");
  std::string bytes;
  ASSERT_TRUE(BytesOfHex(HexOf(std::string("\x00\xff\x10 z", 5)), bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\x10 z", 5));
  EXPECT_FALSE(BytesOfHex("abc", bytes));
  EXPECT_FALSE(BytesOfHex("zz", bytes));
}

}  // namespace
