// The real programs: shelvox-import ended with kill -9 while a unit of its
// items is being written, then catalog in a real terminal repairing the
// library before the reader sees it, with the message on the screen.
#include "sharing.h"

#include <tests/support/tmux.h>

#include <fcntl.h>

namespace {

// The mark word of SHLV.LCK as the file holds it now.
bool MarkSet() {
  const std::vector<uint8_t> bytes = FileBytes(LockFileName);
  return bytes.size() >= 2 && (bytes[0] | bytes[1]) != 0;
}

// The generation SHLV.LCK holds now: the commits made.
uint32_t Generation() {
  const std::vector<uint8_t> bytes = FileBytes(LockFileName);
  return bytes.size() < 6 ? 0 : bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<uint32_t>(bytes[5]) << 24;
}

class KilledImport : public CatalogLibrary {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MakeLibrary(LibrarySettings("Crash Test Library", "", 'Y'));
    std::ofstream csv("items.csv");
    csv << "refno,author,title,subject1\n";
    for (int i = 1; i <= 20000; ++i) csv << i << ",Author " << i % 50 << ",Title " << i << ",SUBJECT " << i % 9 << "\n";
  }

  // Starts the import and ends it with SIGKILL once a unit is committed,
  // more than a hundred items are in the files and a unit is under way (the
  // mark is set); true when it was killed so.
  bool KillInAUnit() {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string tool = TestBinaryDir() + "/tools/shelvox-import/shelvox-import";
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(tool.c_str(), tool.c_str(), "items.csv", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls the file for the event; the import's many units make it come.
    bool marked = false;
    std::error_code error;
    for (long polls = 0; polls < 50000000 && !marked; ++polls) {
      marked = Generation() >= 1 && std::filesystem::file_size("SHLVBOOK.DAT", error) > 100u * BookRecordSize &&
               MarkSet();
      int status = 0;
      if (!marked && waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return marked && MarkSet();
  }
};

TEST_F(KilledImport, TheCatalogRepairsTheLibraryAndSaysSoBeforeTheReaderSeesIt) {
  bool killed = false;
  for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
    if (attempt > 0) MakeLibrary(LibrarySettings("Crash Test Library", "", 'Y'));
    killed = KillInAUnit();
  }
  ASSERT_TRUE(killed) << "the import was never caught in a unit";
  ASSERT_TRUE(LibraryMarkedForRecovery());

  TmuxSession tmux;
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Dir.Path;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(tmux, "S H E L V O X"));
  TmuxSendKeys(tmux, {"Enter"});  // the sign-on
  ASSERT_TRUE(TmuxWaitForText(tmux, "On-line catalog"));
  TmuxSendText(tmux, "O");
  ASSERT_TRUE(TmuxWaitForText(tmux, "TITLE Catalog"));
  TmuxSendText(tmux, "Tt");
  ASSERT_TRUE(TmuxWaitForText(tmux, "The catalog is as it was after the last completed change."))
      << TmuxCapture(tmux);
  const std::string screen = TmuxCapture(tmux);
  EXPECT_NE(screen.find("The last change to the catalog was cut off (crash, kill or full disk)."), std::string::npos)
      << screen;
  TmuxSendKeys(tmux, {"Enter"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "TITLE", 10)) << TmuxCapture(tmux);  // the browser, on the repaired titles
  TmuxSendKeys(tmux, {"Escape"});
  TmuxSendText(tmux, "M");
  TmuxSendText(tmux, "X");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);

  // What the reader found is sound and whole.
  ScriptClear();
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_FALSE(v.Recovered);
  EXPECT_TRUE(v.Problems.empty()) << ::testing::PrintToString(v.Problems);
  EXPECT_GT(v.Items.size(), 0u);
  EXPECT_FALSE(LibraryMarkedForRecovery());
}

}  // namespace
