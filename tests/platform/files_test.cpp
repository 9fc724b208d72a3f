/*
 * Runs the record and text file calls against real files in a temporary directory and checks the
 * status, the bytes on disk and the files' modes. The fixture enters its directory and resets the
 * platform before each test, so most tests can use bare relative names. WriteBytes plants content
 * and ReadBytes inspects it without going through the calls under test, so a mistake made alike in
 * writing and reading would still show.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tests/support/testdir.h>

#include "file_bytes.h"

class PlatformFilesTest : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-platform"};
  // Fd is negative while no file is open, and TearDown relies on that to close only what a test,
  // or a failed assertion, left open.
  PlatformFile F;
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
  }
  void TearDown() override {
    if (F.Fd >= 0) FileClose(F);
  }
};

TEST_F(PlatformFilesTest, RecordsAreWrittenAndReadWholeAtRecordTimesLength) {
  ASSERT_EQ(FileCreate(F, "T.DAT", 4), StatusOk);
  EXPECT_EQ(FileWriteRecord(F, 0, "HEAD"), StatusOk);
  EXPECT_EQ(FileWriteRecord(F, 2, "REC2"), StatusOk);
  int64_t bytes;
  EXPECT_EQ(FileSizeBytes(F, bytes), StatusOk);
  // Record 2 at length 4 starts at byte 2 * 4 = 8 and ends at 12. Record 1 was never written, and
  // the gap it leaves reads as zeros.
  EXPECT_EQ(bytes, 12);
  char record[4];
  EXPECT_EQ(FileReadRecord(F, 2, record), StatusOk);
  EXPECT_EQ(std::string(record, 4), "REC2");
  EXPECT_EQ(FileReadRecord(F, 1, record), StatusOk);
  EXPECT_EQ(std::string(record, 4), std::string(4, '\0'));
  EXPECT_EQ(FileClose(F), StatusOk);
  // The explicit length of 12 is needed: without it the string would end at the first zero byte of
  // the gap.
  EXPECT_EQ(ReadBytes("T.DAT"), std::string("HEAD\0\0\0\0REC2", 12));

  ASSERT_EQ(FileOpen(F, "t.dat", 4), StatusOk);
  EXPECT_EQ(FileReadRecord(F, 0, record), StatusOk);
  EXPECT_EQ(std::string(record, 4), "HEAD");
}

TEST_F(PlatformFilesTest, ReadingPastTheEndOrAPartialRecordIsAShortRead) {
  WriteBytes("T.DAT", "ABCDEF");
  ASSERT_EQ(FileOpen(F, "T.DAT", 4), StatusOk);
  char record[4];
  // Six bytes hold record 0 and only half of record 1, which needs bytes 4 to 7. Record 5 would
  // start at byte 20, past the end.
  EXPECT_EQ(FileReadRecord(F, 1, record), StatusShortRead);
  EXPECT_EQ(FileReadRecord(F, 5, record), StatusShortRead);
}

TEST_F(PlatformFilesTest, ANegativeRecordNumberTouchesNothingOutsideTheFile) {
  ASSERT_EQ(FileCreate(F, "T.DAT", 4), StatusOk);
  char record[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FileReadRecord(F, -1, record), StatusShortRead);
  EXPECT_EQ(FileWriteRecord(F, -1, record), StatusShortWrite);
  // The lowest 16-bit number would give the offset -32768 * 4 = -131072. The size of 0 below shows
  // that neither refused write left anything behind.
  EXPECT_EQ(FileWriteRecord(F, INT16_MIN, record), StatusShortWrite);
  int64_t bytes;
  EXPECT_EQ(FileSizeBytes(F, bytes), StatusOk);
  EXPECT_EQ(bytes, 0);
}

TEST_F(PlatformFilesTest, StepsOnAFileThatIsNotOpenReport103) {
  char record[4] = {};
  int64_t bytes;
  EXPECT_EQ(FileReadRecord(F, 0, record), StatusNotOpen);
  EXPECT_EQ(FileWriteRecord(F, 0, record), StatusNotOpen);
  EXPECT_EQ(FileSizeBytes(F, bytes), StatusNotOpen);
  EXPECT_EQ(FileClose(F), StatusNotOpen);
  ASSERT_EQ(FileCreate(F, "T.DAT", 4), StatusOk);
  EXPECT_EQ(FileClose(F), StatusOk);
  // Closing has to mark the file as not open, or a second close could hit a descriptor number
  // since given to another file.
  EXPECT_EQ(FileClose(F), StatusNotOpen);
  EXPECT_EQ(FileReadRecord(F, 0, record), StatusNotOpen);
}

TEST_F(PlatformFilesTest, OpeningAMissingFileOrDirectoryAndCreatingInAMissingDirectory) {
  EXPECT_EQ(FileOpen(F, "MISSING.DAT", 4), StatusFileNotFound);
  // The status tells a missing directory from a missing file in a directory that exists.
  EXPECT_EQ(FileOpen(F, "NODIR\\MISSING.DAT", 4), StatusPathNotFound);
  EXPECT_EQ(FileCreate(F, "NODIR\\NEW.DAT", 4), StatusPathNotFound);
  EXPECT_EQ(F.Fd, -1);
  mkdir("ADIR", 0755);
  // The name exists but is a directory, so the answer is access denied and not file not found, for
  // opening and creating alike.
  EXPECT_EQ(FileOpen(F, "ADIR", 4), StatusAccessDenied);
  EXPECT_EQ(FileCreate(F, "ADIR", 4), StatusAccessDenied);
}

TEST_F(PlatformFilesTest, CreateEmptiesAnExistingFile) {
  WriteBytes("t.dat", "OLD CONTENT");
  ASSERT_EQ(FileCreate(F, "T.DAT", 4), StatusOk);  // finds t.dat regardless of case
  FileClose(F);
  EXPECT_EQ(ReadBytes("t.dat"), "");
  // On a file system that tells case apart, a create that missed t.dat would have left a second
  // file beside it.
  EXPECT_FALSE(std::filesystem::exists("T.DAT"));
}

// Files were made 0644 whatever the folder, so a second librarian's account
// in the same group could not write the catalog.
TEST_F(PlatformFilesTest, NewFilesTakeTheUmaskAndAGroupFoldersGroup) {
  struct Case {
    mode_t Folder;    // the library folder's mode
    mode_t Umask;     // the creating process's umask
    mode_t Expected;  // the new files' mode
  };
  // The plain cases are 0666 less the umask's bits: 022 gives 0644 and 002 gives 0664. A folder
  // that is both setgid and group-writable adds 0060, so 0600 under umask 077 becomes 0660.
  const Case cases[] = {
      {0755, 022, 0644}, {0755, 002, 0664}, {0700, 077, 0600},
      {02775, 022, 0664},  // a setgid folder the group may write: the group may write its files
      {02775, 077, 0660},  // others still kept out as the umask says
      {02755, 022, 0644},  // setgid but not the group's to write: as the umask says
      {0775, 022, 0644},
  };
  const gid_t group = getegid() == 0 ? 100 : getegid();  // as root, a group the folder is given
  // The umask belongs to the whole process, so the old value is kept and put back at the end for
  // the tests that follow.
  const mode_t before = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.Folder << " umask " << c.Umask);
    // The numbers come out in decimal, so 0755 with 022 gives lib493-18. No pair occurs twice in
    // the table, so mkdir meets no folder of an earlier case.
    const std::string folder = Dir.Path + "/lib" + std::to_string(c.Folder) + "-" + std::to_string(c.Umask);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // With a group other than the process's own, the check of st_gid can tell a group taken from
    // the folder from the creator's. An owner of -1 leaves the owner unchanged.
    if (getegid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    }
    // mkdir's mode is cut by the umask, so chmod sets the exact mode, setgid bit included.
    ASSERT_EQ(chmod(folder.c_str(), c.Folder), 0);
    umask(c.Umask);
    ASSERT_EQ(FileCreate(F, folder + "/T.DAT", 4), StatusOk);
    FileClose(F);
    ASSERT_EQ(WriteTextFile(folder + "/SHLV.CNF", {"LIBRARY"}), StatusOk);
    for (const char* name : {"/T.DAT", "/SHLV.CNF"}) {
      struct stat st;
      ASSERT_EQ(stat((folder + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.Expected) << name;
      if (c.Folder & S_ISGID) {
        EXPECT_EQ(st.st_gid, group) << name;
      }
    }
    // A file that is there keeps its mode when it is made anew.
    ASSERT_EQ(chmod((folder + "/T.DAT").c_str(), 0600), 0);
    ASSERT_EQ(FileCreate(F, folder + "/T.DAT", 4), StatusOk);
    FileClose(F);
    struct stat st;
    ASSERT_EQ(stat((folder + "/T.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  umask(before);
}

TEST_F(PlatformFilesTest, TextFilesAreWrittenWithCrLf) {
  ASSERT_EQ(WriteTextFile("SHLV.CNF", {"LIBRARY", "", "C:\\CAT\\"}), StatusOk);
  // The empty line and the last line get their CR LF too.
  EXPECT_EQ(ReadBytes("SHLV.CNF"), "LIBRARY\r\n\r\nC:\\CAT\\\r\n");
  std::vector<std::string> lines;
  ASSERT_EQ(ReadTextFile("shlv.cnf", lines), StatusOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"LIBRARY", "", "C:\\CAT\\"}));
}

TEST_F(PlatformFilesTest, TextLinesEndInCrLfOrLfAndACrIsNeverPartOfAValue) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
  };
  // A final line break starts no extra empty line, yet a last line without one still counts. A CR
  // is dropped wherever it stands, so A CR B CR CR LF reads as AB.
  const Case cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\n\nC\n", {"A", "", "C"}},
      {"A\rB\r\r\n", {"AB"}},
      {"A\r\nB\r\n\x1A", {"A", "B"}},  // the PC's end-of-file mark
      {"", {}},
  };
  for (const Case& c : cases) {
    WriteBytes("T.TXT", c.Bytes);
    // The old entry must be gone afterwards, even when the file is empty: reading replaces the
    // list and does not add to it.
    std::vector<std::string> lines = {"stale"};
    EXPECT_EQ(ReadTextFile("T.TXT", lines), StatusOk);
    EXPECT_EQ(lines, c.Lines) << c.Bytes;
  }
}

TEST_F(PlatformFilesTest, ReadingAMissingTextFile) {
  std::vector<std::string> lines;
  EXPECT_EQ(ReadTextFile("SHLV.CNF", lines), StatusFileNotFound);
  EXPECT_EQ(ReadTextFile("NODIR\\SHLV.CNF", lines), StatusPathNotFound);
  EXPECT_EQ(WriteTextFile("NODIR\\SHLV.CNF", {"x"}), StatusPathNotFound);
}

TEST(PlatformStatusReasons, NameEachStatus) {
  EXPECT_EQ(StatusReason(StatusFileNotFound), "file not found");
  EXPECT_EQ(StatusReason(StatusPathNotFound), "path not found");
  EXPECT_EQ(StatusReason(StatusNotOpen), "file not open");
  // A status without a text of its own falls back to its number.
  EXPECT_EQ(StatusReason(42), "error 42");
}
