// Commit points: what a commit writes and what it leaves in the buffer, the
// same final bytes with and without commits, a reader that writes nothing,
// the room a commit needs, SHLV.NXT after each commit, and a failing write
// told in words.
#include "sharing.h"

#include <cerrno>

namespace {

class Commits : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SkipSyncsForTest(true);
  }

  // Item i as the form holds it before S.
  static void PutItem(long i) {
    ItemForm = ItemFormState{};
    ItemForm.Book.RefNo = FormatRefNo(i);
    ItemForm.Book.Author = Padded("Author " + std::to_string(i % 7), AuthorLength);
    ItemForm.Book.Title = Padded("Title " + std::to_string(i), TitleLength);
    ItemForm.NoteLines[0] = i % 2 ? Padded("Notes", NoteLineLength) : "";
    for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
    ItemForm.SubjectLines[0] = Padded("SUBJECT " + std::to_string(i % 5), SubjectLength);
  }
};

TEST_F(Commits, CommittingAfterEveryItemLeavesTheSameFilesAtClose) {
  std::map<std::string, std::vector<uint8_t>> bytes[2];
  for (int commits = 0; commits < 2; ++commits) {
    const std::string folder = Dir.Path + (commits ? "/committed" : "/plain");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EngineInit();  // both runs start from the same buffer
    CreateLibraryFiles();
    OpenCatalogFiles();
    // Enough items for pages to leave the buffer between commits.
    for (long i = 1; i <= 60; ++i) {
      PutItem(i);
      ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved);
      if (commits) CommitCatalogUnit();
    }
    CloseCatalogFiles();
    bytes[commits] = AllFileBytes();
  }
  for (const auto& [name, plain] : bytes[0]) {
    const std::vector<uint8_t>& committed = bytes[1][name];
    ASSERT_EQ(plain.size(), committed.size()) << name;
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_EQ(plain[i], committed[i]) << name << " byte " << i;
  }
}

TEST_F(Commits, ACommitWritesThePagesBackKeepsThemAndTheCloseAddsNothing) {
  OpenCatalogFiles();
  PutItem(1);
  ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved);
  CommitCatalogUnit();
  int held = 0;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    if (!entry.IsIndex) continue;
    const IndexFile& ix = CatalogFiles.*entry.Index;
    ASSERT_TRUE(ix.Holding) << CatalogFileName(entry.Id);
    for (const PageSlot* slot : ix.Held->ByPage) {
      if (slot == nullptr) continue;
      ++held;
      EXPECT_FALSE(slot->Modified);
    }
  }
  EXPECT_GT(held, 0);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& f = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    EXPECT_FALSE(f.Modified) << CatalogFileName(entry.Id);
  }
  const auto committed = AllFileBytes();
  const long writes = [] {
    SetFaultForTest(FaultKind::None, 0);
    CloseCatalogFiles();
    return FaultWritesCounted();
  }();
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(AllFileBytes(), committed);
  // What the commit left is what a close would have left.
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.size(), 1u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectIndex).size(), 1u);
}

TEST_F(Commits, AFileOnlyReadWritesNothingAtClose) {
  // A header whose slot count was never written (the file was never closed):
  // a close after reading used to write it.
  std::vector<uint8_t> bytes = FileBytes("SHLVBOOK.IX0");
  bytes[6] = bytes[7] = 0;
  std::ofstream("SHLVBOOK.IX0", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const auto before = AllFileBytes();
  BeginReading();
  OpenCatalogFiles();
  std::string key = "    1";
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  SetFaultForTest(FaultKind::None, 0);
  CloseCatalogFiles();
  EndReading();
  EXPECT_EQ(FaultWritesCounted(), 0);
  EXPECT_EQ(AllFileBytes(), before);
}

TEST_F(Commits, EveryCommitOfTheFormLeavesTheNextNumberOnTheDisk) {
  TypedItem first;
  first.Title = "First";
  TypedItem second;
  second.Title = "Second";
  ScriptKeys(PassKeys(first) + "S");
  ScriptAction([] { EXPECT_EQ(NextNumberOnDisk(), 2); });
  ScriptKeys(PassKeys(second) + "S");
  ScriptAction([] { EXPECT_EQ(NextNumberOnDisk(), 3); });
  ScriptKeys("\x1b" "E");
  RunAdding();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(NextNumberOnDisk(), 3);
  EXPECT_FALSE(LibraryMarkedForRecovery());
}

TEST_F(Commits, AnItemWithoutRoomForItsCommitIsNotBegun) {
  const auto before = AllFileBytes();
  SetRoomForTest([](std::string_view) -> int64_t { return 64 * 1024; });
  TypedItem item;
  item.Title = "No room";
  item.Subjects = {"ONE", "TWO", "THREE", "FOUR", "FIVE"};
  ScriptKeys(PassKeys(item) + "S");
  ScriptAction([] {
    EXPECT_EQ(Trimmed(RowText(20)), "    Insufficient space left to add more Book or Audiovisual information")
        << ScreenDump();
  });
  ScriptKeys("x");
  RunAdding();
  EXPECT_EQ(ScriptRemaining(), 0u);
  std::map<std::string, std::vector<uint8_t>> after = AllFileBytes();
  after.erase(NextNumberFileName);  // leaving the form writes it, as always
  EXPECT_EQ(after, before);
  EXPECT_EQ(NextNumberOnDisk(), 1);

  // The import stores what has room and says so.
  SetRoomForTest([](std::string_view) -> int64_t { return 0; });
  std::ofstream("items.csv") << "title\nA\nB\n";
  char* errText = nullptr;
  size_t errLength = 0;
  std::FILE* err = open_memstream(&errText, &errLength);
  std::FILE* out = std::fopen("/dev/null", "w");
  EXPECT_EQ(ImportCatalogCsv("items.csv", out, err), 1);
  std::fclose(out);
  std::fclose(err);
  EXPECT_NE(std::string(errText, errLength).find("stopped after 0 of 2 items (before line 2): the disk is full"),
            std::string::npos)
      << std::string(errText, errLength);
  std::free(errText);
  EXPECT_EQ(ReadCatalog().Books.size(), 0u);
}

TEST_F(Commits, AWriteThatFailsStopsWithWhatHappenedInWords) {
  OpenCatalogFiles();
  PutItem(1);
  SetFaultForTest(FaultKind::FailWrite, 1, ENOSPC);
  EXPECT_EQ(CatchProgramEnd([] {
              SaveNewItem();
              CommitCatalogUnit();
            }),
            0);
  int row = 1;
  while (row < ScreenRows && Trimmed(RowText(row)).rfind("TORVAL", 0) != 0) ++row;
  EXPECT_EQ(Trimmed(RowText(row)), "TORVAL-access I/O error 101: disk full") << ScreenDump();
  EXPECT_EQ(Trimmed(RowText(row + 1)), "File SHLVNOTE.DAT Record 1");  // the notes come first
  EXPECT_EQ(Trimmed(RowText(row + 2)), "Program aborted");
  EXPECT_TRUE(ScreenKeptAfterEnd());
}

}  // namespace
