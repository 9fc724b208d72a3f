/*
 * Checks how DOS-style names become host paths, how blanks and missing folders are reported, and
 * which hints and end notes the platform gives. The fixture enters a temporary directory, builds a
 * small tree there by relative paths, and maps drive C to a folder inside it through an
 * environment variable. Name tests go through Resolved, which checks the status and hands back the
 * host path for a further comparison.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <tests/support/testdir.h>

#include "file_bytes.h"

class PlatformNamesTest : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-platform"};
  void SetUp() override {
    // Enter comes first because the names below are relative: without it the tree would be made in
    // whatever directory the test was started from. A fatal failure in SetUp also keeps the test
    // body from running.
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
    mkdir("data", 0755);
    mkdir("data/sub dir", 0755);
    mkdir("drive", 0755);
    mkdir("drive/cat", 0755);
    WriteBytes("data/book.dat", "");
    WriteBytes("drive/cat/shlvbook.dat", "");
    setenv("SHLVOX_DRIVE_C", (Dir.Path + "/drive").c_str(), 1);
    // The environment outlives a single test in the same process, and one test below sets Q, so Q
    // is unmapped again here.
    unsetenv("SHLVOX_DRIVE_Q");
  }
  // A wrong status is recorded without stopping the test, so a string comes back in either case;
  // callers that expect an error ignore it. The streamed name tells which row of a table failed.
  static std::string Resolved(std::string_view name, int expectedStatus = StatusOk) {
    std::string host;
    EXPECT_EQ(ResolveName(name, host), expectedStatus) << name;
    return host;
  }
};

TEST_F(PlatformNamesTest, BackslashesSeparateDirectories) {
  EXPECT_EQ(Resolved("data\\book.dat"), "data/book.dat");
  EXPECT_EQ(Resolved("data/book.dat"), "data/book.dat");
  EXPECT_EQ(Resolved(Dir.Path + "\\data\\book.dat"), Dir.Path + "/data/book.dat");
}

TEST_F(PlatformNamesTest, ComponentsMatchWithoutRegardToCaseAndNewFilesKeepTheirName) {
  EXPECT_EQ(Resolved("DATA\\BOOK.DAT"), "data/book.dat");
  // Data finds the existing folder and takes its spelling on disk. NEW.DAT finds nothing, which is
  // allowed for the last component, so it keeps the caller's spelling.
  EXPECT_EQ(Resolved("Data/NEW.DAT"), "data/NEW.DAT");
  EXPECT_EQ(Resolved("DATA\\SUB DIR\\X.DAT"), "data/sub dir/X.DAT");
  EXPECT_EQ(Resolved("SHLV.CNF"), "SHLV.CNF");
}

TEST_F(PlatformNamesTest, AnExactMatchIsPreferred) {
  // The two names differ only in case, so the file system must tell them apart. BOOK.DAT sorts
  // first because its second byte, O (0x4F), is below o (0x6F).
  WriteBytes("Book.Dat", "1");
  WriteBytes("BOOK.DAT", "2");
  EXPECT_EQ(Resolved("Book.Dat"), "Book.Dat");
  EXPECT_EQ(Resolved("BOOK.DAT"), "BOOK.DAT");
  EXPECT_EQ(Resolved("book.dat"), "BOOK.DAT");  // no exact match: the first in byte order
}

TEST_F(PlatformNamesTest, AMappedDriveLetterStandsForItsDirectory) {
  std::string drive = Dir.Path + "/drive";
  EXPECT_EQ(Resolved("C:\\CAT\\SHLVBOOK.DAT"), drive + "/cat/shlvbook.dat");
  EXPECT_EQ(Resolved("c:\\cat\\NEW.IX0"), drive + "/cat/NEW.IX0");
  // A trailing backslash names the folder itself, and the host path comes back without a trailing
  // slash.
  EXPECT_EQ(Resolved("C:\\CAT\\"), drive + "/cat");
  EXPECT_EQ(Resolved("C:"), drive);
  EXPECT_EQ(Resolved("C:\\"), drive);
  // With no backslash after the colon, the name is still taken from the folder the drive stands
  // for.
  EXPECT_EQ(Resolved("C:FILE.DAT"), drive + "/FILE.DAT");
}

TEST_F(PlatformNamesTest, AnUnmappedDriveOrAMissingDirectoryIsPathNotFound) {
  Resolved("Q:\\CAT\\SHLVBOOK.DAT", StatusPathNotFound);
  Resolved("Q:", StatusPathNotFound);
  setenv("SHLVOX_DRIVE_Q", "", 1);
  Resolved("Q:X.DAT", StatusPathNotFound);
  Resolved("C:\\NODIR\\X.DAT", StatusPathNotFound);
  Resolved("nodir/x.dat", StatusPathNotFound);
  Resolved("data/book.dat/x", StatusPathNotFound);  // a file is no directory
  // Q is now mapped, but to a folder that does not exist. The status is the same as for an
  // unmapped drive, and FileOpen passes it on.
  setenv("SHLVOX_DRIVE_Q", (Dir.Path + "/nowhere").c_str(), 1);
  Resolved("Q:X.DAT", StatusPathNotFound);
  PlatformFile f;
  EXPECT_EQ(FileOpen(f, "Q:X.DAT", 4), StatusPathNotFound);
}

TEST_F(PlatformNamesTest, BlanksInTheFileNameOrAtTheEndsOfADirectoryMakeTheNameInvalid) {
  struct Case {
    // A view, so that a row can carry an embedded NUL: the sv literal keeps the bytes after it,
    // where a plain literal would end at BOOK.
    std::string_view Name;
    int Status;
  };
  using namespace std::literals;
  // The place of the blank decides the status: file not found for the file name, path not found
  // for a directory. A file name may hold no blank at all; a directory may have one inside, as in
  // sub dir, but not at either end.
  const Case cases[] = {
      {"data\\BOOK .DAT", StatusFileNotFound},
      {"data\\BO\tOK.DAT", StatusFileNotFound},  // control codes count as blanks
      {"data\\BOOK\0.DAT"sv, StatusFileNotFound},
      {"da\x01ta\\book.dat", StatusPathNotFound},
      {"data\\ BOOK.DAT", StatusFileNotFound},
      {"data\\BOOK.DAT ", StatusFileNotFound},
      {"   ", StatusFileNotFound},
      {"", StatusFileNotFound},
      {" data\\book.dat", StatusPathNotFound},
      {"data \\book.dat", StatusPathNotFound},
      {"C:\\CAT \\SHLVBOOK.DAT", StatusPathNotFound},
      {"C:\\ CAT\\", StatusPathNotFound},
      {"nodir \\x.dat", StatusPathNotFound},
      {"data\\sub dir\\x.dat", StatusOk},
  };
  for (const Case& c : cases) Resolved(c.Name, c.Status);
}

TEST_F(PlatformNamesTest, OpeningAndCreatingABlankFileName) {
  PlatformFile f;
  // The same blank gives two statuses: opening reports file not found, while creating reports path
  // not found.
  EXPECT_EQ(FileOpen(f, "data\\BOOK .DAT", 10), StatusFileNotFound);
  EXPECT_EQ(FileCreate(f, "data\\BOOK .DAT", 10), StatusPathNotFound);
  EXPECT_EQ(FileCreate(f, " data\\BOOK.DAT", 10), StatusPathNotFound);
  EXPECT_EQ(f.Fd, -1);
  EXPECT_EQ(WriteTextFile("SHLV.CNF   ", {"x"}), StatusPathNotFound);
  EXPECT_FALSE(std::filesystem::exists("data/BOOK .DAT"));
  EXPECT_FALSE(std::filesystem::exists("SHLV.CNF   "));
}

TEST_F(PlatformNamesTest, CodePage437NamesBecomeUtf8) {
  // The folder is made with é as the UTF-8 bytes C3 A9, but the name carries it as the single code
  // page 437 byte 82, so a match needs the conversion.
  mkdir("caf\xC3\xA9", 0755);
  EXPECT_EQ(Resolved("CAF\x82\\X.DAT"), "café/X.DAT");  // é matches as itself, not by case
}

// The words for a name whose folder cannot be reached: which drive and
// variable, which folder (with the Linux path to make), which blank.
TEST_F(PlatformNamesTest, PathHintSaysWhichDriveVariableOrFolder) {
  // D is mapped to a folder that is not there, a different case from Q, which is not mapped. SetUp
  // does not clear D, so the test does that itself at its end.
  setenv("SHLVOX_DRIVE_D", (Dir.Path + "/nowhere").c_str(), 1);
  const std::string d = Dir.Path;
  struct Case {
    std::string Name;
    std::string Hint;
  };
  // For C:\LIB\IX the hint names the first missing folder, LIB, but its mkdir -p goes down to
  // LIB/IX, so one command is enough. Folders that exist appear in their spelling on disk in the
  // host path: cat, not CAT.
  const Case cases[] = {
      {"Q:\\CAT\\SHLVBOOK.DAT",
       "Drive Q: stands for no folder: the environment variable SHLVOX_DRIVE_Q is not set. Set it to the folder "
       "that Q: is, for example: export SHLVOX_DRIVE_Q=/srv/library"},
      {"D:\\CAT\\SHLVBOOK.DAT",
       "Drive D: stands for " + d + "/nowhere (SHLVOX_DRIVE_D), and that folder does not exist. Create it "
       "(mkdir -p " + d + "/nowhere) or set SHLVOX_DRIVE_D to the right folder."},
      {"C:\\LIB\\IX\\SHLVBOOK.IX0",
       "The folder C:\\LIB\\ (" + d + "/drive/LIB) does not exist. Create it, for example: mkdir -p " + d +
           "/drive/LIB/IX"},
      {"C:\\CAT\\NEW\\SHLVBOOK.DAT",  // CAT matches cat; NEW is the missing one
       "The folder C:\\CAT\\NEW\\ (" + d + "/drive/cat/NEW) does not exist. Create it, for example: mkdir -p " + d +
           "/drive/cat/NEW"},
      {"data/none/book.dat", "The folder data/none/ does not exist. Create it, for example: mkdir -p data/none"},
      {"C:\\CAT \\SHLVBOOK.DAT",
       "The folder name \"CAT \" in C:\\CAT \\SHLVBOOK.DAT begins or ends with a blank, which a folder name may not."},
      {"C:\\CAT\\SHLV BOOK.DAT",
       "The file name \"SHLV BOOK.DAT\" in C:\\CAT\\SHLV BOOK.DAT has a blank in it, which a file name may not."},
      // The folder is there: nothing to say (the file itself may be missing).
      {"C:\\CAT\\MISSING.DAT", ""},
      {"C:SHLVBOOK.DAT", ""},
      {"data/sub dir/x.dat", ""},
      {"SHLV.NXT", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathHint(c.Name), c.Hint) << c.Name;
  unsetenv("SHLVOX_DRIVE_D");
}

// Notes keep the order in which they were first added; adding first again neither repeats nor
// moves it.
TEST_F(PlatformNamesTest, EndNotesAreKeptOnceEachUntilReset) {
  AddEndNote("first");
  AddEndNote("");
  AddEndNote("second");
  AddEndNote("first");
  EXPECT_EQ(EndNotes(), (std::vector<std::string>{"first", "second"}));
  PlatformReset();
  EXPECT_TRUE(EndNotes().empty());
}
