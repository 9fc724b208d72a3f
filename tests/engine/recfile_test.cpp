// Record files: header bytes, the free list as a stack, the fatal stop.
#include "enginetest.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using EngineRecFile = EngineTest;

// Exercises files of 16-byte records: a header as record 0, then records from 1 up, where a
// deleted record keeps in its first two bytes the link to the next free one and -1 ends the chain.
// An add takes the head of that list and appends when the list is empty. List head and counts live
// in the open handle and go to the header at RecFileClose or a commit, so a test that calls
// FileClose instead leaves the header as a broken-off run would. RunToStop catches the fatal stop
// and the screen rows it leaves.
constexpr int Len = 16;

// A zero first word tells a live record from a free one, whose link is -1 or a record number from
// 1 up. The other 14 bytes carry the fill, by which a test recognises the record.
std::vector<uint8_t> Record(uint8_t fill) {
  std::vector<uint8_t> r(Len, fill);
  r[0] = r[1] = 0;  // Status of a live record
  return r;
}

// Needs a file without records and with an empty free list, since record i has to get number i.
void AddRecords(RecordFile& f, int count) {
  for (int i = 1; i <= count; i++) {
    int16_t n = 0;
    RecFileAdd(f, n, Record(uint8_t(i)).data());
    ASSERT_EQ(n, i);
  }
}

TEST_F(EngineRecFile, NewFileIsOneHeaderRecord) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(RecFileSize(f), 1);
  // The first two bytes are FreeHead, -1. The slot count in bytes 6 and 7 is still 0, although the
  // file has one slot.
  std::vector<uint8_t> expected = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(FileBytes("DATA.DAT"), expected);
  int16_t n = 0;
  RecFileAdd(f, n, Record(0xAB).data());
  EXPECT_EQ(n, 1);
  EXPECT_EQ(RecFileSize(f), 2);
  RecFileClose(f);
}

// Deleting 3 and then 7 gives the chain 7 -> 3 -> end, on disk as well as in the handle. Adds
// therefore return 7, then 3, and with the list empty the third one appends as 9, after the header
// and eight records.
TEST_F(EngineRecFile, FreeListIsAStack) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 8);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  RecFileDelete(f, 3);
  EXPECT_EQ(f.FreeHead, 3);
  EXPECT_EQ(f.FreeCount, 1);
  RecFileDelete(f, 7);
  EXPECT_EQ(f.FreeHead, 7);
  EXPECT_EQ(f.FreeCount, 2);

  RecFileClose(f);
  RecFileOpen(f, "DATA.DAT", Len);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(f.FreeHead, 7);
  EXPECT_EQ(f.FreeCount, 2);
  std::vector<uint8_t> bytes = FileBytes("DATA.DAT");
  EXPECT_EQ(WordAt(bytes, 7 * Len), 3);
  EXPECT_EQ(WordAt(bytes, 3 * Len), -1);

  int16_t n = 0;
  RecFileAdd(f, n, Record(0x77).data());
  EXPECT_EQ(n, 7);
  EXPECT_EQ(f.FreeHead, 3);
  EXPECT_EQ(f.FreeCount, 1);
  RecFileAdd(f, n, Record(0x33).data());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  RecFileAdd(f, n, Record(0x99).data());
  EXPECT_EQ(n, 9);
  RecFileClose(f);
}

TEST_F(EngineRecFile, HeaderSavedSlotsOnlyAfterClose) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 4);
  EXPECT_EQ(WordAt(FileBytes("DATA.DAT"), 6), 0);  // header untouched while open
  RecFileClose(f);
  std::vector<uint8_t> bytes = FileBytes("DATA.DAT");
  // The count includes the header: 1 + 4 records.
  EXPECT_EQ(WordAt(bytes, 6), 5);
  EXPECT_EQ(bytes.size(), size_t(5 * Len));
}

// Three whole slots of 16 bytes and 5 stray bytes make 53, and 53 / 16 gives 3 slots. The add
// writes at offset 48, over the stray bytes, and the file ends at 64.
TEST_F(EngineRecFile, PartialTailIsNotCountedAndIsOverwritten) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 2);
  RecFileClose(f);
  std::vector<uint8_t> bytes = FileBytes("DATA.DAT");
  bytes.resize(bytes.size() + 5, 0xEE);
  WriteBytes("DATA.DAT", bytes);
  RecFileOpen(f, "DATA.DAT", Len);
  EXPECT_EQ(RecFileSize(f), 3);
  int16_t n = 0;
  RecFileAdd(f, n, Record(0x44).data());
  EXPECT_EQ(n, 3);
  RecFileClose(f);
  EXPECT_EQ(FileBytes("DATA.DAT").size(), size_t(4 * Len));
}

TEST_F(EngineRecFile, OpenOfMissingFileFailsSoftly) {
  RecordFile f;
  // Set beforehand, so that the false below can only come from the open.
  EngineOk = true;
  RecFileOpen(f, "NOFILE.DAT", Len);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(Trimmed(RowText(1)), "");
  EXPECT_EQ(Trimmed(RowText(2)), "");
}

TEST_F(EngineRecFile, CreateInMissingDirectoryFailsSoftly) {
  RecordFile f;
  EngineOk = true;
  RecFileCreate(f, "NODIR/DATA.DAT", Len);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(Trimmed(RowText(2)), "");
}

// A missing folder stops the program on open, while a missing file, or a create in a missing
// folder, only clears EngineOk and leaves the screen empty.
TEST_F(EngineRecFile, OpenInMissingDirectoryStopsWithStatus3) {
  RecordFile f;
  Stop stop = RunToStop([&] { RecFileOpen(f, "NODIR/DATA.DAT", Len); });
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(3, "NODIR/DATA.DAT", 0));
  EXPECT_TRUE(ScreenKeptAfterEnd());
}

TEST_F(EngineRecFile, ReadingPastTheEndStopsWithStatus100) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 2);
  std::vector<uint8_t> buffer(Len);
  // Slots 0 to 2 exist, so the size, 3, is the first number past the end.
  Stop stop = RunToStop([&] { RecFileRead(f, RecFileSize(f), buffer.data()); });
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(100, "DATA.DAT", 3));
}

TEST_F(EngineRecFile, StopWritesBackNothing) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 2);
  // In the handle FreeHead and FreeCount both become 1. The stop must not carry them to the
  // header, which keeps -1 and 0.
  RecFileDelete(f, 1);
  std::vector<uint8_t> buffer(Len);
  RunToStop([&] { RecFileRead(f, 9, buffer.data()); });
  std::vector<uint8_t> bytes = FileBytes("DATA.DAT");
  EXPECT_EQ(WordAt(bytes, 0), -1);  // the header still shows the creation
  EXPECT_EQ(WordAt(bytes, 2), 0);
}

TEST_F(EngineRecFile, NamesAreCutTo64Characters) {
  // 60 letters and the 4 characters of the extension make exactly 64. The XYZ added next is
  // dropped from the name on disk and from the message.
  std::string name64 = std::string(60, 'A') + ".DAT";
  std::string longer = name64 + "XYZ";
  RecordFile f;
  RecFileCreate(f, longer, Len);
  ASSERT_TRUE(EngineOk);
  struct stat st;
  EXPECT_EQ(stat(name64.c_str(), &st), 0);
  std::vector<uint8_t> buffer(Len);
  Stop stop = RunToStop([&] { RecFileRead(f, 5, buffer.data()); });
  EXPECT_EQ(stop.Rows, FatalRows(100, name64, 5));
}

TEST_F(EngineRecFile, MessageEndsTheLineTheCursorIsOn) {
  RecordFile f;
  // Leaves the cursor in the middle of row 1; the message has to begin on the row below and keep
  // this text.
  WriteText("working");
  Stop stop = RunToStop([&] { RecFileOpen(f, "NODIR/X.DAT", Len); });
  EXPECT_EQ(stop.Rows, (std::vector<std::string>{"working", "TORVAL-access I/O error 3",
                                                  "File NODIR/X.DAT Record 0", "Program aborted",
                                                  ""}));
}

// A run that ended without closing left the header naming records 7 and 3 as
// free, but it had reused both. The next add must not overwrite them.
TEST_F(EngineRecFile, StaleFreeListIsNotHandedOut) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 8);
  RecFileDelete(f, 3);
  RecFileDelete(f, 7);
  RecFileClose(f);
  RecFileOpen(f, "DATA.DAT", Len);
  int16_t n = 0;
  RecFileAdd(f, n, Record(0x70).data());
  RecFileAdd(f, n, Record(0x30).data());
  FileClose(f.File);  // the run ends here, header not written

  RecFileOpen(f, "DATA.DAT", Len);
  // The open takes the header at its word. It is the add that meets a live record at 7, drops the
  // list and appends as 9.
  EXPECT_EQ(f.FreeHead, 7);
  RecFileAdd(f, n, Record(0x90).data());
  EXPECT_EQ(n, 9);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  EXPECT_TRUE(RecFileCheck(f).Ok);
  RecFileClose(f);
  std::vector<uint8_t> bytes = FileBytes("DATA.DAT");
  EXPECT_EQ(bytes[7 * Len + 2], 0x70);
  EXPECT_EQ(bytes[3 * Len + 2], 0x30);
  EXPECT_EQ(bytes[9 * Len + 2], 0x90);
}

// The header counts one free record, but the chain on disk has grown to two:
// the list is handed out only as far as its count goes.
TEST_F(EngineRecFile, FreeListLongerThanItsCountIsDropped) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 8);
  RecFileDelete(f, 7);
  RecFileClose(f);
  RecFileOpen(f, "DATA.DAT", Len);
  int16_t n = 0;
  RecFileAdd(f, n, Record(0x70).data());
  RecFileDelete(f, 5);
  RecFileDelete(f, 7);
  // The header keeps head 7 and count 1 from the last RecFileClose, while the chain on disk is now
  // 7 -> 5 -> end.
  FileClose(f.File);

  RecFileOpen(f, "DATA.DAT", Len);
  ASSERT_EQ(f.FreeHead, 7);
  ASSERT_EQ(f.FreeCount, 1);
  RecFileAdd(f, n, Record(0x71).data());
  EXPECT_EQ(n, 7);
  // Record 5 is linked from 7 but lies beyond the count of 1, so it is not handed out and the add
  // appends.
  RecFileAdd(f, n, Record(0x91).data());
  EXPECT_EQ(n, 9);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  RecFileClose(f);
}

TEST_F(EngineRecFile, CheckReportsFreeListProblems) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 8);
  RecFileDelete(f, 3);
  RecFileDelete(f, 7);
  IntegrityReport good = RecFileCheck(f);
  EXPECT_TRUE(good.Ok);
  EXPECT_EQ(good.FreeRecords, 2);

  // Changed in the handle only; the chain still holds 7 and 3.
  f.FreeCount = 5;
  IntegrityReport miscounted = RecFileCheck(f);
  EXPECT_FALSE(miscounted.Ok);
  ASSERT_EQ(miscounted.Problems.size(), 1u);
  EXPECT_EQ(miscounted.Problems[0], "free list holds 2 records, FreeCount says 5");

  f.FreeCount = 2;
  std::vector<uint8_t> record(Len, 0);
  // The link is stored low byte first, so this makes it 7. It goes into record 3, which was
  // deleted first and so ends the chain.
  record[0] = 7;
  RecFileWrite(f, 3, record.data());  // 7 -> 3 -> 7
  IntegrityReport looped = RecFileCheck(f);
  EXPECT_FALSE(looped.Ok);
  EXPECT_EQ(looped.Problems[0], "free list loops back to record 7 from record 3");

  record[0] = 40;
  RecFileWrite(f, 3, record.data());
  EXPECT_EQ(RecFileCheck(f).Problems[0], "free list link 40 in record 3 is out of range 1..8");
  RecFileClose(f);
}

// Record numbers are signed 16-bit. A file of MaxSlots slots takes a record
// only from its free list, a data file and an index alike; a file longer
// than any slot count is refused at open. Nothing wraps onto a live record.
TEST_F(EngineRecFile, NoRecordNumberWrapsPastTheLastSlot) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  RecFileClose(f);
  // The added part reads as zeros, so the new slots count as live records and none of them is
  // free.
  std::filesystem::resize_file("DATA.DAT", uintmax_t(MaxSlots) * Len);
  RecFileOpen(f, "DATA.DAT", Len);
  ASSERT_EQ(RecFileSize(f), MaxSlots);
  int16_t n = 0;
  RecFileWrite(f, 7, Record(7).data());
  RecFileDelete(f, 7);
  RecFileAdd(f, n, Record(1).data());
  EXPECT_EQ(n, 7);
  // The one free slot is used up, and an append would need the number MaxSlots, one past the last
  // slot.
  Stop stop = RunToStop([&] { RecFileAdd(f, n, Record(2).data()); });
  EXPECT_EQ(stop.Rows, FatalRows(StatusFileFull, "DATA.DAT", MaxSlots));
  EXPECT_EQ(RecFileSize(f), MaxSlots);
  EXPECT_EQ(std::filesystem::file_size("DATA.DAT"), uintmax_t(MaxSlots) * Len);
  FileClose(f.File);

  IndexFile ix;
  IndexCreate(ix, "DATA.IX0", 1, 0);
  IndexClose(ix);
  std::filesystem::resize_file("DATA.IX0", uintmax_t(MaxSlots) * IndexRecLen(1));
  IndexOpen(ix, "DATA.IX0", 1, 0);
  std::string key = "A";
  // Clears the earlier message away, so that the rows compared next hold only the new one.
  ClrScr();
  stop = RunToStop([&] { IndexInsert(ix, 1, key); });  // the first page of the tree
  EXPECT_EQ(stop.Rows, FatalRows(StatusFileFull, "DATA.IX0", MaxSlots));
  FileClose(ix.File);
  // The insert was stopped midway, so the engine is set up afresh before the next file is opened.
  EngineInit();

  // The first size is one slot too many. The second would shrink to 2 if cut to 16 bits and pass
  // for a tiny file, so the limit has to be tested on the full count.
  for (uintmax_t slots : {uintmax_t(MaxSlots) + 1, uintmax_t(65536) + 2}) {
    std::filesystem::resize_file("DATA.DAT", slots * Len);
    ClrScr();
    stop = RunToStop([&] { RecFileOpen(f, "DATA.DAT", Len); });
    EXPECT_EQ(stop.Rows, FatalRows(StatusDamagedFile, "DATA.DAT", 0)) << slots;
    FileClose(f.File);
  }
}

// Lengths no file can cause are the caller's mistake: the program stops
// through the platform's one fatal path, naming the length.
TEST_F(EngineRecFile, ImpossibleLengthsStopAsProgramMistakes) {
  RecordFile f;
  IndexFile ix;
  EXPECT_DEATH(RecFileCreate(f, "DATA.DAT", MinRecLen - 1), "^engine: record length 7 outside 8\\.\\.1450\n$");
  EXPECT_DEATH(RecFileOpen(f, "DATA.DAT", ScratchSize + 1), "^engine: record length 1451 outside 8\\.\\.1450\n$");
  EXPECT_DEATH(IndexOpen(ix, "DATA.IX0", MaxKeyLength + 1, 0), "^engine: key length 41 outside 1\\.\\.40\n$");
}

// A reader that opens the file itself gets the handle RecFileOpen gives.
TEST_F(EngineRecFile, LoadedHeaderIsTheOpenHandles) {
  RecordFile f;
  RecFileCreate(f, "DATA.DAT", Len);
  AddRecords(f, 3);
  RecFileDelete(f, 2);
  // The value itself has no meaning here; it only has to travel through the header into both
  // handles.
  f.SavedRoot = 7;
  RecFileClose(f);
  RecordFile opened, loaded;
  RecFileOpen(opened, "DATA.DAT", Len);
  ASSERT_EQ(FileOpenReadOnly(loaded.File, "DATA.DAT", Len), StatusOk);
  // Must follow the open, as it reads the header through the handle's file. The handle is
  // read-only and is later closed with FileClose, which writes no header.
  RecFileLoadHeader(loaded);
  for (const RecordFile* h : {&opened, &loaded}) {
    EXPECT_EQ(h->FreeHead, 2);
    EXPECT_EQ(h->FreeCount, 1);
    EXPECT_EQ(h->SavedRoot, 7);
    EXPECT_EQ(h->SavedSlots, 4);
    EXPECT_EQ(h->SlotCount, 4);
  }
  FileClose(loaded.File);
  RecFileClose(opened);
}

}  // namespace

namespace {

// (file, record) of every write that reached the disk, in order.
std::vector<std::pair<std::string, int16_t>> Written;
// Steps of other kinds are passed over, so Written holds writes alone, in the order they happen.
void NoteWrite(const DurableStep& step) {
  if (step.Kind == DurableStepKind::Write) Written.emplace_back(step.File->Name, step.Record);
}

}  // namespace

TEST_F(EngineRecFile, AppendsWaitAndGoOutByRankBeforeAnyOtherWrite) {
  RecordFile a, b;
  RecFileCreate(a, "A.DAT", Len);
  RecFileCreate(b, "B.DAT", Len);
  // The file a keeps its default rank, which comes before 1.
  b.FlushRank = 1;
  Written.clear();
  SetDurableWatchForTest(NoteWrite);
  int16_t n;
  // The adds alternate b, a, b, a, so going out in order of time would give a different list from
  // the order by rank expected below.
  for (uint8_t i = 1; i <= 2; i++) {
    RecFileAdd(b, n, Record(uint8_t(10 + i)).data());
    RecFileAdd(a, n, Record(i).data());
  }
  RecFileWrite(a, 2, Record(7).data());  // still waiting: changed where it waits
  EXPECT_TRUE(Written.empty());
  EXPECT_EQ(FileBytes("B.DAT").size(), size_t(Len));
  std::vector<uint8_t> back(Len);
  // A record is readable while it still waits: 12 is 10 + 2, the second one added to b.
  RecFileRead(b, 2, back.data());
  EXPECT_EQ(back, Record(12));

  // Any commit sends every file's appends, the highest rank last.
  RecFileCommit(b);
  using W = std::vector<std::pair<std::string, int16_t>>;
  // Record 0 is the header of B.DAT. It goes out after the appends, so that it does not count
  // records that are not yet in the file. Committing b sends the appends of a but not the header
  // of a.
  EXPECT_EQ(Written, (W{{"A.DAT", 1}, {"A.DAT", 2}, {"B.DAT", 1}, {"B.DAT", 2}, {"B.DAT", 0}}));

  // A write to a record already on the disk waits for the appends before it.
  Written.clear();
  RecFileAdd(b, n, Record(13).data());
  RecFileWrite(a, 1, Record(8).data());
  EXPECT_EQ(Written, (W{{"B.DAT", 3}, {"A.DAT", 1}}));
  SetDurableWatchForTest(nullptr);
  RecFileClose(a);
  RecFileClose(b);
  const std::vector<uint8_t> bytes = FileBytes("A.DAT");
  ASSERT_EQ(bytes.size(), 3u * Len);
  // Record 1 holds the later write, 8, and record 2 the 7 it was given while it waited, not the 2
  // it was added with.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + Len, bytes.begin() + 2 * Len), Record(8));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2 * Len, bytes.end()), Record(7));
}
