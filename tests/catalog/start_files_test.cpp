// The catalog's screens around opening and closing its ten files: the
// wait banner, and the stop when one is missing.
#include <catalog/catalog.h>

#include <sys/stat.h>

#include <tests/catalogdata/fileset_fixture.h>

namespace {

const std::string Banner = " \xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE ";

TEST_F(CatalogDataFileSetTest, OpensAndClosesAllTen) {
  ShowText("01011000left over");
  OpenCatalogFiles();
  EXPECT_TRUE(EngineOk);
  for (const CatalogFileEntry& entry : CatalogFileTable) EXPECT_TRUE(IsOpen(entry)) << entry.Handle;
  EXPECT_EQ(RowText(12, 32, 16), Cp437ToUtf8(Banner));
  EXPECT_EQ(CellAttr(32, 12), 0x70);
  EXPECT_EQ(RowText(1).find_first_not_of(' '), std::string::npos);  // the screen was cleared

  ScreenReset();
  ShowText("01011000left over");
  CloseCatalogFiles();
  for (const CatalogFileEntry& entry : CatalogFileTable) EXPECT_FALSE(IsOpen(entry)) << entry.Handle;
  EXPECT_EQ(RowText(12, 32, 16), Cp437ToUtf8(Banner));
  EXPECT_EQ(RowText(1).find_first_not_of(' '), std::string::npos);
}

// Removing one file: every file before it in the order was opened, none
// after it, and the program stops with the message.
TEST_F(CatalogDataFileSetTest, MissingFileStopsAfterTheOnesBeforeIt) {
  for (int missing = CatalogFileCount - 1; missing >= 0; --missing) {
    SCOPED_TRACE(CatalogFileTable[missing].Handle);
    CloseOpenCatalogFiles();
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      CreateCatalogFile(entry.Id);
      CloseCatalogFile(entry.Id);
    }
    ASSERT_EQ(std::remove(CatalogFileName(CatalogFileTable[missing].Id).c_str()), 0);
    PlatformReset();
    EXPECT_EQ(CatchProgramEnd([] { OpenCatalogFiles(); }), 0);
    for (int i = 0; i < CatalogFileCount; ++i) EXPECT_EQ(IsOpen(CatalogFileTable[i]), i < missing) << i;
    EXPECT_EQ(RowText(10, 10, 47), "Data and Index files not found. Program halted.");
    EXPECT_EQ(CellAttr(10, 10), 0x0E);
    EXPECT_EQ(RowText(12).find_first_not_of(' '), std::string::npos);  // the banner was cleared
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 24);
    EXPECT_TRUE(ScreenKeptAfterEnd());
  }
}

// After the stop the words say which file is missing, or which drive or
// folder is in the way; the screen keeps its own text.
TEST_F(CatalogDataFileSetTest, TheStopIsExplainedAfterTheEnd) {
  ASSERT_EQ(std::remove("SHLVBOOK.IX3"), 0);
  EXPECT_EQ(CatchProgramEnd([] { OpenCatalogFiles(); }), 0);
  EXPECT_EQ(EndNotes(), (std::vector<std::string>{
                            "The catalog file SHLVBOOK.IX3 is missing. configure creates the ten files of an "
                            "empty catalog; a backup brings back a lost one."}));
  CloseOpenCatalogFiles();

  // A folder that is not there is the engine's stop, explained the same way.
  PlatformReset();
  unsetenv("SHLVOX_DRIVE_Q");
  CatalogConfig = Settings("Q:\\CAT\\", "Q:\\CAT\\");
  EXPECT_EQ(CatchProgramEnd([] { OpenCatalogFiles(); }), 0);
  EXPECT_NE(ScreenDump().find("TORVAL-access I/O error 3"), std::string::npos) << ScreenDump();
  ASSERT_EQ(EndNotes().size(), 1u);
  EXPECT_EQ(EndNotes()[0].rfind("Drive Q: stands for no folder: the environment variable SHLVOX_DRIVE_Q is not set.",
                                0),
            0u)
      << EndNotes()[0];
}

TEST_F(CatalogDataFileSetTest, OnlyTheKeywordIndexMissing) {
  ASSERT_EQ(std::remove("SHLVBOOK.IX3"), 0);
  EXPECT_EQ(CatchProgramEnd([] { OpenCatalogFiles(); }), 0);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(IsOpen(CatalogFileTable[i])) << CatalogFileTable[i].Handle;
  EXPECT_FALSE(IsOpen(CatalogFileTable[9]));
  EXPECT_EQ(RowText(10, 10, 47), "Data and Index files not found. Program halted.");
}

}  // namespace
