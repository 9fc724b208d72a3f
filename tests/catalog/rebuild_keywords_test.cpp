// The rebuild's keyword phase on the menu's screen: items whose keywords
// found no room in the index are told in one line, and a key goes on.
#include "catalog_library.h"

namespace {

TEST_F(LibraryTest, KeywordPhaseTellsItemsLeftWithoutKeywords) {
  DrawTitledFrame();
  RebuildPhaseResult result;
  result.Outcome = RebuildOutcome::Done;
  result.RecordsIndexed = 40;
  // Room for every item: nothing shown, no key read.
  RebuildScreenHooks.PhaseFinished(RebuildPhase::Keyword, result);
  EXPECT_EQ(Trimmed(RowText(20, 2, 77)), "");

  result.ItemsLeftOut = 3;
  ASSERT_TRUE(RunUntilKeysRunOut([&] { RebuildScreenHooks.PhaseFinished(RebuildPhase::Keyword, result); }));
  EXPECT_EQ(Trimmed(RowText(20, 10, 69)), "KEYWORD INDEX FULL: 3 items without keywords");
  EXPECT_EQ(CellAttr(10, 20), 0x0E);
  EXPECT_EQ(RowText(21, 20, 30), "Press <ENTER> to continue ... ");
  ScriptKeys("\r");
  RebuildScreenHooks.PhaseFinished(RebuildPhase::Keyword, result);
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(Trimmed(RowText(20, 2, 77)), "");
  EXPECT_EQ(Trimmed(RowText(21, 2, 77)), "");
  // The other phases have nothing to tell.
  RebuildScreenHooks.PhaseFinished(RebuildPhase::Book, result);
  EXPECT_EQ(Trimmed(RowText(20, 2, 77)), "");
}

}  // namespace
