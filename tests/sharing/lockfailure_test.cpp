// The lock layer never goes on without a lock it asked for: a byte lock
// the system refuses (a lock table that is full: the seam's FailLock), a
// SHLV.LCK that cannot be made or opened for writing (a folder in its
// place), each told in words of its own, on the screen where the busy
// message stands, by the tools, or after the engine's stop; and nothing
// written.
#include "durability.h"

#include <catalogdata/lockfailure.h>
#include <configure/configure.h>

#include <sys/resource.h>

#include <cerrno>

namespace {

std::string Stderr(const std::function<int(std::FILE*)>& run, int& code) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* err = open_memstream(&text, &length);
  code = run(err);
  std::fclose(err);
  std::string s(text, length);
  std::free(text);
  return s;
}

// The attribute ShowText gives an emphasised message.
uint8_t EmphasisedAttr() {
  ScreenReset();
  ShowText("01011000X");
  const uint8_t attr = CellAttr(1, 1);
  ScreenReset();
  return attr;
}

class LockFailure : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SkipSyncsForTest(true);
    std::ofstream("items.csv") << "title\nNever stored\n";
    Before = AllFileBytes();
  }
  std::map<std::string, std::vector<uint8_t>> Before;

  // A folder where SHLV.LCK should be: it can be neither made nor opened
  // for writing.
  void FolderForTheLockFile() {
    std::filesystem::remove(LockFilePath());
    std::filesystem::create_directory(LockFilePath());
    Before = AllFileBytes();
  }
};

TEST(LockByte, AFailureOfTheSystemHasWordsAndALockHeldElsewhereHasNone) {
  TempDir dir{"shelvox-lockbyte"};
  ASSERT_TRUE(dir.Enter());
  PlatformReset();
  PlatformFile mine, other, readOnly;
  ASSERT_EQ(FileOpenOrCreate(mine, "LOCKS", 8), StatusOk);
  ASSERT_EQ(FileOpen(other, "LOCKS", 8), StatusOk);
  ASSERT_EQ(FileOpenReadOnly(readOnly, "LOCKS", 8), StatusOk);
  ASSERT_TRUE(FileLockByte(mine, 65, LockMode::Exclusive, false));
  EXPECT_EQ(LastFileFailureWords(), "");

  EXPECT_FALSE(FileLockByte(other, 65, LockMode::Shared, false));
  EXPECT_EQ(LastFileFailureWords(), "") << "held elsewhere";
  EXPECT_FALSE(FileLockByte(readOnly, 64, LockMode::Exclusive, false));
  EXPECT_EQ(LastFileFailureWords(), "opened for reading only") << "an exclusive lock on a file opened for reading";
  SetFaultForTest(FaultKind::FailLock, 1, ENOLCK);
  EXPECT_FALSE(FileLockByte(other, 66, LockMode::Shared, true));
  EXPECT_EQ(LastFileFailureWords(), "no locks available");
  EXPECT_TRUE(FileLockByte(mine, 65, LockMode::Unlock, false)) << "a lock is always let go";
  FileClose(mine);
  FileClose(other);
  FileClose(readOnly);
}

// The writers on a lock they cannot get: the add form (and the change and
// the rebuild, which show the same screen), configure's creation, the import.
struct RefusedCase {
  const char* Name;
  bool LockFileIsAFolder;  // else the system refuses the session lock
  const char* Words;       // what LibraryLockFailure says
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedWriter : public LockFailure, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  void Refuse() {
    if (GetParam().LockFileIsAFolder)
      FolderForTheLockFile();
    else
      SetFaultForTest(FaultKind::FailLock, 1, ENOLCK);
  }
};

TEST_P(RefusedWriter, IsToldWhatWasRefusedAndWritesNothing) {
  const std::string words = GetParam().Words;
  const uint8_t emphasis = EmphasisedAttr();

  Refuse();
  ScriptKeys("x");
  RunAdding();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(LibraryLockFailure(), words);
  EXPECT_EQ(Trimmed(RowText(20)), "    The catalog's lock could not be taken: nothing was changed.") << ScreenDump();
  EXPECT_EQ(Trimmed(RowText(21)), "    " + words);
  EXPECT_EQ(RowText(22, 20, 35), "Press <ENTER> to return to Menu... ");
  EXPECT_EQ(CellAttr(5, 20), emphasis);
  EXPECT_EQ(CellAttr(5, 21), emphasis);
  EXPECT_LT(CatalogFiles.BookFile.File.Fd, 0);

  Refuse();
  ScriptKeys("YYx");
  CreateCatalogFiles();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(Trimmed(RowText(15)), "    No files created: the catalog's lock could not be taken.") << ScreenDump();
  EXPECT_EQ(Trimmed(RowText(16)), "    " + words);
  EXPECT_EQ(RowText(19, 6, 30), "Press <ENTER> to continue ... ");
  EXPECT_EQ(CellAttr(5, 16), emphasis);

  Refuse();
  int code = 0;
  const std::string err = Stderr(
      [](std::FILE* e) {
        std::FILE* out = std::fopen("/dev/null", "w");
        const int c = ImportCatalogCsv("items.csv", out, e);
        std::fclose(out);
        return c;
      },
      code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "shelvox-import: nothing imported: " + words + "\n");

  std::map<std::string, std::vector<uint8_t>> after = AllFileBytes();
  after.erase(NextNumberFileName);
  Before.erase(NextNumberFileName);
  EXPECT_EQ(after, Before);
  SetFaultForTest(FaultKind::None, 0);
  if (!GetParam().LockFileIsAFolder) {
    EXPECT_TRUE(BeginWriting()) << "the refused lock was not left held";
  }
  EndWriting();
}

const RefusedCase RefusedCases[] = {
    {"LockFileCannotBeMade", true, "SHLV.LCK cannot be made or opened for writing: access denied"},
    {"SessionLockRefused", false, "the session lock on SHLV.LCK could not be taken: no locks available"},
};
INSTANTIATE_TEST_SUITE_P(Writers, RefusedWriter, ::testing::ValuesIn(RefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.Name; });

TEST_F(LockFailure, TheCheckToolsRebuildIsRefusedWithTheWords) {
  WriteConfiguration(CatalogConfig);
  FolderForTheLockFile();
  const std::string command = "'" + std::string(std::getenv("SHELVOX_BINARY_DIR")) +
                              "/tools/shelvox-check/shelvox-check' --rebuild 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  EXPECT_EQ(EndCode(pclose(pipe)), 1);
  EXPECT_EQ(out, "shelvox-check: nothing rebuilt: SHLV.LCK cannot be made or opened for writing: access denied\n");
  EXPECT_EQ(AllFileBytes(), Before);
}

// The data lock refused once the session is under way (the writer's unit,
// a reader's visit): the engine's stop, named after SHLV.LCK, the refusal
// in words after the end, and nothing of the unit written.
struct StopCase {
  const char* Name;
  bool Marked;  // a writer died in a unit before the run
  long Lock;    // which byte lock the system refuses, counted from the run's first
  std::function<void()> Run;
  const char* Note;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }

class RefusedDataLock : public LockFailure, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RefusedDataLock, StopsWithTheEnginesMessageAndTheRefusalInWords) {
  const StopCase& c = GetParam();
  if (c.Marked) {
    InChild([] {
      FreshRun();
      if (BeginWriting()) BeginCatalogUnit();
      _exit(0);
    });
    Before = AllFileBytes();
  }
  FreshRun();
  SetFaultForTest(FaultKind::FailLock, c.Lock, ENOLCK);
  EXPECT_EQ(CatchProgramEnd(c.Run), 0);
  int row = 1;
  while (row < ScreenRows && Trimmed(RowText(row)).rfind("TORVAL", 0) != 0) ++row;
  // Written where the cursor was, over what the screen showed (the form).
  const std::string lines[] = {"TORVAL-access I/O error 5: no locks available", "File SHLV.LCK Record 0",
                               "Program aborted"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(RowText(row + i, 1, static_cast<int>(lines[i].size())), lines[i]) << ScreenDump();
  EXPECT_EQ(EndNotes(), std::vector<std::string>{c.Note});
  SetFaultForTest(FaultKind::None, 0);
  FreshRun();
  EXPECT_EQ(LibraryMarkedForRecovery(), c.Marked);
  std::map<std::string, std::vector<uint8_t>> after = AllFileBytes();
  EXPECT_EQ(after, Before);
}

// An item typed on the add form and saved.
void SaveOneItem() {
  TypedItem item;
  item.Title = "Never stored";
  ScriptKeys(PassKeys(item) + "S");
  RunAdding();
}

const StopCase StopCases[] = {
    // The session lock first, then the data lock of the unit.
    {"WritersUnit", false, 2, SaveOneItem, "the data lock on SHLV.LCK could not be taken: no locks available"},
    {"ReadersVisit", false, 1, [] { BeginReading(); },
     "the data lock on SHLV.LCK could not be taken: no locks available"},
    // The data lock first; then the session lock the recovery needs, which
    // used to be waited for without end.
    {"ReaderOfAMarkedLibrary", true, 2, [] { BeginReading(); },
     "the library is marked for recovery, and the session lock on SHLV.LCK could not be taken: no locks available"},
};
INSTANTIATE_TEST_SUITE_P(Units, RefusedDataLock, ::testing::ValuesIn(StopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.Name; });

}  // namespace

namespace {

// A change whose journal cannot be written because no file can be opened
// any more (the limit of open files reached as S is pressed): the engine's
// stop with the open's status and words, naming the file the unit could
// not keep open, before any
// record of the item is touched, so the next run finds the item as it was.
using JournalRefused = durability_test::DurableLibrary;
TEST_F(JournalRefused, StopsWithTheOpensWordsBeforeTheItemIsTouched) {
  const std::string told = durability_test::AbsolutePath("told.txt");
  InChild([&] {
    FreshRun();
    using browse_test::Enter, browse_test::Esc;
    ScriptKeys(changing_test::Typed(7) + "a" + Enter + Enter + "Wildfell Hall" + Enter + Esc);
    struct rlimit before;
    getrlimit(RLIMIT_NOFILE, &before);
    ScriptAction([before] {
      const int next = open("/dev/null", O_RDONLY);  // the lowest descriptor free
      close(next);
      struct rlimit limit = before;
      limit.rlim_cur = static_cast<rlim_t>(next);
      setrlimit(RLIMIT_NOFILE, &limit);
    });
    ScriptKeys("S");
    const int code = CatchProgramEnd([] { RunChanging(); });
    setrlimit(RLIMIT_NOFILE, &before);
    std::ofstream out(told);
    out << code << "\n";
    for (int row = 1; row <= ScreenRows; ++row)
      if (RowText(row).rfind("TORVAL", 0) == 0 || RowText(row).rfind("File", 0) == 0) {
        const std::string text = RowText(row, 1, 60);
        out << Trimmed(text.substr(0, text.find('\xE2'))) << "\n";  // the screen's background after the text
      }
    for (const std::string& note : EndNotes()) out << note << "\n";
  });
  std::ifstream in(told);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "0\n"
            "TORVAL-access I/O error 4: Too many open files\n"
            "File SHLVNOTE.DAT Record 2\n");
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Recovered);
  ASSERT_EQ(v.Problems, std::vector<std::string>{});
  EXPECT_EQ(Trimmed(v.Items.at(7)->Title), "Agnes Grey");
}

}  // namespace
