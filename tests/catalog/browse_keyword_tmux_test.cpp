// The real catalog program in a real terminal on the demo library: F5, the
// word «ring», the item found on the middle line and its card.
#include "catalog_library.h"

#include <tests/support/tmux.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Rows count from 1, as on the screen. A row past the end of the capture gives "", so a search in
// it fails the check instead of reading out of range.
std::string PaneRow(const std::string& capture, int row) {
  std::istringstream lines(capture);
  std::string line;
  for (int n = 1; n <= row && std::getline(lines, line); ++n)
    if (n == row) return line;
  return "";
}

class KeywordTerminal : public CatalogLibrary {
 protected:
  TmuxSession Tmux;
  std::string Library;

  void SetUp() override {
    // The skip returns from here before a folder is entered or a tool is run, and the test body
    // does not run either.
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(Dir.Enter());
    std::string out;
    // Built by appends: the Release build warns about a literal plus a string here.
    std::string make = "'";
    make += TestBinaryDir();
    make += "/tools/shelvox-demo-library/shelvox-demo-library' library";
    ASSERT_EQ(RunCommandIn(Dir.Path, make, out), 0) << out;
    Library = Dir.Path + "/library";
    // The import runs inside the library folder the first command made, so the order of the two
    // matters. Single quotes keep a path with blanks one shell word.
    std::string import = "'";
    import += TestBinaryDir();
    import += "/tools/shelvox-import/shelvox-import' '";
    import += TestSourceDir();
    import += "/samples/demo-catalog.csv'";
    ASSERT_EQ(RunCommandIn(Library, import, out), 0) << out;
  }

  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
};

TEST_F(KeywordTerminal, ReaderFindsRingAnywhereInATitleAndOpensTheCard) {
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Library;
  // In an AddressSanitizer build a leak report at exit would change the exit code, which is
  // checked at the end.
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "On-line catalog"));
  ASSERT_NO_FATAL_FAILURE(Expect({"o"}, "SUBJECT Catalog"));
  TmuxSendText(Tmux, "t");
  ASSERT_TRUE(TmuxWaitForText(Tmux, "Enter LETTER (A-Z) for opening the CATALOG :")) << TmuxCapture(Tmux);
  TmuxSendText(Tmux, "a");
  ASSERT_TRUE(TmuxWaitForText(Tmux, "Search For:")) << TmuxCapture(Tmux);
  ASSERT_NO_FATAL_FAILURE(Expect({"F5"}, "KEYWORD(S) :"));
  TmuxSendText(Tmux, "ring");
  // The echo shows that all four letters have arrived before ENTER is sent.
  ASSERT_TRUE(TmuxWaitForText(Tmux, "KEYWORD(S) : RING")) << TmuxCapture(Tmux);
  // The blank after KEYWORD matters: the prompt's own "KEYWORD(S)" cannot satisfy this wait.
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, " KEYWORD "));
  std::string screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 12).find("RING        The Fellowship of the Ring"), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 13).find("Tolkien, J. R. R."), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 25).find("<F5>Keyword"), std::string::npos) << screen;

  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Catalog Date :"));
  screen = TmuxCapture(Tmux);
  EXPECT_NE(PaneRow(screen, 5).find("Title : The Fellowship of the Ring"), std::string::npos) << screen;
  EXPECT_NE(PaneRow(screen, 2).find(" KEYWORD "), std::string::npos) << screen;
  // One ESC per level: card to list, then list to selection menu.
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Search For:"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "TITLE Catalog"));
  ASSERT_NO_FATAL_FAILURE(Expect({"m"}, "eXit to DOS"));
  TmuxSendKeys(Tmux, {"x"});
  // Starts at -1 so that a code never filled in cannot pass for 0.
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  EXPECT_EQ(code, 0);
}

}  // namespace
