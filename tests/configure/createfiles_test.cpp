// The creation of the ten catalog files: the questions, the names, order,
// directories and lengths, and the outcome screens.
#include "configure_fixture.h"

#include <catalog/catalog.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The set in creation order, with each file's size when new: one header
// record of the record length (a record file) or of an index's page length
// 32 * (key length + 5) + 3.
struct NewFile {
  // Bare file name: each test puts the folder in front of it, or none when the paths are empty.
  const char* Name;
  // True for the six files that go into the data path, false for the four in the index path. Three
  // of the true ones are indexes too: the .IX1 files of books and subjects and SHLVBOOK.IX2.
  bool InDataPath;
  int Size;
};
// Worked back through the page formula, 323 is 32 * (5 + 5) + 3, so a 5-character key; 515 means
// 11 characters, 931 means 24 and 1443 means 40. The order matters as well, since the creation
// order test uses positions in this table to tell which files must exist.
const NewFile NewFiles[10] = {
    {"SHLVBOOK.DAT", true, 165},  {"SHLVBOOK.IX0", false, 323}, {"SHLVNOTE.DAT", true, 128},
    {"SHLVNOTE.IX0", false, 323}, {"SHLVSUBJ.DAT", true, 49},   {"SHLVSUBJ.IX0", false, 323},
    {"SHLVBOOK.IX1", true, 931},  {"SHLVBOOK.IX2", true, 1443}, {"SHLVSUBJ.IX1", true, 1443},
    {"SHLVBOOK.IX3", false, 515},
};

// The nine lines of SHLV.CNF in file order: title, sub-title, data path, index path, the names of
// the book, subject and notes files, the colour answer and the keyword source. With both paths
// empty the files land in the current directory.
const std::vector<std::string> DefaultFile = {"Lib", "Sub", "", "", "SHLVBOOK", "SHLVSUBJ",
                                              "SHLVNOTE", "Y", "T.."};

// Gives -1 for a missing path and for a directory, so a failed creation shows up as a wrong size
// instead of an exception.
int64_t SizeOf(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  return static_cast<int64_t>(std::filesystem::file_size(path, error));
}

// Counts files and directories alike, one level deep, so a stray file left by the program changes
// the number. A missing directory throws.
int EntriesIn(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// The checks mix two orders of coordinates: Shows takes row then column, CellAttr takes column
// then row. CellAttr(5, 17) is therefore the first letter of the third message line.
void ExpectErrorScreen() {
  EXPECT_TRUE(Shows(15, 5, "Error in creating files!  Are \"File\" and \"Path\" names valid?"));
  EXPECT_TRUE(Shows(16, 5, "Did the \"Drive & Path\" names have any spaces in them?  Do the"));
  EXPECT_TRUE(Shows(17, 5, "sub-directories you named in \"Path\" exist?  Is your disk full?"));
  EXPECT_TRUE(Shows(19, 6, "Press <ENTER> to continue ... "));
  EXPECT_EQ(CellAttr(5, 17), Emphasis);
  EXPECT_EQ(CellAttr(6, 19), Plain);
}

TEST_F(ConfigureTest, TenFilesCreatedInTheCurrentDirectory) {
  WriteConfigFile(DefaultFile);
  // The first ESC leaves the title field for the options, the second leaves the options without
  // saving, and the two y answer the two creation questions.
  ScriptKeys("\x1b\x1b" "yy");
  // No key is left for "Press <ENTER>", so the run stops there with the outcome still on the
  // screen.
  RunUntilKeysRunOut();
  EXPECT_EQ(RowText(2, 10, 60), std::string(23, ' ') + "S H E L V O X" + std::string(24, ' '));
  EXPECT_EQ(CellAttr(10, 2), ColourBar);
  EXPECT_TRUE(Shows(7, 5, "You are about to create new SHLV DATA and INDEX files. Answering \"Yes\""));
  EXPECT_TRUE(Shows(8, 5, "to the question will destroy any existing SHLV Data and Index files."));
  EXPECT_TRUE(Shows(10, 5, "Are you sure you want to create new DATA and INDEX files? (Y/N) ...... "));
  EXPECT_TRUE(Shows(15, 5, "DATA or INDEX files successfully created!"));
  EXPECT_EQ(CellAttr(5, 15), Emphasis);
  EXPECT_TRUE(Shows(16, 6, "Press <ENTER> to continue ... "));
  for (const NewFile& file : NewFiles) EXPECT_EQ(SizeOf(file.Name), file.Size) << file.Name;
  // SHLV.CNF, the ten files and the lock file, left unmarked by the commit.
  EXPECT_EQ(EntriesIn("."), 12);
  std::ifstream lock("SHLV.LCK", std::ios::binary);
  // The length 8 has to be given, because the text starts with a null character and would
  // otherwise be taken as empty.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}), std::string("\0\0\1\0\0\0\0\0", 8));
  // The set opens as catalog opens it.
  OpenCatalogFiles();
  EXPECT_TRUE(EngineOk);
  CloseCatalogFiles();
}

TEST_F(ConfigureTest, LastKeyEndsTheProgramWithExitCodeZero) {
  WriteConfigFile(DefaultFile);
  // Capital Y counts as yes too, and the final ENTER answers the prompt that the test before this
  // one stops at.
  ScriptKeys("\x1b\x1b" "YY" "\r");
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_TRUE(Shows(15, 5, "DATA or INDEX files successfully created!")) << "the screen is left as it is";
}

TEST_F(ConfigureTest, DataAndIndexPathsApart) {
  std::filesystem::create_directory("data");
  std::filesystem::create_directory("index");
  ASSERT_EQ(setenv("SHLVOX_DRIVE_C", Dir.Path.c_str(), 1), 0);
  WriteConfigFile({"Lib", "Sub", "C:\\DATA\\", "C:\\INDEX\\", "SHLVBOOK", "SHLVSUBJ", "SHLVNOTE", "Y", "T.."});
  ScriptKeys("\x1b\x1b" "yy" " ");
  EXPECT_EQ(RunConfigure(), 0);
  for (const NewFile& file : NewFiles) {
    const std::string dir = file.InDataPath ? "data/" : "index/";
    EXPECT_EQ(SizeOf(dir + file.Name), file.Size) << dir << file.Name;
  }
  // Six files of the set have InDataPath true; the lock file makes seven.
  EXPECT_EQ(EntriesIn("data"), 7);  // and the lock file SHLV.LCK beside the data
  EXPECT_EQ(SizeOf("data/SHLV.LCK"), LockRecordSize);
  EXPECT_EQ(EntriesIn("index"), 4);
}

// A directory in the way of the n-th file stops the sequence there: the
// files before it exist, none after it.
class ConfigureCreationOrder : public ConfigureTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigureCreationOrder, StopsAtTheFirstFileThatCannotBeCreated) {
  const int blocked = GetParam();
  WriteConfigFile(DefaultFile);
  // A directory bearing the file's name makes the creation fail even for a user whom file
  // permissions would not stop.
  std::filesystem::create_directory(NewFiles[blocked].Name);
  ScriptKeys("\x1b\x1b" "yy");
  RunUntilKeysRunOut();
  ExpectErrorScreen();
  for (int i = 0; i < 10; ++i) {
    // With blocked = 3, files 0 to 2 must have their full new size and files 4 to 9 must be
    // absent. The blocked name itself is skipped, as the directory stands there.
    if (i < blocked) {
      EXPECT_EQ(SizeOf(NewFiles[i].Name), NewFiles[i].Size) << NewFiles[i].Name;
    } else if (i > blocked) {
      EXPECT_FALSE(Exists(NewFiles[i].Name)) << NewFiles[i].Name;
    }
  }
}

// The end of Range is exclusive: the values are 0 to 9, one for each entry of NewFiles.
INSTANTIATE_TEST_SUITE_P(EachStep, ConfigureCreationOrder, ::testing::Range(0, 10));

TEST_F(ConfigureTest, MissingIndexDirectoryStopsAfterTheBookDataFile) {
  std::filesystem::create_directory("data");
  ASSERT_EQ(setenv("SHLVOX_DRIVE_C", Dir.Path.c_str(), 1), 0);
  WriteConfigFile({"Lib", "Sub", "C:\\DATA\\", "C:\\NOPE\\", "SHLVBOOK", "SHLVSUBJ", "SHLVNOTE", "Y", "T.."});
  ScriptKeys("\x1b\x1b" "yy");
  RunUntilKeysRunOut();
  ExpectErrorScreen();
  // The book data file comes first in the order and its folder exists; the next file,
  // SHLVBOOK.IX0, is the first to need the missing folder.
  EXPECT_EQ(SizeOf("data/SHLVBOOK.DAT"), 165);
  EXPECT_EQ(EntriesIn("data"), 2);  // and SHLV.LCK
  // A creation that stops halfway must not leave the library marked as needing recovery.
  EXPECT_FALSE(LibraryMarkedForRecovery());
  EXPECT_FALSE(Exists("NOPE"));
  // The screen stays after the end, and below it which file and folder.
  EXPECT_TRUE(ScreenKeptAfterEnd());
  // The note gives the path as the settings spell it and the folder it maps to on the disk. The
  // parentheses around the vector keep the macro from splitting its braces at the commas.
  EXPECT_EQ(EndNotes(), (std::vector<std::string>{"C:\\NOPE\\SHLVBOOK.IX0 could not be created. The folder C:\\NOPE\\ (" +
                                                  Dir.Path + "/NOPE) does not exist. Create it, for example: mkdir -p " +
                                                  Dir.Path + "/NOPE"}));
}

TEST_F(ConfigureTest, EscAtTheOptionsKeepsPaddedValuesAndTheirNamesFail) {
  WriteConfigFile({"Lib", "Sub", "", "", "BK", "SB", "NT", "Y", "T.."});
  // Passing through the fields with ENTER pads the values to the field widths, and the ESC at the
  // options then leaves without saving. The padded values stay in CatalogConfig, and the creation
  // works with them.
  ScriptKeys(EnterThroughFields + "\x1b" "yy");
  RunUntilKeysRunOut();
  EXPECT_EQ(CatalogConfig.DataPath, std::string(40, ' '));
  // Two letters and six blanks fill the field of eight; such blanks are what the error screen asks
  // about.
  EXPECT_EQ(CatalogConfig.BookFileName, "BK      ");
  ExpectErrorScreen();
  EXPECT_EQ(ReadConfigFile(), (std::vector<std::string>{"Lib", "Sub", "", "", "BK", "SB", "NT", "Y", "T.."}))
      << "SHLV.CNF unchanged";
  // Just SHLV.CNF: the failed creation leaves not even a lock file behind.
  EXPECT_EQ(EntriesIn("."), 1);
}

TEST_F(ConfigureTest, ExistingFilesAreEmptied) {
  WriteConfigFile(DefaultFile);
  // The stream is a temporary, closed at the end of the statement, so all 5000 bytes are on the
  // disk before the program runs.
  std::ofstream("SHLVBOOK.DAT") << std::string(5000, 'x');
  std::ofstream("SHLVSUBJ.IX1") << std::string(9000, 'x');
  ScriptKeys("\x1b\x1b" "yy" " ");
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(SizeOf("SHLVBOOK.DAT"), 165);
  EXPECT_EQ(SizeOf("SHLVSUBJ.IX1"), 1443);
}

struct RefusalCase {
  const char* Name;
  // The key pressed at the question under test; a string, so that it can be joined to the other
  // scripted keys.
  std::string Answer;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }


class ConfigureFirstRefusal : public ConfigureTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refusing the first question brings a message that waits for one key, here the blank at the end
// of the script.
TEST_P(ConfigureFirstRefusal, ToldAndNothingCreated) {
  WriteConfigFile(DefaultFile);
  ScriptKeys("\x1b\x1b" + GetParam().Answer + " ");
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(ScriptRemaining(), 0u) << "one key after the message";
  EXPECT_TRUE(Shows(15, 5, "No DATA or INDEX files created at this time."));
  EXPECT_EQ(CellAttr(5, 15), Emphasis);
  EXPECT_TRUE(Shows(16, 6, "Press <ENTER> to continue ... "));
  EXPECT_TRUE(Shows(10, 5, "Do you wish to CREAT"));
  EXPECT_EQ(EntriesIn("."), 1);
}

class ConfigureSecondRefusal : public ConfigureTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refusing the second question ends the program at once: the script holds no further key, and row
// 15, where the message would stand, remains blank.
TEST_P(ConfigureSecondRefusal, SilentAndNothingCreated) {
  WriteConfigFile(DefaultFile);
  ScriptKeys("\x1b\x1b" "y" + GetParam().Answer);
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(RowText(15, 1, 80), std::string(80, ' '));
  EXPECT_TRUE(Shows(10, 5, "Are you sure you wan"));
  EXPECT_EQ(EntriesIn("."), 1);
}

// ESC and ENTER count as refusals like N, so that creation, which empties existing files, takes an
// explicit yes. Both questions are tested with the same four answers.
const auto Refusals = ::testing::Values(RefusalCase{"N", "N"}, RefusalCase{"LowerN", "n"},
                                        RefusalCase{"Esc", "\x1b"}, RefusalCase{"Enter", "\r"});
// The names become part of the test names, where googletest allows letters, digits and
// underscores; hence words for the keys.
const auto RefusalName = [](const auto& info) { return std::string(info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Answers, ConfigureFirstRefusal, Refusals, RefusalName);
INSTANTIATE_TEST_SUITE_P(Answers, ConfigureSecondRefusal, Refusals, RefusalName);

// The demo-library tool makes its library with the same creation code.
TEST_F(ConfigureTest, DemoLibraryToolMakesALibraryCatalogOpens) {
  // The tool is run from the build folder, so it has to be built before this test can pass.
  const std::string tool = BinaryDir() + "/tools/shelvox-demo-library/shelvox-demo-library";
  const std::string command = tool + " " + Dir.Path + "/demo > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(chdir("demo"), 0);
  for (const NewFile& file : NewFiles) EXPECT_EQ(SizeOf(file.Name), file.Size) << file.Name;
  // SetUp has cleared CatalogConfig, so the settings the tool wrote must be read before the files
  // are opened.
  EXPECT_TRUE(ReadConfigureSettings(CatalogConfig, 1, nullptr));
  EXPECT_EQ(CatalogConfig.ColorAnswer, 'Y');
  OpenCatalogFiles();
  EXPECT_TRUE(EngineOk);
  CloseCatalogFiles();
  // A folder that holds a library already is left alone.
  std::ofstream("SHLVBOOK.DAT", std::ios::app) << std::string(165, 'x');
  EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
  // 330 is the header record of 165 bytes plus the 165 appended above; a library made anew would
  // be back at 165.
  EXPECT_EQ(SizeOf("SHLVBOOK.DAT"), 330);
}

}  // namespace

namespace {

// Two file sets under one name: neither saved nor created, and said so.
TEST_F(ConfigureTest, FileSetsSharingAFileAreNeitherSavedNorCreated) {
  // The subject and notes names differ in case alone, which is enough to count as the same file.
  const std::vector<std::string> shared = {"Lib", "Sub", "", "", "SHLVBOOK", "SHLVSUBJ", "shlvsubj", "Y", "T.."};
  WriteConfigFile(shared);
  // ESC to the options, S (refused), ESC to leave; then both questions.
  ScriptKeys("\x1b" "S");
  RunUntilKeysRunOut();
  EXPECT_TRUE(Shows(22, 4, "Two catalog files of SHLV.CNF are one file on the disk:"));
  EXPECT_TRUE(Shows(23, 4, "  shlvsubj.DAT (notes file)"));
  EXPECT_TRUE(Shows(24, 4, "  SHLVSUBJ.DAT (subject file)"));
  EXPECT_EQ(ReadConfigFile(), shared);

  // The first run was cut off while waiting for a key; the reset gives the second run a fresh
  // screen and key script.
  PlatformReset();
  ScriptKeys("\x1b" "S" "\x1b" "yy");
  RunUntilKeysRunOut();
  EXPECT_TRUE(Shows(15, 5, "Two catalog files of SHLV.CNF are one file on the disk:"));
  EXPECT_TRUE(Shows(18, 5, "No DATA or INDEX files created: give each file set its own name."));
  EXPECT_EQ(EntriesIn("."), 1);  // SHLV.CNF alone
  // Called directly, without the screens: the creation function refuses the shared name by itself
  // too.
  EXPECT_FALSE(CreateEmptyCatalogFiles());
  EXPECT_EQ(EntriesIn("."), 1);
}

}  // namespace
