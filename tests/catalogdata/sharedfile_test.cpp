// Settings under which two files of the catalog would be one file on disk.
#include <catalogdata/catalogdata.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "helpers.h"

namespace {

using Id = CatalogFileId;

// Each test gets a folder lib and a folder c that serves as drive C:, so that one file can be
// reached by more than one path.
class CatalogDataSharedFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories("lib");
    std::filesystem::create_directories("c/lib");
    // The base SetUp must run first: the relative folders above have to land in Dir.Path, since
    // the drive points at its c. The last argument, 1, replaces a value already in the
    // environment.
    setenv("SHLVOX_DRIVE_C", (Dir.Path + "/c").c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left set would reach the tests that
    // run after this one.
    unsetenv("SHLVOX_DRIVE_C");
    TempDirTest::TearDown();
  }
};

struct SharedCase {
  const char* Name;
  std::string DataPath, IndexPath, Book, Subject, Notes;
  bool Shared;
  // The pair in the order it is reported, which is not always the order of the settings: equal
  // subject and notes names come back as NoteFile, SubjectFile.
  Id First, Second;  // when shared
};

// No row creates a catalog file, so the pairs must be found from folders and names alone. For
// example, "../lib/A" under lib/ leads back to lib/A, which is also the book file's name.
TEST_F(CatalogDataSharedFileTest, EachPairThatNamesOneFileIsFound) {
  const SharedCase cases[] = {
      {"defaults", "", "", "SHLVBOOK", "SHLVSUBJ", "SHLVNOTE", false, Id::BookFile, Id::BookFile},
      {"book = subject", "", "", "SHLVSUBJ", "SHLVSUBJ", "SHLVNOTE", true, Id::BookFile, Id::SubjectFile},
      {"book = notes", "", "", "SHLVNOTE", "SHLVSUBJ", "SHLVNOTE", true, Id::BookFile, Id::NoteFile},
      {"subject = notes", "", "", "SHLVBOOK", "SHLVSUBJ", "SHLVSUBJ", true, Id::NoteFile, Id::SubjectFile},
      {"letter case", "", "", "SHLVBOOK", "shlvsubj", "ShlvSubj", true, Id::NoteFile, Id::SubjectFile},
      {"padded as edited", "", "", "SHLVBOOK", "SUBJ    ", "SUBJ", true, Id::NoteFile, Id::SubjectFile},
      {"one folder two ways", "lib/", "lib/", "A", "../lib/A", "N", true, Id::BookFile, Id::SubjectFile},
      {"drive letter", "C:\\LIB\\", "C:\\", "..\\LIB\\X", "X", "N", true, Id::BookFile, Id::SubjectFile},
      {"drive and Linux path", "C:\\LIB\\", "c/lib/", "B", "S", "N", false, Id::BookFile, Id::BookFile},
      {"apart in two folders", "lib/", "", "SHLVSUBJ", "SHLVSUBJ", "N", true, Id::BookFile, Id::SubjectFile},
  };
  for (const SharedCase& c : cases) {
    CatalogSettings s;
    s.DataPath = c.DataPath;
    s.IndexPath = c.IndexPath;
    s.BookFileName = c.Book;
    s.SubjectFileName = c.Subject;
    s.NotesFileName = c.Notes;
    // KeywordIndex is in no expected pair, so a call that returns true without setting both ids
    // fails the comparisons below.
    Id first = Id::KeywordIndex, second = Id::KeywordIndex;
    ASSERT_EQ(FindSharedCatalogFile(s, first, second), c.Shared) << c.Name;
    if (!c.Shared) continue;
    EXPECT_EQ(first, c.First) << c.Name;
    EXPECT_EQ(second, c.Second) << c.Name;
  }
}

TEST_F(CatalogDataSharedFileTest, ExistingFilesAreComparedByIdentity) {
  const std::string book("B"), subject("S"), notes("N");
  CatalogSettings s;
  s.BookFileName = book;
  s.SubjectFileName = subject;
  s.NotesFileName = notes;
  // The unnamed stream closes at the end of the statement, so B.DAT is complete on disk before it
  // is compared or linked.
  std::ofstream("B.DAT") << "x";
  Id first{}, second{};
  EXPECT_FALSE(FindSharedCatalogFile(s, first, second));
  ASSERT_EQ(link("B.DAT", "N.DAT"), 0);  // a hard link
  ASSERT_TRUE(FindSharedCatalogFile(s, first, second));
  EXPECT_EQ(first, Id::BookFile);
  EXPECT_EQ(second, Id::NoteFile);
  // This removes only the second name. B.DAT stays, and the book and notes files are apart again
  // before the symbolic link is tried.
  std::filesystem::remove("N.DAT");
  std::filesystem::create_symlink("B.DAT", "S.IX1");  // the subject index, a link to the book file
  ASSERT_TRUE(FindSharedCatalogFile(s, first, second));
  EXPECT_EQ(first, Id::BookFile);
  EXPECT_EQ(second, Id::SubjectIndex);
}

TEST(CatalogDataSharedFileMessage, NamesBothFilesAndWhatTheyAre) {
  CatalogSettings s;
  s.DataPath = "C:\\CAT\\";
  s.BookFileName = "SHLVBOOK";
  s.SubjectFileName = "SHLVBOOK";
  EXPECT_EQ(SharedCatalogFileMessage(s, Id::BookFile, Id::SubjectFile),
            (std::vector<std::string>{"Two catalog files of SHLV.CNF are one file on the disk:",
                                      "  C:\\CAT\\SHLVBOOK.DAT (book master file)",
                                      "  C:\\CAT\\SHLVBOOK.DAT (subject file)"}));
}

}  // namespace
