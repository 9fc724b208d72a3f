// The real catalog program in a real terminal prints the demo library's
// reference list to a file: the pages, the code page 437 bytes and the
// totals as the librarian's printer would get them.
#include "catalog_library.h"

#include <tests/support/tmux.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace {

size_t Count(const std::string& bytes, const std::string& what) {
  size_t n = 0;
  for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
  return n;
}

class PrintTerminal : public CatalogLibrary {
 protected:
  TmuxSession Tmux;
  std::string Library;  // the demo library, made and filled by the build's tools

  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(Dir.Enter());
    std::string out;
    ASSERT_EQ(RunCommandIn(Dir.Path, "'" + TestBinaryDir() + "/tools/shelvox-demo-library/shelvox-demo-library' library", out), 0)
        << out;
    Library = Dir.Path + "/library";
    ASSERT_EQ(RunCommandIn(Library, "'" + TestBinaryDir() + "/tools/shelvox-import/shelvox-import' '" +
                                 TestSourceDir() + "/samples/demo-catalog.csv'",
                    out),
              0)
        << out;
  }

  void Expect(const std::vector<std::string>& keys, const std::string& text) { TmuxExpect(Tmux, keys, text); }
};

TEST_F(PrintTerminal, LibrarianPrintsTheWholeDemoLibraryToAFile) {
  const std::string printer = Dir.Path + "/list.prn";
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Library;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0", "SHLVOX_PRINTER=" + printer};
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_NO_FATAL_FAILURE(Expect({}, "Version 1.01"));
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter"}, "eXit to DOS"));
  ASSERT_NO_FATAL_FAILURE(Expect({"l"}, "Press <ENTER> to print to last."));
  // Both fields as they stand: from the first item to the last; then the
  // menu again once the list is printed.
  ASSERT_NO_FATAL_FAILURE(Expect({"Enter", "Enter"}, "eXit to DOS"));
  TmuxSendKeys(Tmux, {"x"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  EXPECT_EQ(code, 0);

  const std::vector<uint8_t> file = FileBytes(printer);
  const std::string printed(file.begin(), file.end());

  // The first page's heading: the date line (77 characters), then the banner.
  const std::string heading = "                         S H E L V O X \r\n" +
                              std::string(29, ' ') + "Shelvox Demo Library\r\n" +
                              std::string(29, ' ') + "Books and Magazines\r\n";
  EXPECT_TRUE(std::regex_search(printed, std::regex("^[01][0-9]/[0-3][0-9]/[0-9][0-9] {61}Page   1\r\n")))
      << printed.substr(0, 80);
  EXPECT_EQ(printed.find(heading), 79u) << printed.substr(0, 300);

  // 63 items: pages of 13 and one of 11, so four page breaks and the final
  // form feed; each item once, in reference-number order.
  EXPECT_EQ(Count(printed, "\f"), 5u);
  EXPECT_NE(printed.find("Page   5\r\n"), std::string::npos);
  EXPECT_EQ(printed.find("Page   6\r\n"), std::string::npos);
  size_t at = 0;
  for (int n = 1; n <= 63; ++n) {
    const size_t item = printed.find("\r\n" + FormatRefNo(n) + " ", at);
    ASSERT_NE(item, std::string::npos) << "item " << n;
    at = item + 1;
  }

  // Accented letters as their code page 437 bytes, untranslated.
  EXPECT_NE(printed.find("Les Mis\x82rables"), std::string::npos);
  EXPECT_NE(printed.find("Bront\x89"), std::string::npos);
  EXPECT_EQ(printed.find("\xC3"), std::string::npos);

  // The totals: the count and the sum of the costs as the book file holds
  // them, then the last byte a form feed.
  CatalogConfig = LibrarySettings("", "", 'Y');
  ASSERT_TRUE(std::filesystem::exists(Library + "/SHLVBOOK.DAT"));
  ASSERT_EQ(chdir(Library.c_str()), 0);
  ResetCatalogProgram();
  OpenCatalogFile(CatalogFileId::BookFile);
  ASSERT_TRUE(EngineOk);
  double total = 0;
  int live = 0;
  for (int16_t n = 1; n < RecFileSize(CatalogFiles.BookFile); ++n) {
    BookRecord book;
    ReadBookRecord(CatalogFiles.BookFile, n, book);
    if (book.Status != 0) continue;
    ++live;
    total = RoundToReal48(total + book.Cost);
  }
  CloseCatalogFile(CatalogFileId::BookFile);
  char totals[128];
  std::snprintf(totals, sizeof totals, "\r\n\r\nReference List of %d books with a total value of $%5.2f\r\n\f", live,
                total);
  EXPECT_EQ(live, 63);
  ASSERT_GE(printed.size(), std::string(totals).size());
  EXPECT_EQ(printed.substr(printed.size() - std::string(totals).size()), totals);
}

}  // namespace
