// The catalog binary in a real terminal: the ends that must leave the
// terminal readable.
#include <catalog/catalog.h>
#include <configure/configure.h>
#include <tests/support/testdir.h>
#include <tests/support/tmux.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sanitizer reports would otherwise fail a program over leaks at its end.
TmuxSetup ProgramIn(const std::string& command, const std::string& dir) {
  TmuxSetup setup;
  setup.Command = command;
  setup.WorkDir = dir;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  return setup;
}

class CatalogTerminal : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-menu-tmux"};
  std::string Catalog;

  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    Catalog = TestBinaryDir() + "/catalog/catalog";
  }
};

TEST_F(CatalogTerminal, MissingConfigurationMessageStaysAfterTheEnd) {
  TmuxSession tmux;
  // Started by a key, as from a shell prompt: output written before the new
  // pane is set up can be lost by tmux, and this program ends at once.
  ASSERT_TRUE(TmuxStart(tmux, ProgramIn("sh -c 'read line; exec " + Catalog + "'", Dir.Path)));
  TmuxSendKeys(tmux, {"Enter"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);
  const std::string screen = TmuxCapture(tmux);
  for (const char* line : {"You are attempting to run an UNINSTALLED program.",
                           "Unable to find Configuration file (SHLV.CNF).  See",
                           "installation instructions in the documentation."}) {
    EXPECT_NE(screen.find(line), std::string::npos) << screen;
  }
  // Below the screen's own words, which folder was looked in.
  EXPECT_GT(screen.find("There is no SHLV.CNF in this folder ("), screen.find("installation instructions"))
      << screen;
  EXPECT_NE(screen.find("There is no SHLV.CNF in this folder ("), std::string::npos) << screen;
}

TEST_F(CatalogTerminal, TerminationAtTheMenuEndsWithCodeZero) {
  ASSERT_TRUE(Dir.Enter());
  PlatformReset();
  EngineInit();
  CatalogConfig = {};
  CatalogConfig.LibraryTitle = "Terminal Library";
  CatalogConfig.BookFileName = "SHLVBOOK";
  CatalogConfig.SubjectFileName = "SHLVSUBJ";
  CatalogConfig.NotesFileName = "SHLVNOTE";
  CatalogConfig.ColorAnswer = 'Y';
  ASSERT_TRUE(CreateEmptyCatalogFiles());
  WriteConfiguration(CatalogConfig);

  TmuxSession tmux;
  ASSERT_TRUE(TmuxStart(tmux, ProgramIn(Catalog, Dir.Path)));
  ASSERT_TRUE(TmuxWaitForText(tmux, "Terminal Library"));
  TmuxSendKeys(tmux, {"Enter"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "eXit to DOS"));
  const int pid = TmuxPanePid(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TmuxCapture(tmux).find("eXit to DOS"), std::string::npos);
}

}  // namespace
