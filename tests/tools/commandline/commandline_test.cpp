// Every program answers --help and --version with exit code 0 and text on
// standard output, and refuses a wrong option with its usage on standard
// error and exit code 2, without a terminal and without touching the folder
// it runs in.
#include <tests/support/shell.h>
#include <tests/support/testdir.h>


#include <filesystem>
#include <fstream>

namespace {

struct Outcome {
  int Code;
  std::string Out, Err;
};

// Standard input from /dev/null: a program that started its screen would
// refuse to run without a terminal and say so.
Outcome RunProgram(const std::string& path, const std::string& args) {
  const int code = Shell(path + " " + args + " </dev/null >out.txt 2>err.txt");
  return {code, ReadAll("out.txt"), ReadAll("err.txt")};
}

struct Program {
  const char* Path;
  const char* Name;  // the file's own name, which the texts name
};
const Program Programs[] = {
    {CATALOG_PATH, "catalog"},
    {CONFIGURE_PATH, "configure"},
    {SHELVOX_IMPORT_PATH, "shelvox-import"},
    {SHELVOX_EXPORT_PATH, "shelvox-export"},
    {SHELVOX_CHECK_PATH, "shelvox-check"},
    {SHELVOX_DEMO_LIBRARY_PATH, "shelvox-demo-library"},
    {TOOLKIT_DEMO_PATH, "toolkit-demo"},
    {SHELVOX_LABELS_PATH, "shelvox-labels"},
    {SHELVOX_OPAC_PATH, "shelvox-opac"},
};

class CommandLine : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-commandline"};
  void SetUp() override { ASSERT_TRUE(Dir.Enter()); }
  // Nothing but the captured output was left in the folder.
  void ExpectFolderUntouched(const char* what) {
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "out.txt" || name == "err.txt") << what << " left " << name;
    }
  }
};

TEST_F(CommandLine, HelpAndVersionOnStandardOutput) {
  for (const Program& p : Programs) {
    const std::string name = p.Name;
    for (const char* help : {"--help", "-h"}) {
      Outcome o = RunProgram(p.Path, help);
      EXPECT_EQ(o.Code, 0) << name << " " << help << "\n" << o.Err;
      EXPECT_EQ(o.Out.rfind("usage: " + name, 0), 0u) << name << "\n" << o.Out;
      EXPECT_NE(o.Out.find("Exit codes:"), std::string::npos) << name;
      EXPECT_EQ(o.Err, "") << name;
    }
    Outcome o = RunProgram(p.Path, "--version");
    EXPECT_EQ(o.Code, 0) << name;
    EXPECT_EQ(o.Out, name + " (Shelvox) 1.01\n");
    EXPECT_EQ(o.Err, "") << name;
    // --help wins wherever it stands, also after other parameters.
    o = RunProgram(p.Path, "X: Y --help");
    EXPECT_EQ(o.Code, 0) << name;
    ExpectFolderUntouched(p.Name);
  }
}

TEST_F(CommandLine, WrongOptionGivesUsageOnStandardErrorAndCodeTwo) {
  for (const Program& p : Programs) {
    const std::string name = p.Name;
    for (const char* wrong : {"--bogus", "-x", "--helpme", "--version=2"}) {
      Outcome o = RunProgram(p.Path, wrong);
      EXPECT_EQ(o.Code, 2) << name << " " << wrong << "\n" << o.Err;
      EXPECT_EQ(o.Out, "") << name << " " << wrong;
      EXPECT_EQ(o.Err.rfind(name + ": unknown option '" + wrong + "'\nusage: " + name, 0), 0u) << o.Err;
      EXPECT_NE(o.Err.find("Try '" + name + " --help' for more."), std::string::npos) << o.Err;
    }
    ExpectFolderUntouched(p.Name);
  }
}

// configure's two parameters are a drive and a path; an option never is,
// even where exactly two parameters would give the default paths.
TEST_F(CommandLine, ConfigureNeverTakesAnOptionAsDriveOrPath) {
  for (const char* args : {"--data C:", "C: --cat", "-C CAT"}) {
    Outcome o = RunProgram(CONFIGURE_PATH, args);
    EXPECT_EQ(o.Code, 2) << args;
    EXPECT_NE(o.Err.find("usage: configure [DRIVE PATH]"), std::string::npos) << o.Err;
  }
  ExpectFolderUntouched("configure");
}

// A library whose settings name drive C: run with SHLVOX_DRIVE_C unset: the
// tools said the engine's "I/O error 3 ... Program aborted" before the hint.
TEST_F(CommandLine, UnsetDriveVariableGivesTheHintAloneFirst) {
  std::ofstream("SHLV.CNF", std::ios::binary)
      << "Library\r\n\r\nC:\\CAT\\\r\nC:\\CAT\\\r\nSHLVBOOK\r\nSHLVSUBJ\r\nSHLVNOTE\r\nY\r\nT..\r\n";
  std::ofstream("one.csv") << "title\nOne\n";
  const std::string hint =
      ": Drive C: stands for no folder: the environment variable SHLVOX_DRIVE_C is not set. Set it to the folder "
      "that C: is, for example: export SHLVOX_DRIVE_C=/srv/library\n";
  const struct {
    const char* Path;
    const char* Name;
    const char* Args;
  } tools[] = {{SHELVOX_IMPORT_PATH, "shelvox-import", "one.csv"},
               {SHELVOX_EXPORT_PATH, "shelvox-export", ""},
               {SHELVOX_CHECK_PATH, "shelvox-check", ""},
               {SHELVOX_CHECK_PATH, "shelvox-check", "--rebuild"}};
  for (const auto& t : tools) {
    Outcome o = RunProgram(std::string("env -u SHLVOX_DRIVE_C ") + t.Path, t.Args);
    EXPECT_EQ(o.Code, 1) << t.Name << " " << t.Args;
    EXPECT_EQ(o.Err, t.Name + hint) << t.Name << " " << t.Args;
    EXPECT_EQ(o.Out, "") << t.Name << " " << t.Args;
  }
}

}  // namespace
