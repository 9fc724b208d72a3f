// I on the add form's options: an ISBN typed on row 22, looked up in the
// targets in order, a short pick list when one ISBN has several records,
// and the form's fields filled from the record as the MARC import maps it.
#include <catalog/adding_lookup.h>
#include <catalog/catalog.h>
#include <copycat/copycat.h>

#include <algorithm>

const ScreenText LookupKeyHint = "22100000I - fill the form from another library's catalog by ISBN";

namespace {

constexpr int IsbnWidth = 20;  // an ISBN-13 with its four hyphens, and room: a full field would end itself before ENTER
constexpr size_t PickAtMost = 3;  // rows 20 to 22, the free rows inside the frame; the question on row 24

void Tell(const std::string& cp437) {
  ClearRow("22");
  ShowText("22101000" + cp437.substr(0, 70));
}

// UTF-8 as code page 437 for a form field: letters without a form
// transliterated, anything still without one a "?", cut to width and
// padded as the editor pads.
std::string FormText(const std::string& utf8, size_t width, bool upper) {
  const std::string closest = TransliterateForCp437(utf8);
  std::string text;
  for (size_t i = 0; i < closest.size();) {
    char32_t ch = 0;
    const size_t n = DecodeUtf8(closest, i, ch);
    if (n == 0) {
      ++i;
      continue;
    }
    const int code = UnicodeToCp437(ch);
    text += code >= 0x20 ? static_cast<char>(code) : '?';
    i += n;
  }
  if (upper)
    for (char& c : text) c = static_cast<char>(UpCase(static_cast<uint8_t>(c)));
  text = text.substr(0, width);
  return PadTo(text, width);
}

std::string Utf8ForScreen(const std::string& utf8, size_t width) {
  std::string text = FormText(utf8, width, false);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Fill(const MarcRecord& record) {
  const MappedItem item = MapMarcRecord(record, MarcOrigin::OtherCatalog);
  auto field = [&](ImportColumn c) { return item.Fields[static_cast<size_t>(c)]; };
  BookRecord& book = ItemForm.Book;
  book.Author = FormText(field(ImportColumn::Author), AuthorLength, false);
  book.Title = FormText(field(ImportColumn::Title), TitleLength, false);
  book.Publisher = FormText(field(ImportColumn::Publisher), PublisherLength, false);
  book.CopyrightYear = FormText(field(ImportColumn::Copyright), CopyrightYearLength, false);
  book.ClassNo = FormText(field(ImportColumn::ClassNo), ClassNoLength, true);
  book.CallLetters = book.Author.substr(0, CallLettersLength);  // as typing the author fills them
  for (size_t i = 0; i < ItemForm.NoteLines.size(); ++i)
    ItemForm.NoteLines[i] = FormText(i < item.Notes.size() ? item.Notes[i] : "", NoteLineLength, false);
  for (size_t i = 0; i < ItemForm.SubjectLines.size(); ++i)
    ItemForm.SubjectLines[i] = FormText(i < item.Subjects.size() ? item.Subjects[i] : "", SubjectLength, true);
  // The form has five lines; the record's other subjects are kept off the
  // screen and saved with the item, as the import stores them.
  ItemForm.MoreSubjects.clear();
  for (size_t i = ItemForm.SubjectLines.size(); i < item.Subjects.size(); ++i)
    ItemForm.MoreSubjects.push_back(FormText(item.Subjects[i], SubjectLength, true));
  ItemForm.MoreSubjectsTitle = book.Title;
}

// ESC while the network is waited on; another key waits for the form.
bool EscPressed() {
  if (PeekKey() != KeyEsc) return false;
  ReadKey();
  return true;
}

// Which of several records: 0 for none.
size_t Pick(const std::vector<MarcRecord>& records, size_t hits) {
  const size_t shown = std::min(records.size(), PickAtMost);
  for (const char* row : {"20", "21", "22"}) ClearRow(row);
  for (size_t i = 0; i < shown; ++i) {
    const MappedItem item = MapMarcRecord(records[i], MarcOrigin::OtherCatalog);
    const std::string& title = item.Fields[static_cast<size_t>(ImportColumn::Title)];
    const std::string& author = item.Fields[static_cast<size_t>(ImportColumn::Author)];
    const std::string& year = item.Fields[static_cast<size_t>(ImportColumn::Copyright)];
    std::string line = std::to_string(i + 1) + "  " + title + (author.empty() ? "" : " / " + author) +
                       (year.empty() ? "" : " (" + year + ")");
    const std::string row = std::to_string(20 + i);
    ClearRow(row);
    ShowText(row + "051000" + Utf8ForScreen(line, 74));
  }
  ClearRow("24");
  ShowText("24021000" + std::to_string(hits) + " records for this ISBN: take which (1-" + std::to_string(shown) +
           ")? ESC: none ");
  size_t chosen = 0;
  for (;;) {
    const uint8_t key = ReadKey();
    if (key == KeyEsc) break;
    if (key >= '1' && key < '1' + shown) {
      chosen = key - '0';
      break;
    }
  }
  for (const char* row : {"20", "21", "22", "24"}) ClearRow(row);
  ShowOptionLines();
  return chosen;
}

}  // namespace

bool LookUpIsbnIntoForm() {
  const TargetList list = ReadTargets();
  if (!list.Problems.empty()) {
    Tell(list.Problems.front());
    return false;
  }
  if (list.Targets.empty()) {
    Tell("No catalogs to ask: list them in SHLV.TGT (see the manual)");
    return false;
  }
  ClearRow("22");
  ShowText("22100000ISBN ");
  std::string typed;
  bool movedBack = false;
  char state = 'N';
  EditText("22151000", IsbnWidth, false, movedBack, typed, state);
  typed.erase(typed.find_last_not_of(' ') + 1);
  if (state == 'E' || typed.find_first_not_of(' ') == std::string::npos) {
    ClearRow("22");
    ShowText(LookupKeyHint);
    return false;
  }
  const Isbn isbn = ParseIsbn(typed);
  if (!isbn.Bad.empty()) {
    Tell("ISBN " + typed + ": " + isbn.Bad);
    return false;
  }
  std::string failures;
  for (const Target& target : list.Targets) {
    Tell("Looking up " + isbn.Isbn13 + " in " + target.Name + " ... (ESC cancels)");
    // A save commits its unit before the options come back, so nothing of
    // the catalog is locked against readers while the network is waited on.
    const LookupResult result = LookUpIsbn(target, isbn, nullptr, EscPressed);
    if (result.Status == LookupStatus::Cancelled) {
      Tell("Look-up cancelled; the form is as it was");
      return false;
    }
    if (result.Status == LookupStatus::Found) {
      size_t chosen = 1;
      if (result.Records.size() > 1) chosen = Pick(result.Records, result.Hits);
      if (chosen == 0) {
        Tell("No record taken; the form is as it was");
        return false;
      }
      Fill(result.Records[chosen - 1]);
      ShowItemFields();
      Tell("Filled from " + target.Name + ": check each field, then S to save");
      return true;
    }
    if (!result.Problem.empty()) failures += (failures.empty() ? " (" : "; ") + target.Name + ": " + result.Problem;
  }
  Tell(isbn.Isbn13 + " not found" + (failures.empty() ? "" : failures + ")"));
  return false;
}
