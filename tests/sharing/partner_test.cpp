// Two programs on one library: one writer at a time, readers beside each
// other and beside the writer, a reader that sees a commit on its next
// screen and whose close changes nothing, and a killed writer whose lock the
// kernel frees and whose library the next opener recovers, with its message
// on the screen. The other program is a child process.
#include "sharing.h"

#include <fstream>

namespace {

using namespace browse_test;

class Partners : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store(ThirteenItems());
    SkipSyncsForTest(true);
  }

  // One item stored and committed by a writer of its own, as the add form
  // stores it.
  static void WriterStores(const std::string& title, long refNo) {
    FreshRun();
    if (!BeginWriting()) _exit(3);
    OpenCatalogFiles();
    ItemForm = ItemFormState{};
    ItemForm.Book.RefNo = FormatRefNo(refNo);
    ItemForm.Book.Author = Padded("Young, Zed", AuthorLength);
    ItemForm.Book.Title = Padded(title, TitleLength);
    for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
    if (SaveNewItem() != SaveOutcome::Saved) _exit(4);
    CommitCatalogUnit();
    CloseCatalogFiles();
    EndWriting();
  }
};

TEST_F(Partners, ASecondWriterIsToldAndTheMenuComesBack) {
  Partner writer([] {
    FreshRun();
    if (!BeginWriting()) _exit(3);
  });
  ASSERT_TRUE(writer.Ready);
  const auto before = AllFileBytes();

  // The add form: the message, a key, and back to the menu.
  ScriptKeys("x");
  RunAdding();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(Trimmed(RowText(20)), "    The catalog is being changed at another terminal.");
  EXPECT_EQ(Trimmed(RowText(21)), "    Please try again when that work is finished.");
  EXPECT_EQ(RowText(22, 20, 35), "Press <ENTER> to return to Menu... ");
  EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0);

  // The import, told not to wait: exit code 75 and the reason.
  std::ofstream("items.csv") << "title\nNever stored\n";
  ImportBusyWaitMs = 0;
  char* errText = nullptr;
  size_t errLength = 0;
  std::FILE* err = open_memstream(&errText, &errLength);
  std::FILE* out = std::fopen("/dev/null", "w");
  EXPECT_EQ(ImportCatalogCsv("items.csv", out, err), ImportBusyExitCode);
  std::fclose(out);
  std::fclose(err);
  EXPECT_NE(std::string(errText, errLength).find("the catalog is being changed by another program or terminal"),
            std::string::npos);
  std::free(errText);
  std::filesystem::remove("items.csv");
  EXPECT_EQ(AllFileBytes(), before);

  // Once the first writer is gone, the next one may write.
  EXPECT_EQ(writer.Finish(), 0);
  EXPECT_TRUE(BeginWriting());
  EndWriting();
}

TEST_F(Partners, ReadersShareTheLibraryAndKeepTheWriterOutOnlyWhileTheyRead) {
  Partner reader([] {
    FreshRun();
    BeginReading();
    OpenCatalogFiles();
  });
  ASSERT_TRUE(reader.Ready);
  PlatformFile probe;
  ASSERT_EQ(FileOpen(probe, LockFilePath(), LockRecordSize), StatusOk);
  // The other reader holds the data lock shared: a second reader gets it at
  // once, a writer's unit does not.
  EXPECT_TRUE(FileLockByte(probe, DataLockByte, LockMode::Shared, false));
  FileLockByte(probe, DataLockByte, LockMode::Unlock, false);
  EXPECT_FALSE(FileLockByte(probe, DataLockByte, LockMode::Exclusive, false));
  BeginReading();
  EXPECT_EQ(ReadCatalog().Books.size(), 13u);
  EndReading();
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_TRUE(FileLockByte(probe, DataLockByte, LockMode::Exclusive, false));
  FileClose(probe);
}

TEST_F(Partners, ABrowsingReaderSeesACommitOnItsNextScreenAndItsCloseWritesNothing) {
  std::map<std::string, std::vector<uint8_t>> afterCommit;
  // The title catalog from B, six lines down: titles 7 to 13 on the list.
  // While the reader waits for its next key, another terminal stores "Zoo
  // Animals", which files after the last of them.
  ScriptClear();
  ScriptKeys("tb" + Times(Down, 6));
  ScriptAction([&] {
    EXPECT_EQ(InChild([] { WriterStores("Zoo Animals", 14); }), 0);
    afterCommit = AllFileBytes();
  });
  ScriptKeys(Down);
  MainState = 'S';
  EXPECT_THROW(CatalogSelection(), KeyScriptEmpty);
  // One line on: the new title is read from the files as they are now.
  EXPECT_EQ(TitleLines()[ListLineCount - 2], "Mountains High");
  EXPECT_EQ(TitleLines()[ListLineCount - 1], "Zoo Animals") << ScreenDump();
  ASSERT_FALSE(afterCommit.empty());
  // The reader leaves: nothing of its old view goes back to the disk.
  CloseCatalogFiles();
  EndReading();
  EXPECT_EQ(AllFileBytes(), afterCommit);
}

TEST_F(Partners, AKilledWriterFreesTheLockAndTheNextOpenerRecoversTheLibrary) {
  Partner writer([] {
    FreshRun();
    if (!BeginWriting()) _exit(3);
    OpenCatalogFiles();
    ItemForm = ItemFormState{};
    for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
    for (long refNo = 14; refNo <= 40; ++refNo) {  // enough to move pages out of the buffer
      ItemForm.Book.RefNo = FormatRefNo(refNo);
      ItemForm.Book.Title = Padded("Unfinished " + std::to_string(refNo), TitleLength);
      ItemForm.SubjectLines[0] = Padded("SUBJECT " + std::to_string(refNo), SubjectLength);
      if (SaveNewItem() != SaveOutcome::Saved) _exit(4);
      if (refNo == 26) CommitCatalogUnit();  // the rest is a unit that never commits
    }
  });
  ASSERT_TRUE(writer.Ready);
  EXPECT_TRUE(LibraryMarkedForRecovery());
  EXPECT_FALSE(BeginWriting());  // alive: its session holds
  EXPECT_EQ(writer.Kill(), 128 + SIGKILL);

  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Recovered);
  EXPECT_TRUE(v.Problems.empty()) << ::testing::PrintToString(v.Problems);
  // Every committed item is there; of the unit cut off, whatever the disk
  // holds of it is whole items, and the next number follows the last.
  EXPECT_GE(v.Items.size(), 26u);
  EXPECT_LE(v.Items.size(), 40u);
  EXPECT_EQ(NextNumberOnDisk(), long(v.Items.size()) + 1);
  EXPECT_FALSE(LibraryMarkedForRecovery());
}

TEST_F(Partners, TheRecoveryIsToldOnTheScreen) {
  Partner writer([] {
    FreshRun();
    if (!BeginWriting()) _exit(3);
    OpenCatalogFiles();
    BeginCatalogUnit();
  });
  ASSERT_TRUE(writer.Ready);
  writer.Kill();
  // The catalog program from its start: the sign-on, "Add ..." from the
  // menu, and the library repaired before the form opens.
  WriteConfiguration(CatalogConfig);
  FreshRun();
  ScriptKeys(" A");
  EXPECT_EQ(CatchProgramEnd([] {
              try {
                CatalogMain(0, nullptr);
              } catch (const KeyScriptEmpty&) {
              }
            }),
            -1);
  EXPECT_EQ(Trimmed(RowText(10)), "         The last change to the catalog was cut off (crash, kill or full disk).");
  EXPECT_EQ(Trimmed(RowText(11)), "         Rebuilding the indexes from the data files. Please wait ...");
  EXPECT_EQ(Trimmed(RowText(12)), "         Rebuilding KEYWORD Index");  // the rebuild's own texts, its last phase
  EXPECT_EQ(Trimmed(RowText(16)), "         The catalog is repaired: every stored item is in its catalogs.");
  EXPECT_EQ(RowText(18, 20, 29), "Press <ENTER> to continue... ");
  CloseOpenCatalogFiles();
  EndLibraryAccess();
  EXPECT_FALSE(LibraryMarkedForRecovery());
}

TEST_F(Partners, TheCheckToolReportsAMarkedLibraryAndChangesNothing) {
  Partner writer([] {
    FreshRun();
    if (!BeginWriting()) _exit(3);
    BeginCatalogUnit();
  });
  writer.Kill();
  WriteConfiguration(CatalogConfig);
  const auto before = AllFileBytes();
  const std::string command = "'" + std::string(std::getenv("SHELVOX_BINARY_DIR")) +
                              "/tools/shelvox-check/shelvox-check' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  EXPECT_EQ(EndCode(pclose(pipe)), 1);
  EXPECT_NE(out.find("SHLV.LCK: marked: the last change to the catalog was cut off"), std::string::npos) << out;
  EXPECT_EQ(AllFileBytes(), before);
  EXPECT_TRUE(LibraryMarkedForRecovery());
}

}  // namespace
