// The real catalog program in a real terminal: a reader opens each catalog
// at a letter, scrolls, searches, switches catalogs and reads cards.
#include "catalog_library.h"

#include <tests/support/tmux.h>

#include <cstdlib>
#include <sstream>

namespace browse_test {
namespace {

// The program in the build folder: from ctest's environment, else three
// folders above this test program (tests/catalog/<program>).
std::string CatalogBinary() {
  if (const char* dir = std::getenv("SHELVOX_BINARY_DIR")) return std::string(dir) + "/catalog/catalog";
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path() /
         "catalog/catalog";
}

// Row n (1-25) of a captured pane.
std::string PaneRow(const std::string& capture, int row) {
  std::istringstream lines(capture);
  std::string line;
  for (int n = 1; n <= row && std::getline(lines, line); ++n) {
    if (n == row) return line;
  }
  return "";
}

class BrowseTerminal : public Library {
 protected:
  TmuxSession Tmux;

  void SetUp() override {
    Library::SetUp();
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (access(CatalogBinary().c_str(), X_OK) != 0) GTEST_SKIP() << "no " << CatalogBinary();
    Store(ThirteenItems());
  }

  // Sends keys, then waits for text to appear.
  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
  void Type(const std::string& text, const std::string& wanted) { TmuxType(Tmux, text, wanted); }
};

TEST_F(BrowseTerminal, ReaderBrowsesEachCatalogAndReadsCards) {
  TmuxSetup setup;
  setup.Command = CatalogBinary();
  setup.WorkDir = Dir.Path;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};  // a sanitized build's end
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "On-line catalog"));
  ASSERT_NO_FATAL_FAILURE(Expect({"o"}, "SUBJECT Catalog"));

  // The title catalog at D, one line down, a search, a card and a step.
  ASSERT_NO_FATAL_FAILURE(Type("t", "Enter LETTER (A-Z) for opening the CATALOG :"));
  ASSERT_NO_FATAL_FAILURE(Type("d", "Search For:"));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Deep Sea Life"));
  std::string screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 2).find("  TITLE  "), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 3).find("591.77      Deep Sea Life"), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 24).find("<PgUp><PgDn><↑><↓>scroll"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Down"}, "Kites and Kiting Book A"));
  ASSERT_NO_FATAL_FAILURE(Type("jazz", "Search For:JAZZ"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Lakes of the North"));
  screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 12).find("Jazz Age"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Catalog Date :"));
  screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 4).find("Author : Jones, Ivy"), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 13).find("Subject : MUSIC"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Down"}, "Klein, Jo"));

  // F4 and F2 from the list, the card of a subject entry, then back.
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Search For:"));
  ASSERT_NO_FATAL_FAILURE(Expect({"F4"}, " AUTHOR "));
  ASSERT_NO_FATAL_FAILURE(Expect({"F2"}, " SUBJECT "));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Catalog Date :"));
  screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 3).find("Subject : "), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Search For:"));
  ASSERT_NO_FATAL_FAILURE(Expect({"F6"}, "SUBJECT Catalog"));

  // The author catalog at M, its card, and the way out.
  ASSERT_NO_FATAL_FAILURE(Type("a", "Enter LETTER (A-Z)"));
  ASSERT_NO_FATAL_FAILURE(Type("m", "Moore, Lou"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Up", "Up", "Up"}, "Klein, Jo"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Catalog Date :"));
  screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 4).find("Author : Moore, Lou"), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 20).find("Reference No. : 13"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Search For:"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "AUTHOR Catalog"));
  ASSERT_NO_FATAL_FAILURE(Expect({"m"}, "eXit to DOS"));
  TmuxSendKeys(Tmux, {"x"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace browse_test
