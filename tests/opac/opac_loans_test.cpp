// The web catalog tells readers which items are out at the lending desk,
// in the words of the catalog's card, and never who has them; a library
// that does not lend shows its pages as ever. The server runs as a user
// who may only read the folder, so a loan file it opened for writing
// would show here as an error page.
#include "opac_server.h"

#include <lending/lending.h>

#include <sys/stat.h>

#include <functional>

namespace opac_test {
namespace {

class OpacLoans : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-opac-loans"};
  OpacServer Server;
  std::string Lib;

  void SetUp() override {
    ASSERT_TRUE(ChromiumAvailable()) << "chromium is not installed (tools/install-deps installs it)";
    ASSERT_TRUE(MakeLibrary(Dir.Path, {DemoCsv()}));  // with the demo patrons, no loans
    Lib = Dir.Path + "/lib";
    ASSERT_EQ(chmod(Dir.Path.c_str(), 0755), 0);
    ASSERT_EQ(chdir(Lib.c_str()), 0);
    PlatformReset();
    EngineInit();
    ASSERT_TRUE(ReadConfigureSettings(CatalogConfig, 0, nullptr));
    ReadLendingSettings();
  }

  // One desk operation on the library, in this process, committed.
  void AtTheDesk(const std::function<void()>& operation) {
    ASSERT_EQ(BeginLendingWrite(), LendingAccess::Ready);
    operation();
    CommitLendingUnit();
    EndLendingAccess();
  }

  void Lend(const char* patron, int item, LoanDate day) {
    AtTheDesk([&] {
      EXPECT_EQ(CheckOut(PatronNumberOf(patron), FormatRefNo(item), day, false).Outcome, CheckOutOutcome::Lent);
    });
  }
  void Return(int item, LoanDate day) {
    AtTheDesk([&] { EXPECT_EQ(CheckIn(FormatRefNo(item), day).Outcome, CheckInOutcome::Returned); });
  }

  std::string Main(const std::string& target) {
    const std::string dom = Dom(Server.Url + target);
    const size_t at = dom.find("<main");
    EXPECT_NE(at, std::string::npos) << dom;
    return at == std::string::npos ? "" : dom.substr(at);
  }
};

// Jane Austen's three novels as the author search lists them: author,
// title, call number and what the loan line says.
std::vector<std::string> AustenLines(const std::string& main) {
  std::vector<std::string> lines = TextsOf(main, "<li>");
  lines.resize(3);
  return lines;
}

TEST_F(OpacLoans, AnItemOutShowsWhenItIsDueAndNeverWhoHasIt) {
  Lend("1002", 7, {2024, 3, 15});  // Pride and Prejudice, due 21 days later
  Lend("1003", 9, {2024, 3, 1});   // Sense and Sensibility, back again
  Return(9, {2024, 3, 10});
  const auto before = FolderState(Lib);
  ASSERT_TRUE(StartOpac(Lib, Server, true));

  const std::string out = Main("/item?ref=7");
  EXPECT_EQ(TextsOf(out, "<h1>"), std::vector<std::string>{"Pride and Prejudice"});
  EXPECT_EQ(TextsOf(out, "<p class=\"loan\">"), std::vector<std::string>{"On loan, due 04/05/2024"}) << out;
  for (const char* who : {"McIntyre", "Ewan", "1002", "5B", "555-0177"})
    EXPECT_EQ(out.find(who), std::string::npos) << who;
  const std::string back = Main("/item?ref=9");
  EXPECT_EQ(TextsOf(back, "<h1>"), std::vector<std::string>{"Sense and Sensibility"});
  EXPECT_EQ(back.find("loan"), std::string::npos) << back;

  EXPECT_EQ(AustenLines(Main("/search?type=author&q=austen")),
            (std::vector<std::string>{"Austen, JaneEmmaCall number 823.7 Aus",
                                      "Austen, JanePride and PrejudiceCall number 823.7 AusOn loan, due 04/05/2024",
                                      "Austen, JaneSense and SensibilityCall number 823.7 Aus"}));
  EXPECT_TRUE(FolderState(Lib) == before) << "the server wrote to the library";

  // Checked in at the desk while the server runs: the next page says nothing.
  Return(7, {2024, 4, 1});
  EXPECT_EQ(TextsOf(Main("/item?ref=7"), "<p class=\"loan\">"), std::vector<std::string>{});
  EXPECT_EQ(AustenLines(Main("/search?type=author&q=austen"))[1], "Austen, JanePride and PrejudiceCall number 823.7 Aus");
}

TEST_F(OpacLoans, ALibraryWithoutLendingFilesShowsItsPagesAsBefore) {
  for (const LendingFileEntry& e : LendingFileTable) ASSERT_EQ(std::remove(LendingFileName(e.Id).c_str()), 0);
  ASSERT_TRUE(StartOpac(Lib, Server, true));
  for (const char* target : {"/item?ref=7", "/search?type=author&q=austen", "/browse?type=title&letter=P"}) {
    const std::string answer = Get(Server.Port, target);
    EXPECT_EQ(StatusOf(answer), 200) << target << "\n" << answer;
    EXPECT_EQ(BodyOf(answer).find("loan"), std::string::npos) << target;
  }
  EXPECT_EQ(TextsOf(Main("/item?ref=7"), "<h1>"), std::vector<std::string>{"Pride and Prejudice"});
  EXPECT_EQ(StopOpac(Server), 0);
  // Nothing but the start line: no problem was met.
  const std::string told = ReadWholeFile(Lib + ".err");
  EXPECT_EQ(told.substr(told.find('\n') + 1), "") << told;
}

}  // namespace
}  // namespace opac_test
