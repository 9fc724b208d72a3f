/*
 * Checks what the platform takes from the machine around it: free disk space, the date, delays and
 * the printer. A test can put a fixed answer in place of the real space or date, and PlatformReset
 * brings the real one back. The printer comes from an environment variable, as a file path or,
 * after a leading bar, a shell command; writing and closing work only after PrinterOpen.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>

#include <tests/support/testdir.h>

#include "file_bytes.h"

class PlatformSystemTest : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-platform"};
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
    // Variables set by one test are still there in the next, where a leftover printer would send
    // the output to the wrong place.
    unsetenv("SHLVOX_PRINTER");
    unsetenv("SHLVOX_DRIVE_Q");
    mkdir("drive", 0755);
    setenv("SHLVOX_DRIVE_C", (Dir.Path + "/drive").c_str(), 1);
  }
};

TEST_F(PlatformSystemTest, FreeSpaceOfAMappedDriveOrAPathAndNothingForAnUnmappedDrive) {
  // The path need not exist in full: NOT\MADE and nodir are missing, yet an amount comes back.
  for (const char* path : {"C:", "C:\\", "C:\\CAT\\NOT\\MADE\\", "", "drive", "/", "nodir/x/"})
    EXPECT_GT(FreeSpaceKB(path), 0) << path;
  for (const char* path : {"Q:", "Q:\\CAT\\"}) EXPECT_EQ(FreeSpaceKB(path), 65535) << path;
  setenv("SHLVOX_DRIVE_Q", (Dir.Path + "/nowhere").c_str(), 1);
  EXPECT_EQ(FreeSpaceKB("Q:\\"), 65535);
}

TEST_F(PlatformSystemTest, TestsCanReplaceTheFreeSpaceAnswer) {
  std::string asked;
  // The lambda writes to a local variable by reference, so it must not stay installed after the
  // test; the nullptr below removes it.
  SetFreeSpaceForTest([&](std::string_view path) {
    asked = path;
    return 12.5;
  });
  EXPECT_EQ(FreeSpaceKB("Q:\\CAT\\"), 12.5);
  EXPECT_EQ(asked, "Q:\\CAT\\");
  SetFreeSpaceForTest(nullptr);
  EXPECT_EQ(FreeSpaceKB("Q:"), 65535);
  SetFreeSpaceForTest([](std::string_view) { return 1.0; });
  PlatformReset();
  EXPECT_EQ(FreeSpaceKB("Q:"), 65535);
}

TEST_F(PlatformSystemTest, TodayComesFromTheClockUnlessATestSetsIt) {
  SetTodayForTest(2024, 2, 29);
  SystemDate d = Today();
  EXPECT_EQ(d.Year, 2024);
  EXPECT_EQ(d.Month, 2);
  EXPECT_EQ(d.Day, 29);
  // Zeros remove the fixed date, so Today reads the clock again.
  SetTodayForTest(0, 0, 0);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  d = Today();
  // A tm counts years from 1900 and months from 0, hence the two additions.
  EXPECT_EQ(d.Year, local.tm_year + 1900);
  EXPECT_EQ(d.Month, local.tm_mon + 1);
  SetTodayForTest(2000, 1, 1);
  PlatformReset();
  EXPECT_EQ(Today().Year, local.tm_year + 1900);
}

TEST_F(PlatformSystemTest, HeadlessDelayReturnsLeavingTheKeysToBeRead) {
  ScriptKeys("x");
  ScriptKey(Key::F3);
  Delay(60000);  // would hang the test if it slept
  // F3 takes two codes, a 0 and then its scan code, so three are left with the x.
  EXPECT_EQ(ScriptRemaining(), 3u);
  EXPECT_EQ(ReadKey(), 'x');
  Delay(0);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), static_cast<uint8_t>(Key::F3));
  EXPECT_EQ(ScriptRemaining(), 0u);
}

// Holds glyph bytes above 127, a CR LF pair and a form feed, so a change of character set or line
// ends on the way to the printer would show in the comparison.
const std::string PrintedBytes = "LINE \xB0\xC4\r\n\f";

TEST_F(PlatformSystemTest, ThePrinterIsLpt1PrnInTheCurrentDirectoryReplacedByEachRun) {
  // The old text has 20 bytes and the new one 10, so a file that was written over but not cut
  // would keep a tail.
  WriteBytes("LPT1.PRN", "an older, longer run");
  EXPECT_EQ(PrinterTarget(), "LPT1.PRN");
  ASSERT_EQ(PrinterOpen(), StatusOk);
  EXPECT_EQ(PrinterWrite(PrintedBytes), StatusOk);
  EXPECT_EQ(PrinterClose(), StatusOk);
  EXPECT_EQ(ReadBytes("LPT1.PRN"), PrintedBytes);
}

TEST_F(PlatformSystemTest, ThePrinterCanBeAFilePath) {
  setenv("SHLVOX_PRINTER", (Dir.Path + "/printer.out").c_str(), 1);
  EXPECT_EQ(PrinterTarget(), Dir.Path + "/printer.out");
  ASSERT_EQ(PrinterOpen(), StatusOk);
  EXPECT_EQ(PrinterWrite(PrintedBytes), StatusOk);
  EXPECT_EQ(PrinterClose(), StatusOk);
  EXPECT_EQ(ReadBytes("printer.out"), PrintedBytes);
  EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
}

TEST_F(PlatformSystemTest, ThePrinterCanBeACommand) {
  setenv("SHLVOX_PRINTER", "|cat > piped.out", 1);
  EXPECT_EQ(PrinterTarget(), "|cat > piped.out");
  ASSERT_EQ(PrinterOpen(), StatusOk);
  EXPECT_EQ(PrinterWrite(PrintedBytes), StatusOk);
  // Both writes must reach the same running command: its > empties the file at each start, so a
  // command per write would leave one copy.
  EXPECT_EQ(PrinterWrite(PrintedBytes), StatusOk);
  EXPECT_EQ(PrinterClose(), StatusOk);
  EXPECT_EQ(ReadBytes("piped.out"), PrintedBytes + PrintedBytes);
}

TEST_F(PlatformSystemTest, ACommandThatFailsOrStopsReadingIsAWriteErrorNotACrash) {
  setenv("SHLVOX_PRINTER", "|exit 3", 1);
  // Opening succeeds because the shell itself starts; the failure shows only on writing and
  // closing.
  ASSERT_EQ(PrinterOpen(), StatusOk);
  // A pipe holds 64 KiB by default on Linux, so 1 MiB cannot simply vanish into its buffer before
  // the command exits.
  std::string big(1 << 20, 'x');
  EXPECT_EQ(PrinterWrite(big), StatusShortWrite);  // the pipe has no reader
  EXPECT_EQ(PrinterClose(), StatusShortWrite);
}

TEST_F(PlatformSystemTest, PrinterStepsOutsideARunAndAnUnwritablePath) {
  EXPECT_EQ(PrinterWrite("x"), StatusNotOpen);
  EXPECT_EQ(PrinterClose(), StatusNotOpen);
  setenv("SHLVOX_PRINTER", (Dir.Path + "/nodir/out").c_str(), 1);
  // Here a missing folder is reported as file not found, not as path not found.
  EXPECT_EQ(PrinterOpen(), StatusFileNotFound);
}
