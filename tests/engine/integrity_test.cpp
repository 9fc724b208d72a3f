// The tree rules of the integrity check, each held by a hand-made index whose
// only fault is the one the rule is about: the report names exactly it.
#include "enginetest.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int K = 5;

struct FixtureItem {
  std::string Key;
  int16_t Child = 0;  // 0 in a leaf
};

struct FixturePage {
  int16_t Left = 0;  // leftmost child; 0 in a leaf
  std::vector<FixtureItem> Items;
};

std::string KeyNo(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", n);
  return text;
}

// A leaf of 16 items, the fewest a page other than the root may hold:
// the keys first, first + 1, ...
FixturePage Leaf(int first) {
  FixturePage page;
  for (int n = first; n < first + MinItems; n++) page.Items.push_back({KeyNo(n)});
  return page;
}

// The index file T.IX0 with pages[0] as page 1 and so on, its root as
// given, an empty free list, every data reference 1; open in ix.
void MakeIndex(IndexFile& ix, int16_t root, const std::vector<FixturePage>& pages) {
  const size_t recLen = IndexRecLen(K);
  std::vector<uint8_t> bytes((pages.size() + 1) * recLen, 0);
  PutWordAt(bytes, 0, -1);
  PutWordAt(bytes, 4, root);
  PutWordAt(bytes, 6, static_cast<int16_t>(pages.size() + 1));
  for (size_t p = 0; p < pages.size(); p++) {
    PageImage image{};
    image.Count = static_cast<uint8_t>(pages[p].Items.size());
    image.Items[0].Child = pages[p].Left;
    for (size_t i = 0; i < pages[p].Items.size(); i++) {
      PageItem& item = image.Items[i + 1];
      item.Ref = 1;
      item.Child = pages[p].Items[i].Child;
      item.KeyLen = static_cast<uint8_t>(pages[p].Items[i].Key.size());
      std::memcpy(item.Key, pages[p].Items[i].Key.data(), item.KeyLen);
    }
    PackPage(image, K, bytes.data() + (p + 1) * recLen);
  }
  WriteBytes("T.IX0", bytes);
  IndexOpen(ix, "T.IX0", K, 0);
  ASSERT_TRUE(EngineOk);
}

std::vector<std::string> ProblemsOf(int16_t root, const std::vector<FixturePage>& pages) {
  IndexFile ix;
  MakeIndex(ix, root, pages);
  const IntegrityReport report = IndexCheck(ix);
  IndexClose(ix);
  EXPECT_EQ(report.Ok, report.Problems.empty());
  return report.Problems;
}

using EngineIntegrity = EngineTest;

TEST_F(EngineIntegrity, ASoundFixtureHasNoProblem) {
  // Leaves 1 (K0001-K0016) and 2 (K0018-K0033) under root page 3.
  FixturePage root{1, {{KeyNo(17), 2}}};
  EXPECT_EQ(ProblemsOf(3, {Leaf(1), Leaf(18), root}), std::vector<std::string>{});
}

TEST_F(EngineIntegrity, KeysOutOfOrderOverTheWalkAreReported) {
  struct Case {
    const char* What;
    std::vector<FixturePage> Pages;
    int16_t Root;
    std::string Problem;
  };
  FixturePage swapped = Leaf(1);
  std::swap(swapped.Items[3], swapped.Items[4]);
  FixturePage repeated = Leaf(1);
  repeated.Items[4].Key = repeated.Items[3].Key;
  FixturePage lowRight = Leaf(18);
  lowRight.Items[0].Key = KeyNo(0);  // below the separator above it
  const FixturePage root{1, {{KeyNo(17), 2}}};
  const Case cases[] = {
      {"within a page", {swapped}, 1, "item 5 of page 1 sorts before the entry before it"},
      {"a key twice", {repeated}, 1, "item 5 of page 1 repeats the entry before it"},
      {"across pages", {Leaf(1), lowRight, root}, 3, "item 1 of page 2 sorts before the entry before it"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemsOf(c.Root, c.Pages), std::vector<std::string>{c.Problem}) << c.What;
}

TEST_F(EngineIntegrity, APageReachedTwiceIsReported) {
  // Both children of the root are page 1.
  FixturePage root{1, {{KeyNo(17), 1}}};
  EXPECT_EQ(ProblemsOf(2, {Leaf(1), root}), std::vector<std::string>{"page 1 is reached more than once"});
}

TEST_F(EngineIntegrity, LeavesAtDifferentDepthsAreReported) {
  // Root page 20: on its left the leaf page 1 at depth 2, on its right the
  // inner page 19 over the leaves 2-18 at depth 3.
  std::vector<FixturePage> pages;
  pages.push_back(Leaf(1));  // page 1: K0001-K0016
  FixturePage inner;
  int next = 18;  // K0017 is the root's separator
  for (int leaf = 0; leaf < MinItems + 1; leaf++) {
    pages.push_back(Leaf(next));  // pages 2 to 18
    next += MinItems;
    if (leaf < MinItems) inner.Items.push_back({KeyNo(next++), static_cast<int16_t>(pages.size() + 1)});
  }
  inner.Left = 2;
  pages.push_back(inner);  // page 19
  pages.push_back(FixturePage{1, {{KeyNo(17), 19}}});  // page 20, the root
  std::vector<std::string> expected;
  for (int p = 2; p <= 18; p++) expected.push_back("leaf page " + std::to_string(p) + " lies at depth 3, another at 2");
  EXPECT_EQ(ProblemsOf(20, pages), expected);
}

TEST_F(EngineIntegrity, APageNeitherInTheTreeNorFreeIsReported) {
  FixturePage root{1, {{KeyNo(17), 2}}};
  EXPECT_EQ(ProblemsOf(3, {Leaf(1), Leaf(18), root, Leaf(40)}),
            std::vector<std::string>{"page 4 is neither in the tree nor free"});
}

}  // namespace
