// Room to add: the free space of the data and index drives before and
// during the form, and the record numbers left in the three data files.
#include "catalog_library.h"

namespace {

const std::string Enter = "\r";
const std::string Esc = "\x1b";

TypedItem Emma() {
  TypedItem item;
  item.Author = "Austen, Jane";
  item.Title = "Emma";
  item.Notes1 = "Three volumes";
  item.Subjects = {"ENGLISH FICTION", "COURTSHIP"};
  return item;
}

// Free space answered per path; every path asked is remembered.
struct SpaceAnswers {
  std::map<std::string, std::vector<double>> Answers;  // per path, in turn; the last one repeats
  std::vector<std::string> Asked;
};
SpaceAnswers Space;

void AnswerSpace(std::map<std::string, std::vector<double>> answers) {
  Space = SpaceAnswers{std::move(answers), {}};
  SetFreeSpaceForTest([](std::string_view path) {
    Space.Asked.emplace_back(path);
    auto it = Space.Answers.find(std::string(path));
    if (it == Space.Answers.end() || it->second.empty()) return 65535.0;
    double kb = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return kb;
  });
}

// Data files in data/, index files in index/: the two checks ask apart.
class SpaceTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directory("data");
    std::filesystem::create_directory("index");
    CatalogConfig.DataPath = "data/";
    CatalogConfig.IndexPath = "index/";
    CreateLibraryFiles();
  }
};

TEST_F(SpaceTest, FiveKilobytesOnTheDataDriveRefuseWithoutAskingTheIndexDrive) {
  AnswerSpace({{"data/", {5.0}}, {"index/", {100.0}}});
  ScriptKeys("x");
  RunAdding();
  EXPECT_EQ(Space.Asked, (std::vector<std::string>{"data/"}));
  EXPECT_EQ(Trimmed(RowText(20)), "    Insufficient space left to add more Book or Magazine items.");
  EXPECT_EQ(Trimmed(RowText(21)), "    See QUESTIONS and ANSWERS in manual.");
  EXPECT_EQ(RowText(22, 20, 35), "Press <ENTER> to return to Menu... ");
  EXPECT_EQ(Trimmed(RowText(2)), "");  // no frame
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0);
  EXPECT_FALSE(std::filesystem::exists(NextNumberFileName));
}

TEST_F(SpaceTest, ExactlySixKilobytesPassAndTheIndexDriveIsAskedNext) {
  AnswerSpace({{"data/", {6.0}}, {"index/", {5.99}}});
  ScriptKeys("x");
  RunAdding();
  EXPECT_EQ(Space.Asked, (std::vector<std::string>{"data/", "index/"}));
  EXPECT_EQ(Trimmed(RowText(20)), "    Insufficient space left to add more Book or Magazine items.");
  EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0);

  AnswerSpace({{"data/", {6.0}}, {"index/", {6.0}}});
  ScriptKeys(Esc + "E");
  RunAdding();
  // Both checks, then the form, then the check after its one pass.
  EXPECT_EQ(Space.Asked, (std::vector<std::string>{"data/", "index/", "data/"}));
  EXPECT_TRUE(std::filesystem::exists(NextNumberFileName));
}

TEST_F(SpaceTest, DataDriveIsCheckedAfterEveryPassEvenAfterExit) {
  // Room at the start and after the first pass, none after the second.
  AnswerSpace({{"data/", {6.0, 6.0, 5.0}}});
  ScriptKeys(PassKeys(Emma()) + "S" + Esc + "E");
  ASSERT_TRUE(RunUntilKeysRunOut(RunAdding));
  EXPECT_EQ(Trimmed(RowText(20)), "    Insufficient space left to add more Book or Audiovisual information");
  EXPECT_EQ(Trimmed(RowText(21)),
            "    Create new SHLV WORKING DISKETTES.  See QUESTIONS and ANSWERS in manual.");
  EXPECT_EQ(RowText(22, 20, 35), "Press <ENTER> to return to Menu... ");
  EXPECT_EQ(Trimmed(RowText(2)), "");
  CloseCatalogFiles();
  EXPECT_EQ(ReadCatalog().Books.size(), 1u);  // saved before the check refused

  // Too little after a save: the form ends there, the item kept.
  AnswerSpace({{"data/", {6.0, 5.0}}});
  TypedItem second = Emma();
  second.RefNo = "2";
  ScriptKeys(PassKeys(second) + "S" + "x");
  RunAdding();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(ReadCatalog().Books.size(), 2u);
  EXPECT_EQ(FileBytes(NextNumberFileName), (std::vector<uint8_t>{5, ' ', ' ', ' ', ' ', '3'}));
}

TEST(AddingFreeKB, DriveLetterAsksTheDriveAnyOtherPathItsDirectory) {
  PlatformReset();
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\LIB\\", "C:"}, {"C:", "C:"}, {"Q:\\", "Q:"},
      {"/srv/lib/", "/srv/lib/"}, {"data/", "data/"}, {"", ""},
      {"\\CAT\\", "\\CAT\\"}, {"c:\\lib\\", "c:\\lib\\"},
  };
  for (const auto& [path, asked] : cases) {
    AnswerSpace({{asked, {42.5}}});
    EXPECT_EQ(AddingFreeKB(path), 42.5) << path;
    EXPECT_EQ(Space.Asked, (std::vector<std::string>{asked})) << path;
  }
}

// ---------------------------------------------------------------------------
// Record numbers are signed 16-bit: 32,767 slots (the header included) are
// all a file can have.
// ---------------------------------------------------------------------------

void SetSlots(CatalogFileId id, int slots) {
  std::filesystem::resize_file(CatalogFileName(id), uintmax_t(slots) * CatalogFileInfo(id).Length);
  // Once opened and closed, the header agrees with the length, so a later
  // close that wrote nothing else leaves the file as it is.
  OpenCatalogFiles();
  CloseCatalogFiles();
}

TEST_F(LibraryTest, RoomForRecordsCountsTheFreeListThenTheSlotsLeft) {
  struct Case {
    int Slots;                   // slots of the file, the header included
    std::vector<int16_t> Freed;  // records put on the free list
    bool StaleHead;              // the free list's head is a live record (a run that never closed)
    int Count;                   // records asked for
    bool Room;
  };
  const Case cases[] = {
      {32766, {}, false, 1, true},     {32766, {}, false, 2, false},
      {32767, {}, false, 1, false},    {32767, {}, false, 0, true},
      {32767, {100}, false, 1, true},  {32767, {100}, false, 2, false},
      {32765, {100}, false, 3, true},  {32765, {100}, false, 4, false},
      {32767, {100, 200}, false, 2, true},
      {32767, {100}, true, 1, false},  {32766, {100}, true, 1, true},
      {2, {}, false, 5, true},
  };
  for (const Case& c : cases) {
    SetSlots(CatalogFileId::SubjectFile, c.Slots);
    RecordFile& f = CatalogFiles.SubjectFile;
    OpenCatalogFile(CatalogFileId::SubjectFile);
    ASSERT_TRUE(EngineOk);
    for (int16_t n : c.Freed) RecFileDelete(f, n);
    if (c.StaleHead) f.FreeHead = 300;  // record 300 holds Status 0
    EXPECT_EQ(RoomForRecords(f, c.Count), c.Room) << c.Slots << " slots, " << c.Freed.size()
                                                  << " free, " << c.Count << " asked";
    f.FreeHead = -1;
    f.FreeCount = 0;
    CloseCatalogFile(CatalogFileId::SubjectFile);
  }
}

TEST_F(LibraryTest, FullBookFileRefusesOnTheFormAndWritesNothing) {
  SetSlots(CatalogFileId::BookFile, MaxRecordSlots);
  ItemForm.NextRefNo = "    8";
  WriteNextRefNo();
  const auto before = AllFileBytes();

  ScriptKeys(PassKeys(Emma()) + "S");
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  const std::string full = "***  SHLVBOOK.DAT IS FULL - ITEM NOT SAVED  ***";
  EXPECT_EQ(RowText(20, 10, int(full.size())), full);
  EXPECT_EQ(RowText(21, 10, 28), "Press <ENTER> to continue...");
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  // After the key the item is still on the form under the same number.
  ScriptClear();
  ScriptKeys(PassKeys(Emma()) + "S" + Enter);
  OpenCatalogFiles();
  ASSERT_TRUE(RunUntilKeysRunOut(AddItems));
  EXPECT_EQ(RowText(5, 27, 5), "    8");
  EXPECT_EQ(ItemForm.SubjectLines[0], Padded("ENGLISH FICTION", 40));
  EXPECT_EQ(RowText(15, 26, 40), "ENGLISH FICTION_________________________");
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);
}

TEST_F(LibraryTest, FullNotesOrSubjectFileRefusesTheWholeItem) {
  auto load = [](bool notes, int subjects) {
    ResetItemForm();
    ItemForm.Book.RefNo = "   12";
    ItemForm.Book.Author = Padded("Austen, Jane", AuthorLength);
    ItemForm.Book.Title = Padded("Persuasion", TitleLength);
    ItemForm.NoteLines[0] = Padded(notes ? "Posthumous" : "", NoteLineLength);
    for (int i = 0; i < subjects; ++i) ItemForm.SubjectLines[i] = Padded("SUBJECT " + std::to_string(i), 40);
  };
  SetSlots(CatalogFileId::NoteFile, MaxRecordSlots);
  SetSlots(CatalogFileId::SubjectFile, MaxRecordSlots - 1);
  const auto before = AllFileBytes();

  OpenCatalogFiles();
  load(true, 0);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::NoteFileFull);
  load(false, 2);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::SubjectFileFull);
  CloseCatalogFiles();
  EXPECT_EQ(AllFileBytes(), before);

  // What still fits is stored: no notes and one subject.
  OpenCatalogFiles();
  load(false, 1);
  EXPECT_EQ(SaveNewItem(), SaveOutcome::Saved);
  EXPECT_EQ(RecFileSize(CatalogFiles.SubjectFile), MaxRecordSlots);
  EXPECT_EQ(AllEntries(CatalogFiles.BookRefIndex), (IndexEntries{{"   12", 1}}));
  EXPECT_EQ(AllEntries(CatalogFiles.SubjectRefIndex), (IndexEntries{{"   12", MaxRecordSlots - 1}}));
  EXPECT_TRUE(AllEntries(CatalogFiles.NoteRefIndex).empty());
  CloseCatalogFiles();
}

}  // namespace
