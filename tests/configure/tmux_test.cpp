// configure in a real terminal, then catalog on the library it made.
#include "configure_fixture.h"

#include <tests/support/tmux.h>

#include <signal.h>

#include <cstdlib>

namespace {

std::string Binary(const char* relative) { return BinaryDir() + "/" + relative; }

// Sanitizer reports would otherwise fail a program over leaks at its end.
TmuxSetup ProgramIn(const std::string& command, const std::string& dir) {
  TmuxSetup setup;
  setup.Command = command;
  setup.WorkDir = dir;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  return setup;
}

TEST_F(ConfigureTest, ConfigureThenCatalogInARealTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  {
    // The block ends this session's lifetime before the files are checked and a second session
    // starts on the same directory.
    TmuxSession tmux;
    ASSERT_TRUE(TmuxStart(tmux, ProgramIn(Binary("configure/configure"), Dir.Path)));
    ASSERT_TRUE(TmuxWaitForText(tmux, "CONFIGURE SYSTEM"));
    ASSERT_TRUE(TmuxWaitForText(tmux, "TORVAL Systems Corporate Library"));
    // The nine Enter presses go out as one batch; the wait below holds back the S until the prompt
    // that takes it is on screen.
    TmuxSendKeys(tmux, std::vector<std::string>(9, "Enter"));
    ASSERT_TRUE(TmuxWaitForText(tmux, "quit without saving"));
    TmuxSendText(tmux, "S");
    ASSERT_TRUE(TmuxWaitForText(tmux, "Do you wish to CREATE"));
    TmuxSendText(tmux, "Y");
    ASSERT_TRUE(TmuxWaitForText(tmux, "Are you sure"));
    TmuxSendText(tmux, "Y");
    ASSERT_TRUE(TmuxWaitForText(tmux, "successfully created!"));
    TmuxSendKeys(tmux, {"Enter"});
    // The -1 keeps a code that was never filled in from passing for a clean exit.
    int code = -1;
    ASSERT_TRUE(TmuxWaitForExit(tmux, code));
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(ReadConfigFile()[0], "TORVAL Systems Corporate Library");
  EXPECT_TRUE(Exists("SHLVBOOK.IX3"));

  TmuxSession tmux;
  ASSERT_TRUE(TmuxStart(tmux, ProgramIn(Binary("catalog/catalog"), Dir.Path)));
  ASSERT_TRUE(TmuxWaitForText(tmux, "Version 1.01"));
  EXPECT_NE(TmuxCapture(tmux).find("TORVAL Systems Corporate Library"), std::string::npos);
  TmuxSendKeys(tmux, {"Enter"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "eXit to DOS"));
  // The arrow keys move the menu selection first, so the x has to work from a place other than the
  // starting one.
  TmuxSendKeys(tmux, {"Down", "Down", "Up"});
  TmuxSendText(tmux, "x");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);
  // Taken after the exit: neither menu text may still be on the terminal.
  const std::string after = TmuxCapture(tmux);
  EXPECT_EQ(after.find("eXit to DOS"), std::string::npos) << after;
  EXPECT_EQ(after.find("S H E L V O X"), std::string::npos) << after;
}

TEST_F(ConfigureTest, TerminationAtTheSettingsScreenEndsWithCodeZero) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(TmuxStart(tmux, ProgramIn(Binary("configure/configure"), Dir.Path)));
  ASSERT_TRUE(TmuxWaitForText(tmux, "CONFIGURE SYSTEM"));
  const int pid = TmuxPanePid(tmux);
  // kill with pid 0 would signal the test's own process group, and a negative pid another group,
  // so the value is checked before it is used.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  // A process killed by an unhandled SIGTERM has no exit code of its own, so 0 asks for configure
  // to catch the signal and end normally, without having saved a configuration.
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists("SHLV.CNF"));
}

}  // namespace
