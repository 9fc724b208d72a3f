// The two hazards of the mapped files: a file that another program shortens
// while it is open, and a disk that fills up. Neither may end the program by
// a signal: a lost record read ends in the fatal stop, as a plain read past
// the end does, and a full disk in the fatal stop with status 101.
#include "enginetest.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int RecLen = 64;  // 64 records to a 4096-byte memory page

std::vector<uint8_t> Filled(uint8_t value) {
  std::vector<uint8_t> record(RecLen, value);
  record[0] = record[1] = 0;
  return record;
}

class EngineMappedFile : public EngineTest {
 protected:
  RecordFile F;
  // A closed file of 200 records, reopened (and so mapped) with record n
  // holding n in its bytes 2 onward.
  void OpenFileOf200() {
    RecFileCreate(F, "D.DAT", RecLen);
    for (int n = 1; n < 200; n++) {
      int16_t at;
      RecFileAdd(F, at, Filled(uint8_t(n)).data());
    }
    RecFileClose(F);
    RecFileOpen(F, "D.DAT", RecLen);
    ASSERT_NE(F.File.Map, nullptr);
  }
};

TEST_F(EngineMappedFile, ReadingARecordThatAnotherProgramCutOffIsTheFatalStop) {
  OpenFileOf200();
  ASSERT_EQ(truncate("D.DAT", 4096), 0);  // records 64 and up are gone
  uint8_t record[RecLen];
  RecFileRead(F, 10, record);
  EXPECT_EQ(record[5], 10);
  Stop stop = RunToStop([&] { RecFileRead(F, 150, record); });
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(StatusShortRead, "D.DAT", 150));
  EXPECT_EQ(F.File.Map, nullptr);  // the fault was met, and the mapping given up
}

TEST_F(EngineMappedFile, AWriteIntoACutOffPartLengthensTheFileAsAPlainWriteWould) {
  OpenFileOf200();
  ASSERT_EQ(truncate("D.DAT", 4096), 0);
  RecFileWrite(F, 100, Filled(7).data());
  std::vector<uint8_t> bytes = FileBytes("D.DAT");
  ASSERT_EQ(bytes.size(), 101u * RecLen);
  EXPECT_EQ(bytes[100 * RecLen + 5], 7);
  EXPECT_EQ(bytes[80 * RecLen + 5], 0);  // the part cut off reads as zeros
  EXPECT_EQ(F.File.Map, nullptr);
  uint8_t record[RecLen];
  RecFileRead(F, 63, record);
  EXPECT_EQ(record[5], 63);
  RecFileClose(F);
}

// Pages are unpacked and packed where they lie in the mapping; a page cut
// off is read as a plain read would meet it, and written back by pwrite.
TEST_F(EngineMappedFile, AnIndexCutShortStopsOnALostPageAndWritesBackPlainly) {
  constexpr int K = 5;
  auto fill = [](IndexFile& ix, int from, int to) {
    for (int n = from; n < to; n++) {
      std::string key = std::to_string(10000 + n);
      IndexInsert(ix, int16_t(n), key);
    }
  };
  IndexFile ix;
  IndexCreate(ix, "T.IX0", K, 0);
  fill(ix, 1, 600);
  IndexClose(ix);
  const size_t pages = FileBytes("T.IX0").size() / IndexRecLen(K);
  ASSERT_GT(pages, 20u);

  // Written back: the changed pages first held in the buffer, then cut off.
  IndexOpen(ix, "T.IX0", K, 0);
  ASSERT_NE(ix.File.Map, nullptr);
  fill(ix, 600, 640);
  ASSERT_EQ(truncate("T.IX0", 4096), 0);
  IndexClose(ix);
  EXPECT_GT(FileBytes("T.IX0").size(), 4096u);  // a copy into the cut part would not lengthen it

  // Read: the root lies past the cut.
  int16_t root = WordAt(FileBytes("T.IX0"), 4);
  ASSERT_GE(size_t(root) * IndexRecLen(K), 4096u);
  IndexOpen(ix, "T.IX0", K, 0);
  ASSERT_TRUE(EngineOk);
  ASSERT_NE(ix.File.Map, nullptr);
  ASSERT_EQ(truncate("T.IX0", 4096), 0);
  Stop stop = RunToStop([&] {
    std::string key = "10005";
    int16_t ref;
    IndexFind(ix, ref, key);
  });
  EXPECT_EQ(stop.Code, 0);
  EXPECT_EQ(stop.Rows, FatalRows(StatusShortRead, "T.IX0", root));
}

// The disk-full cases run in a child process in a mount namespace of its
// own, on a filesystem of 64 KB. Exit codes of the child: 0 all as
// expected, 77 no such namespace here, others the check that failed.
constexpr int NoNamespace = 77;

bool SmallDiskAt(const char* folder) {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  auto put = [](const char* file, const std::string& text) {
    int fd = open(file, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
  };
  put("/proc/self/setgroups", "deny");
  if (!put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")) return false;
  if (!put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("none", folder, "tmpfs", 0, "size=64k") == 0;
}

// A stop for a full disk, which the message says in words.
bool StoppedWith(int status, const std::string& file, int16_t record, const Stop& stop) {
  return stop.Code == 0 && stop.Rows == FatalRows(status, file, record, "disk full");
}

template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!SmallDiskAt("small")) _exit(NoNamespace);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Fills the small disk with a second file until a write fails; returns the
// number of the record whose write ended the program, or -1.
int16_t FillDisk(RecordFile& g, Stop& stop) {
  RecFileCreate(g, "small/FILL.DAT", RecLen);
  int16_t n = 0;
  stop = RunToStop([&] {
    for (n = 1; n < 5000; n++) RecFileWrite(g, n, Filled(1).data());
  });
  PlatformReset();  // a fresh screen for the next stop; files stay as they are
  return stop.Code == 0 ? n : int16_t(-1);
}

class EngineFullDisk : public EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(mkdir("small", 0755), 0);
    SetFileMappingForTest(GetParam());
  }
  void Check(int code) {
    if (code == NoNamespace) GTEST_SKIP() << "no user and mount namespace to make a small disk in";
    EXPECT_EQ(code, 0) << "failed check " << code << " (1000 + n: ended by signal n)";
  }
};

TEST_P(EngineFullDisk, AnAppendOnAFullDiskIsTheFatalStopWithStatus101) {
  Check(InChild([] {
    RecordFile g;
    Stop stop;
    int16_t n = FillDisk(g, stop);
    if (n < 0) return 1;
    if (!StoppedWith(StatusShortWrite, "small/FILL.DAT", n, stop)) return 2;
    return 0;
  }));
}

TEST_P(EngineFullDisk, AGapLeftBeforeTheDiskFilledCanStillBeWrittenWhenMapped) {
  bool mapped = GetParam();
  Check(InChild([mapped] {
    RecordFile f, g;
    RecFileCreate(f, "small/D.DAT", RecLen);
    RecFileWrite(f, 400, Filled(9).data());  // records 1-399 a gap
    if ((f.File.Map != nullptr) != mapped) return 3;
    Stop stop;
    if (FillDisk(g, stop) < 0) return 4;
    stop = RunToStop([&] { RecFileWrite(f, 300, Filled(5).data()); });
    if (mapped) {
      // The gap's blocks were reserved when it was made.
      if (stop.Code != -1) return 5;
      uint8_t record[RecLen];
      RecFileRead(f, 300, record);
      if (record[5] != 5) return 6;
    } else if (!StoppedWith(StatusShortWrite, "small/D.DAT", 300, stop)) {
      return 7;
    }
    // A gap that finds no room: the write past it fails, not a later copy.
    PlatformReset();
    stop = RunToStop([&] { RecFileWrite(f, 3000, Filled(5).data()); });
    if (!StoppedWith(StatusShortWrite, "small/D.DAT", 3000, stop)) return 8;
    return 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(MappedAndPlain, EngineFullDisk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mapped" : "Plain";
                         });

}  // namespace
