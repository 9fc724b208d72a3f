// Index search and traversal: results on success and failure, the state
// without a current entry, duplicates, stepping through deep trees.
#include "enginetest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <random>

namespace {

class EngineIndexSearch : public EngineTest {
 protected:
  void Make(int k, int dup, std::vector<std::pair<std::string, int16_t>> entries) {
    IndexCreate(Ix, "T.IX0", k, dup);
    ASSERT_TRUE(EngineOk);
    for (auto& [key, ref] : entries) {
      // IndexInsert takes the key by reference and may cut it to the key length, so it gets a copy
      // and the table of entries stays as given.
      std::string copy = key;
      IndexInsert(Ix, ref, copy);
      ASSERT_TRUE(EngineOk) << key;
    }
  }
  void TearDown() override {
    // A test may have closed the index itself, so only one still open is closed here, while the
    // test's directory still exists.
    if (Ix.File.Fd >= 0) IndexClose(Ix);
    EngineTest::TearDown();
  }
  // One step: EngineOk, ref and key afterwards.
  struct Result {
    bool Ok;
    int16_t Ref;
    std::string Key;
    bool operator==(const Result&) const = default;
    friend void PrintTo(const Result& r, std::ostream* os) {
      *os << (r.Ok ? "ok " : "failed ") << r.Ref << " \"" << r.Key << "\"";
    }
  };
  using Op = void (*)(IndexFile&, int16_t&, std::string&);
  // Runs one search or step and returns what the caller's variables hold afterwards. The defaults
  // "?" and -9 occur in no test index, so an operation that wrongly leaves them untouched shows up
  // in the comparison.
  Result Step(Op op, std::string key = "?", int16_t ref = -9) {
    op(Ix, ref, key);
    return {EngineOk, ref, key};
  }
  IndexFile Ix;
};

TEST_F(EngineIndexSearch, EmptyIndexFindsNothing) {
  Make(5, 0, {});
  // Find and Seek cut the key to 5 bytes even when they fail. Next and Prev take nothing from the
  // key and leave it whole. The ref stays 7 in both groups.
  for (Op op : {IndexFind, IndexSeek})
    EXPECT_EQ(Step(op, "ABCDEFG", 7), (Result{false, 7, "ABCDE"}));
  for (Op op : {IndexNext, IndexPrev})
    EXPECT_EQ(Step(op, "ABCDEFG", 7), (Result{false, 7, "ABCDEFG"}));
}

TEST_F(EngineIndexSearch, StepsWrapThroughNoCurrentEntry) {
  Make(5, 0, {{"A", 1}, {"B", 2}, {"C", 3}});
  EXPECT_EQ(Step(IndexSeek, "B"), (Result{true, 2, "B"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 3, "C"}));
  // Stepping past the last entry fails once and leaves no current entry. From there Next starts
  // again at the first entry and Prev, below, at the last.
  EXPECT_EQ(Step(IndexNext, "C", 3), (Result{false, 3, "C"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 1, "A"}));
  EXPECT_EQ(Step(IndexPrev, "A", 1), (Result{false, 1, "A"}));
  EXPECT_EQ(Step(IndexPrev), (Result{true, 3, "C"}));
}

TEST_F(EngineIndexSearch, SeekAndFindBetweenKeys) {
  Make(5, 0, {{"A", 1}, {"B", 2}, {"C", 3}});
  // Seek accepts the first entry not below the key, so BB lands on C; Find wants an exact match.
  EXPECT_EQ(Step(IndexSeek, "BB"), (Result{true, 3, "C"}));
  EXPECT_EQ(Step(IndexSeek, "D", 9), (Result{false, 9, "D"}));
  // The failed seek ran off the end and left no current entry, so Prev gives the last one.
  EXPECT_EQ(Step(IndexPrev), (Result{true, 3, "C"}));
  // A failed Find still sets a position: B, the greatest entry below BB, becomes current without
  // being reported, and Next goes on to C.
  EXPECT_EQ(Step(IndexFind, "BB", 9), (Result{false, 9, "BB"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 3, "C"}));
  EXPECT_EQ(Step(IndexFind, "B"), (Result{true, 2, "B"}));
  EXPECT_EQ(Step(IndexFind, "0", 9), (Result{false, 9, "0"}));  // nothing smaller
  // With nothing below "0" there is no current entry, so Next starts at A.
  EXPECT_EQ(Step(IndexNext), (Result{true, 1, "A"}));
}

TEST_F(EngineIndexSearch, DuplicatesListByDataReference) {
  Make(5, 1, {{"K1", 7}, {"K1", 3}, {"K2", 5}});
  // Ref 7 was inserted before 3, but entries with equal keys are kept in ref order.
  EXPECT_EQ(Step(IndexFind, "K1"), (Result{true, 3, "K1"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 7, "K1"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 5, "K2"}));
  // In an index with duplicates a failed Find does change the caller's variables: they receive the
  // next entry, K1 with ref 3, which also becomes current, as the following step to 7 shows. The
  // index without duplicates left them alone.
  EXPECT_EQ(Step(IndexFind, "K0", 9), (Result{false, 3, "K1"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 7, "K1"}));
  // Beyond the last key there is no entry to hand over, so the variables keep their values and
  // Prev starts from the end.
  EXPECT_EQ(Step(IndexFind, "K3", 9), (Result{false, 9, "K3"}));
  EXPECT_EQ(Step(IndexPrev), (Result{true, 5, "K2"}));
  EXPECT_EQ(Step(IndexSeek, "K1"), (Result{true, 3, "K1"}));
}

// A00 .. A39 inserted in order: A16 rose into the root when the first leaf
// split, so it is an inner entry with a leaf on either side.
std::vector<std::pair<std::string, int16_t>> FortyKeys() {
  std::vector<std::pair<std::string, int16_t>> entries;
  for (int n = 0; n < 40; n++)
    entries.push_back({(n < 10 ? "A0" : "A") + std::to_string(n), int16_t(100 + n)});
  return entries;
}

TEST_F(EngineIndexSearch, CurrentEntryInAnInnerPage) {
  Make(5, 0, FortyKeys());
  // The rest of the test means nothing unless A16 is the root's only key, so this is asserted
  // first.
  ASSERT_EQ(PageKeys(Ix, Ix.Root), std::vector<std::string>{"A16"});
  EXPECT_EQ(Step(IndexFind, "A16"), (Result{true, 116, "A16"}));
  // Depth counts the pages on the path to the current entry: 1 is an entry in the root, 2 would be
  // one in a leaf, 0 means no current entry.
  EXPECT_EQ(Ix.Depth, 1);
  // From an inner entry the next one is the first of the leaf to its right, and the previous one
  // the last of the leaf to its left.
  EXPECT_EQ(Step(IndexNext), (Result{true, 117, "A17"}));
  EXPECT_EQ(Step(IndexFind, "A16"), (Result{true, 116, "A16"}));
  EXPECT_EQ(Step(IndexPrev), (Result{true, 115, "A15"}));
  // Not found: the inner entry A16 is the greatest smaller one and current.
  EXPECT_EQ(Step(IndexFind, "A16X", 9), (Result{false, 9, "A16X"}));
  EXPECT_EQ(Step(IndexNext), (Result{true, 117, "A17"}));
  // Searched again because the step moved on to A17. Prev must now give A15 and not A16, since A16
  // is already current.
  EXPECT_EQ(Step(IndexFind, "A16X", 9), (Result{false, 9, "A16X"}));
  EXPECT_EQ(Step(IndexPrev), (Result{true, 115, "A15"}));
}

// A failed step climbs out of a two-level path without touching the
// caller's variables.
TEST_F(EngineIndexSearch, FailuresLeaveRefAndKeyAlone) {
  Make(5, 0, FortyKeys());
  EXPECT_EQ(Step(IndexSeek, "A39"), (Result{true, 139, "A39"}));
  EXPECT_EQ(Step(IndexNext, "zz", 9), (Result{false, 9, "zz"}));
  EXPECT_EQ(Ix.Depth, 0);
  EXPECT_EQ(Step(IndexSeek, "A00"), (Result{true, 100, "A00"}));
  EXPECT_EQ(Step(IndexPrev, "zz", 9), (Result{false, 9, "zz"}));
  EXPECT_EQ(Ix.Depth, 0);
  // The cut to 5 bytes is the one change a failed seek makes to the key.
  EXPECT_EQ(Step(IndexSeek, "B1234567", 9), (Result{false, 9, "B1234"}));
  EXPECT_EQ(Ix.Depth, 0);
  EXPECT_EQ(Step(IndexFind, "0", 9), (Result{false, 9, "0"}));
  EXPECT_EQ(Ix.Depth, 0);
}

TEST_F(EngineIndexSearch, KeyIsCutInTheCallersVariable) {
  Make(5, 0, {{"ABCDE", 4}});
  std::string key = "ABCDEFG";
  int16_t ref = 0;
  IndexFind(Ix, ref, key);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(key, "ABCDE");
  EXPECT_EQ(ref, 4);
}

TEST_F(EngineIndexSearch, KeyOrderIsBytewiseWithPrefixFirst) {
  // "\x80" comes last only if bytes compare as unsigned; as a signed char it would sort before the
  // letters. The empty key is allowed and comes first.
  Make(5, 0, {{"a", 1}, {"Z", 2}, {"\x80", 3}, {"AB", 4}, {"A", 5}, {"", 6}});
  EXPECT_EQ(WalkKeys(Ix), (std::vector<std::string>{"", "A", "AB", "Z", "a", "\x80"}));
  EXPECT_EQ(CompareEntry("A", "AB", 0, 0, false), -1);
  EXPECT_EQ(CompareEntry("\x80", "z", 0, 0, false), 1);
  // The last argument says whether refs decide between equal keys: 3 against 7 orders them, and
  // without it they count as equal.
  EXPECT_LT(CompareEntry("K", "K", 3, 7, true), 0);
  EXPECT_EQ(CompareEntry("K", "K", 3, 7, false), 0);
}

// Keys of every length up to 40 differing at every place, or one the prefix
// of the other, order as unsigned bytes do.
TEST(EngineKeyOrder, EveryLengthAndEveryPlaceOfTheFirstDifference) {
  // The reference order: memcmp compares unsigned bytes, its result is brought down to -1 or 1,
  // and the shorter key comes first when one is the prefix of the other.
  auto bytewise = [](const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  };
  std::mt19937 rng(11);
  for (int length = 0; length <= 40; length++) {
    std::string a(length, ' ');
    for (char& c : a) c = char(rng());
    for (int other = 0; other <= 40; other++) {
      // The number of leading bytes both keys share. When it equals one of the lengths, that key
      // is the prefix of the other or equal to it.
      for (int at = 0; at <= std::min(length, other); at++) {
        std::string b = a.substr(0, at) + std::string(other - std::min(at, other), 'x');
        b.resize(other, 'x');
        // Flipping the top and bottom bits always gives a different byte, on the other side of
        // 0x80: 0x41 becomes 0xC0. A comparison of signed bytes would get these wrong.
        if (at < other) b[at] = char(at < length ? a[at] ^ 0x81 : 0x7F);
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(other) + " " + std::to_string(at));
        EXPECT_EQ(CompareEntry(a, b, 0, 0, false), bytewise(a, b));
        EXPECT_EQ(CompareEntry(b, a, 0, 0, false), bytewise(b, a));
      }
    }
  }
}

// Walks in both directions over a tree of three levels agree, while another
// index keeps pushing pages out of the buffer between the steps.
TEST_F(EngineIndexSearch, NextAndPrevWalksAgreeInDeepTrees) {
  for (int dup = 0; dup <= 1; dup++) {
    SCOPED_TRACE(dup);
    std::mt19937 rng(11 + dup);
    IndexCreate(Ix, "T.IX0", 5, dup);
    IndexFile other;
    IndexCreate(other, "O.IX0", 5, 0);
    std::vector<std::pair<std::string, int16_t>> model;
    std::map<std::string, int16_t> firstRef;  // without duplicates the first ref given stays
    std::set<std::pair<std::string, int16_t>> pairs;
    for (int i = 0; i < 3000; i++) {
      std::string key(1 + rng() % 5, ' ');
      // With duplicates only three letters are used, which makes at most 363 different keys of 1
      // to 5 letters, so 3000 inserts must repeat many of them.
      for (char& c : key) c = char('A' + rng() % (dup ? 3 : 26));
      int16_t ref = int16_t(1 + rng() % 30000);
      std::string k = key;
      IndexInsert(Ix, ref, k);
      if (EngineOk) model.push_back({key, ref});
      // Says whether the insert should succeed: with duplicates only a repeated pair of key and
      // ref is refused, without them a repeated key.
      bool fresh = dup ? pairs.insert({key, ref}).second : firstRef.emplace(key, ref).second;
      EXPECT_EQ(EngineOk, fresh);
      std::string o = std::to_string(i);
      IndexInsert(other, int16_t(i + 1), o);
    }
    std::sort(model.begin(), model.end());
    EXPECT_TRUE(IndexCheck(Ix).Ok);
    {
      int16_t ref;
      std::string key;
      IndexRewind(Ix);
      IndexNext(Ix, ref, key);
      EXPECT_EQ(Ix.Depth, 3);  // three levels
    }

    auto walk = [&](Op step) {
      std::vector<std::pair<std::string, int16_t>> seen;
      // Rewinding leaves no current entry, so one lambda serves both directions: Next starts at
      // the first entry, Prev at the last.
      IndexRewind(Ix);
      int16_t ref = 0;
      std::string key;
      for (int n = 0;; n++) {
        step(Ix, ref, key);
        if (!EngineOk) break;
        seen.push_back({key, ref});
        std::string probe = std::to_string(n % 3000);
        int16_t r;
        // Reads pages of the other index between two steps, so the walk cannot count on its own
        // pages staying in the shared buffer.
        IndexFind(other, r, probe);
      }
      return seen;
    };
    std::vector<std::pair<std::string, int16_t>> forward = walk(IndexNext);
    std::vector<std::pair<std::string, int16_t>> backward = walk(IndexPrev);
    std::reverse(backward.begin(), backward.end());
    if (!dup) {
      ASSERT_EQ(forward.size(), model.size());
      for (size_t i = 0; i < model.size(); i++) EXPECT_EQ(forward[i].first, model[i].first);
    } else {
      EXPECT_EQ(forward, model);
    }
    EXPECT_EQ(forward, backward);

    // Every seek lands on the first entry not below the key.
    for (int i = 0; i < 200; i++) {
      std::string key(1 + rng() % 5, ' ');
      // 27 values reach one past 'Z', so some keys sort after every entry and try the failing
      // seek.
      for (char& c : key) c = char('A' + rng() % 27);
      // -32768 is the smallest ref, so the bound lands on the first entry of an equal key,
      // whatever its refs are.
      auto want = std::lower_bound(model.begin(), model.end(), std::make_pair(key, int16_t(-32768)));
      Result got = Step(IndexSeek, key, -1);
      if (want == model.end()) {
        EXPECT_FALSE(got.Ok);
      } else {
        EXPECT_EQ(got, (Result{true, want->second, want->first})) << key;
      }
    }
    // Closed here because the next pass creates T.IX0 again through the same Ix.
    IndexClose(Ix);
    IndexClose(other);
  }
}

}  // namespace
