// The keywords through a change and a delete: old words out, new words in,
// so that KeywordIndex always equals the index built from scratch from the
// data files; and through a rebuild, which applies a changed KeywordSource.
#include "changing_library.h"

namespace changing_test {
namespace {

class ChangeKeywords : public ChangeLibrary {
 protected:
  void StoreThree(const char* source) {
    CatalogConfig.KeywordSource = source;
    WriteConfiguration(CatalogConfig);
    Store({Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION", "MATCHMAKING"}, "First edition"),
           Item(7, "Bronte, Anne", "Agnes Grey", {"GOVERNESSES", "ENGLISH FICTION", "WALES"}, "Second copy",
                "Rebound 1990"),
           Item(9, "Carroll, Lewis", "Sylvie and Bruno", {"FANTASY"})});
  }
  static std::vector<std::string> Words() { return KeywordTexts(ReadCatalog().Entries.at(CatalogFileId::KeywordIndex)); }
  static bool Has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  }
};

TEST_F(ChangeKeywords, ATitleWordReplacedLeavesTheIndexAsBuiltFromTheData) {
  for (const char* source : {"T..", "TSN"}) {
    SCOPED_TRACE(source);
    StoreThree(source);
    EXPECT_KEYWORD_INDEX_EXACT();
    Change(Typed(7) + "a" + Enter + Enter + "Wildfell Hall" + Enter + Esc + "S");
    EXPECT_EQ(ShownTitle(), "Wildfell Hall");
    CloseOpenCatalogFiles();
    EXPECT_KEYWORD_INDEX_EXACT();
    const std::vector<std::string> words = Words();
    EXPECT_FALSE(Has(words, "AGNES     7"));
    EXPECT_FALSE(Has(words, "GREY     7"));
    EXPECT_TRUE(Has(words, "WILDFELL     7"));
    EXPECT_TRUE(Has(words, "HALL     7"));
    // A subject line emptied and a notes line changed.
    Change(Typed(7) + "a" + Times(Enter, 7) + "Third copy" + Enter + Enter + Enter + Enter + " " + Enter + Esc +
           "S");
    CloseOpenCatalogFiles();
    EXPECT_KEYWORD_INDEX_EXACT();
    CreateLibraryFiles();
  }
}

TEST_F(ChangeKeywords, DeletingTakesEveryWordOfTheItemOut) {
  StoreThree("TSN");
  Change(Typed(7) + "a" + Esc + "Dy");
  CloseOpenCatalogFiles();
  EXPECT_KEYWORD_INDEX_EXACT();
  for (const std::string& word : Words()) {
    const std::string refNo = word.substr(word.size() - 5);
    EXPECT_TRUE(refNo == "    5" || refNo == "    9") << word;
  }
  Change(Typed(5) + "a" + Esc + "Dy" + Typed(9) + "a" + Esc + "Dy");
  CloseOpenCatalogFiles();
  EXPECT_TRUE(Words().empty());
}

TEST_F(ChangeKeywords, WordsOfAnEarlierSourceGoWithTheItem) {
  StoreThree("TSN");
  // The setting narrowed without a rebuild: a change still takes out the
  // subject and notes words stored before.
  CatalogConfig.KeywordSource = "T..";
  WriteConfiguration(CatalogConfig);
  Change(Typed(7) + "a" + Esc + "S");
  Change(Typed(9) + "a" + Esc + "Dy");
  CloseOpenCatalogFiles();
  for (const std::string& word : Words()) {
    if (word.back() == '5') continue;  // item 5 keeps its old words until a rebuild
    EXPECT_TRUE(word == "AGNES     7" || word == "GREY     7") << word;
  }
  // The rebuild applies the setting to every item.
  EXPECT_TRUE(RebuildComplete(RebuildCatalogIndexes({})));
  EXPECT_KEYWORD_INDEX_EXACT();
  EXPECT_EQ(Words(), (std::vector<std::string>{"AGNES     7", "EMMA     5", "GREY     7"}));
}

TEST_F(ChangeKeywords, RebuildFillsTheIndexForEachSourceAndKeepsItExact) {
  StoreThree("T..");
  for (const char* source : {".S.", "..N", "TSN", "T.."}) {
    SCOPED_TRACE(source);
    CatalogConfig.KeywordSource = source;
    const RebuildResult r = RebuildCatalogIndexes({});
    EXPECT_TRUE(RebuildComplete(r));
    EXPECT_EQ(r.Phases[static_cast<int>(RebuildPhase::Keyword)].RecordsIndexed, 3);
    EXPECT_EQ(r.Phases[static_cast<int>(RebuildPhase::Keyword)].ItemsLeftOut, 0);
    EXPECT_KEYWORD_INDEX_EXACT();
  }
  // Damaged beyond use: a rebuild makes it anew.
  std::filesystem::resize_file(CatalogFileName(CatalogFileId::KeywordIndex), 0);
  EXPECT_TRUE(RebuildComplete(RebuildCatalogIndexes({})));
  EXPECT_KEYWORD_INDEX_EXACT();
  ExpectCatalogSound(Dir.Path);
}

std::string LineOf(const std::string& out, const std::string& start) {
  const size_t at = out.find(start);
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST_F(ChangeKeywords, CheckToolTellsAnIncompleteOrStaleKeywordIndexAndTheRebuildMendsIt) {
  StoreThree("T..");
  ExpectCatalogSound(Dir.Path);
  // One item's keywords left out, as a full index leaves them.
  OpenCatalogFiles();
  RemoveItemKeywords({"AGNES", "GREY"}, "    7");
  CloseCatalogFiles();
  ToolRun run = RunCheckTool(Dir.Path);
  EXPECT_EQ(run.Code, 0) << run.Out;
  EXPECT_NE(LineOf(run.Out, "SHLVBOOK.IX3").find("incomplete"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("warning: incomplete: 2 keywords of 1 item not in it (first: AGNES of item 7); "
                         "\"Rebuild indexes\" fills it in"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("10 files: 10 OK, 0 damaged, 0 missing, 1 warning"), std::string::npos) << run.Out;

  // A source that now takes fewer words: entries the items no longer give.
  CatalogConfig.KeywordSource = ".S.";
  WriteConfiguration(CatalogConfig);
  run = RunCheckTool(Dir.Path);
  EXPECT_NE(run.Out.find("entries are no word of its item under KEYWORD source \".S.\""), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("incomplete: "), std::string::npos) << run.Out;  // and the subjects' words are not in it

  EXPECT_TRUE(RebuildComplete(RebuildCatalogIndexes({})));
  ExpectCatalogSound(Dir.Path);
}

}  // namespace
}  // namespace changing_test
