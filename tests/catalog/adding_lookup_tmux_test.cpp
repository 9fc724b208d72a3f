// The real catalog program in a real terminal against a Zebra the test
// starts on 127.0.0.1: the librarian presses I on the add form, types an
// ISBN, checks the filled form, saves it with S, and finds the item in the
// catalog through shelvox-export.
#include "catalog_library.h"

#include <tests/support/tmux.h>
#include <tests/support/zebra.h>
#include <tests/tools/shelvox-copycat/records.h>

#include <fstream>

namespace {

// Runs one whole terminal session: the fixture builds a demo library, starts a Zebra and writes a
// target list naming only that server, and the test then drives the catalog program through tmux.
// Each step pairs its keys with the text that must appear, so the steps depend on their order. The
// saved item is read back by a separate export process once the program has ended.
class LookupTerminal : public CatalogLibrary {
 protected:
  TmuxSession Tmux;
  ZebraServer Zebra;
  std::string Library;

  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(Dir.Enter());
    // The quote opened here closes after the program's path, so a build directory with blanks
    // stays one shell word.
    std::string out, demo = "'";
    demo += TestBinaryDir() + "/tools/shelvox-demo-library/shelvox-demo-library' library";
    ASSERT_EQ(RunCommandIn(Dir.Path, demo, out), 0) << out;
    Library = Dir.Path + "/library";
    ASSERT_TRUE(Zebra.Start(Dir.Path + "/zebra", ZebraRecords)) << Zebra.Problem;
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before the catalog starts.
    std::ofstream(Library + "/SHLV.TGT") << "zebra " << Zebra.Z3950() << "\n";
  }
  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
  void Type(const std::string& text, const std::string& wanted) { TmuxType(Tmux, text, wanted); }
};

TEST_F(LookupTerminal, LibrarianFillsTheFormByIsbnAndSavesIt) {
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Library;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  // A fatal failure inside a helper returns only from that helper; the wrapper ends the test too,
  // so no later keys go to the wrong screen.
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "eXit to DOS"));
  ASSERT_NO_FATAL_FAILURE(Type("a", "Press <ESC> to select Options"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "I - fill the form from another library's catalog by ISBN"));
  ASSERT_NO_FATAL_FAILURE(Type("i", "ISBN"));
  ASSERT_NO_FATAL_FAILURE(Type("978-0-261-10221-7", "978-0-261-10221-7"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "Filled from zebra: check each field, then S to save"));
  std::string screen = TmuxCapture(Tmux);
  EXPECT_NE(screen.find("Author .... Tolkien, J. R. R.________"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DRAGONS -- FICTION"), std::string::npos) << screen;
  // The librarian goes through the fields, then saves.
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Select OPTION key"));
  ASSERT_NO_FATAL_FAILURE(Type("s", "Press <ESC> to select Options"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "Select OPTION key"));
  ASSERT_NO_FATAL_FAILURE(Type("e", "eXit to DOS"));
  TmuxSendKeys(Tmux, {"x"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  EXPECT_EQ(code, 0);

  std::string out;
  ASSERT_EQ(RunCommandIn(Library, "'" + TestBinaryDir() + "/tools/shelvox-export/shelvox-export'", out), 0) << out;
  // The match starts at a comma, leaving the columns before the author unchecked. Values
  // containing a comma are quoted, the ISBN typed with hyphens is stored without them, and one
  // subject leaves four empty columns.
  EXPECT_NE(out.find(",\"Tolkien, J. R. R.\",\"The hobbit : or, There and back again\",Allen & Unwin,1937,,0.00,"
                     "Illustrated by the author.,ISBN 9780261102217,823,Tol,DRAGONS -- FICTION,,,,\r\n"),
            std::string::npos)
      << out;
}

}  // namespace
