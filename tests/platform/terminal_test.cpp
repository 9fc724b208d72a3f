// The terminal presentation in a real terminal: the probe program runs in
// tmux, and the tests read what tmux shows and which codes the probe saw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tests/support/tmux.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include <tests/support/testdir.h>

#include "file_bytes.h"

// Gives the setup that tests start from; some change a field or two before starting tmux. The
// probe works in the test's own directory, so the orderly-close.txt it writes is found there.
static TmuxSetup ProbeSetup(const TempDir& dir, const std::string& term = "tmux-256color") {
  TmuxSetup setup;
  setup.Command = PLATFORM_PROBE;
  setup.WorkDir = dir.Path;
  // ncurses keeps its terminal descriptions to the end; that is no leak to report.
  setup.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
  setup.Term = term;
  return setup;
}

// The probe is a separate process, so a test knows it only by the text on its screen, its exit
// code and the file it leaves. Keys and signals take effect some time after they are sent, so the
// tests wait for a text or for the exit before they check results.
class PlatformTerminalTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the directory object outlives the session whose
  // program works in it.
  TempDir Dir{"shelvox-platform"};
  TmuxSession Tmux;
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    // A skip in SetUp keeps the test body from running, so a machine without tmux reports a skip
    // and not a failure.
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // READY is what the probe writes after the glyphs and the bar, just before its first ReadKey, so
  // waiting for it keeps keys and captures from coming too early.
  void StartProbe(const TmuxSetup& setup) {
    ASSERT_TRUE(TmuxStart(Tmux, setup));
    ASSERT_TRUE(TmuxWaitForText(Tmux, "READY")) << TmuxCapture(Tmux);
  }
};

// 16-colour and 8-colour terminals: bright yellow through the 16 colours, or
// bold yellow where there are only 8; the bar black on cyan either way.
class PlatformTerminalColoursTest : public PlatformTerminalTest,
                                    public ::testing::WithParamInterface<const char*> {};

// Runs once for each terminal type listed below. Six glyphs fill columns 1 to 6, columns 7 to 9
// stay blank, and the bar begins with a blank in column 10, which makes the four blanks before
// REVERSE.
TEST_P(PlatformTerminalColoursTest, GlyphsAndAttributesShow) {
  StartProbe(ProbeSetup(Dir, GetParam()));
  std::string plain = TmuxCapture(Tmux);
  EXPECT_NE(plain.find("░▒─■↑↓    REVERSE\n"), std::string::npos) << plain;
  std::string styled = TmuxCaptureWithAttributes(Tmux);
  // The SGR parameters in force where each text starts.
  std::smatch m;
  // Captures the unbroken run of escape sequences directly before the first glyph; the attributes
  // may be spread over several of them.
  ASSERT_TRUE(std::regex_search(styled, m, std::regex("((?:\x1b\\[[0-9;]*m)+)░"))) << styled;
  std::string yellow = m[1];
  // The bracketed sets demand a separator on both sides, so the number must be a whole parameter:
  // 93 is found in [1;93m but not in [193m.
  EXPECT_TRUE(std::regex_search(yellow, std::regex("[[;]93[;m]")) ||
              (std::regex_search(yellow, std::regex("[[;]33[;m]")) &&
               std::regex_search(yellow, std::regex("[[;]1[;m]"))))
      << yellow;
  ASSERT_TRUE(std::regex_search(styled, m, std::regex("((?:\x1b\\[[0-9;]*m)+) REVERSE"))) << styled;
  std::string bar = m[1];
  // The PC numbers cyan 3, but SGR numbers it 6, so the probe's TextBackground(3) must come out as
  // 46 and not 43.
  EXPECT_TRUE(std::regex_search(bar, std::regex("[[;]46[;m]"))) << bar;
  EXPECT_TRUE(std::regex_search(bar, std::regex("[[;]30[;m]"))) << bar;
}

// The screen description has 8 colours and the tmux-256color one has 256, so together they
// exercise both forms of yellow accepted above.
INSTANTIATE_TEST_SUITE_P(Terminals, PlatformTerminalColoursTest,
                         ::testing::Values("tmux-256color", "screen"));

TEST_F(PlatformTerminalTest, KeysArriveAsThePcsCodes) {
  StartProbe(ProbeSetup(Dir));
  struct Case {
    std::vector<std::string> Keys;  // tmux key names (or -H and the bytes)
    std::string Text;               // or typed text
    std::string Codes;              // what the probe shows
  };
  // A plain key gives one code, a special key 0 and then its scan code: Up shows as 0 72. Where
  // input should be dropped, a z follows it; seeing 122 under the expected number proves that
  // nothing was read before the z.
  const Case cases[] = {
      {{"Up"}, "", "0 72"},       {{"F2"}, "", "0 60"},   {{"BTab"}, "", "0 15"},
      {{"PageDown"}, "", "0 81"}, {{"Escape"}, "", "27"}, {{}, "é", "130"},
      {{}, "€z", "122"},  // € has no code page 437 byte: dropped
      {{}, "♪←z", "122"},  // pictures of Enter and Esc: dropped, not acting as those keys
      {{}, "š", "115"},    // a letter the PC lacks: its closest letter, s
      {{"Down"}, "", "0 80"},     {{"Left"}, "", "0 75"}, {{"Right"}, "", "0 77"},
      {{"PageUp"}, "", "0 73"},   {{"Home"}, "", "0 71"}, {{"End"}, "", "0 79"},
      {{"IC"}, "", "0 82"},       {{"DC"}, "", "0 83"},   {{"F1"}, "", "0 59"},
      {{"F10"}, "", "0 68"},      {{"Enter"}, "", "13"},  {{"BSpace"}, "", "8"},
      {{"Tab"}, "", "9"},         {{"C-c"}, "", "3"},     {{}, "ñ", "164"},
      {{"C-j"}, "", "13"},        {{"KPEnter"}, "", "13"}, {{"KP1"}, "", "49"},
      {{"C-Space"}, "", "0 3"},  // a lone 0 would take the next key for its scan code
      // A key sequence the terminal description lacks is dropped whole, not
      // taken as Esc and typed characters.
      {{"-H", "1b", "5b", "39", "39", "7e", "7a"}, "", "122"},
  };
  // Runs in step with the probe's own count of reads. A key that was lost or read as two would
  // shift the numbers, and the later rows would fail too.
  int n = 0;
  for (const Case& c : cases) {
    if (c.Text.empty())
      TmuxSendKeys(Tmux, c.Keys);
    else
      TmuxSendText(Tmux, c.Text);
    // The line end closes the match: without it an expected 13 would also be found in 130.
    std::string shown = std::string(1, '[') + std::to_string(++n) + "] " + c.Codes + "\n";
    EXPECT_TRUE(TmuxWaitForText(Tmux, shown)) << shown << "\n" << TmuxCapture(Tmux);
  }
}

TEST_F(PlatformTerminalTest, ASmallTerminalShowsTheMessageUntilItIsResized) {
  TmuxSetup setup = ProbeSetup(Dir);
  setup.Cols = 60;
  setup.Rows = 20;
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(Tmux, "Please make the window at least 80 x 25 characters."))
      << TmuxCapture(Tmux);
  // The program behind the message must not show through while the window is too small.
  EXPECT_EQ(TmuxCapture(Tmux).find("READY"), std::string::npos);
  TmuxResize(Tmux, 80, 25);
  ASSERT_TRUE(TmuxWaitForText(Tmux, "READY")) << TmuxCapture(Tmux);
  std::string screen = TmuxCapture(Tmux);
  EXPECT_NE(screen.find("░▒─■↑↓"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Please make"), std::string::npos) << screen;
  // Only the width is too small this time, which must be enough to bring the message back.
  TmuxResize(Tmux, 70, 25);
  EXPECT_TRUE(TmuxWaitForText(Tmux, "Please make the window")) << TmuxCapture(Tmux);
  // The probe writes READY once and is now waiting in ReadKey, so the platform has to redraw the
  // screen by itself after the resize.
  TmuxResize(Tmux, 100, 30);
  EXPECT_TRUE(TmuxWaitForText(Tmux, "READY")) << TmuxCapture(Tmux);
  TmuxSendKeys(Tmux, {"Up"});
  // The number 1 shows that none of the resizes reached the program as a key.
  EXPECT_TRUE(TmuxWaitForText(Tmux, "[1] 0 72\n")) << TmuxCapture(Tmux);
}

TEST_F(PlatformTerminalTest, TerminationSignalsRunTheOrderlyCloseAndEndWithCode0) {
  for (int sig : {SIGTERM, SIGHUP}) {
    // A marker left by the first signal would satisfy the check for the second.
    std::filesystem::remove(Dir.Path + "/orderly-close.txt");
    StartProbe(ProbeSetup(Dir));
    int pid = TmuxPanePid(Tmux);
    // kill with 0 would signal the test's own process group, and a negative number other
    // processes, so the pid is checked first.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    int code = -1;
    ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
    EXPECT_EQ(code, 0) << sig;
    EXPECT_EQ(ReadBytes(Dir.Path + "/orderly-close.txt"), "closed\n") << sig;
    TmuxStop(Tmux);
  }
}

TEST_F(PlatformTerminalTest, ASignalEndsALongDelayAtOnce) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "d");
  ASSERT_TRUE(TmuxWaitForText(Tmux, "DELAYING")) << TmuxCapture(Tmux);
  // The probe is inside Delay(10 * 60 * 1000) and reads no key until that is over, so an early
  // exit must come from the delay noticing the signal.
  ASSERT_EQ(kill(TmuxPanePid(Tmux), SIGTERM), 0);
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);  // well before the delay ends
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::exists(Dir.Path + "/orderly-close.txt"));
}

TEST_F(PlatformTerminalTest, KeyPressedTellsWithoutWaitingAndLeavesTheKey) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "p");
  ASSERT_TRUE(TmuxWaitForText(Tmux, "POLLING")) << TmuxCapture(Tmux);
  TmuxSendKeys(Tmux, {"F3"});
  EXPECT_TRUE(TmuxWaitForText(Tmux, "PRESSED")) << TmuxCapture(Tmux);
  // The p was read number 1. F3 ended the polling without being used up, so the next ReadKey still
  // gets its 0 and 61.
  EXPECT_TRUE(TmuxWaitForText(Tmux, "[2] 0 61\n")) << TmuxCapture(Tmux);
}

TEST_F(PlatformTerminalTest, ARunTimeErrorRestoresTheTerminalThenReports) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "r");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  EXPECT_EQ(code, 101);
  // Full-screen mode draws on the terminal's alternate screen, which disappears when the mode is
  // left. The message can be read here only if it was written after that switch.
  std::string after = TmuxCapture(Tmux);
  EXPECT_NE(after.find("Runtime error 101: SHLV.NXT: disk write error\n"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("READY"), std::string::npos) << after;  // full-screen mode was left
}

TEST_F(PlatformTerminalTest, AnExceptionNobodyCatchesStillRestoresTheTerminal) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "x");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  // An uncaught exception ends in abort, which raises SIGABRT. A death by signal is reported as
  // 128 plus its number, on Linux 128 + 6 = 134.
  EXPECT_EQ(code, 128 + SIGABRT);
  std::string after = TmuxCapture(Tmux);
  EXPECT_NE(after.find("nobody catches this"), std::string::npos) << after;
  EXPECT_EQ(after.find("READY"), std::string::npos) << after;
}

TEST_F(PlatformTerminalTest, AProgramMistakeRestoresTheTerminalThenReports) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "m");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  // The engine stops by abort as well, so the code is that of an uncaught exception and only the
  // message tells the two apart.
  EXPECT_EQ(code, 128 + SIGABRT);
  std::string after = TmuxCapture(Tmux);
  EXPECT_NE(after.find("engine: key length 0 outside 1..40\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("READY"), std::string::npos) << after;  // full-screen mode was left
}

TEST_F(PlatformTerminalTest, AnOrdinaryEndRunsNoOrderlyClose) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "q");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  EXPECT_EQ(code, 0);
  // The probe registered its orderly close at the start, so a missing marker means that EndProgram
  // did not call it.
  EXPECT_FALSE(std::filesystem::exists(Dir.Path + "/orderly-close.txt"));
}

TEST_F(PlatformTerminalTest, AKeptScreenStaysReadableAfterTheEnd) {
  StartProbe(ProbeSetup(Dir));
  TmuxSendText(Tmux, "k");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code));
  EXPECT_EQ(code, 4);
  std::string after = TmuxCapture(Tmux);
  // The probe wrote these texts in rows 1, 3, 5 and 7; the blank rows between them do not appear
  // in the expected text. 107 is the code of k.
  EXPECT_NE(after.find("░▒─■↑↓    REVERSE\nREADY\n[1] 107\nKEPT MESSAGE\n"), std::string::npos)
      << after;
}

// The user's locale gives the character set only: a German one must not
// turn decimal points into commas.
TEST_F(PlatformTerminalTest, NumbersKeepTheirDecimalPointInAnyLocale) {
  std::string locales = Dir.Path + "/locales";
  std::string make = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
  // The locale is built inside the temporary directory, so the test needs no German locale
  // installed and leaves none behind.
  if (std::system(("mkdir -p " + locales + " && " + make).c_str()) != 0)
    GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";
  TmuxSetup setup = ProbeSetup(Dir);
  // LOCPATH tells glibc to look for locales in that folder. The list replaces the one from
  // ProbeSetup, so the sanitizer option has to be given again.
  setup.Environment = {"LOCPATH=" + locales, "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8",
                       "ASAN_OPTIONS=detect_leaks=0"};
  StartProbe(setup);
  TmuxSendText(Tmux, "n");
  // Under German number rules snprintf would write 1,50, and strtod would stop at the point in
  // 2.25 and return 2.
  EXPECT_TRUE(TmuxWaitForText(Tmux, "\n1.50 2.25\n")) << TmuxCapture(Tmux);
  TmuxSendText(Tmux, "é");  // UTF-8 typing still works
  EXPECT_TRUE(TmuxWaitForText(Tmux, "[2] 130\n")) << TmuxCapture(Tmux);
}

TEST_F(PlatformTerminalTest, ATerminalThatCannotPlaceTheCursorIsRefused) {
  TmuxSetup setup = ProbeSetup(Dir);
  // env changes TERM for the probe alone, after tmux has set up its own terminal type for the
  // pane.
  setup.Command = std::string("env TERM=dumb ") + PLATFORM_PROBE;
  ASSERT_TRUE(TmuxStart(Tmux, setup));
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(Tmux, code)) << TmuxCapture(Tmux);
  EXPECT_EQ(code, 1);
  std::string after = TmuxCapture(Tmux);
  EXPECT_NE(after.find("platform_probe: cannot use the terminal (TERM=dumb)"), std::string::npos)
      << after;
}

// Standard input or output that is not a terminal: a message, exit code 1.
TEST(PlatformTerminalStart, WithoutATerminalTheProgramSaysSoAndFails) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(PLATFORM_PROBE, "platform_probe", static_cast<char*>(nullptr));
    // Reached only if execl fails. The child must not go on as a second copy of the test program;
    // _exit ends it without running exit handlers inherited from the parent, and 127 differs from
    // the expected 1.
    _exit(127);
  }
  // read reports the end only when all write ends are closed, so with this copy left open the loop
  // below would never finish.
  close(err[1]);
  std::string message;
  char buffer[256];
  ssize_t got;
  while ((got = read(err[0], buffer, sizeof buffer)) > 0) message.append(buffer, got);
  close(err[0]);
  int status = 0;
  // Waiting comes after the pipe has been read to its end; the other way round, a child with more
  // output than the pipe holds would block, and both would wait forever.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The whole text is compared, so nothing else may appear on standard error.
  EXPECT_EQ(message, "platform_probe: standard input and output must be a terminal\n");
}
