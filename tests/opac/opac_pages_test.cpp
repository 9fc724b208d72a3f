// The web catalog's pages as a browser builds them (headless chromium), on
// the demo library and an item with code page letters, against what the
// catalog program's own browser shows for the same search.
#include "opac_server.h"

#include <catalog/catalog.h>
#include <opac/opac.h>

namespace opac_test {
namespace {

// An item whose texts hold letters of code page 437 beyond ASCII and the
// characters HTML must escape.
const char* const LettersCsv =
    "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
    "subject1,subject2,subject3,subject4,subject5\r\n"
    ",1993-05-01,\"Wei\xC3\x9F, K\xC3\xA4the\",Stra\xC3\x9F" "e \xC2\xBD caf\xC3\xA9,Verlag & S\xC3\xB6hne,1993,Gift,"
    "1.50,\"\xC3\x9C" "ber <b>Kochen</b> & \"\"Backen\"\"\",,641.5,,K\xC3\x9C" "CHE -- CAF\xC3\x89,,,,\r\n";

class OpacPages : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-opac"};
  OpacServer Server;
  std::string Lib;

  void SetUp() override {
    ASSERT_TRUE(ChromiumAvailable()) << "chromium is not installed (tools/install-deps installs it)";
    const std::string letters = Dir.Path + "/letters.csv";
    std::ofstream(letters, std::ios::binary) << LettersCsv;
    ASSERT_TRUE(MakeLibrary(Dir.Path, {DemoCsv(), letters}));
    Lib = Dir.Path + "/lib";
    ASSERT_TRUE(StartOpac(Lib, Server));
  }

  std::string Page(const std::string& target) { return Dom(Server.Url + target); }
};

// The catalog program's browser, in this process, on the same library:
// the catalog selection run on keys until they run out.
void RunCatalogBrowser(const std::string& lib, const std::string& keys) {
  ASSERT_EQ(chdir(lib.c_str()), 0);
  PlatformReset();
  EngineInit();
  CatalogProgram = {};
  ASSERT_TRUE(ReadConfigureSettings(CatalogConfig, 0, nullptr));
  CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
  BuildTitleLines();
  ScriptKeys(keys);
  MainState = 'S';
  EXPECT_THROW(CatalogSelection(), KeyScriptEmpty);
  CloseOpenCatalogFiles();
}

// The catalog's own text on the browser's line n (after the class number).
std::string BrowserText(int line) {
  std::string upper = RowText(3 * line, 3, 76);
  upper.erase(upper.find_last_not_of(' ') + 1);
  return upper.size() > 12 ? upper.substr(12) : "";
}

const std::string F5 = std::string{'\0', static_cast<char>(Key::F5)};

TEST_F(OpacPages, KeywordSearchListsTheItemsThatHaveTheWords) {
  struct Case {
    const char* Query;
    std::vector<std::string> Words, Titles;
  };
  const Case cases[] = {
      {"sea", {"SEA", "SEA", "SEAS"},
       {"20,000 Leagues Under the Sea", "The Old Man and the Sea", "The Path Between the Seas"}},
      {"old+sea", {"OLD"}, {"The Old Man and the Sea"}},
      {"mis%C3%A9rables", {"MISERABLES"}, {"Les Mis\xC3\xA9rables"}},
      {"zzyzx", {}, {}},
  };
  for (const Case& c : cases) {
    const std::string dom = Page(std::string("/search?type=keyword&q=") + c.Query);
    EXPECT_EQ(TextsOf(dom, "<span class=\"word\">"), c.Words) << c.Query;
    EXPECT_EQ(TextsOf(dom, "<span class=\"title\">"), c.Titles) << c.Query;
    if (c.Titles.empty()) {
      EXPECT_NE(dom.find("Nothing found for \xE2\x80\x9Czzyzx\xE2\x80\x9D"), std::string::npos) << dom;
    }
  }
}

TEST_F(OpacPages, ASearchFindsWhatTheCatalogBrowserFinds) {
  // Author catalog from D; a typed title search; a keyword search.
  const std::string authors = Page("/browse?type=author&letter=D");
  const std::string titles = Page("/search?type=title&q=great");
  const std::string words = Page("/search?type=keyword&q=sea");

  RunCatalogBrowser(Lib, "AD");
  std::vector<std::string> expected;
  for (int line = 1; line <= 7; ++line) expected.push_back(BrowserText(line));
  std::vector<std::string> leads = TextsOf(authors, "<span class=\"lead\">");
  leads.resize(7);
  EXPECT_EQ(leads, expected);
  EXPECT_EQ(expected.front(), "Darwin, Charles");

  // The typed search puts the entry found on the middle line.
  RunCatalogBrowser(Lib, "TAgreat\r");
  expected.clear();
  for (int line = 4; line <= 7; ++line) expected.push_back(BrowserText(line));
  std::vector<std::string> found = TextsOf(titles, "<span class=\"title lead\">");
  found.resize(4);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(expected.front(), "Great Expectations");

  // Nothing at or after the text: the last entry, on the middle line there.
  const std::string pastEnd = Page("/search?type=title&q=zzzz");
  RunCatalogBrowser(Lib, "TAzzzz\r");
  EXPECT_EQ(TextsOf(pastEnd, "<span class=\"title lead\">"), std::vector<std::string>{BrowserText(4)});
  EXPECT_NE(pastEnd.find("Nothing files at or after"), std::string::npos) << pastEnd;

  // The keyword catalog's entries of the word, from its middle line on.
  RunCatalogBrowser(Lib, "TA" + F5 + "sea\r");
  expected.clear();
  for (int line = 4; line <= 6; ++line) expected.push_back(BrowserText(line));
  EXPECT_EQ(TextsOf(words, "<span class=\"title\">"), expected);
}

TEST_F(OpacPages, PagesFollowOneAnotherInCatalogOrder) {
  // Every title of the catalog in filing order, as the index holds them.
  ASSERT_EQ(chdir(Lib.c_str()), 0);
  PlatformReset();
  EngineInit();
  ASSERT_TRUE(ReadConfigureSettings(CatalogConfig, 0, nullptr));
  std::string missing;
  ASSERT_TRUE(OpenCatalogFilesReadOnly(missing)) << missing;
  std::vector<std::string> all;
  for (const auto& [key, ref] : IndexWalk(CatalogFiles.TitleIndex)) {
    BookRecord book;
    ReadBookRecord(CatalogFiles.BookFile, ref, book);
    all.push_back(ShownText(book.Title));
  }
  CloseCatalogFilesReadOnly();
  ASSERT_EQ(all.size(), 64u);

  // "A" opens the title catalog at its first entry (the article goes).
  std::vector<std::string> shown;
  std::vector<std::string> firstPages;
  std::string url = Server.Url + "/browse?type=title&letter=A";
  for (int page = 0; page < 10 && !url.empty(); ++page) {
    const std::string dom = Dom(url);
    const std::vector<std::string> titles = TextsOf(dom, "<span class=\"title lead\">");
    EXPECT_LE(titles.size(), 20u);
    shown.insert(shown.end(), titles.begin(), titles.end());
    if (page == 1) {
      // Back from the second page: the first again, whole.
      const std::vector<std::string> back = TextsOf(Dom(LinkOf(dom, Server.Url, "prev")), "<span class=\"title lead\">");
      EXPECT_EQ(back, std::vector<std::string>(all.begin(), all.begin() + 20));
    }
    url = LinkOf(dom, Server.Url, "next");
  }
  EXPECT_EQ(shown, all);
}

TEST_F(OpacPages, AnItemsPageShowsItsCardAndItsSubjectsLeadToTheirList) {
  const std::string dom = Page("/item?ref=16");
  EXPECT_EQ(TextsOf(dom, "<h1>"), std::vector<std::string>{"Les Mis\xC3\xA9rables"});
  const std::vector<std::string> labels = TextsOf(dom, "<dt>");
  const std::vector<std::string> values = TextsOf(dom, "<dd>");
  ASSERT_EQ(labels.size(), values.size());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Author", "Hugo, Victor"},
      {"Title", "Les Mis\xC3\xA9rables"},
      {"Classification", "843.7"},
      {"Call Letters", "Hug"},
      {"Publisher", "A. Lacroix"},
      {"Source", "Book fair"},
      {"Copyright", "1862"},
      {"Cost", "9.95"},
      {"Subjects", "FRANCE -- SOCIAL CONDITIONS -- FICTIONPARIS (FRANCE) -- FICTION"},
      {"Notes", "In FrenchFive volumes in one"},
      {"Reference No.", "16"},
      {"Catalog Date", "11/20/91"},
  };
  std::vector<std::pair<std::string, std::string>> card;
  for (size_t i = 0; i < labels.size(); ++i) card.emplace_back(labels[i], values[i]);
  EXPECT_EQ(card, expected);

  // The second subject's link: the subject catalog from that heading.
  std::smatch m;
  const std::regex link("<a href=\"(/search\\?type=subject&amp;q=PARIS[^\"]*)\">");
  ASSERT_TRUE(std::regex_search(dom, m, link)) << dom;
  const std::string list = Dom(Server.Url + std::regex_replace(m[1].str(), std::regex("&amp;"), "&"));
  const std::vector<std::string> headings = TextsOf(list, "<span class=\"lead\">");
  ASSERT_FALSE(headings.empty()) << list;
  EXPECT_EQ(headings.front(), "PARIS (FRANCE) -- FICTION");
  EXPECT_EQ(TextsOf(list, "<span class=\"title\">").front(), "Les Mis\xC3\xA9rables");
}

TEST_F(OpacPages, CodePageLettersComeOutAsTheyWereTypedAndMarkupAsText) {
  // Found by its title with the letters typed, as UTF-8 in the address.
  const std::string list = Page("/search?type=title&q=Stra%C3%9Fe");
  ASSERT_FALSE(TextsOf(list, "<span class=\"title lead\">").empty()) << list;
  EXPECT_EQ(TextsOf(list, "<span class=\"title lead\">").front(), "Stra\xC3\x9F" "e \xC2\xBD caf\xC3\xA9");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(list, m, std::regex("<a href=\"(/item\\?ref=[0-9]+)\">Stra")));
  const std::string dom = Page(m[1].str());
  EXPECT_EQ(TextsOf(dom, "<h1>"), std::vector<std::string>{"Stra\xC3\x9F" "e \xC2\xBD caf\xC3\xA9"});
  const std::vector<std::string> values = TextsOf(dom, "<dd>");
  ASSERT_GE(values.size(), 10u);
  EXPECT_EQ(values[0], "Wei\xC3\x9F, K\xC3\xA4the");
  EXPECT_EQ(values[4], "Verlag & S\xC3\xB6hne");
  EXPECT_EQ(values[9], "\xC3\x9C" "ber <b>Kochen</b> & \"Backen\"");
  // The notes' markup stayed text: the browser made no element of it.
  const std::string main = dom.substr(dom.find("<main"));
  EXPECT_EQ(main.find("<b>"), std::string::npos) << main;
  EXPECT_NE(main.find("&lt;b&gt;Kochen&lt;/b&gt;"), std::string::npos) << main;
}

// The width and height a PNG file's header gives.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
                            static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
  };
  return {word(16), word(20)};
}

TEST_F(OpacPages, PagesAreDrawnAtAPhonesWidthAndAScreensWidth) {
  for (const auto& [width, height] : {std::pair{390, 844}, std::pair{1280, 900}}) {
    const std::string png = Dir.Path + "/page-" + std::to_string(width) + ".png";
    Chromium("--hide-scrollbars --window-size=" + std::to_string(width) + "," + std::to_string(height) +
             " --screenshot='" + png + "' '" + Server.Url + "/search?type=keyword&q=sea'");
    EXPECT_EQ(PngSize(png), std::make_pair(width, height)) << png;
  }
}

}  // namespace
}  // namespace opac_test
