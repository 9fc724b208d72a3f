// The import at the catalog's limits: many items under one catalog key, a
// key with no place left, the last reference number, and a configuration
// whose file sets share a file.
#include <tests/catalog/catalog_library.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct ImportResult {
  int Code;         // exit code
  std::string Out;  // standard output
  std::string Err;  // standard error
};

ImportResult Import(const std::string& csvText) {
  std::ofstream("items.csv", std::ios::binary | std::ios::trunc) << csvText;
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);
  ImportResult r;
  r.Code = ImportCatalogCsv("items.csv", out, err);
  std::fclose(out);
  std::fclose(err);
  r.Out.assign(outBuf, outLen);
  r.Err.assign(errBuf, errLen);
  std::free(outBuf);
  std::free(errBuf);
  std::filesystem::remove("items.csv");
  return r;
}

std::string Rows(int count, const std::string& row) {
  std::string csv = "author,title,subject1\n";
  for (int i = 0; i < count; ++i) csv += row + "\n";
  return csv;
}

using ImportLimits = LibraryTest;

TEST_F(ImportLimits, ThreeHundredItemsWithOneKeyAreAllFiled) {
  const ImportResult r = Import(Rows(300, "Editors,Monthly Gazette,periodicals"));
  ASSERT_EQ(r.Code, 0) << r.Err;
  const CatalogContents c = ReadCatalog();
  for (CatalogFileId id : {CatalogFileId::AuthorIndex, CatalogFileId::TitleIndex, CatalogFileId::SubjectIndex}) {
    const IndexEntries& entries = c.Entries.at(id);
    ASSERT_EQ(entries.size(), 300u) << CatalogFileInfo(id).Handle;
    // In adding order, each within the ties of the first one's key.
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].second, static_cast<int16_t>(i + 1));
      EXPECT_TRUE(KeyWithinTies(entries[i].first, entries[0].first)) << i;
    }
  }
}

// 0xFE (U+25A0 in the file) throughout author and title packs to the last
// keys there are: the 257th such item has no place and the file is refused.
TEST_F(ImportLimits, AnItemThatCannotBeFiledRefusesTheWholeFile) {
  std::string square;
  for (int i = 0; i < TitleLength; ++i) square += "\xE2\x96\xA0";
  const std::string author = square.substr(0, 3 * AuthorLength);
  const auto before = AllFileBytes();
  ImportResult r = Import(Rows(257, author + "," + square + ","));
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("items.csv:258: the item cannot be filed in SHLVBOOK.IX1: no free place is left after its "
                       "catalog key"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("nothing imported"), std::string::npos);
  EXPECT_EQ(AllFileBytes(), before);
  r = Import(Rows(256, author + "," + square + ","));
  EXPECT_EQ(r.Code, 0) << r.Err;
}

TEST_F(ImportLimits, NoNumberFollows99999) {
  ImportResult r = Import("refno,title\n99998,a\n,b\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("Next reference number: none, 99999 was the last."), std::string::npos) << r.Out;
  EXPECT_EQ(FileBytes(NextNumberFileName), std::vector<uint8_t>(6, 0));
  const auto before = AllFileBytes();
  r = Import("refno,title\n,c\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("items.csv:2: column 1 (refno): empty, and no number follows 99999 to take for it"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(AllFileBytes(), before);
  r = Import("refno,title\n100000,c\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("has more than 5 digits"), std::string::npos) << r.Err;
}

TEST_F(ImportLimits, FileSetsSharingAFileAreRefusedBeforeAnythingIsOpened) {
  CatalogConfig.NotesFileName = "shlvsubj";
  WriteConfiguration(CatalogConfig);
  const auto before = AllFileBytes();
  const ImportResult r = Import(Rows(1, "A,B,C"));
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("shelvox-import: Two catalog files of SHLV.CNF are one file on the disk:\n"
                       "shelvox-import:   shlvsubj.DAT (notes file)\n"
                       "shelvox-import:   SHLVSUBJ.DAT (subject file)\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(AllFileBytes(), before);
}

}  // namespace
