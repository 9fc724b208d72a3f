// Shared by the configure tests: a fresh program state in a temporary
// current directory, and runs of the program on scripted keys.
#pragma once

#include <configure/configure.h>

#include <gtest/gtest.h>
#include <tests/support/testdir.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

constexpr uint8_t Plain = 0x07, Emphasis = 0x0E, ColourBar = 0x30, MonoBar = 0x70;

class ConfigureTest : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-configure"};
  std::vector<std::string> Args = {"configure"};  // the command line

  void SetUp() override {
    PlatformReset();
    ConfigureProgram = {};
    CatalogConfig = {};
    ColorMode = false;
    EngineInit();
    ASSERT_TRUE(Dir.Enter());
  }

  // The program on the command line in Args; its exit code, or the code it
  // returned.
  int RunConfigure() {
    std::vector<char*> argv;
    for (std::string& arg : Args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int returned = -1;
    const int ended = CatchProgramEnd(
        [&] { returned = ConfigureMain(static_cast<int>(Args.size()), argv.data()); });
    return ended == -1 ? returned : ended;
  }

  // Runs until the key script runs dry.
  void RunUntilKeysRunOut() { EXPECT_THROW(RunConfigure(), KeyScriptEmpty); }

  static void WriteConfigFile(const std::vector<std::string>& lines) {
    ASSERT_EQ(WriteTextFile("SHLV.CNF", lines), StatusOk);
  }
  static std::vector<std::string> ReadConfigFile() {
    std::vector<std::string> lines;
    EXPECT_EQ(ReadTextFile("SHLV.CNF", lines), StatusOk);
    return lines;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

// The build folder: from ctest's environment, else two folders above this
// test program (tests/<folder>/<program>).
inline std::string BinaryDir() {
  if (const char* dir = std::getenv("SHELVOX_BINARY_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

// The text stands on the screen at (row, col).
inline ::testing::AssertionResult Shows(int row, int col, const std::string& text) {
  const std::string shown = RowText(row, col, static_cast<int>(text.size()));
  if (shown == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " column " << col << " shows \"" << shown
                                       << "\" instead of \"" << text << "\"";
}

// ENTER through the nine fields of one pass, leaving every value as it is.
inline const std::string EnterThroughFields(9, '\r');
