// The labels: the call-number breaking, the wrapping and the card set as
// tables in process; then the program on small libraries, its PDF read
// back by pdftotext -bbox-layout (texts and their boxes on each label and
// card) and, rendered by pdftoppm, by zbarimg (every barcode).
#include <tests/support/shell.h>
#include <tests/support/testdir.h>
#include <tests/support/tmux.h>
#include <tools/shelvox-labels/shelvox-labels.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string Labels = SHELVOX_LABELS_PATH;
constexpr double Mm = 72.0 / 25.4;  // points

// ---------------------------------------------------------------------------
// In process
// ---------------------------------------------------------------------------

TEST(CallNumber, BrokenAtTheDecimalPointOnlyWhenItDoesNotFit) {
  struct Case {
    const char* ClassNo;
    size_t Room;  // characters a line holds
    std::vector<std::string> Lines;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"823.912", 8, {"823.912"}},
           {"823.912   ", 7, {"823.912"}},             // stored padded
           {"973.911092", 8, {"973", ".911092"}},      // the point starts the second line
           {"973.911092", 5, {"973", ".9110", "92"}},  // a part still too long is cut
           {"PR6039.O32", 6, {"PR6039", ".O32"}},
           {"FIC", 2, {"FI", "C"}},  // no point: cut where it must
           {".5", 1, {".", "5"}},    // nothing before the point to break at
           {"", 8, {}},
           {"   ", 8, {}},
       }) {
    const auto fits = [&](std::string_view text) { return text.size() <= c.Room; };
    EXPECT_EQ(BreakClassNumber(c.ClassNo, fits), c.Lines) << c.ClassNo << " in " << c.Room;
  }
}

TEST(CardText, WrappingKeepsListNumbersWithTheirWords) {
  struct Case {
    const char* Text;
    int First, Rest;
    std::vector<std::string> Lines;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"one two three", 20, 20, {"one two three"}},
           {"one two three", 7, 5, {"one two", "three"}},
           {"  blanks   between  ", 20, 20, {"blanks between"}},
           {"abcdefghij", 4, 3, {"abcd", "efg", "hij"}},
           {"1. FANTASY FICTION. I. Title.", 22, 22, {"1. FANTASY FICTION.", "I. Title."}},
           {"2. MIDDLE EARTH",
            4,
            20,
            {"2.", "MIDDLE EARTH"}},  // too long together for a line: apart
           {"", 10, 10, {}},
       })
    EXPECT_EQ(WrapText(c.Text, c.First, c.Rest), c.Lines) << c.Text;
}

// A text as the form stores it: padded with blanks to its field.
std::string Padded(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

LabelItem Item(const char* refNo, const char* author, const char* title, const char* classNo,
               const char* letters) {
  LabelItem item;
  item.Book.RefNo = RightAlignRefNo(refNo);
  item.Book.Author = Padded(author, AuthorLength);
  item.Book.Title = Padded(title, TitleLength);
  item.Book.ClassNo = Padded(classNo, ClassNoLength);
  item.Book.CallLetters = letters;
  return item;
}

// Five subjects and notes filling both lines: every card of the set runs
// onto a second one.
LabelItem BraudelItem() {
  LabelItem item = Item("2", "Braudel, Fernand",
                        "The Mediterranean and the Mediterranean World in the Age of Philip II",
                        "909.09822", "Bra");
  item.Book.Publisher = Padded("Harper Colophon", PublisherLength);
  item.Book.CopyrightYear = Padded("c1972", CopyrightYearLength);
  item.Notes = {
      Padded("Translated from the French edition of 1966 by Sian Reynolds", NoteLineLength),
      Padded("Two volumes in a slipcase, with maps, plates and an index", NoteLineLength)};
  item.Subjects = {
      "MEDITERRANEAN REGION -- HISTORY -- 1517", "SPAIN -- HISTORY -- PHILIP II, 1556-1598",
      "EUROPE -- ECONOMIC CONDITIONS -- TO 1789", "Mediterranean Sea -- Commerce -- History",
      "GEOGRAPHY, HISTORICAL -- MEDITERRANEAN"};
  return item;
}

TEST(CardSet, TracingsNumberTheSubjectsAndTraceTheTitleOnlyWhereItHasACard) {
  LabelItem item = Item("1", "Tolkien, J. R. R.", "The Hobbit", "823.912", "Tol");
  item.Subjects = {"FANTASY FICTION", "DRAGONS -- FICTION.", "middle earth"};
  EXPECT_EQ(TracingsOf(item),
            "1. FANTASY FICTION. 2. DRAGONS -- FICTION. 3. MIDDLE EARTH. I. Title.");
  item.Book.Author = Padded("", AuthorLength);
  EXPECT_EQ(TracingsOf(item), "1. FANTASY FICTION. 2. DRAGONS -- FICTION. 3. MIDDLE EARTH.");
  item.Subjects.clear();
  EXPECT_EQ(TracingsOf(item), "");
  // No title, no title card to trace.
  item.Book.Author = Padded("Tolkien, J. R. R.", AuthorLength);
  item.Book.Title = Padded("", TitleLength);
  EXPECT_EQ(TracingsOf(item), "");
  EXPECT_EQ(CardSetOf(item).size(), 1u);
}

TEST(CardSet, MainEntryTitleAndSubjectCardsWithContinuations) {
  const LabelItem item = BraudelItem();
  const std::vector<CatalogCard> cards = CardSetOf(item);
  // Each of the seven cards (main entry, title, five subjects) runs onto a
  // second one.
  ASSERT_EQ(cards.size(), 14u);
  const std::vector<CardLine> mainCard = {
      {0, 0, "909"},
      {1, 0, ".09822"},
      {2, 0, "Bra"},
      {0, 9, "Braudel, Fernand"},
      {1, 13, "The Mediterranean and the Mediterranean World"},
      {2, 9, "in the Age of Philip II. -- Harper Colophon,"},
      {3, 9, "c1972."},
      {5, 13, "Translated from the French edition of 1966 by"},
      {6, 9, "Sian Reynolds."},
      {7, 13, "Two volumes in a slipcase, with maps, plates"},
      {8, 9, "and an index."},
      {10, 13, "1. MEDITERRANEAN REGION -- HISTORY --"},
      {11, 9, "1517. 2. SPAIN -- HISTORY -- PHILIP II,"},
      {12, 9, "1556-1598. 3. EUROPE -- ECONOMIC CONDITIONS -- TO"},
      {13, 34, "(continued on next card)"},
  };
  EXPECT_EQ(cards[0].Lines, mainCard);
  const std::vector<CardLine> secondCard = {
      {0, 0, "909"},
      {1, 0, ".09822"},
      {2, 0, "Bra"},
      {0, 9, "Braudel, Fernand"},
      {1, 13, "The Mediterranean and the ... (card 2)"},
      {11, 9, "1789. 4. MEDITERRANEAN SEA -- COMMERCE --"},  // the rest of the tracings at the foot
      {12, 9, "HISTORY. 5. GEOGRAPHY, HISTORICAL --"},
      {13, 9, "MEDITERRANEAN. I. Title."},
  };
  EXPECT_EQ(cards[1].Lines, secondCard);

  // The title card and the subject cards: the heading at the second
  // indention above the main entry, subjects in capitals (as filed), a
  // heading of two lines hanging at column 15.
  struct Heading {
    std::vector<CardLine> Lines;
  };
  const std::vector<Heading> headings = {
      {{{0, 13, "The Mediterranean and the Mediterranean World"},
        {1, 15, "in the Age of Philip II"},
        {2, 9, "Braudel, Fernand"}}},
      {{{0, 13, "MEDITERRANEAN REGION -- HISTORY -- 1517"}, {1, 9, "Braudel, Fernand"}}},
      {{{0, 13, "SPAIN -- HISTORY -- PHILIP II, 1556-1598"}, {1, 9, "Braudel, Fernand"}}},
      {{{0, 13, "EUROPE -- ECONOMIC CONDITIONS -- TO 1789"}, {1, 9, "Braudel, Fernand"}}},
      {{{0, 13, "MEDITERRANEAN SEA -- COMMERCE -- HISTORY"}, {1, 9, "Braudel, Fernand"}}},
      {{{0, 13, "GEOGRAPHY, HISTORICAL -- MEDITERRANEAN"}, {1, 9, "Braudel, Fernand"}}},
  };
  for (size_t h = 0; h < headings.size(); ++h) {
    for (size_t part = 0; part < 2; ++part) {
      const std::vector<CardLine>& lines = cards[2 + 2 * h + part].Lines;
      for (const CardLine& line : headings[h].Lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line.Text << " on card " << 2 + 2 * h + part;
      const CardLine continued = {CardRows - 1, 34, ContinuedText};
      EXPECT_EQ(std::find(lines.begin(), lines.end(), continued) != lines.end(), part == 0) << h;
      EXPECT_EQ(lines.back().Text.find("I. Title.") != std::string::npos, part == 1) << h;
    }
  }
  for (const CatalogCard& card : cards)
    for (const CardLine& line : card.Lines) {
      EXPECT_LE(line.Column + static_cast<int>(line.Text.size()), CardColumns) << line.Text;
      EXPECT_LT(line.Row, CardRows) << line.Text;
    }
}

// Entered under its title: the title paragraph at the first indention with
// its later lines hanging at the second, no title card, no title tracing;
// the tracings at the foot.
TEST(CardSet, ItemWithoutAuthorIsEnteredUnderItsTitle) {
  LabelItem item =
      Item("3", "", "Whole Earth Catalog: access to tools, the last edition of the sixties", "050",
           "WHO");
  item.Book.Publisher = Padded("Portola", PublisherLength);
  item.Subjects = {"TOOLS -- CATALOGS"};
  const std::vector<CatalogCard> cards = CardSetOf(item);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].Lines, (std::vector<CardLine>{
                                {0, 0, "050"},
                                {1, 0, "WHO"},
                                {0, 9, "Whole Earth Catalog: access to tools, the last"},
                                {1, 13, "edition of the sixties. -- Portola."},
                                {13, 13, "1. TOOLS -- CATALOGS."},
                            }));
  EXPECT_EQ(cards[1].Lines[2], (CardLine{0, 13, "TOOLS -- CATALOGS"}));
  EXPECT_EQ(cards[1].Lines[3], (CardLine{1, 9, "Whole Earth Catalog: access to tools, the last"}));
}

// ---------------------------------------------------------------------------
// The program, its output read back
// ---------------------------------------------------------------------------

struct PdfWord {
  double X0, Y0, X1, Y1;  // points from the page's top left corner
  std::string Text;       // UTF-8
};
struct PdfPage {
  double Width = 0, Height = 0;
  std::vector<PdfWord> Words;
};

std::string Unescaped(std::string text) {
  for (auto [from, to] : {std::pair{"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&quot;", "\""},
                          {"&apos;", "'"},
                          {"&#39;", "'"},
                          {"&amp;", "&"}})
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::strlen(from), to);
  return text;
}

// The words of every page as pdftotext -bbox-layout finds them.
std::vector<PdfPage> ReadPdf(const std::string& pdf) {
  EXPECT_EQ(Shell("pdftotext -bbox-layout " + pdf + " words.html 2>pdftotext.err"), 0)
      << ReadAll("pdftotext.err");
  const std::string html = ReadAll("words.html");
  static const std::regex tag(
      R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfPage> pages;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    } else if (!pages.empty()) {
      pages.back().Words.push_back(
          {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), Unescaped(m[7])});
    }
  }
  return pages;
}

// Every barcode zbarimg finds on the pages rendered at 200 dpi, as
// "CODE-128:42", in no particular order.
std::vector<std::string> DecodeBarcodes(const std::string& pdf) {
  EXPECT_EQ(Shell("rm -f page-*.png && pdftoppm -r 200 -png " + pdf + " page"), 0);
  // Exit code 4: a page without any barcode.
  Shell("zbarimg -q page-*.png >codes.txt 2>zbarimg.err");
  std::vector<std::string> codes;
  std::istringstream in(ReadAll("codes.txt"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) codes.push_back(line);
  return codes;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The fixture: the demo list (items 1 to 63 in its order), or a few items
// that stretch a label or a card.
const char* const FewItems =
    "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
    "subject1,subject2,subject3,subject4,subject5\n"
    "1,1991-09-03,\"Tolkien, J. R. R.\",\"The Hobbit, or There and Back Again\",Allen & "
    "Unwin,1937,Purchase,"
    "8.95,Illustrated by the author,,823.912,Tol,FANTASY FICTION,DRAGONS -- FICTION,,,\n"
    "2,2024-05-01,\"Braudel, Fernand\",The Mediterranean and the Mediterranean World in the Age of "
    "Philip II,"
    "Harper Colophon,c1972,Gift,0,Translated from the French edition of 1966 by Sian Reynolds,"
    "\"Two volumes in a slipcase, with maps, plates and an index\",909.09822,Bra,"
    "MEDITERRANEAN REGION -- HISTORY -- 1517,\"SPAIN -- HISTORY -- PHILIP II, 1556-1598\","
    "EUROPE -- ECONOMIC CONDITIONS -- TO 1789,Mediterranean Sea -- Commerce -- History,"
    "\"GEOGRAPHY, HISTORICAL -- MEDITERRANEAN\"\n"
    "3,2024-06-10,,Whole Earth Catalog,Portola,1968,,,,,050,WHO,TOOLS -- CATALOGS,,,,\n"
    "40,2025-01-02,\"Garc\xc3\xad"
    "a M\xc3\xa1"
    "rquez, Gabriel\",Cien a\xc3\xb1os de soledad,Sudamericana,1967,,,,,"
    "PQ8180.173,Gar,,,,,\n"
    "41,1990-01-01,\"Tuchman, Barbara W.\",The Guns of "
    "August,Macmillan,1962,,,,,973.911092,Tuc,,,,,\n";

class LabelsProgram : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-labels"};
  void SetUp() override { ASSERT_TRUE(Dir.Enter()); }
  void MakeLibrary(const std::string& list) {
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " lib >/dev/null"), 0);
    ASSERT_EQ(Shell("cd lib && " SHELVOX_IMPORT_PATH " " + list + " >/dev/null"), 0) << list;
  }
  void MakeFewItems() {
    std::ofstream("few.csv") << FewItems;
    MakeLibrary(Dir.Path + "/few.csv");
  }
  // The tool in the library folder; its exit code, standard error in err.txt.
  int Run(const std::string& args, const std::string& input = "/dev/null") {
    return Shell("cd lib && " + Labels + " " + args + " <" + input + " 2>../err.txt");
  }
};

// A sheet's grid as its maker gives it (mm), with what the command line
// changes: every word lies wholly inside one label, the labels follow one
// another from the skipped ones on across the rows and onto the next sheet,
// and each barcode decodes back to the reference number of its label.
// Items 1 to 30 of the demo list, or item 1's five cards (main entry,
// title, three subjects).
TEST_F(LabelsProgram, SheetGridsAsNamed) {
  MakeLibrary(SHELVOX_SAMPLE_LIST);
  struct Case {
    const char* Args;
    double PageW, PageH;  // mm
    int Across, Down;
    double Left, Top, W, H, PitchX, PitchY;  // mm, the offsets included
    int Skip;
    int Labels;  // labels or cards made
  };
  for (const Case& c : std::initializer_list<Case>{
           {"--barcode --sheet avery-5160 --skip 2 --to 30", 215.9, 279.4, 3, 10, 4.7625, 12.7,
            66.675, 25.4, 69.85, 25.4, 2, 30},
           {"--barcode --sheet AVERY-L7160 --offset-x 1.5 --offset-y=-1 --to 30", 210, 297, 3, 7,
            8.71, 14.15, 63.5, 38.1, 66.04, 38.1, 0, 30},
           {"--spine --sheet avery-l7651 --left 6 --top 12 --skip 64 --to 30", 210, 297, 5, 13, 6,
            12, 38.1, 21.2, 40.6, 21.2, 64, 30},
           {"--spine --sheet avery-5167 --to 30", 215.9, 279.4, 4, 20, 7.14375, 12.7, 44.45, 12.7,
            52.3875, 12.7, 0, 30},
           {"--cards --sheet card-letter --skip 2 --to 1", 215.9, 279.4, 1, 3, 44.45, 25.4, 127,
            76.2, 127, 76.2, 2, 5},
           {"--cards --sheet card-a4 --to 1 --outline", 210, 297, 1, 3, 42.5, 36, 125, 75, 125, 75,
            0, 5},
       }) {
    SCOPED_TRACE(c.Args);
    ASSERT_EQ(Run(std::string(c.Args) + " -o ../out.pdf"), 0) << ReadAll("err.txt");
    const std::vector<PdfPage> pages = ReadPdf("out.pdf");
    const int perSheet = c.Across * c.Down;
    ASSERT_EQ(static_cast<int>(pages.size()), (c.Skip + c.Labels + perSheet - 1) / perSheet);
    std::map<int, std::vector<std::string>> labels;  // place on the sheets -> its words
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_NEAR(pages[p].Width, c.PageW * Mm, 0.5);
      EXPECT_NEAR(pages[p].Height, c.PageH * Mm, 0.5);
      for (const PdfWord& w : pages[p].Words) {
        const double cx = (w.X0 + w.X1) / 2 / Mm, cy = (w.Y0 + w.Y1) / 2 / Mm;
        const int col = static_cast<int>(std::floor((cx - c.Left) / c.PitchX));
        const int row = static_cast<int>(std::floor((cy - c.Top) / c.PitchY));
        ASSERT_TRUE(col >= 0 && col < c.Across && row >= 0 && row < c.Down)
            << w.Text << " off the grid";
        const double left = c.Left + col * c.PitchX, top = c.Top + row * c.PitchY;
        EXPECT_TRUE(w.X0 / Mm >= left && w.X1 / Mm <= left + c.W && w.Y0 / Mm >= top &&
                    w.Y1 / Mm <= top + c.H)
            << "'" << w.Text << "' crosses the edge of its label at column " << col << ", row "
            << row;
        labels[static_cast<int>(p) * perSheet + row * c.Across + col].push_back(w.Text);
      }
    }
    std::vector<int> places;
    for (const auto& [place, words] : labels) places.push_back(place);
    std::vector<int> expected(c.Labels);
    std::iota(expected.begin(), expected.end(), c.Skip);
    EXPECT_EQ(places, expected);
    const std::vector<std::string>& first = labels[c.Skip];
    if (std::string(c.Args).find("--cards") != std::string::npos) {
      EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 3),
                (std::vector<std::string>{"823.912", "Tol", "Tolkien,"}));
    } else if (std::string(c.Args).find("--barcode") != std::string::npos) {
      // Item n's reference number in figures on the n-th label.
      for (int n = 1; n <= 30; ++n) {
        const std::vector<std::string>& words = labels[c.Skip + n - 1];
        EXPECT_NE(std::find(words.begin(), words.end(), std::to_string(n)), words.end()) << n;
      }
      EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
                (std::vector<std::string>{"Shelvox", "Demo", "Library", "1"}));
      std::vector<std::string> want;
      for (int n = 1; n <= 30; ++n) want.push_back("CODE-128:" + std::to_string(n));
      EXPECT_EQ(Sorted(DecodeBarcodes("out.pdf")), Sorted(want));
    } else {
      EXPECT_EQ(first, (std::vector<std::string>{"823.912", "Tol"}));
    }
  }
}

// The card set of the item with five subjects and long notes, one card a
// page: each line of each card where its row and column put it, in DejaVu
// Sans Mono, nothing below the lines' end above the rod hole.
TEST_F(LabelsProgram, CardSetOnCardStock) {
  MakeFewItems();
  ASSERT_EQ(Run("--cards --sheet card --from 2 --to 2 -o ../cards.pdf"), 0) << ReadAll("err.txt");
  const std::vector<PdfPage> pages = ReadPdf("cards.pdf");
  const std::vector<CatalogCard> cards = CardSetOf(BraudelItem());
  ASSERT_EQ(pages.size(), cards.size());
  const double advance = 0.60205 * CardFontSize;  // DejaVu Sans Mono's advance: 1233 of 2048 units
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_NEAR(pages[p].Width, 127 * Mm, 0.5);
    EXPECT_NEAR(pages[p].Height, 76.2 * Mm, 0.5);
    for (const CardLine& line : cards[p].Lines) {
      // Each word of the line at its own column.
      size_t at = 0;
      while ((at = line.Text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = std::min(line.Text.find(' ', at), line.Text.size());
        const std::string word = Cp437ToUtf8(line.Text.substr(at, end - at));
        const double x = CardLeftMm * Mm + (line.Column + static_cast<double>(at)) * advance;
        const double y = CardTopMm * Mm + line.Row * CardLineHeight;
        const auto found =
            std::find_if(pages[p].Words.begin(), pages[p].Words.end(), [&](const PdfWord& w) {
              return w.Text == word && std::abs(w.X0 - x) < 0.5 && std::abs(w.Y0 - y) < 0.5;
            });
        EXPECT_NE(found, pages[p].Words.end())
            << "card " << p << " row " << line.Row << ": '" << word << "'";
        at = end;
      }
    }
    for (const PdfWord& w : pages[p].Words) {
      EXPECT_LT(w.Y1, 63 * Mm) << w.Text;
      EXPECT_LT(w.X1, 125 * Mm) << w.Text;
    }
  }
  EXPECT_EQ(Shell("pdffonts cards.pdf | grep -q DejaVuSansMono"), 0);
}

// Class numbers too long for a spine label at its largest size: broken at
// the point, never past the label's edge and never short of a character;
// the short name on a line of its own below.
TEST_F(LabelsProgram, LongClassNumbersStayOnTheSpineLabel) {
  MakeFewItems();
  ASSERT_EQ(Run("--spine --sheet avery-l7651 --name 'Elm Street Library' -o ../spine.pdf"), 0)
      << ReadAll("err.txt");
  const std::vector<PdfPage> pages = ReadPdf("spine.pdf");
  ASSERT_EQ(pages.size(), 1u);
  struct Expected {
    const char* ClassNo;
    const char* Letters;
  };
  const Expected items[] = {{"823.912", "Tol"},
                            {"909.09822", "Bra"},
                            {"050", "WHO"},
                            {"PQ8180.173", "Gar"},
                            {"973.911092", "Tuc"}};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(items[n].ClassNo);
    const double left = (4.75 + n * 40.6) * Mm, top = 10.7 * Mm;
    std::vector<PdfWord> words;
    for (const PdfWord& w : pages[0].Words)
      if (w.X0 >= left - 1 && w.X1 <= left + 38.1 * Mm + 1 && w.Y1 <= top + 21.2 * Mm + 1)
        words.push_back(w);
    std::string text;
    for (const PdfWord& w : words) {
      EXPECT_TRUE(w.X0 >= left && w.X1 <= left + 38.1 * Mm && w.Y0 >= top &&
                  w.Y1 <= top + 21.2 * Mm)
          << w.Text;
      text += w.Text;
    }
    EXPECT_EQ(text, std::string(items[n].ClassNo) + items[n].Letters + "ElmStreetLibrary");
    // The two of ten characters are too wide for 38 mm at 16 points.
    if (std::strlen(items[n].ClassNo) == 10) {
      ASSERT_GE(words.size(), 2u);
      const std::string_view classNo = items[n].ClassNo;
      EXPECT_EQ(words[0].Text, classNo.substr(0, classNo.find('.')));
      EXPECT_EQ(words[1].Text, classNo.substr(classNo.find('.')));
      EXPECT_LT(words[0].Y1, words[1].Y0 + 0.5) << "one over the other";
    }
  }
}

// A list on standard input, in its order: a reference number not in the
// catalog and a word that is none are told, the others are made, and the
// exit code says that not all were.
TEST_F(LabelsProgram, ListFromStandardInputWithNumbersNotInTheCatalog) {
  MakeFewItems();
  std::ofstream("list.txt") << "40\n999, 1\nabc\n";
  EXPECT_EQ(Run("--barcode --sheet avery-l7160 - -o ../list.pdf", "../list.txt"), 1);
  const std::string err = ReadAll("err.txt");
  EXPECT_NE(err.find("shelvox-labels: 'abc' on standard input is not a reference number"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("shelvox-labels: item 999 is not in the catalog; no label for it"),
            std::string::npos)
      << err;
  EXPECT_EQ(Sorted(DecodeBarcodes("list.pdf")),
            (std::vector<std::string>{"CODE-128:1", "CODE-128:40"}));
  // The first label is item 40's, its title converted from code page 437.
  const std::vector<PdfPage> pages = ReadPdf("list.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const auto firstLabel = [&](const std::string& text) {
    return std::find_if(pages[0].Words.begin(), pages[0].Words.end(), [&](const PdfWord& w) {
             return w.Text == text && w.X1 < (7.21 + 63.5) * Mm && w.Y1 < (15.15 + 38.1) * Mm;
           }) != pages[0].Words.end();
  };
  EXPECT_TRUE(firstLabel("40"));
  EXPECT_TRUE(firstLabel("a\xc3\xb1os"));
}

TEST_F(LabelsProgram, RangesAndDaysWithoutItemsWriteNothing) {
  MakeFewItems();
  struct Case {
    const char* Args;
    int Code;
    std::vector<std::string> Codes;  // the barcodes made
  };
  for (const Case& c : std::initializer_list<Case>{
           {"--from 900", 1, {}},
           {"--from 4 --to 39", 1, {}},
           {"--since 2025-01-03", 1, {}},
           {"--since 2024-05-01", 0, {"CODE-128:2", "CODE-128:3", "CODE-128:40"}},
           {"--from 3 --since 2024-01-01", 0, {"CODE-128:3", "CODE-128:40"}},
       }) {
    std::remove("out.pdf");
    EXPECT_EQ(Run(std::string("--barcode --sheet avery-5160 -o ../out.pdf ") + c.Args), c.Code)
        << c.Args;
    if (c.Codes.empty()) {
      EXPECT_EQ(ReadAll("err.txt"),
                "shelvox-labels: no items to make barcode labels of; nothing written\n");
      EXPECT_FALSE(std::ifstream("out.pdf").good()) << c.Args;
    } else {
      EXPECT_EQ(Sorted(DecodeBarcodes("out.pdf")), c.Codes) << c.Args;
    }
  }
}

TEST_F(LabelsProgram, WrongCommandLinesAndAFolderWithoutALibrary) {
  MakeFewItems();
  for (const char* args :
       {"", "--spine --cards", "--spine --sheet nosuch", "--cards --sheet avery-5160",
        "--barcode --sheet avery-5167", "--spine --sheet avery-5167 --skip 80",
        "--spine --from 5 --to 4", "--spine - --from 3", "--spine --offset-x 30",
        "--spine --since 2024-02-30", "--spine --left x", "--spine --to 123456", "--sheets --spine",
        "--spine extra", "--spine=1", "--spine --name \"$(printf '\\377')\""})
    EXPECT_EQ(Run(std::string(args) + " -o ../x.pdf"), 2) << args;
  EXPECT_FALSE(std::ifstream("x.pdf").good());
  EXPECT_EQ(Shell(Labels + " --spine -o x.pdf 2>err.txt"), 1);
  EXPECT_EQ(ReadAll("err.txt"), "shelvox-labels: no SHLV.CNF here; run it in a library folder\n");
  // The sheets by name, each with the kinds it takes.
  EXPECT_EQ(Shell(Labels + " --sheets >sheets.txt"), 0);
  EXPECT_NE(
      ReadAll("sheets.txt")
          .find("avery-l7651  A4, 65 labels 38.1 x 21.2 mm for spines (Avery L7651 and alike); "
                "spine, barcode\n"),
      std::string::npos)
      << ReadAll("sheets.txt");
}

// In a real terminal: PDF is never written onto the screen, and a list read
// from the keyboard says how to end it.
TEST_F(LabelsProgram, InATerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  MakeFewItems();
  TmuxSetup setup;
  setup.WorkDir = Dir.Path + "/lib";
  setup.Cols = 120;
  {
    TmuxSession tmux;
    setup.Command = Labels + " --spine";
    ASSERT_TRUE(TmuxStart(tmux, setup));
    int code = -1;
    ASSERT_TRUE(TmuxWaitForExit(tmux, code));
    EXPECT_EQ(code, 2);
    EXPECT_NE(TmuxCapture(tmux).find("shelvox-labels: standard output is a terminal: give --output "
                                     "FILE.pdf or redirect it"),
              std::string::npos)
        << TmuxCapture(tmux);
  }
  TmuxSession tmux;
  setup.Command = Labels + " --barcode --sheet avery-5160 - -o ../typed.pdf";
  ASSERT_TRUE(TmuxStart(tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(tmux, "shelvox-labels: type the reference numbers, then Ctrl-D"));
  TmuxSendText(tmux, "41 3");
  TmuxSendKeys(tmux, {"Enter", "C-d"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0) << TmuxCapture(tmux);
  EXPECT_EQ(Sorted(DecodeBarcodes("typed.pdf")),
            (std::vector<std::string>{"CODE-128:3", "CODE-128:41"}));
}

}  // namespace
