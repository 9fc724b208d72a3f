// The add form's save: the form's item handed to the item store, the next
// reference number and SHLV.NXT.
#include <catalog/catalog.h>

#include <algorithm>
#include <vector>

ItemFormState ItemForm;

namespace {

// After 99999 no number is offered; the librarian types a free one.
const ScreenText LastRefNoMessage = "20101000***  99999 IS THE LAST REFERENCE NUMBER - TYPE A FREE ONE  ***";

}  // namespace

void ResetItemForm() {
  std::string next = ItemForm.NextRefNo;
  ItemForm = ItemFormState{};
  ItemForm.NextRefNo = next;
  ItemForm.Book = BookRecord{};  // texts empty, cost 0, NotesMark blank, EntryMark "Y"
  ItemForm.Book.CatalogDate = GetToday();
  for (std::string& line : ItemForm.SubjectLines) line.assign(SubjectLength, ' ');
  ItemForm.AlterMode = false;
}

SaveOutcome SaveNewItem() {
  // A title typed over the looked-up one is another book: the record's
  // unseen subjects are not its own.
  if (ItemForm.Book.Title != ItemForm.MoreSubjectsTitle) ItemForm.MoreSubjects.clear();
  const CatalogItem item{ItemForm.Book, ItemForm.NoteLines, ItemForm.SubjectLines, ItemForm.MoreSubjects};
  ItemForm.Book.Status = 0;
  ItemForm.Book.NotesMark = NotesMarkOf(item);
  const StoreResult result = StoreNewItem(item);
  if (result.Stored()) {
    ItemForm.SavedKeys = result.Place.Keys;
    ItemForm.KeywordsLeftOut = result.KeywordsLeftOut;
  }
  return result.Outcome;
}

void PrepareNextItem() {
  ItemForm.MoreSubjects.clear();  // they went with the record just saved
  for (int i = 0; i < MaxItemSubjects; ++i) {
    ItemForm.SubjectLines[i].assign(SubjectLength, ' ');
    ShowText(TwoDigits(15 + i) + "261000" + UnderscoreTrailing(ItemForm.SubjectLines[i]));
  }
  ItemForm.NextRefNo = RefNoAfter(ItemForm.Book.RefNo);
  long k = 0;
  if (ItemForm.NextRefNo.empty() && StoredRefNoNumber(ItemForm.Book.RefNo, k))
    ShowText(LastRefNoMessage);
  LoopState = 'N';
}

void ReadNextRefNo() { ItemForm.NextRefNo = NextRefNoInFile(NextNumberFile); }

void WriteNextRefNo() { WriteNextNumberFile(NextNumberFile, ItemForm.NextRefNo); }
