// What the catalog shows and refuses for an item out at the lending desk:
// "On loan, due ..." on row 22 of the card, which the card leaves empty,
// and a delete refused on row 21 with the item kept.
#include "changing_library.h"

#include <lending/lending.h>

namespace changing_test {
namespace {

class OnLoan : public ChangeLibrary {
 protected:
  void SetUp() override {
    ChangeLibrary::SetUp();
    Store({Item(5, "Austen, Jane", "Emma", {"ENGLISH FICTION"}), Item(7, "Bronte, Anne", "Agnes Grey", {"GOVERNESSES"}),
           Item(9, "Carroll, Lewis", "Sylvie and Bruno", {"FANTASY"})});
    ASSERT_TRUE(BeginWriting());
    CreateLendingFiles();
    EndWriting();
    ASSERT_EQ(BeginLendingWrite(), LendingAccess::Ready);
    PatronRecord ada;
    ada.Number = "1001";
    ada.Name = "Okafor, Ada";
    ASSERT_EQ(StorePatron(ada, 0, TodayLoanDate()), PatronOutcome::Saved);
    ASSERT_EQ(CheckOut(PatronNumberOf("1001"), FormatRefNo(7), {2024, 3, 15}, false).Outcome, CheckOutOutcome::Lent);
    EndLendingAccess();
  }
};

TEST_F(OnLoan, TheCardSaysSoOnRow22AndForgetsItOnTheNextItem) {
  // The title catalog, Agnes Grey searched for and its card opened.
  const std::string card = "ta" + std::string("agnes") + Enter + Enter;
  Run(card);
  EXPECT_EQ(Trimmed(RowText(5, 21, 58)), "Agnes Grey") << ScreenDump();
  EXPECT_EQ(Trimmed(RowText(22, 21, 58)), "On loan, due 04/05/2024");
  EXPECT_EQ(CellAttr(21, 22), 0x0E);
  Run(card + browse_test::Down);
  EXPECT_EQ(Trimmed(RowText(5, 21, 58)), "Emma");
  EXPECT_EQ(Trimmed(RowText(22, 2, 78)), "");
}

TEST_F(OnLoan, DeletingAnItemOutIsRefusedOnRow21AndTheItemStays) {
  Change(Typed(7) + "a" + Esc + "D");
  EXPECT_EQ(Trimmed(RowText(21, 10, 69)), "***  ITEM IS ON LOAN: CHECK IT IN BEFORE DELETING  ***");
  EXPECT_EQ(Trimmed(RowText(22, 12, 67)), "Press <ENTER> to continue ...");
  Change(Typed(7) + "a" + Esc + "D" + Enter);
  EXPECT_EQ(RowText(24, 2, 79), "S - save                            D - delete record   R - review   E - exit  ");
  CloseOpenCatalogFiles();
  EXPECT_NE(BookRecordOf(7), 0);
  // Another item is deleted as ever.
  Change(Typed(9) + "a" + Esc + "D" + "y");
  CloseOpenCatalogFiles();
  EXPECT_EQ(BookRecordOf(9), 0);
  ExpectCatalogSound(Dir.Path);
}

}  // namespace
}  // namespace changing_test
