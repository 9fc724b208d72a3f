// The engine as it runs against its model: one seeded workload runs in
// lockstep on two sets of files. One side holds its index pages, lets its
// appends wait and maps its files; the other, the model, goes through the
// 16-slot buffer and writes every record when it is written, by pread and
// pwrite only. Both must answer alike after every operation, and their
// files must hold the same bytes with the same lengths at every commit and
// every close.
#include "enginetest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace {

constexpr int DataLength = 40;
struct IndexShape {
  const char* Name;
  int K;
  int Dup;
};
constexpr IndexShape Shapes[] = {{"A.IX", 6, 0}, {"B.IX", 12, 1}, {"C.IX", 20, 0}};
constexpr int Indexes = int(std::size(Shapes));

std::vector<uint8_t> WholeFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += size_t(got);
    }
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

// One set of files with the engine state that goes with it.
struct Side {
  std::string Folder;
  bool Model;
  RecordFile Data;
  IndexFile Ix[Indexes];
  EngineState State;
  bool Ok = false;
  // What the last operation handed back, compared between the sides.
  int16_t Ref = 0;
  std::string Key;
};

class EngineSameBytes : public EngineTest {
 protected:
  Side Sides[2];
  std::mt19937 Rng{2024};
  std::vector<std::pair<std::string, int16_t>> Entries[Indexes];  // present in each index
  std::vector<int16_t> LiveRecords;
  int Step = 0;

  void SetUp() override {
    EngineTest::SetUp();
    Sides[0].Folder = "held/";
    Sides[0].Model = false;
    Sides[1].Folder = "model/";
    Sides[1].Model = true;
    SkipSyncsForTest(true);
    for (Side& s : Sides) {
      ASSERT_EQ(mkdir(s.Folder.c_str(), 0755), 0);
      s.State = Engine;
      s.State.HoldPages = !s.Model;
    }
  }
  void TearDown() override { SetFileMappingForTest(true); }

  // Runs one operation on both sides, each with its own engine state, and
  // compares what they answered and what their files hold.
  template <typename Op>
  void Both(const char* what, Op op, bool compare = false) {
    Step++;
    for (Side& s : Sides) {
      SetFileMappingForTest(!s.Model);
      Engine = s.State;
      op(s);
      s.Ok = EngineOk;
      s.State = Engine;
    }
    ASSERT_EQ(Sides[0].Ok, Sides[1].Ok) << what << " at step " << Step;
    ASSERT_EQ(Sides[0].Ref, Sides[1].Ref) << what << " at step " << Step;
    ASSERT_EQ(Sides[0].Key, Sides[1].Key) << what << " at step " << Step;
    if (compare) CompareFiles(what);
  }

  void CompareFiles(const char* what) {
    std::vector<std::string> names = {"D.DAT"};
    for (const IndexShape& shape : Shapes) names.push_back(shape.Name);
    for (const std::string& name : names) {
      std::vector<uint8_t> held = WholeFile(Sides[0].Folder + name);
      std::vector<uint8_t> model = WholeFile(Sides[1].Folder + name);
      ASSERT_EQ(held.size(), model.size()) << name << " after " << what << " at step " << Step;
      ASSERT_TRUE(held == model) << name << " after " << what << " at step " << Step;
    }
  }

  void OpenAll(bool create) {
    Both(create ? "create" : "open", [&](Side& s) {
      if (create)
        RecFileCreate(s.Data, s.Folder + "D.DAT", DataLength);
      else
        RecFileOpen(s.Data, s.Folder + "D.DAT", DataLength);
      for (int i = 0; i < Indexes; i++) {
        if (create)
          IndexCreate(s.Ix[i], s.Folder + Shapes[i].Name, Shapes[i].K, Shapes[i].Dup);
        else
          IndexOpen(s.Ix[i], s.Folder + Shapes[i].Name, Shapes[i].K, Shapes[i].Dup);
      }
    }, true);
    // Each side must really run its way, or the comparison proves nothing.
    ASSERT_NE(Sides[0].Data.File.Map, nullptr);
    ASSERT_TRUE(Sides[0].Ix[2].Holding);
    ASSERT_EQ(Sides[1].Data.File.Map, nullptr);
    ASSERT_FALSE(Sides[1].Ix[2].Holding);
  }

  void CloseAll() {
    Both("close", [&](Side& s) {
      for (int i = Indexes - 1; i >= 0; i--) IndexClose(s.Ix[i]);
      RecFileClose(s.Data);
    }, true);
  }

  // A commit of every file, in the order the catalog commits them.
  void CommitAll() {
    Both("commit", [&](Side& s) {
      RecFileCommit(s.Data);
      for (IndexFile& ix : s.Ix) IndexCommit(ix);
    }, true);
  }

  std::string RandomKey(int k) {
    std::string key(1 + Rng() % k, ' ');
    for (char& c : key) c = char('A' + Rng() % 6);
    return key;
  }

  std::vector<uint8_t> Record(uint32_t seed) {
    std::vector<uint8_t> record(DataLength, uint8_t(seed));
    record[0] = record[1] = 0;
    for (int i = 2; i < DataLength; i++) record[i] = uint8_t(seed * 31 + i);
    return record;
  }

  void RandomStep() {
    int what = int(Rng() % 104);
    if (what >= 100) {
      CommitAll();
      return;
    }
    int i = int(Rng() % Indexes);
    if (what < 45) {
      // A new record and its entry, as the catalog adds an item.
      std::vector<uint8_t> record = Record(Rng());
      std::string key = RandomKey(Shapes[i].K);
      Both("add", [&](Side& s) {
        int16_t n;
        RecFileAdd(s.Data, n, record.data());
        std::string k = key;
        IndexInsert(s.Ix[i], n, k);
        s.Ref = n;
        s.Key = k;
      });
      if (Sides[0].Ok) Entries[i].push_back({key, Sides[0].Ref});
      LiveRecords.push_back(Sides[0].Ref);
    } else if (what < 70 && !Entries[i].empty()) {
      size_t at = Rng() % Entries[i].size();
      auto [key, ref] = Entries[i][at];
      Entries[i].erase(Entries[i].begin() + long(at));
      Both("remove", [&](Side& s) {
        std::string k = key;
        int16_t r = ref;
        IndexRemove(s.Ix[i], r, k);
        s.Ref = r;
        s.Key = k;
      });
      ASSERT_TRUE(Sides[0].Ok);
    } else if (what < 78 && !LiveRecords.empty()) {
      size_t at = Rng() % LiveRecords.size();
      int16_t n = LiveRecords[at];
      LiveRecords.erase(LiveRecords.begin() + long(at));
      Both("delete", [&](Side& s) { RecFileDelete(s.Data, n); });
    } else if (what < 84 && !LiveRecords.empty()) {
      int16_t n = LiveRecords[Rng() % LiveRecords.size()];
      std::vector<uint8_t> record = Record(Rng());
      Both("overwrite and read back", [&](Side& s) {
        RecFileWrite(s.Data, n, record.data());
        uint8_t back[DataLength];
        RecFileRead(s.Data, n, back);
        s.Key.assign(reinterpret_cast<char*>(back), DataLength);
      });
    } else if (what < 92) {
      std::string key = RandomKey(Shapes[i].K);
      Both("find", [&](Side& s) {
        s.Key = key;
        s.Ref = 0;
        IndexFind(s.Ix[i], s.Ref, s.Key);
      });
    } else {
      bool forwards = Rng() % 2;
      int steps = 1 + int(Rng() % 40);
      Both("walk", [&](Side& s) {
        for (int j = 0; j < steps; j++) {
          if (forwards)
            IndexNext(s.Ix[i], s.Ref, s.Key);
          else
            IndexPrev(s.Ix[i], s.Ref, s.Key);
        }
      });
    }
  }
};

TEST_F(EngineSameBytes, FilesHoldTheModelsBytesAtEveryCommitAndClose) {
  OpenAll(true);
  for (int round = 0; round < 4; round++) {
    for (int j = 0; j < 450; j++) {
      RandomStep();
      if (HasFatalFailure()) return;
    }
    CloseAll();
    OpenAll(false);
    if (HasFatalFailure()) return;
  }
  // One index made anew over its old file: the create empties it.
  Both("create over", [&](Side& s) {
    IndexClose(s.Ix[1]);
    IndexCreate(s.Ix[1], s.Folder + Shapes[1].Name, Shapes[1].K, Shapes[1].Dup);
  }, true);
  Entries[1].clear();
  for (int j = 0; j < 200; j++) {
    RandomStep();
    if (HasFatalFailure()) return;
  }
  CloseAll();
  EXPECT_GT(Step, 2000);
}

}  // namespace
