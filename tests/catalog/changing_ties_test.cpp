// Items 257 and 300 of 300 under one catalog key, whose ties carried into
// the byte before the tie byte: changed and deleted like any other item,
// the catalog sound (as shelvox-check sees it) after each step.
#include "changing_library.h"

namespace changing_test {
namespace {

class ChangeTies : public ChangeLibrary {};

TEST_F(ChangeTies, The257thAndThe300thAreChangedAndDeleted) {
  std::vector<TestItem> copies;
  for (int n = 1; n <= 300; ++n) copies.push_back(Item(n, "Editors", "Monthly Gazette", {"PERIODICALS"}));
  Store(copies);
  // Date and author passed with ENTER, the new title typed, ESC, S.
  auto retitle = [](const std::string& title) { return "a" + Enter + Enter + title + Enter + Esc + "S"; };
  Change(Typed(257) + retitle("Monthly Gazette Supplement"));
  Change(Typed(300) + retitle("Monthly Gazette Index"));
  ExpectCatalogSound(Dir.Path);
  CatalogContents c = ReadCatalog();
  for (int n : {257, 300}) {
    const StoredItem item = ReadItem(c, n);
    ASSERT_EQ(item.Title.size(), 1u) << n;
    EXPECT_TRUE(KeyWithinTies(item.Title.at(0).first, MakeTitleCatalogKey(item.Book.Author, item.Book.Title))) << n;
    EXPECT_EQ(item.Author.size(), 1u) << n;
    EXPECT_EQ(item.Subject.size(), 1u) << n;
  }
  EXPECT_EQ(Trimmed(ReadItem(c, 257).Book.Title), "Monthly Gazette Supplement");

  Change(Typed(257) + "a" + Esc + "Dy");
  Change(Typed(300) + "a" + Esc + "Dy");
  ExpectCatalogSound(Dir.Path);
  c = ReadCatalog();
  EXPECT_EQ(ReadItem(c, 257).Record, 0);
  EXPECT_EQ(ReadItem(c, 300).Record, 0);
  for (CatalogFileId id : {CatalogFileId::AuthorIndex, CatalogFileId::TitleIndex, CatalogFileId::SubjectIndex})
    EXPECT_EQ(c.Entries.at(id).size(), 298u) << CatalogFileInfo(id).Handle;
  // The items that stay keep their entries: one each, as stored.
  for (int n : {1, 256, 258, 299}) {
    const StoredItem item = ReadItem(c, n);
    EXPECT_EQ(item.Author.size(), 1u) << n;
    EXPECT_EQ(item.Title.size(), 1u) << n;
    EXPECT_EQ(item.Subject.size(), 1u) << n;
  }
}

}  // namespace
}  // namespace changing_test
