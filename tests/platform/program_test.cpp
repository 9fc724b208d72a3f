/*
 * Checks the ways a program can end, by EndProgram, a plain return, a termination signal or a
 * run-time error, and the exit code that results. Small lambdas play the program, and RunProgram
 * or CatchProgramEnd brings control back to the test with the code. The signal tests also count
 * the calls of the orderly close.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>

#include <csignal>

class PlatformProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformReset();
    OrderlyCloses = 0;
  }

 public:
  // Static, so that closes and lambdas without captures can reach it; SetUp therefore has to zero
  // it for each test.
  static inline int OrderlyCloses = 0;
  static void CountClose() { ++OrderlyCloses; }
};

TEST_F(PlatformProgramTest, CatchProgramEndGivesTheExitCodeOrMinusOne) {
  EXPECT_EQ(CatchProgramEnd([] { EndProgram(7); }), 7);
  EXPECT_EQ(CatchProgramEnd([] { EndProgram(0); }), 0);
  // A body that returns without EndProgram gives -1, which keeps it apart from an EndProgram(0).
  EXPECT_EQ(CatchProgramEnd([] {}), -1);
}

TEST_F(PlatformProgramTest, RunProgramReturnsTheCodeOfEitherEnd) {
  char name[] = "probe";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, [](int, char**) { return 5; }), 5);
  EXPECT_EQ(RunProgram(1, argv, [](int, char**) -> int { EndProgram(3); }), 3);
}

TEST_F(PlatformProgramTest, PlatformResetForgetsTheProgramWideState) {
  KeepScreenAfterEnd();
  SetOrderlyClose(CountClose);
  ScriptKeys("abc");
  WriteText("X");
  PlatformReset();
  EXPECT_FALSE(ScreenKeptAfterEnd());
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(CellChar(1, 1), ' ');
}

// A termination request is honoured at the next wait, whichever it is: the
// orderly close runs once, then the program ends with code 0.
TEST_F(PlatformProgramTest, ATerminationSignalRunsTheOrderlyCloseAtTheNextWait) {
  using Wait = void (*)();
  const Wait waits[] = {[] { ReadKey(); }, [] { KeyPressed(); }, [] { Delay(10); }};
  for (Wait wait : waits) {
    PlatformReset();
    OrderlyCloses = 0;
    // The program lambda captures nothing and so cannot use the loop variable; a static local
    // hands it the wait to try.
    static Wait current;
    current = wait;
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    int code = RunProgram(1, argv, [](int, char**) {
      SetOrderlyClose(CountClose);
      ScriptKeys("abc");
      // raise returns only after the signal handler has run, so the request is already pending
      // when WriteText is called. The t found in cell 1,1 shows that the write was still carried
      // out.
      std::raise(SIGTERM);
      WriteText("the operation under way finishes");
      current();
      // Would become the exit code if the wait returned to the program.
      return 9;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(OrderlyCloses, 1);
    EXPECT_EQ(CellChar(1, 1), 't');
  }
}

TEST_F(PlatformProgramTest, WaitsInsideTheOrderlyCloseDoNotBlock) {
  char name[] = "probe";
  char* argv[] = {name, nullptr};
  int code = RunProgram(1, argv, [](int, char**) {
    SetOrderlyClose([] {
      EXPECT_EQ(ReadKey(), KeyEsc);
      EXPECT_FALSE(KeyPressed());
      ++OrderlyCloses;
    });
    std::raise(SIGHUP);
    ReadKey();
    return 9;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(OrderlyCloses, 1);
}

TEST(PlatformRunTimeErrorDeathTest, OneLineOnStandardErrorAndTheNumberAsExitCode) {
  // The threadsafe style runs the test binary anew for each death test. The first pattern is
  // anchored at both ends, so the error line must be all that reaches standard error.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunTimeError(101, "SHLV.NXT", "disk write error"), ::testing::ExitedWithCode(101),
              "^Runtime error 101: SHLV\\.NXT: disk write error\n$");
  EXPECT_EXIT(RunTimeError(2, "SHLV.CNF", StatusReason(2)), ::testing::ExitedWithCode(2),
              "Runtime error 2: SHLV\\.CNF: file not found");
}
