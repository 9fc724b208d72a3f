// The real circulation program in a real terminal, on the demo library with
// its loans: two items checked out with scanned numbers, an overdue one
// checked in late, the overdue list printed to a file; then shelvox-check
// finds every file sound.
#include <tests/catalog/catalog_library.h>
#include <tests/support/tmux.h>

#include <lending/lending.h>

namespace {

class DeskTerminal : public CatalogLibrary {
 protected:
  TmuxSession Tmux;
  std::string Library;

  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(Dir.Enter());
    std::string tools = "'";
    tools += TestBinaryDir() + "/tools/";
    std::string out;
    ASSERT_EQ(RunCommandIn(Dir.Path, tools + "shelvox-demo-library/shelvox-demo-library' library", out), 0) << out;
    Library = Dir.Path + "/library";
    ASSERT_EQ(RunCommandIn(Library, tools + "shelvox-import/shelvox-import' '" + TestSourceDir() + "/samples/demo-catalog.csv'", out), 0) << out;
    ASSERT_EQ(RunCommandIn(Library, tools + "shelvox-demo-library/shelvox-demo-library' --loans", out), 0) << out;
  }

  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
  // A barcode scanner: the digits and ENTER at once.
  void Scan(const std::string& digits, const std::string& then) {
    TmuxSendText(Tmux, digits);
    ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, then));
  }
};

TEST_F(DeskTerminal, CheckOutTwoScannedCheckInOneLatePrintTheOverdueList) {
  const std::string printer = Dir.Path + "/overdue.prn";
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/circulation/circulation";
  setup.WorkDir = Library;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0", "SHLVOX_PRINTER=" + printer};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "patron's Loans and renewals"));
  ASSERT_NO_FATAL_FAILURE(Expect({"c"}, "Patron number :"));
  ASSERT_NO_FATAL_FAILURE(Scan("2001", "Moreau, Claire"));
  ASSERT_NO_FATAL_FAILURE(Scan("20", "Due back"));
  ASSERT_NO_FATAL_FAILURE(Scan("21", "21    "));
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "eXit"));
  // Item 1 went out 30 days ago for 21: 9 days late.
  ASSERT_NO_FATAL_FAILURE(Expect({"i"}, "Reference No. :"));
  ASSERT_NO_FATAL_FAILURE(Scan("1", "9 DAYS LATE"));
  EXPECT_NE(TmuxCapture(Tmux).find("Lent to Okafor, Ada (1001)"), std::string::npos) << TmuxCapture(Tmux);
  ASSERT_NO_FATAL_FAILURE(Expect({"Escape"}, "eXit"));
  ASSERT_NO_FATAL_FAILURE(Expect({"o"}, "O V E R D U E   L I S T"));
  ASSERT_NO_FATAL_FAILURE(Expect({"p"}, "Printed to"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter", "Escape"}, "eXit"));
  TmuxSendKeys(Tmux, {"x"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  EXPECT_EQ(code, 0);

  // What the printer got: the library's title, the one patron still
  // overdue with her item, nothing of the returned one.
  const std::vector<uint8_t> bytes = FileBytes(printer);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("Shelvox Demo Library"), std::string::npos) << text;
  EXPECT_NE(text.find("Lindqvist, Maja"), std::string::npos) << text;
  EXPECT_NE(text.find("A Christmas Carol"), std::string::npos) << text;
  EXPECT_EQ(text.find("Okafor"), std::string::npos) << text;
  EXPECT_NE(text.find("1 item overdue, 1 patron"), std::string::npos) << text;

  std::string out;
  EXPECT_EQ(RunCommandIn(Library, "ASAN_OPTIONS=detect_leaks=0 '" + TestBinaryDir() + "/tools/shelvox-check/shelvox-check'", out), 0) << out;
  EXPECT_NE(out.find("lending: 7 files: 7 OK"), std::string::npos) << out;
}

}  // namespace
