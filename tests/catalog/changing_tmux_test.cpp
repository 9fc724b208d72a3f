// The real catalog program in a real terminal, on the demo library made and
// filled by the build's own tools: the librarian changes the title of one
// item and deletes another, then finds the change in the title catalog and
// the deleted item gone; shelvox-check finds every file sound afterwards.
#include "changing_library.h"

#include <tests/support/tmux.h>

#include <signal.h>

namespace changing_test {
namespace {

// A path in single quotes for the shell.
std::string Quoted(const std::string& path) {
  // A path with a space in it, such as a b, comes out as 'a b', which the shell takes as one word.
  std::string quoted(1, '\'');
  quoted.append(path).push_back('\'');
  return quoted;
}

// Builds a fresh library in the test's own directory before each test, so that one test's changes
// and deletes cannot reach the next.
class ChangeTerminal : public CatalogLibrary {
 protected:
  TmuxSession Tmux;
  std::string Library;

  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so nothing below needs tmux to
    // be checked again.
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(Dir.Enter());
    std::string out;
    const std::string tools = TestBinaryDir() + "/tools/";
    std::string make = Quoted(tools + "shelvox-demo-library/shelvox-demo-library");
    make.append(" library");
    ASSERT_EQ(RunCommandIn(Dir.Path, make, out), 0) << out;
    Library = Dir.Path + "/library";
    std::string import = Quoted(tools + "shelvox-import/shelvox-import");
    import.append(" ").append(Quoted(TestSourceDir() + "/samples/demo-catalog.csv"));
    // Run inside the new library, not beside it, so the order matters: the directory must have
    // been made first.
    ASSERT_EQ(RunCommandIn(Library, import, out), 0) << out;
  }

  // A fatal failure inside a helper returns only from that helper, so callers wrap these two in
  // ASSERT_NO_FATAL_FAILURE to stop the test at the first screen that does not come.
  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
  void Type(const std::string& text, const std::string& wanted) { TmuxType(Tmux, text, wanted); }
};

TEST_F(ChangeTerminal, LibrarianChangesOneItemAndDeletesAnother) {
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Library;
  // Leak reports at exit would turn the exit code nonzero in a sanitizer build and fail the check
  // for 0 at the end.
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "eXit to DOS"));

  // Item 57 gets a new title.
  ASSERT_NO_FATAL_FAILURE(Type("c", "Enter Reference Number ..."));
  ASSERT_NO_FATAL_FAILURE(Type("57", "57"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Wuthering Heights"));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "<Page-Down> - previous"));
  ASSERT_NO_FATAL_FAILURE(Type("a", "Press <ESC> to select Options"));
  // These pass the date and the author and leave the cursor on the title.
  TmuxSendKeys(Tmux, {"Enter", "Enter"});
  ASSERT_NO_FATAL_FAILURE(Type("Zanzibar Notebook", "Zanzibar Notebook"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter", "Escape"}, "Select OPTION key"));
  // The paging line is back only once the form has left the option prompt, so the capture that
  // follows shows the item after the save.
  ASSERT_NO_FATAL_FAILURE(Type("s", "<Page-Down> - previous"));
  std::string screen = TmuxCapture(Tmux);
  EXPECT_NE(screen.find("Zanzibar Notebook"), std::string::npos) << screen;
  // The author was only passed with ENTER and must have kept its value.
  EXPECT_NE(screen.find("Brontë, Emily"), std::string::npos) << screen;

  // Item 38 is deleted; item 39 is shown next.
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Enter Reference Number ..."));
  ASSERT_NO_FATAL_FAILURE(Type("38", "38"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "To Kill a Mockingbird"));
  ASSERT_NO_FATAL_FAILURE(Type("a", "Press <ESC> to select Options"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Select OPTION key"));
  ASSERT_NO_FATAL_FAILURE(Type("d", "Are you sure you wish to DELETE this entry? (Y/N) ..."));
  ASSERT_NO_FATAL_FAILURE(Type("y", "An American Tragedy"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Enter Reference Number ..."));
  // The first ESC left the item for the number prompt, this one leaves the prompt for the main
  // menu.
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "eXit to DOS"));

  // The title catalog: the new title at Z, the deleted one gone from T.
  ASSERT_NO_FATAL_FAILURE(Expect({"o"}, "SUBJECT Catalog"));
  ASSERT_NO_FATAL_FAILURE(Type("t", "Enter LETTER (A-Z) for opening the CATALOG :"));
  ASSERT_NO_FATAL_FAILURE(Type("z", "Zanzibar Notebook"));
  screen = TmuxCapture(Tmux);
  // This looks only at the page on the screen; the index files as a whole are judged by the check
  // tool at the end.
  EXPECT_EQ(screen.find("Wuthering Heights"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "TITLE Catalog"));
  ASSERT_NO_FATAL_FAILURE(Type("t", "Enter LETTER (A-Z) for opening the CATALOG :"));
  ASSERT_NO_FATAL_FAILURE(Type("t", "Time, January 6, 1992"));
  // A second title of the same page is awaited before the capture, since a missing title proves
  // nothing on a page still being drawn.
  ASSERT_NO_FATAL_FAILURE(Expect({}, "The Two Towers"));
  screen = TmuxCapture(Tmux);
  EXPECT_EQ(screen.find("To Kill a Mockingbird"), std::string::npos) << screen;
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "TITLE Catalog"));
  ASSERT_NO_FATAL_FAILURE(Expect({"m"}, "eXit to DOS"));
  TmuxSendKeys(Tmux, {"x"});
  // Starts at -1 so that a code never filled in cannot pass for a clean exit.
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  EXPECT_EQ(code, 0);

  const ToolRun check = RunCheckTool(Library);
  EXPECT_EQ(check.Code, 0) << check.Out;
  // The leading space matters: without it "10 damaged" would match as well.
  EXPECT_NE(check.Out.find(" 0 damaged, 0 missing, 0 warnings"), std::string::npos) << check.Out;
}

// One item is saved and a second only typed when the hang-up comes. The first must reach the
// files, the second must not, and the program must end by itself with code 0.
TEST_F(ChangeTerminal, HangUpWhileTheFormIsShownKeepsWhatWasSavedAndNothingElse) {
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Library;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "eXit to DOS"));
  // Item 7 saved with a new title: its pages and headers are still in
  // memory when the terminal goes.
  ASSERT_NO_FATAL_FAILURE(Type("c", "Enter Reference Number ..."));
  ASSERT_NO_FATAL_FAILURE(Type("7", "7"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Pride and Prejudice"));
  ASSERT_NO_FATAL_FAILURE(Type("a", "Press <ESC> to select Options"));
  TmuxSendKeys(Tmux, {"Enter", "Enter"});
  // Waits for the last word alone, because the first three already stand on the screen as the old
  // title.
  ASSERT_NO_FATAL_FAILURE(Type("Pride and Prejudice, annotated", "annotated"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter", "Escape"}, "Select OPTION key"));
  ASSERT_NO_FATAL_FAILURE(Type("s", "<Page-Down> - previous"));
  // Item 8 half changed on the form.
  ASSERT_NO_FATAL_FAILURE(Expect({"PageUp"}, "Emma"));
  ASSERT_NO_FATAL_FAILURE(Type("a", "Press <ESC> to select Options"));
  TmuxSendKeys(Tmux, {"Enter", "Enter"});
  // No ENTER or ESC follows, so the signal arrives while the title field is still being edited.
  ASSERT_NO_FATAL_FAILURE(Type("Half typed", "Half typed"));
  // A result of 0 says only that the signal was sent; the wait below shows that the program ended.
  ASSERT_EQ(kill(TmuxPanePid(Tmux), SIGHUP), 0);
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  // SIGHUP kills a process by default, so a code of 0 means the program caught it and left in its
  // ordinary way.
  EXPECT_EQ(code, 0);

  const ToolRun check = RunCheckTool(Library);
  EXPECT_EQ(check.Code, 0) << check.Out;
  EXPECT_NE(check.Out.find(" 0 damaged, 0 missing, 0 warnings"), std::string::npos) << check.Out;
  // ReadCatalog takes no path, so the test process itself moves into the library before reading.
  ASSERT_EQ(chdir(Library.c_str()), 0);
  ResetCatalogProgram();
  CatalogConfig = LibrarySettings("", "", 'Y');
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(Trimmed(ReadItem(c, 7).Book.Title), "Pride and Prejudice, annotated");
  EXPECT_EQ(Trimmed(ReadItem(c, 8).Book.Title), "Emma");
}

}  // namespace
}  // namespace changing_test
