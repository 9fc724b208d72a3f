// Seeded random inserts and removes on several indexes open at once, which
// share the page buffer, checked against sorted sets after every round, with
// the files closed and reopened between rounds.
#include "enginetest.h"

#include <random>
#include <set>

namespace {

using Entry = std::pair<std::string, int16_t>;

// Runs a random mix of inserts, removals and lookups on four indexes and mirrors each change in a
// sorted set, whose order of key and then ref is the order an index walk must give. RandomStep
// compares single results, CheckWalks the whole contents in both directions. Steps hop between the
// indexes, so their pages compete for the same buffer slots. A round ends with a walk, a close, a
// reopen and a second walk that shows what the files hold.
struct Subject {
  const char* Name;
  int K;
  int Dup;
  int Alphabet;  // distinct key characters: few give many equal keys
  IndexFile Ix;
  std::set<Entry> Model;
};

class EngineRandom : public EngineTest {
 protected:
  // Lengths run from 0 to K + 2 before clipping, so the empty key occurs and full-length keys are
  // frequent. The lowest and highest byte values are mixed in: the index has to order bytes as
  // unsigned, as std::string does, and treat a zero byte as an ordinary character.
  std::string RandomKey(Subject& s) {
    std::string key(Rng() % (s.K + 3), ' ');
    for (char& c : key) {
      int r = int(Rng() % s.Alphabet);
      c = r == 0 ? '\0' : r == 1 ? '\xFF' : char('A' + r);
    }
    ClipKey(key, s.K);
    return key;
  }
  // Entries with this key, in order.
  std::set<Entry>::iterator FirstAtOrAfter(Subject& s, const std::string& key) {
    // INT16_MIN lies below the refs used here, 1 to 32766, so the bound is the key's lowest entry.
    return s.Model.lower_bound({key, INT16_MIN});
  }
  bool HasKey(Subject& s, const std::string& key) {
    auto it = FirstAtOrAfter(s, key);
    return it != s.Model.end() && it->first == key;
  }

  // Of 100 draws 60 insert, 32 remove and 8 look up, so an index grows on balance. An empty model
  // forces an insert, because the removal takes a remainder by the model's size.
  void RandomStep(Subject& s) {
    int what = int(Rng() % 100);
    int16_t ref = int16_t(1 + Rng() % 32766);
    if (what < 60 || s.Model.empty()) {
      std::string key = RandomKey(s);
      bool fresh = s.Dup ? !s.Model.count({key, ref}) : !HasKey(s, key);
      std::string k = key;
      // Only a full-length key gets the tail; a shorter one would become a different key.
      if (int(key.size()) == s.K && Rng() % 2) k += "tail";  // cut back to key in place
      IndexInsert(s.Ix, ref, k);
      ASSERT_EQ(EngineOk, fresh);
      ASSERT_EQ(k, key);
      if (fresh) s.Model.insert({key, ref});
    } else if (what < 92) {
      auto it = s.Model.begin();
      std::advance(it, Rng() % s.Model.size());
      Entry gone = *it;
      std::string k = gone.first;
      // Stored refs are positive, so -5 turning into the right one shows that the removal filled
      // it in.
      int16_t r = s.Dup ? gone.second : int16_t(-5);
      IndexRemove(s.Ix, r, k);
      ASSERT_TRUE(EngineOk);
      ASSERT_EQ(r, gone.second);
      s.Model.erase(it);
    } else {
      std::string key = RandomKey(s);
      std::string k = key;
      int16_t r = 77;
      IndexFind(s.Ix, r, k);
      auto it = FirstAtOrAfter(s, key);
      bool present = it != s.Model.end() && it->first == key;
      ASSERT_EQ(EngineOk, present);
      if (present) {
        ASSERT_EQ(r, it->second);
      }
      k = key;
      // A seek settles for the next larger entry where a find wants the key itself, so it fails
      // only when nothing lies at or after the key.
      IndexSeek(s.Ix, r, k);
      ASSERT_EQ(EngineOk, it != s.Model.end());
      if (EngineOk) {
        ASSERT_EQ((Entry{k, r}), *it);
      }
    }
  }

  void CheckWalks(Subject& s) {
    IntegrityReport report = IndexCheck(s.Ix);
    ASSERT_TRUE(report.Ok) << s.Name << ": " << report.Problems[0];
    ASSERT_EQ(report.Entries, int32_t(s.Model.size()));
    std::vector<Entry> forward, backward;
    int16_t ref = 0;
    std::string key;
    IndexRewind(s.Ix);
    for (IndexNext(s.Ix, ref, key); EngineOk; IndexNext(s.Ix, ref, key)) forward.push_back({key, ref});
    // There is no rewind here: the failed IndexNext leaves the walk behind the last entry, and
    // IndexPrev turns back from there.
    for (IndexPrev(s.Ix, ref, key); EngineOk; IndexPrev(s.Ix, ref, key)) backward.push_back({key, ref});
    ASSERT_EQ(forward, std::vector<Entry>(s.Model.begin(), s.Model.end())) << s.Name;
    ASSERT_EQ(backward, std::vector<Entry>(s.Model.rbegin(), s.Model.rend())) << s.Name;
  }

  std::mt19937 Rng{20240607};
};

TEST_F(EngineRandom, ManyIndexesAgainstSortedSets) {
  Subject subjects[] = {
      {"REF.IX0", 5, 0, 12, {}, {}},
      {"SUBJ.IX1", 24, 1, 4, {}, {}},
      {"TITLE.IX2", 40, 0, 30, {}, {}},
      {"AUTH.IX3", 40, 1, 3, {}, {}},
  };
  for (Subject& s : subjects) {
    IndexCreate(s.Ix, s.Name, s.K, s.Dup);
    ASSERT_TRUE(EngineOk);
  }
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    int steps = round == 4 ? 14000 : 8000;  // the last round mostly shrinks
    for (int i = 0; i < steps; i++) {
      Subject& s = subjects[Rng() % 4];
      if (round == 4 && !s.Model.empty() && Rng() % 10 < 8) {
        auto it = s.Model.begin();
        std::string k = it->first;
        int16_t r = it->second;
        IndexRemove(s.Ix, r, k);
        ASSERT_TRUE(EngineOk);
        s.Model.erase(it);
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(RandomStep(s));
    }
    for (Subject& s : subjects) ASSERT_NO_FATAL_FAILURE(CheckWalks(s));
    // The closing order starts one index further each round: 0, 1, 2, 3, then 1, 2, 3, 0.
    for (int i = 0; i < 4; i++) IndexClose(subjects[(i + round) % 4].Ix);
    for (Subject& s : subjects) {
      IndexOpen(s.Ix, s.Name, s.K, s.Dup);
      ASSERT_TRUE(EngineOk);
      ASSERT_NO_FATAL_FAILURE(CheckWalks(s));
    }
  }
  for (Subject& s : subjects) IndexClose(s.Ix);
}

}  // namespace
