// The tie rule at the end of its candidates: the search tries all 65,536 of
// them, the last one included, whether the candidates before it are taken
// by entries of the index or claimed by keys handed out and not yet
// inserted.
#include "helpers.h"

#include <catalogdata/catalogdata.h>

namespace {

// The key counted up by n as a big-endian number.
std::string Plus(std::string key, int32_t n) {
  for (int32_t i = 0; i < n; ++i) NextTieKey(key);
  return key;
}

class TieCandidates : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    EngineInit();
    IndexCreate(Index, "TITLE.IX2", TitleCatalogKeyLength, 0);
    ASSERT_TRUE(EngineOk);
  }
  void TearDown() override { IndexClose(Index); }
  IndexFile Index;
  const std::string Computed = MakeTitleCatalogKey("Smith", "Same");  // tie byte 0
};

TEST_F(TieCandidates, TheLastOfTheCandidatesIsFoundAndNoneAfterIt) {
  // The first 40 candidates are entries of the index; every other one but
  // the free one is claimed.
  for (int i = 0; i < 40; ++i) {
    std::string key = Plus(Computed, i);
    IndexInsert(Index, static_cast<int16_t>(i + 1), key);
  }
  struct Case {
    const char* Name;
    int32_t Free;  // the one candidate left free, counted from 0; -1: none
  };
  const Case cases[] = {
      {"the first after the entries", 40},
      {"the 257th, past the tie byte", 256},
      {"the last", MaxTieTries - 1},
      {"none", -1},
  };
  for (const Case& c : cases) {
    const std::string free = c.Free < 0 ? std::string() : Plus(Computed, c.Free);
    std::string key = Computed;
    const bool found = FindFreeTieKey(Index, key, [&](const std::string& k) { return k != free; });
    EXPECT_EQ(found, c.Free >= 0) << c.Name;
    if (found) {
      EXPECT_EQ(key, free) << c.Name;
    }
  }
}

}  // namespace
