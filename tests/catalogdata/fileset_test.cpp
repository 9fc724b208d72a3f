// The ten files of the catalog: names, opening and closing.
#include <catalogdata/catalogdata.h>

#include <sys/stat.h>

#include "fileset_fixture.h"

namespace {

const std::string Banner = " \xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE ";

// The names come in table order, so the lists below check the order of the table as well as each
// name.
std::vector<std::string> Names(const CatalogSettings& settings) {
  std::vector<std::string> names;
  for (const CatalogFileEntry& entry : CatalogFileTable) names.push_back(CatalogFileName(entry.Id, settings));
  return names;
}

TEST(CatalogDataFileSetNames, EmptyPath) {
  // An empty path adds nothing, not even a separator, which leaves the files in the current
  // folder.
  EXPECT_EQ(Names(Settings("", "")),
            (std::vector<std::string>{"SHLVBOOK.DAT", "SHLVBOOK.IX0", "SHLVNOTE.DAT", "SHLVNOTE.IX0",
                                      "SHLVSUBJ.DAT", "SHLVSUBJ.IX0", "SHLVBOOK.IX1", "SHLVBOOK.IX2",
                                      "SHLVSUBJ.IX1", "SHLVBOOK.IX3"}));
}

TEST(CatalogDataFileSetNames, DrivePaths) {
  // Being an index does not decide the folder: the three IX0 files and SHLVBOOK.IX3 follow the
  // index path, but IX1 and IX2 lie with the data files.
  EXPECT_EQ(Names(Settings("C:\\LIB\\", "D:\\IX\\")),
            (std::vector<std::string>{"C:\\LIB\\SHLVBOOK.DAT", "D:\\IX\\SHLVBOOK.IX0", "C:\\LIB\\SHLVNOTE.DAT",
                                      "D:\\IX\\SHLVNOTE.IX0", "C:\\LIB\\SHLVSUBJ.DAT", "D:\\IX\\SHLVSUBJ.IX0",
                                      "C:\\LIB\\SHLVBOOK.IX1", "C:\\LIB\\SHLVBOOK.IX2", "C:\\LIB\\SHLVSUBJ.IX1",
                                      "D:\\IX\\SHLVBOOK.IX3"}));
  // The path is put before the name as it stands. No backslash is added after "C:", so a
  // configured folder must end with its own separator.
  EXPECT_EQ(CatalogFileName(CatalogFileId::BookFile, Settings("C:", "C:")), "C:SHLVBOOK.DAT");
}

TEST(CatalogDataFileSetNames, LinuxPaths) {
  // Paths with forward slashes are joined in the same way and are not rewritten.
  EXPECT_EQ(Names(Settings("/srv/library/", "/var/index/")),
            (std::vector<std::string>{"/srv/library/SHLVBOOK.DAT", "/var/index/SHLVBOOK.IX0",
                                      "/srv/library/SHLVNOTE.DAT", "/var/index/SHLVNOTE.IX0",
                                      "/srv/library/SHLVSUBJ.DAT", "/var/index/SHLVSUBJ.IX0",
                                      "/srv/library/SHLVBOOK.IX1", "/srv/library/SHLVBOOK.IX2",
                                      "/srv/library/SHLVSUBJ.IX1", "/var/index/SHLVBOOK.IX3"}));
}

TEST(CatalogDataFileSetTable, LengthsAndDuplicates) {
  // The expected properties of one table entry; for an index, Length is the length of its key.
  struct Row {
    int Length;
    bool IsIndex, Duplicates;
  };
  // The rows stand in the order of CatalogFileId, and a new catalog file needs its row here
  // because the loop runs to CatalogFileCount. Only the sixth entry, SHLVSUBJ.IX0, allows
  // duplicate keys, so several subjects can share one reference number.
  const Row rows[] = {{165, false, false}, {5, true, false}, {128, false, false}, {5, true, false},
                      {49, false, false},  {5, true, true},  {24, true, false},   {40, true, false},
                      {40, true, false},   {11, true, false}};
  for (int i = 0; i < CatalogFileCount; ++i) {
    const CatalogFileEntry& entry = CatalogFileTable[i];
    // An entry's id is also its position in the table.
    EXPECT_EQ(static_cast<int>(entry.Id), i);
    EXPECT_EQ(entry.Length, rows[i].Length) << entry.Handle;
    EXPECT_EQ(entry.IsIndex, rows[i].IsIndex) << entry.Handle;
    EXPECT_EQ(entry.Duplicates, rows[i].Duplicates) << entry.Handle;
    // Exactly one of the two member pointers is set, and IsIndex tells which. IsOpen in the
    // fixture relies on this when it picks the handle to look at.
    EXPECT_EQ(entry.IsIndex, entry.Index != nullptr) << entry.Handle;
    EXPECT_EQ(entry.IsIndex, entry.Record == nullptr) << entry.Handle;
  }
}

TEST_F(CatalogDataFileSetTest, CloseOpenCatalogFilesClosesWhatIsOpen) {
  // Only two of the ten are opened, one record file and one index, so the call must also cope with
  // the eight that are closed.
  OpenCatalogFile(CatalogFileId::BookFile);
  OpenCatalogFile(CatalogFileId::TitleIndex);
  CloseOpenCatalogFiles();
  for (const CatalogFileEntry& entry : CatalogFileTable) EXPECT_FALSE(IsOpen(entry)) << entry.Handle;
}

TEST_F(CatalogDataFileSetTest, DirectoriesFollowTheConfiguration) {
  // The folders are made first, and the configured paths end in a slash because they are plain
  // prefixes.
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(mkdir("ix", 0755), 0);
  CatalogConfig = Settings("data/", "ix/");
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    // Each file is closed again after its creation, so that the whole set can be opened from the
    // disk below.
    CreateCatalogFile(entry.Id);
    ASSERT_TRUE(EngineOk) << entry.Handle;
    CloseCatalogFile(entry.Id);
  }
  // SetUp has already made ten files of the same names in the test folder itself. Opening the set
  // would therefore succeed even if the prefixes were ignored; only these names show that the
  // files went to the two folders.
  for (const char* name : {"data/SHLVBOOK.DAT", "ix/SHLVBOOK.IX0", "data/SHLVNOTE.DAT", "ix/SHLVNOTE.IX0",
                           "data/SHLVSUBJ.DAT", "ix/SHLVSUBJ.IX0", "data/SHLVBOOK.IX1", "data/SHLVBOOK.IX2",
                           "data/SHLVSUBJ.IX1", "ix/SHLVBOOK.IX3"})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  CatalogFileId failed{};
  EXPECT_TRUE(OpenCatalogFileSet(failed));
  CloseCatalogFileSet();
}

TEST_F(CatalogDataFileSetTest, MappedDrivePaths) {
  // The folders are in small letters while the configuration says LIB and IX, so the mapping has
  // to find "c/lib" for "C:\LIB\".
  ASSERT_EQ(mkdir("c", 0755), 0);
  ASSERT_EQ(mkdir("c/lib", 0755), 0);
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(mkdir("d/ix", 0755), 0);
  // Each drive letter has its own variable naming the folder that stands for its root. Both must
  // be set before the first file is created.
  setenv("SHLVOX_DRIVE_C", (Dir.Path + "/c").c_str(), 1);
  setenv("SHLVOX_DRIVE_D", (Dir.Path + "/d").c_str(), 1);
  CatalogConfig = Settings("C:\\LIB\\", "D:\\IX\\");
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    CreateCatalogFile(entry.Id);
    ASSERT_TRUE(EngineOk) << entry.Handle;
    CloseCatalogFile(entry.Id);
  }
  // Below the mapped folders the file names keep their capitals. Both drives are checked, with an
  // IX1 file on the data side.
  EXPECT_TRUE(std::filesystem::exists("c/lib/SHLVBOOK.DAT"));
  EXPECT_TRUE(std::filesystem::exists("c/lib/SHLVSUBJ.IX1"));
  EXPECT_TRUE(std::filesystem::exists("d/ix/SHLVBOOK.IX3"));
  EXPECT_TRUE(std::filesystem::exists("d/ix/SHLVNOTE.IX0"));
  CatalogFileId failed{};
  EXPECT_TRUE(OpenCatalogFileSet(failed));
  CloseCatalogFileSet();
}

TEST_F(CatalogDataFileSetTest, RecordsThroughTheFileSet) {
  CatalogFileId failed{};
  // SetUp has created and closed the ten files, so the set opens here with no records in it.
  ASSERT_TRUE(OpenCatalogFileSet(failed));
  BookRecord book;
  book.RefNo = FormatRefNo(7);
  book.Title = "The Hobbit";
  book.Cost = 7.25;
  // Each add call returns the number of the new record in n; numbering starts at 1 in each file
  // separately.
  int16_t n = 0;
  AddBookRecord(CatalogFiles.BookFile, n, book);
  EXPECT_EQ(n, 1);
  SubjectRecord subject{0, FormatRefNo(7), "FANTASY"};
  AddSubjectRecord(CatalogFiles.SubjectFile, n, subject);
  NoteRecord note{0, FormatRefNo(7), "Line one", "Line two"};
  AddNoteRecord(CatalogFiles.NoteFile, n, note);
  CloseCatalogFileSet();

  // After closing and opening again, the values read below must come from the files.
  ASSERT_TRUE(OpenCatalogFileSet(failed));
  BookRecord back;
  ReadBookRecord(CatalogFiles.BookFile, 1, back);
  EXPECT_EQ(back.Title, "The Hobbit");
  // 7.25 has an exact form in the 48-bit real, so it can be compared without a tolerance.
  EXPECT_EQ(back.Cost, 7.25);
  back.Title = "Changed";
  WriteBookRecord(CatalogFiles.BookFile, 1, back);
  ReadBookRecord(CatalogFiles.BookFile, 1, back);
  EXPECT_EQ(back.Title, "Changed");
  SubjectRecord subjectBack;
  ReadSubjectRecord(CatalogFiles.SubjectFile, 1, subjectBack);
  EXPECT_EQ(subjectBack.Subject, "FANTASY");
  subjectBack.Subject = "HOBBITS";
  WriteSubjectRecord(CatalogFiles.SubjectFile, 1, subjectBack);
  NoteRecord noteBack;
  ReadNoteRecord(CatalogFiles.NoteFile, 1, noteBack);
  EXPECT_EQ(noteBack.Line2, "Line two");
  // An empty text over a longer one must read back as empty, with nothing left of "Line two".
  noteBack.Line2 = "";
  WriteNoteRecord(CatalogFiles.NoteFile, 1, noteBack);
  ReadNoteRecord(CatalogFiles.NoteFile, 1, noteBack);
  EXPECT_EQ(noteBack.Line2, "");
  CloseCatalogFileSet();
}

}  // namespace
