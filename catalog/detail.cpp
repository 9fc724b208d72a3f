// The item card: one item on a labelled screen, with its subjects and notes,
// stepped through the catalog being browsed with Up and Down.
#include <catalog/catalog.h>
#include <lending/lending.h>

#include <cmath>
#include <cstdio>

namespace {

// Labels in columns 2-20; values begin in column 21.
const ScreenText CardLabels[] = {
    "04020000          Author : ",
    "05020000           Title : ",
    "07020000  Classification : ",
    "08020000    Call Letters : ",
    "09020000       Publisher : ",
    "10020000          Source : ",
    "11020000       Copyright : ",
    "12020000            Cost : ",
    "13020000         Subject : ",
    "14020000         Subject : ",
    "15020000         Subject : ",
    "16020000         Subject : ",
    "17020000         Subject : ",
    "18020000           Notes : ",
    "19020000                   ",
    "20020000   Reference No. : ",
    "21020000    Catalog Date : ",
    "25050000<Up/Down ARROW> steps through catalog.  <ESC> returns to file.",
};

const std::string Blank59(59, ' ');
constexpr int SubjectRows = MaxItemSubjects;  // rows 13-17

void ShowValue(int row, int col, const std::string& value) {
  ShowText(TwoDigits(row) + TwoDigits(col) + "1000" + value);
}

// Row 3 of the subject catalog: the heading the item is shown under.
void ShowSubjectHeading() {
  ShowText("03021000         Subject : " + PadTo(Online.Subject.Subject, SubjectLength));
}

void DrawCard() {
  DrawFrame();
  ShowText(TitleLine1);
  ShowText(std::string("02650010") + CatalogHeading());
  for (const ScreenText& label : CardLabels) ShowText(label);
  switch (MenuChoice) {
    case 'A': ShowText("04021000          Author : "); break;
    case 'T': ShowText("05021000           Title : "); break;
    case 'K': break;  // the word is in the title, subjects or notes shown
    default: ShowSubjectHeading(); break;
  }
}

// The card of the entry just read. A subject entry first shows its heading.
void ShowEntry() {
  if (MenuChoice == 'S') ShowSubjectHeading();
  ShowItem();
}

}  // namespace

std::string SplitTitle(std::string& text) {
  constexpr size_t limit = 56;
  if (text.size() <= limit) {
    std::string whole = text;
    text.clear();
    return whole;
  }
  size_t cut = text.find_last_of(' ', limit - 1);
  // A title without a blank in its first 56 characters is cut there.
  cut = cut == std::string::npos ? limit : cut + 1;
  std::string first = text.substr(0, cut);
  text.erase(0, cut);
  return first;
}

void ShowItem() {
  const BookRecord& book = Online.Book;
  // Every value is shown at its field's full width, so nothing of the item
  // shown before stays beside a shorter value.
  ShowValue(4, 21, PadTo(book.Author, AuthorLength));
  std::string rest = book.Title;
  const std::string first = SplitTitle(rest);
  ShowValue(5, 21, Cut(first + Blank59, 58));
  ShowValue(6, 23, Cut(rest + Blank59, 56));
  ShowValue(7, 21, PadTo(book.ClassNo, ClassNoLength));
  ShowValue(8, 21, PadTo(book.CallLetters, CallLettersLength));
  ShowValue(9, 21, PadTo(book.Publisher, PublisherLength));
  ShowValue(10, 21, PadTo(book.Source, SourceLength));
  ShowValue(11, 21, PadTo(book.CopyrightYear, CopyrightYearLength));
  // Cut to the card's width: a huge cost must not run into the subjects.
  ShowValue(12, 21, Cut(CardCostText(book.Cost) + std::string(14, ' '), 59));

  // The item's subjects in the order of their SubjectRefIndex entries.
  int row = 13;
  int16_t subjectRef = 0;
  std::string key = book.RefNo;
  IndexFind(CatalogFiles.SubjectRefIndex, subjectRef, key);
  while (EngineOk && key == book.RefNo && row < 13 + SubjectRows) {
    SubjectRecord subject;
    ReadSubjectRecord(CatalogFiles.SubjectFile, subjectRef, subject);
    ShowValue(row, 21, Cut(PadTo(subject.Subject, SubjectLength), SubjectLength));
    ++row;
    IndexNext(CatalogFiles.SubjectRefIndex, subjectRef, key);
  }
  for (; row < 13 + SubjectRows; ++row) ShowValue(row, 21, Blank59);

  int16_t noteRef = 0;
  key = book.RefNo;
  IndexFind(CatalogFiles.NoteRefIndex, noteRef, key);
  if (EngineOk) {
    ReadNoteRecord(CatalogFiles.NoteFile, noteRef, Online.Note);
    ShowValue(18, 21, PadTo(Online.Note.Line1, NoteLineLength));
    ShowValue(19, 21, PadTo(Online.Note.Line2, NoteLineLength));
  } else {
    ShowValue(18, 21, Blank59);
    ShowValue(19, 21, Blank59);
  }

  ShowValue(20, 21, TrimLeft6(book.RefNo) + std::string(5, ' '));
  const CatalogDate& date = book.CatalogDate;
  ShowValue(21, 21, TwoDigits(date.Month) + "/" + TwoDigits(date.Day) + "/" + TwoDigits(date.Year));
  // Row 22, empty on the card: whether the item is out at the desk; the
  // row stays as the frame drew it for an item that is not.
  LoanRecord loan;
  if (ItemOnLoan(book.RefNo, loan))
    ShowValue(22, 21, OnLoanText(loan));
  else if (CellChar(21, 22) != ' ')
    ClearRow("22");
}

void DetailView(std::string& key) {
  DrawCard();
  LoopState = 'N';
  // The browser has read the entry; a subject entry's item is found again
  // here, as every later step finds it.
  bool shown = MenuChoice != 'S' || ReadCatalogEntry();
  if (shown) ShowEntry();
  // The key of the entry on the card: a step that ends the view, or runs
  // past entries whose item is gone, leaves the list centred on it.
  std::string shownKey = CatalogPosKey();
  if (!shown) LoopState = 'E';
  while (LoopState != 'E') {
    uint8_t code = ReadKey();
    if (code == 0) code = ReadKey();
    switch (code) {
      case KeyEsc:
        LoopState = 'E';
        break;
      case static_cast<uint8_t>(Key::Down):  // also a typed "P"
      case static_cast<uint8_t>(Key::Up):    // also a typed "H"
        if (StepCatalog(code == static_cast<uint8_t>(Key::Down))) {
          ShowEntry();
          shownKey = CatalogPosKey();
        } else {
          LoopState = 'E';
        }
        break;
      default:
        break;  // not upper-cased: p and h do nothing
    }
  }
  CatalogPosKey() = shownKey;
  key = shownKey;
  LoopState = 'N';
}
