// The import: the CSV file turned into items as the form would hold them
// after typing, every row checked against the catalog and the rest of the
// file, and only then the items stored one by one through the item store,
// as the add form stores them.
#include "shelvox-import.h"

#include <catalogdata/folders.h>
#include <catalogdata/lockfailure.h>
#include <catalogdata/unitjournal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

using Col = ImportColumn;
constexpr int ColumnCount = ImportColumnCount;

struct ColumnInfo {
  Col Id;
  const char* Name;  // header name, lower case
  int Width;         // characters of the form's field
  bool Upper;        // the form upper-cases letters
};

const ColumnInfo Columns[ColumnCount] = {
    {Col::RefNo, "refno", RefNoLength, true},
    {Col::Date, "date", 10, false},
    {Col::Author, "author", AuthorLength, false},
    {Col::Title, "title", TitleLength, false},
    {Col::Publisher, "publisher", PublisherLength, false},
    {Col::Copyright, "copyright", CopyrightYearLength, false},
    {Col::Source, "source", SourceLength, false},
    {Col::Cost, "cost", 7, false},
    {Col::Notes1, "notes1", NoteLineLength, false},
    {Col::Notes2, "notes2", NoteLineLength, false},
    {Col::ClassNo, "classno", ClassNoLength, true},
    {Col::CallLetters, "callletters", CallLettersLength, false},
    {Col::Subject1, "subject1", SubjectLength, true},
    {Col::Subject2, "subject2", SubjectLength, true},
    {Col::Subject3, "subject3", SubjectLength, true},
    {Col::Subject4, "subject4", SubjectLength, true},
    {Col::Subject5, "subject5", SubjectLength, true},
};

const ColumnInfo& Info(Col c) { return Columns[static_cast<int>(c)]; }

// ---------------------------------------------------------------------------
// Checking one row
// ---------------------------------------------------------------------------

struct RowCheck {
  const ImportRow& Row;
  std::vector<ImportProblem>& Problems;
  bool Bad = false;  // a problem was found in this row

  void Report(Col c, std::string reason) { Report(Row.ColumnOf[static_cast<size_t>(c)], Info(c).Name, std::move(reason)); }
  void Report(int column, std::string_view name, std::string reason) {
    Problems.push_back({Row.Line, column, std::string(name), std::move(reason)});
    Bad = true;
  }
  // The field as the source gives it.
  const std::string& Raw(Col c) const { return Row.Fields[static_cast<size_t>(c)]; }
};

std::string Quoted(const std::string& utf8) {
  const size_t limit = 30;
  return "\"" + (utf8.size() > limit ? utf8.substr(0, limit) + "..." : utf8) + "\"";
}

std::string HexCodePoint(char32_t cp) {
  char text[24];
  std::snprintf(text, sizeof text, "U+%04lX", static_cast<unsigned long>(cp));
  return text;
}

// The same in place, for the check's own scratch texts.
std::string_view TrimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The length of text without the blanks at its end. Most of a padded
// line is blanks, passed eight at a time.
size_t TextEnd(std::string_view text) {
  size_t end = text.size();
  constexpr uint64_t Blanks = 0x2020202020202020ull;
  for (uint64_t word; end >= 8; end -= 8) {
    std::memcpy(&word, text.data() + end - 8, 8);
    if (word != Blanks) break;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return end;
}

// Nothing but blanks (or nothing at all).
bool AllBlank(std::string_view text) { return TextEnd(text) == 0; }

// A field of a row as the check names it: a column, or a subject past the
// five columns.
struct FieldOfRow {
  const std::string& Raw;  // as the source gives it
  int Column;              // ImportProblem::Column
  std::string_view Name;   // ImportProblem::Name
  int Width;
  bool Upper;
};
FieldOfRow FieldOf(const RowCheck& row, Col c) {
  return {row.Raw(c), row.Row.ColumnOf[static_cast<size_t>(c)], Info(c).Name, Info(c).Width, Info(c).Upper};
}

// The field in code page 437, as the keyboard could have typed it; false
// (reported) when it cannot be.
bool TypedText(RowCheck& row, const FieldOfRow& f, std::string& cp437) {
  const std::string& raw = f.Raw;
  // Printable ASCII is its own code and can be typed: most fields are that.
  bool plain = true;
  for (const char ch : raw) plain &= static_cast<uint8_t>(static_cast<uint8_t>(ch) - 0x20) < 0x60;
  if (plain) {
    cp437.assign(raw);
    return true;
  }
  auto report = [&](std::string reason) { row.Report(f.Column, f.Name, std::move(reason)); };
  size_t badAt = 0;
  if (!Utf8ToCp437(raw, cp437, &badAt)) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(raw, badAt, cp);
    if (length == 0) {
      report("not valid UTF-8 (byte " + std::to_string(badAt + 1) + " of the field)");
    } else {
      report("the character \"" + raw.substr(badAt, length) + "\" (" + HexCodePoint(cp) +
                        ") has no code page 437 form");
    }
    return false;
  }
  // Codes below 32 never reach a field: the editors take them as keys.
  if (std::all_of(cp437.begin(), cp437.end(), [](char ch) { return static_cast<uint8_t>(ch) >= 0x20; }))
    return true;
  for (size_t i = 0, k = 0; i < raw.size(); ++k) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(raw, i, cp);  // never 0: the text converted above
    if (static_cast<uint8_t>(cp437[k]) < 0x20) {
      if (cp < 0x20)
        report("character " + std::to_string(k + 1) + " is a control character or a line break (" +
                          HexCodePoint(cp) + "), which the form cannot take");
      else
        report("the character \"" + raw.substr(i, length) + "\" (" + HexCodePoint(cp) +
                          ") cannot be typed on the form");
      return false;
    }
    i += length;
  }
  return true;
}

// A text field: typed, not too long, upper-cased where the form does so,
// padded to the field's width.
// Made where it is kept, so an item taken over from the row before reuses
// its strings; a field refused leaves the value unusable.
bool TextField(RowCheck& row, const FieldOfRow& f, std::string& value) {
  if (!TypedText(row, f, value)) return false;
  value.erase(value.find_last_not_of(' ') + 1);  // blanks at the end are the padding anyway
  if (static_cast<int>(value.size()) > f.Width) {
    row.Report(f.Column, f.Name,
               std::to_string(value.size()) + " characters; the field holds " + std::to_string(f.Width));
    return false;
  }
  if (f.Upper)
    for (char& ch : value) ch = static_cast<char>(UpCase(static_cast<uint8_t>(ch)));
  value.resize(static_cast<size_t>(f.Width), ' ');
  return true;
}
bool TextField(RowCheck& row, Col c, std::string& value) { return TextField(row, FieldOf(row, c), value); }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The value of n digits of text from `from` (checked as digits before).
int DigitsValue(std::string_view text, size_t from, size_t n) {
  int value = 0;
  for (size_t i = from; i < from + n; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// The check's scratch texts, kept from row to row so a field costs no
// allocation.
std::string DateText, CostText, RefNoText;

void DateField(RowCheck& row, const CatalogDate& today, CatalogDate& date) {
  if (!TypedText(row, FieldOf(row, Col::Date), DateText)) return;
  const std::string_view trimmed = TrimmedView(DateText);
  if (trimmed.empty()) {
    date = today;
    return;
  }
  auto quoted = [&] { return Quoted(std::string(trimmed)); };
  if (trimmed.size() == 6 && AllDigits(trimmed)) {
    const int month = DigitsValue(trimmed, 0, 2), day = DigitsValue(trimmed, 2, 2);
    if (!ValidCatalogDay(month, day)) {  // the date editor's own rule
      row.Report(Col::Date, "bad date " + quoted() + ": no such month and day (MMDDYY)");
      return;
    }
    date = CatalogDate{static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                       static_cast<uint8_t>(DigitsValue(trimmed, 4, 2))};
    return;
  }
  if (trimmed.size() == 10 && trimmed[4] == '-' && trimmed[7] == '-' && AllDigits(trimmed.substr(0, 4)) &&
      AllDigits(trimmed.substr(5, 2)) && AllDigits(trimmed.substr(8, 2))) {
    const int year = DigitsValue(trimmed, 0, 4), month = DigitsValue(trimmed, 5, 2),
              day = DigitsValue(trimmed, 8, 2);
    if (year < 1900 || year > 2099) {
      row.Report(Col::Date, "bad date " + quoted() + ": the catalog keeps the years 1900 to 2099");
      return;
    }
    if (!CalendarDay(year, month, day)) {
      row.Report(Col::Date, "bad date " + quoted() + ": no such day");
      return;
    }
    date = CatalogDate{static_cast<uint8_t>(month), static_cast<uint8_t>(day), static_cast<uint8_t>(year % 100)};
    return;
  }
  row.Report(Col::Date, "bad date " + quoted() + ": give MMDDYY or YYYY-MM-DD");
}

void CostField(RowCheck& row, double& cost) {
  if (!TypedText(row, FieldOf(row, Col::Cost), CostText)) return;
  const std::string_view text = TrimmedView(CostText);
  if (text.empty()) {
    cost = 0;
    return;
  }
  int points = 0, digits = 0;
  bool other = false;
  for (char ch : text) {
    if (ch == '.') ++points;
    else if (ch >= '0' && ch <= '9') ++digits;
    else other = true;
  }
  if (other || points > 1 || digits == 0) {
    row.Report(Col::Cost, "bad cost " + Quoted(std::string(text)) + ": digits with at most one decimal point");
    return;
  }
  if (text.size() > 7) {
    row.Report(Col::Cost, "bad cost " + Quoted(std::string(text)) + ": the field holds 7 characters");
    return;
  }
  // As the number editor converts (strtod's nearest double; the point is
  // always a point, whatever the locale).
  std::from_chars(text.data(), text.data() + text.size(), cost);
}

// The notes and subject lines are stored only when they begin with a
// character; text after a leading blank would be lost without a word.
void NotesAndSubjects(RowCheck& row, ImportItem& item) {
  const bool n1 = TextField(row, Col::Notes1, item.Item.NoteLines[0]);
  const bool n2 = TextField(row, Col::Notes2, item.Item.NoteLines[1]);
  // A line that came through TextField is padded to its whole width.
  if (n1 && item.Item.NoteLines[0][0] == ' ' && !AllBlank(item.Item.NoteLines[0]))
    row.Report(Col::Notes1, "begins with a blank: notes are stored only when notes1 begins with a character");
  else if (n1 && n2 && AllBlank(item.Item.NoteLines[0]) && !AllBlank(item.Item.NoteLines[1]))
    row.Report(Col::Notes2, "notes2 holds text but notes1 is empty: notes are stored only with a notes1");
  auto subject = [&](const FieldOfRow& f, std::string& line) {
    if (TextField(row, f, line) && line[0] == ' ' && !AllBlank(line))
      row.Report(f.Column, f.Name, "begins with a blank: a subject is stored only when it begins with a character");
  };
  for (int i = 0; i < MaxItemSubjects; ++i)
    subject(FieldOf(row, static_cast<Col>(static_cast<int>(Col::Subject1) + i)),
            item.Item.SubjectLines[static_cast<size_t>(i)]);
  // Those past the five: as subject5, each under its own name.
  const FieldOfRow last = FieldOf(row, Col::Subject5);
  const std::vector<std::string>& more = row.Row.MoreSubjects;
  item.Item.MoreSubjects.assign(more.size(), std::string());
  for (size_t i = 0; i < more.size(); ++i) {
    const std::string name = MoreSubjectName(i);
    subject({more[i], last.Column, name, last.Width, last.Upper}, item.Item.MoreSubjects[i]);
  }
}

// The header: each name known, none twice. A column whose name is not
// known stays out of fieldOf.
void ReadHeader(const CsvRecord& header, std::vector<int>& fieldOf, std::vector<ImportProblem>& problems) {
  fieldOf.assign(ColumnCount, -1);
  for (size_t f = 0; f < header.Fields.size(); ++f) {
    std::string name = TrimBlanks(header.Fields[f]);
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    int known = -1;
    for (int c = 0; c < ColumnCount; ++c)
      if (name == Columns[c].Name) known = c;
    const int column = static_cast<int>(f) + 1;
    if (known < 0) {
      problems.push_back({header.Line, column, header.Fields[f],
                          "unknown column; the columns are refno, date, author, title, publisher, copyright, "
                          "source, cost, notes1, notes2, classno, callletters, subject1 to subject5"});
    } else if (fieldOf[static_cast<size_t>(known)] >= 0) {
      problems.push_back({header.Line, column, header.Fields[f],
                          "this column is named twice (first in column " +
                              std::to_string(fieldOf[static_cast<size_t>(known)] + 1) + ")"});
    } else {
      fieldOf[static_cast<size_t>(known)] = static_cast<int>(f);
    }
  }
}

// The reference number of the row: as given, or the one the form would
// offer; refused when not a whole number, already in the catalog or met
// earlier in the source.
void RefNoField(RowCheck& row, ImportCheck& check, ImportItem& item) {
  BookRecord& book = item.Item.Book;
  long k = 0;
  if (TypedText(row, FieldOf(row, Col::RefNo), RefNoText)) {
    const std::string refText(TrimmedView(RefNoText));
    item.RefNoGiven = !refText.empty();
    if (!item.RefNoGiven) {
      if (TrimBlanks(check.NextRefNo).empty())
        row.Report(Col::RefNo, "empty, and no number follows 99999 to take for it; give a free reference number");
      else if (StoredRefNoNumber(check.NextRefNo, k))
        book.RefNo = FormatRefNo(k).substr(0, RefNoLength);
      else
        row.Report(Col::RefNo, "empty, and the next number " + Quoted(Cp437ToUtf8(check.NextRefNo)) +
                                   " from SHLV.NXT is not a whole number");
    } else if (!AllDigits(refText)) {
      row.Report(Col::RefNo, "reference number " + Quoted(Cp437ToUtf8(refText)) + " is not a whole number");
    } else if (refText.size() > RefNoLength) {
      row.Report(Col::RefNo, "reference number " + Quoted(refText) + " has more than 5 digits");
    } else {
      WholeNumber(refText, k);
      book.RefNo = FormatRefNo(k);
    }
  }
  if (book.RefNo.empty()) return;
  // Both ways to a number give it as FormatRefNo(k), k of at most 5 digits.
  if (k < 0 || k > MaxRefNo) ProgramMistake("import: a reference number beyond 5 digits");
  if (check.LineOfRefNo.empty()) check.LineOfRefNo.assign(static_cast<size_t>(MaxRefNo) + 1, 0);
  int& seen = check.LineOfRefNo[static_cast<size_t>(k)];
  auto shown = [&] { return TrimBlanks(book.RefNo); };
  const char* const taken = item.RefNoGiven ? "" : " (the next number, taken for the empty field)";
  if (RefNoInCatalog(book.RefNo))
    row.Report(Col::RefNo, "reference number " + shown() + taken + " is already in the catalog");
  else if (seen != 0)
    row.Report(Col::RefNo, "reference number " + shown() + taken + " is also on line " + std::to_string(seen));
  else
    seen = row.Row.Line;
  check.NextRefNo = RefNoAfterNumber(k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading: the CSV file's rows
// ---------------------------------------------------------------------------

const char* ImportColumnName(ImportColumn c) { return Info(c).Name; }

std::string MoreSubjectName(size_t i) { return "subject" + std::to_string(MaxItemSubjects + 1 + i); }

void CsvRowReader::Rewind() {
  StartCsv(Cursor, Text);
  Met.clear();
  HeaderOk = NextCsvRecord(Cursor, Header, Met) && !Header.Broken;
  if (HeaderOk) {
    // Unknown names are reported; the rows are still checked in the others.
    ReadHeader(Header, FieldOf, Met);
    Named(Met, 0);
  } else if (Met.empty()) {
    Met.push_back({1, 0, "", "no header row"});
  }
}

// The problems from `from` on named after their columns in the header.
void CsvRowReader::Named(std::vector<ImportProblem>& found, size_t from) const {
  for (size_t i = from; i < found.size(); ++i) {
    ImportProblem& p = found[i];
    if (p.Name.empty() && p.Column >= 1 && static_cast<size_t>(p.Column) <= Header.Fields.size())
      p.Name = TrimBlanks(Header.Fields[static_cast<size_t>(p.Column - 1)]);
  }
}

bool CsvRowReader::Next(ImportRow& row, std::vector<ImportProblem>* problems) {
  auto tell = [&] {
    if (problems) problems->insert(problems->end(), Met.begin(), Met.end());
    Met.clear();
  };
  for (;;) {
    const size_t from = Met.size();
    const bool more = NextCsvRecord(Cursor, Record, Met);
    if (HeaderOk) Named(Met, from);
    if (!more) {
      tell();
      return false;
    }
    // Under a broken header the records are read only for their quoting.
    if (!HeaderOk || Record.Broken) continue;
    if (Record.Fields.size() != Header.Fields.size()) {
      Met.push_back({Record.Line, 0, "",
                     "the row has " + std::to_string(Record.Fields.size()) + " fields, the header " +
                         std::to_string(Header.Fields.size())});
      continue;
    }
    tell();
    row.Line = Record.Line;
    for (size_t c = 0; c < ColumnCount; ++c) {
      const int field = FieldOf[c];
      if (field < 0) {
        row.Fields[c].clear();
        row.ColumnOf[c] = 0;
        continue;
      }
      row.Fields[c].swap(Record.Fields[static_cast<size_t>(field)]);  // each field feeds one column
      row.ColumnOf[c] = field + 1;
    }
    return true;
  }
}

void CsvRowReader::Release() {
  if (Owned.empty()) return;  // the caller's text
  std::string().swap(Owned);
  Text = {};
  StartCsv(Cursor, Text);
}

size_t CsvRowReader::RowsAtMost() const {
  return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1;
}

void ReadCsvRows(std::string_view text, ImportSource& source) {
  CsvRowReader reader(text);
  reader.Rewind();
  ImportRow row;
  while (reader.Next(row, &source.Problems)) source.Rows.push_back(row);
}

namespace {

// The rows of a source read whole beforehand (MARC).
class RowsRead : public ImportRowReader {
 public:
  explicit RowsRead(const std::vector<ImportRow>& rows) : Rows(rows) {}
  void Rewind() override { At = 0; }
  bool Next(ImportRow& row, std::vector<ImportProblem>*) override {
    if (At >= Rows.size()) return false;
    row = Rows[At++];
    return true;
  }
  size_t RowsAtMost() const override { return Rows.size(); }

 private:
  const std::vector<ImportRow>& Rows;
  size_t At = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Checking a row
// ---------------------------------------------------------------------------

void StartImportCheck(ImportCheck& check, const std::string& nextRefNo) {
  check = ImportCheck{};
  check.Today = GetToday();
  check.NextRefNo = nextRefNo;
}

namespace {

// The row as the check reads it: composed first, so a letter written as a
// base letter and its accent (as MARC-8 and some systems give it) finds its
// code page 437 form.
const ImportRow& Composed(ImportCheck& check, const ImportRow& given) {
  auto ascii = [](const std::string& f) {
    return std::all_of(f.begin(), f.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; });
  };
  // ASCII composes to itself, so most rows are taken as they are.
  if (!check.Transliterate && std::all_of(given.Fields.begin(), given.Fields.end(), ascii) &&
      std::all_of(given.MoreSubjects.begin(), given.MoreSubjects.end(), ascii))
    return given;
  check.Changed = given;
  for (std::string& field : check.Changed.Fields)
    field = check.Transliterate ? TransliterateForCp437(field) : ComposeUtf8(field);
  for (std::string& field : check.Changed.MoreSubjects)
    field = check.Transliterate ? TransliterateForCp437(field) : ComposeUtf8(field);
  return check.Changed;
}

// Every field of the item but its reference number. The texts of the
// item before are overwritten, not made anew; the rest starts as in a new
// record.
void ItemFields(RowCheck& row, const ImportCheck& check, ImportItem& item) {
  BookRecord& book = item.Item.Book;
  static const BookRecord fresh;
  book.Status = fresh.Status;
  book.Cost = fresh.Cost;
  book.CatalogDate = fresh.CatalogDate;
  book.NotesMark = fresh.NotesMark;
  book.EntryMark = fresh.EntryMark;
  DateField(row, check.Today, book.CatalogDate);
  TextField(row, Col::Author, book.Author);
  TextField(row, Col::Title, book.Title);
  TextField(row, Col::Publisher, book.Publisher);
  TextField(row, Col::Copyright, book.CopyrightYear);
  TextField(row, Col::Source, book.Source);
  CostField(row, book.Cost);
  TextField(row, Col::ClassNo, book.ClassNo);
  // Call letters left empty come from the author, as leaving the author
  // field fills them; a field of blanks is call letters typed over with
  // blanks (so an export of such an item comes back as it was).
  if (row.Raw(Col::CallLetters).empty()) {
    book.CallLetters.assign(book.Author, 0, CallLettersLength);
    book.CallLetters.resize(CallLettersLength, ' ');
  } else {
    TextField(row, Col::CallLetters, book.CallLetters);
  }
  NotesAndSubjects(row, item);
}

void PutText(std::string& to, std::string_view text) {
  to += static_cast<char>(static_cast<uint8_t>(text.size()));
  to.append(text);
}

std::string_view TakeText(const std::string& from, size_t& at) {
  const size_t length = static_cast<uint8_t>(from[at]);
  const std::string_view text(from.data() + at + 1, length);
  at += 1 + length;
  return text;
}

void TakePadded(const std::string& from, size_t& at, std::string& padded, size_t width) {
  padded.assign(TakeText(from, at));
  padded.resize(width, ' ');
}

// The texts of a good row's item as TextField made them, without the
// blanks they were padded with, each a length byte and the bytes, in the
// order TakeItemTexts reads them: the store makes the item again from
// these instead of reading and checking the row a second time.
void PutItemTexts(std::string& to, const CatalogItem& item) {
  const BookRecord& book = item.Book;
  const std::string* const texts[] = {&book.Author,  &book.Title,   &book.Publisher,   &book.CopyrightYear,
                                      &book.Source,  &book.ClassNo, &book.CallLetters, &item.NoteLines[0],
                                      &item.NoteLines[1]};
  auto put = [&](const std::string& padded) { PutText(to, std::string_view(padded).substr(0, TextEnd(padded))); };
  for (const std::string* text : texts) put(*text);
  for (const std::string& line : item.SubjectLines) put(line);
  const size_t more = item.MoreSubjects.size();
  to += static_cast<char>(more & 0xFF);
  to += static_cast<char>((more >> 8) & 0xFF);
  to += static_cast<char>((more >> 16) & 0xFF);
  for (const std::string& line : item.MoreSubjects) put(line);
  to += static_cast<char>(book.CatalogDate.Month);
  to += static_cast<char>(book.CatalogDate.Day);
  to += static_cast<char>(book.CatalogDate.Year);
  to.append(reinterpret_cast<const char*>(&book.Cost), sizeof book.Cost);
}

void TakeItemTexts(const std::string& from, size_t& at, CatalogItem& item) {
  BookRecord& book = item.Book;
  static const BookRecord fresh;
  book.Status = fresh.Status;
  book.NotesMark = fresh.NotesMark;
  book.EntryMark = fresh.EntryMark;
  const std::pair<std::string*, Col> texts[] = {
      {&book.Author, Col::Author},       {&book.Title, Col::Title},     {&book.Publisher, Col::Publisher},
      {&book.CopyrightYear, Col::Copyright}, {&book.Source, Col::Source}, {&book.ClassNo, Col::ClassNo},
      {&book.CallLetters, Col::CallLetters}, {&item.NoteLines[0], Col::Notes1}, {&item.NoteLines[1], Col::Notes2}};
  for (const auto& [text, column] : texts) TakePadded(from, at, *text, static_cast<size_t>(Info(column).Width));
  for (std::string& line : item.SubjectLines) TakePadded(from, at, line, SubjectLength);
  auto byte = [&] { return static_cast<uint8_t>(from[at++]); };
  size_t more = byte();
  more |= size_t(byte()) << 8;
  more |= size_t(byte()) << 16;
  item.MoreSubjects.resize(more);
  for (std::string& line : item.MoreSubjects) TakePadded(from, at, line, SubjectLength);
  book.CatalogDate.Month = byte();
  book.CatalogDate.Day = byte();
  book.CatalogDate.Year = byte();
  std::memcpy(&book.Cost, from.data() + at, sizeof book.Cost);
  at += sizeof book.Cost;
}

// The reference number of checked item i.
std::string_view CheckedRefNo(const ImportCheck& check, size_t i) {
  size_t at = check.Items[i].Keys;
  return TakeText(check.KeyText, at);
}

}  // namespace

bool CheckImportRow(ImportCheck& check, const ImportRow& given) {
  const ImportRow& source = Composed(check, given);
  RowCheck row{source, check.Problems};
  ImportItem& item = check.Scratch;
  item.Line = source.Line;
  item.RefNoGiven = false;
  BookRecord& book = item.Item.Book;
  book.RefNo.clear();
  RefNoField(row, check, item);
  ItemFields(row, check, item);
  if (row.Bad) return false;
  // Filed as the store will file it, after the items above it.
  const SaveOutcome filed = PlanItemKeys(item.Item, item.Keys, &check.PendingKeys);
  if (filed != SaveOutcome::Saved) {
    const CatalogFileId id = filed == SaveOutcome::AuthorIndexFull  ? CatalogFileId::AuthorIndex
                             : filed == SaveOutcome::TitleIndexFull ? CatalogFileId::TitleIndex
                                                                    : CatalogFileId::SubjectIndex;
    check.Problems.push_back({item.Line, 0, "",
                              "the item cannot be filed in " + Cp437ToUtf8(CatalogFileName(id)) +
                                  ": no free place is left after its catalog key"});
    return false;
  }
  CheckedItem kept{item.Line, 0, 0, static_cast<uint32_t>(check.KeyText.size())};
  kept.Notes = item.Item.NoteLines[0][0] != ' ' ? 1 : 0;
  kept.Subjects = static_cast<uint16_t>(StoredSubjectCount(item.Item));
  check.Notes += kept.Notes;
  check.Subjects += kept.Subjects;
  PutText(check.KeyText, book.RefNo);
  PutItemTexts(check.KeyText, item.Item);
  PutText(check.KeyText, item.Keys.Keys.AuthorKey);
  PutText(check.KeyText, item.Keys.Keys.TitleKey);
  for (const std::string& key : item.Keys.Keys.SubjectKeys) PutText(check.KeyText, key);
  for (const std::string& key : item.Keys.MoreSubjectKeys) PutText(check.KeyText, key);
  check.Items.push_back(kept);
  return true;
}

void RemakeCheckedItem(ImportCheck& check, size_t i, ImportItem& item) {
  const CheckedItem& kept = check.Items[i];
  item.Line = kept.Line;
  size_t at = kept.Keys;
  item.Item.Book.RefNo.assign(TakeText(check.KeyText, at));
  TakeItemTexts(check.KeyText, at, item.Item);
  item.Keys.Keys.AuthorKey.assign(TakeText(check.KeyText, at));
  item.Keys.Keys.TitleKey.assign(TakeText(check.KeyText, at));
  for (std::string& key : item.Keys.Keys.SubjectKeys) key.assign(TakeText(check.KeyText, at));
  // Then one key for each subject past the lines that the item stores.
  int lines = 0;
  for (const std::string& line : item.Item.SubjectLines) lines += line[0] != ' ' ? 1 : 0;
  item.Keys.MoreSubjectKeys.resize(static_cast<size_t>(std::max(kept.Subjects - lines, 0)));
  for (std::string& key : item.Keys.MoreSubjectKeys) key.assign(TakeText(check.KeyText, at));
}

void CheckImportRoom(ImportCheck& check) {
  const int books = static_cast<int>(check.Items.size());
  struct Need {
    RecordFile& File;
    int Count;
    CatalogFileId Id;
  };
  const Need needs[] = {{CatalogFiles.BookFile, books, CatalogFileId::BookFile},
                        {CatalogFiles.NoteFile, check.Notes, CatalogFileId::NoteFile},
                        {CatalogFiles.SubjectFile, check.Subjects, CatalogFileId::SubjectFile}};
  for (const Need& need : needs) {
    if (RoomForRecords(need.File, need.Count)) continue;
    check.Problems.push_back({0, 0, "",
                              std::to_string(need.Count) +
                                  (need.Count == 1 ? " more record does not fit in " : " more records do not fit in ") +
                                  CatalogFileName(need.Id) + ": a data file holds at most " +
                                  std::to_string(MaxRecordSlots - 1) + " records"});
  }
}

namespace {

void PrintProblem(std::FILE* err, const ImportSource& source, const ImportProblem& p) {
  std::string where = source.Name;
  if (source.RecordNumbered) {
    if (p.Line > 0) where += ": record " + std::to_string(p.Line);
    if (p.Column > 0) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "%03d", p.Column % 1000);
      where += std::string(": field ") + tag;
      if (!p.Name.empty()) where += " (" + p.Name + ")";
    }
    std::fprintf(err, "%s: %s\n", where.c_str(), p.Reason.c_str());
    return;
  }
  if (p.Line > 0) where += ":" + std::to_string(p.Line);
  if (p.Column > 0) {
    where += ": column " + std::to_string(p.Column);
    if (!p.Name.empty()) where += " (" + p.Name + ")";
  }
  std::fprintf(err, "%s: %s\n", where.c_str(), p.Reason.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Room for a whole plain file at once, rather than growing as it is read.
  std::error_code failed;
  if (std::filesystem::is_regular_file(path, failed)) {
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (!failed) text.reserve(static_cast<size_t>(size));
  }
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
  return !in.bad();
}

// Opens the ten files in their order; false, with the set closed again,
// when one is missing.
bool OpenFileSet(std::FILE* err) {
  CatalogFileId failed{};
  if (OpenCatalogFileSet(failed)) return true;
  std::fprintf(err, "shelvox-import: catalog file %s not found; create the catalog with configure first\n",
               Cp437ToUtf8(CatalogFileName(failed)).c_str());
  const std::string hint = PathHint(CatalogFileName(failed));
  if (!hint.empty()) std::fprintf(err, "shelvox-import: %s\n", hint.c_str());
  CloseOpenCatalogFiles();
  return false;
}

bool EnoughRoom(const std::string& path, const char* what, std::FILE* err, double* freeKB = nullptr) {
  const double kb = AddingFreeKB(path);
  if (freeKB != nullptr) *freeKB = kb;
  if (kb >= MinFreeKBToAdd) return true;
  std::fprintf(err, "shelvox-import: insufficient space left to add items: %.1f KB free for the %s files (%s), "
                    "at least %.0f needed\n",
               kb, what, path.empty() ? "current folder" : Cp437ToUtf8(path).c_str(), MinFreeKBToAdd);
  return false;
}

// Bytes the open file set spans by its slot counts. Storing an item takes
// no more from the drives than the growth of this sum, and a block per file.
int64_t FileSetBytes() {
  int64_t bytes = 0;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& f = CatalogFileHandle(entry.Id);
    bytes += int64_t(f.SlotCount) * f.File.RecLen;
  }
  return bytes;
}

// The data drive's free space after each item, as the form checks it after
// each pass, but asked again only when what the files have grown by since
// the last answer could have brought it near the limit, and after every
// 1000 items for what other programs take. A system call per item would be
// a good part of the time of a long import.
struct RoomWatch {
  double FreeKB = 0;       // the last answer
  int64_t BytesThen = 0;   // FileSetBytes at that answer
  size_t ItemsSince = 0;   // items stored since
};
constexpr double RoomMarginKB = 64.0;      // asked every item once the estimate comes this near the limit
constexpr size_t ItemsBetweenAsking = 1000;

bool RoomAfterItem(RoomWatch& watch, std::FILE* err) {
  watch.ItemsSince++;
  const double grownKB = double(FileSetBytes() - watch.BytesThen) / 1024.0;
  const double leftKB = watch.FreeKB - grownKB - 4.0 * double(CatalogFileCount);
  if (leftKB >= MinFreeKBToAdd + RoomMarginKB && watch.ItemsSince < ItemsBetweenAsking) return true;
  watch.ItemsSince = 0;
  watch.BytesThen = FileSetBytes();
  return EnoughRoom(CatalogConfig.DataPath, "data", err, &watch.FreeKB);
}

// The number to offer after the items stored so far, and its file: written
// by every commit (the commit hook) and at the end.
struct NextNumberState {
  std::string NextRefNo;
  PlatformFile File;
} NextNumber;

void WriteNextNumber() { WriteNextNumberFile(NextNumber.File, NextNumber.NextRefNo); }


// What the orderly close on SIGINT, SIGTERM or SIGHUP needs to know.
struct StoreProgress {
  bool Storing = false;  // items are being written
  size_t Saved = 0;      // items written so far, committed or not
  size_t Stored = 0;     // items committed: on the disk for good
  size_t Total = 0;      // items to write
} Progress;

// How far an import of a list got, in SHLV.IMP beside SHLV.LCK: the
// list's checksum, the line (a MARC file's record number) of the last item
// stored and how many items of the list are stored. Written at every
// commit, in the same unit as the items (so a crash leaves it and the items
// of one commit); taken away when the whole list is stored. A second run of
// the same list goes on after that line.
constexpr int ProgressRecordSize = 128;

struct ResumeState {
  std::string Key;       // the list's checksum; empty: not a list of a file, nothing kept
  int SkipThrough = 0;   // lines up to here were stored by an earlier run
  size_t Earlier = 0;    // items that earlier run stored
  int SavedLine = 0;     // the line of the last item written by this run
} Resume;

std::string ProgressFilePath() { return CatalogConfig.DataPath + ImportProgressFileName; }

std::string ListKey(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// The earlier run's place when it was a run of the same list.
void ReadProgress() {
  PlatformFile f;
  char record[ProgressRecordSize + 1] = {};
  if (FileOpenReadOnly(f, ProgressFilePath(), ProgressRecordSize) != StatusOk) return;
  const bool read = FileReadRecord(f, 0, record) == StatusOk;
  FileClose(f);
  char key[17] = {};
  int line = 0;
  unsigned long long items = 0;
  if (!read || std::sscanf(record, "%16s %d %llu", key, &line, &items) != 3 || Resume.Key != key) return;
  Resume.SkipThrough = line;
  Resume.Earlier = static_cast<size_t>(items);
}

void WriteProgress() {
  if (Resume.Key.empty() || Resume.SavedLine == 0) return;
  char record[ProgressRecordSize + 1];
  std::memset(record, ' ', ProgressRecordSize);
  const int n = std::snprintf(record, sizeof record, "%s %d %zu", Resume.Key.c_str(), Resume.SavedLine,
                              Resume.Earlier + Progress.Saved);
  record[n] = ' ';
  record[ProgressRecordSize - 2] = '\r';
  record[ProgressRecordSize - 1] = '\n';
  PlatformFile f;
  int status = FileOpenOrCreate(f, ProgressFilePath(), ProgressRecordSize);
  if (status == StatusOk) status = FileWriteRecord(f, 0, record);
  if (status == StatusOk) status = FileSetRecordCount(f, 1);
  if (f.Fd >= 0) FileClose(f);
  if (status != StatusOk) RunTimeError(status, ImportProgressFileName, StatusReason(status));
}

// Every commit leaves SHLV.NXT past its items and SHLV.IMP at its last one.
void CommitHook() {
  WriteNextNumber();
  WriteProgress();
}

void CommitBatch() {
  CommitStoredItems();
  Progress.Stored = Progress.Saved;
}

void ImportOrderlyClose() {
  if (Progress.Storing) CommitBatch();
  CloseOpenCatalogFiles();
  if (Progress.Storing) {
    WriteNextNumber();
    std::fprintf(stderr, "shelvox-import: interrupted after %zu of %zu items; those are stored, and a run of the "
                         "same list goes on after them\n",
                 Progress.Stored, Progress.Total);
  }
  EndLibraryAccess();
  EndProgram(1);
}

void RecoveryStarting() { std::fprintf(stderr, "shelvox-import: %s\n", RecoveryStartingText); }
void RecoveryFinished() { std::fprintf(stderr, "shelvox-import: %s\n", RecoveryFinishedText); }

// The items from..from+count-1 as one unit need room for their commit.
bool BatchFits(const std::vector<CheckedItem>& items, size_t from, size_t count) {
  int notes = 0, subjects = 0;
  for (size_t i = from; i < from + count; ++i) {
    notes += items[i].Notes;
    subjects += items[i].Subjects;
  }
  return RoomForCatalogUnit(static_cast<int>(count), notes, subjects);
}

// The largest batch from here that has room on the disk; 0 when not even
// one item has.
size_t NextBatch(const std::vector<CheckedItem>& items, size_t from) {
  size_t count = std::min(ImportBatchItems, items.size() - from);
  while (count > 0 && !BatchFits(items, from, count)) count /= 2;
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Storing
// ---------------------------------------------------------------------------

int ImportBusyWaitMs = WriterBusyWaitMs;
// The time ends a unit; the cap only bounds the room it asks of the disk
// (its memory stays bounded however large: the journal spills held pages).
size_t ImportBatchItems = 16384;
int ImportUnitMs = 250;
int ImportProgressMs = 1000;

namespace {

// Every good row again as the item the check made of it.
void RemakeCheckedItems(ImportCheck& check, std::vector<ImportItem>& items) {
  for (size_t i = 0; i < check.Items.size(); ++i) {
    RemakeCheckedItem(check, i, check.Scratch);
    items.push_back(check.Scratch);
  }
}

}  // namespace

int StoreImportItems(ImportCheck& check, const std::string& sourceName, ImportStored& stored, std::FILE* out,
                     std::FILE* err, std::vector<ImportItem>* storedItems) {
  const std::vector<CheckedItem>& items = check.Items;
  using Clock = std::chrono::steady_clock;
  stored = ImportStored{};
  Progress = StoreProgress{true, 0, 0, items.size()};
  const bool longList = items.size() >= 200;  // a progress line for long files only
  RoomWatch watch;  // FreeKB 0: the first item's check asks
  int code = 0;
  size_t unitLeft = 0;  // items the open unit may still take
  Clock::time_point unitStart{}, lastLine = Clock::now();
  ImportStored saved;  // what is written; stored is what is committed
  ImportItem& item = check.Scratch;
  for (size_t i = 0; i < items.size(); ++i) {
    RemakeCheckedItem(check, i, item);
    if (unitLeft == 0) {
      unitLeft = NextBatch(items, Progress.Saved);
      if (unitLeft == 0) {
        std::fprintf(err, "shelvox-import: stopped after %zu of %zu items (before line %d): the disk is full; "
                          "those are stored\n",
                     Progress.Stored, Progress.Total, item.Line);
        code = 1;
        break;
      }
      BeginItemUnit();
      unitStart = Clock::now();
    }
    const StoreResult result = StoreCheckedItem(item.Item, item.Keys);
    if (!result.Stored()) {  // the checks before rule this out
      std::fprintf(err, "%s:%d: the item could not be stored; the import stops here\n", sourceName.c_str(),
                   item.Line);
      code = 1;
      break;
    }
    NextNumber.NextRefNo = RefNoAfter(item.Item.Book.RefNo);
    if (storedItems) storedItems->push_back(item);
    saved.Items = ++Progress.Saved;
    Resume.SavedLine = item.Line;
    saved.Notes += result.NoteRecord != 0 ? 1 : 0;
    saved.Subjects += static_cast<int>(result.Place.SubjectRecords.size());
    saved.WithoutKeywords += result.KeywordsLeftOut ? 1 : 0;
    // A unit ends at its cap or once it has lasted ImportUnitMs: the syncs
    // of a commit then cost little beside the work, a crash loses at most
    // that much, and a reader never waits longer for the data lock.
    const Clock::time_point now = Clock::now();
    if (--unitLeft == 0 || (ImportUnitMs > 0 && now - unitStart >= std::chrono::milliseconds(ImportUnitMs))) {
      CommitBatch();
      stored = saved;
      unitLeft = 0;
      // Only a commit can say "stored", so progress lines come at commits.
      if (longList && Progress.Saved < Progress.Total &&
          now - lastLine >= std::chrono::milliseconds(ImportProgressMs)) {
        std::fprintf(out, "  %zu of %zu items stored\n", Progress.Stored, Progress.Total);
        std::fflush(out);
        lastLine = now;
      }
    }
    // The add form's check after every item: stop while there is room to close.
    if (Progress.Saved < Progress.Total && !RoomAfterItem(watch, err)) {
      CommitBatch();
      stored = saved;
      std::fprintf(err, "shelvox-import: stopped after %zu of %zu items (up to line %d); those are stored\n",
                   Progress.Stored, Progress.Total, item.Line);
      code = 1;
      break;
    }
    KeyPressed();  // an interrupt is honoured between items
  }
  CommitBatch();
  stored = saved;
  Progress.Storing = false;
  if (stored.WithoutKeywords > 0)
    std::fprintf(err,
                 "shelvox-import: the keyword index is full: %zu item%s stored without %s keywords; "
                 "shelvox-check reports the index incomplete\n",
                 stored.WithoutKeywords, stored.WithoutKeywords == 1 ? "" : "s",
                 stored.WithoutKeywords == 1 ? "its" : "their");
  return code;
}

// ---------------------------------------------------------------------------
// The whole run
// ---------------------------------------------------------------------------

int ImportRows(const ImportSource& source, std::FILE* out, std::FILE* err, ImportRun* run) {
  RowsRead rows(source.Rows);
  return ImportRowsFrom(rows, source, out, err, run);
}

int ImportRowsFrom(ImportRowReader& rows, const ImportSource& source, std::FILE* out, std::FILE* err,
                   ImportRun* run) {
  Progress = StoreProgress{};
  ImportRun allOrNothing;
  ImportRun& how = run ? *run : allOrNothing;
  if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) {
    std::fprintf(err, "shelvox-import: no %s here; run it in a library folder\n", ConfigFileName);
    return 1;
  }
  if (const std::vector<std::string> hints = UnreachableCatalogFolders(); !hints.empty()) {
    for (const std::string& hint : hints) std::fprintf(err, "shelvox-import: %s\n", hint.c_str());
    return 1;
  }
  CatalogFileId first{}, second{};
  if (FindSharedCatalogFile(CatalogConfig, first, second)) {
    for (const std::string& line : SharedCatalogFileMessage(CatalogConfig, first, second))
      std::fprintf(err, "shelvox-import: %s\n", Cp437ToUtf8(line).c_str());
    std::fprintf(err, "shelvox-import: nothing imported; give each file set its own name with configure\n");
    return 1;
  }
  // Free space as the add function checks it, before any file is opened.
  if (!EnoughRoom(CatalogConfig.DataPath, "data", err) || !EnoughRoom(CatalogConfig.IndexPath, "index", err))
    return 1;
  EngineInit();
  SetOrderlyClose(ImportOrderlyClose);
  RecoveryNotice = {RecoveryStarting, RecoveryFinished};
  if (!BeginWriting(ImportBusyWaitMs)) {
    if (const std::string failure = LibraryLockFailure(); !failure.empty()) {
      std::fprintf(err, "shelvox-import: nothing imported: %s\n", Cp437ToUtf8(failure).c_str());
      return 1;
    }
    std::fprintf(err, "shelvox-import: the catalog is being changed by another program or terminal; "
                      "try again when it is finished\n");
    how.Busy = true;
    return ImportBusyExitCode;
  }
  LibraryLock.CommitHook = CommitHook;
  if (!OpenFileSet(err)) {
    EndWriting();
    return 1;
  }
  NextNumber.NextRefNo = NextRefNoInFile(NextNumber.File);

  for (const std::string& notice : source.Notices) std::fprintf(out, "%s\n", notice.c_str());
  ImportCheck check;
  StartImportCheck(check, NextNumber.NextRefNo);
  check.Transliterate = source.Transliterate;
  check.Problems = source.Problems;
  // Room for every row at once: growing would rehash every key planned so far.
  // No more items than a data file holds can be stored, however long the file.
  const size_t most = std::min(rows.RowsAtMost(), static_cast<size_t>(MaxRecordSlots));
  check.Items.reserve(most);
  check.KeyText.reserve(most * 192);  // a typical row's texts and keys; only what is used is touched
  ReservePendingKeys(check.PendingKeys.Author, most, AuthorCatalogKeyLength);
  ReservePendingKeys(check.PendingKeys.Title, most, TitleCatalogKeyLength);
  ReservePendingKeys(check.PendingKeys.Subject, most * 2, SubjectCatalogKeyLength);
  rows.Rewind();
  ImportRow row;
  if (Resume.SkipThrough > 0)
    std::fprintf(err, "shelvox-import: an earlier run of %s stored %zu items, through %s %d; going on after it\n",
                 source.Name.c_str(), Resume.Earlier, source.RecordNumbered ? "record" : "line", Resume.SkipThrough);
  while (rows.Next(row, &check.Problems)) {
    KeyPressed();  // lets an interrupt end the run at a safe point
    if (row.Line <= Resume.SkipThrough) continue;  // stored by the earlier run
    if (row.Refused) continue;  // its problem came with the source
    if (how.Refuse) {
      std::string reason = how.Refuse(row);
      if (!reason.empty()) {
        check.Problems.push_back({row.Line, 0, "", std::move(reason)});
        continue;
      }
    }
    CheckImportRow(check, row);
  }
  // What the reading found in rows an earlier run dealt with is that run's:
  // it would refuse the list now, or fill this run's rejects with them.
  std::erase_if(check.Problems,
                [](const ImportProblem& p) { return p.Line > 0 && p.Line <= Resume.SkipThrough; });
  const size_t rowProblems = check.Problems.size();
  if (check.Problems.empty() || how.StoreGood) CheckImportRoom(check);
  std::stable_sort(check.Problems.begin(), check.Problems.end(),
                   [](const ImportProblem& a, const ImportProblem& b) {
                     return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
                   });
  how.Problems = check.Problems;
  for (const ImportProblem& p : check.Problems)
    if (p.Line > 0 && (how.RefusedLines.empty() || how.RefusedLines.back() != p.Line))
      how.RefusedLines.push_back(p.Line);
  // Storing what passes needs room for all of it.
  const bool storeGood = how.StoreGood && check.Problems.size() == rowProblems;
  if (storeGood && !how.Quiet)
    for (const ImportProblem& p : check.Problems) PrintProblem(err, source, p);
  // What only the check needed goes before the store fills the indexes;
  // so do the rows, when no caller reads them again (only one with a run
  // does: for its rejects).
  check.PendingKeys = PendingCatalogKeys{};
  check.LineOfRefNo = {};
  if (run == nullptr) rows.Release();

  if (!check.Problems.empty() && !storeGood) {
    CloseCatalogFileSet();
    EndWriting();
    if (!how.Quiet) {
      for (const ImportProblem& p : check.Problems) PrintProblem(err, source, p);
      std::fprintf(err, "shelvox-import: %zu problem%s found; nothing imported\n", check.Problems.size(),
                   check.Problems.size() == 1 ? "" : "s");
    }
    return 1;
  }
  if (check.Items.empty()) {
    CloseCatalogFileSet();
    EndWriting();
    if (!how.Quiet && check.Problems.empty())
      std::fprintf(out, "shelvox-import: %s holds no items; nothing imported\n", source.Name.c_str());
    return check.Problems.empty() ? 0 : 1;
  }

  if (how.DryRun) {
    RemakeCheckedItems(check, how.Items);
    for (const ImportItem& item : how.Items) how.Stored.push_back({item.Line, TrimBlanks(item.Item.Book.RefNo)});
    CloseCatalogFileSet();
    EndWriting();
    return check.Problems.empty() ? 0 : 1;
  }
  ImportStored stored;
  const int code = StoreImportItems(check, source.Name, stored, out, err, run ? &how.Items : nullptr);
  // The set first: a failed SHLV.NXT write ends the program.
  CloseCatalogFileSet();
  WriteNextNumber();
  // The whole list stored: no run has to go on from it.
  if (!Resume.Key.empty() && stored.Items == check.Items.size()) std::remove(ProgressFilePath().c_str());
  EndWriting();

  // Only committed items count as stored.
  if (how.Items.size() > stored.Items) how.Items.resize(stored.Items);
  for (const ImportItem& item : how.Items) how.Stored.push_back({item.Line, TrimBlanks(item.Item.Book.RefNo)});
  if (stored.Items > 0 && !how.Quiet) {
    std::fprintf(out, "Imported %zu item%s from %s (reference numbers %s to %s): %zu book, %d notes and %d "
                      "subject records. Next reference number: %s.\n",
                 stored.Items, stored.Items == 1 ? "" : "s", source.Name.c_str(),
                 TrimBlanks(std::string(CheckedRefNo(check, 0))).c_str(),
                 TrimBlanks(std::string(CheckedRefNo(check, stored.Items - 1))).c_str(), stored.Items, stored.Notes,
                 stored.Subjects,
                 NextNumber.NextRefNo.empty() ? "none, 99999 was the last"
                                              : TrimBlanks(NextNumber.NextRefNo).c_str());
  }
  return code != 0 || check.Problems.empty() ? code : 1;
}

namespace {

std::string CsvQuoted(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos && (field.empty() || (field.front() != ' ' && field.back() != ' ')))
    return field;
  std::string quoted = "\"";
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The refused rows of the source in its own form.
std::string RejectedRows(ImportRowReader& rows, ImportFormat format, std::string_view bytes,
                         const std::vector<int>& refused) {
  std::string text;
  if (format == ImportFormat::MarcXml)
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n";
  if (format == ImportFormat::Csv) {
    for (int c = 0; c < ImportColumnCount; ++c)
      text += std::string(c ? "," : "") + ImportColumnName(static_cast<ImportColumn>(c));
    text += "\r\n";
  }
  rows.Rewind();
  ImportRow row;
  while (rows.Next(row, nullptr)) {
    if (!std::binary_search(refused.begin(), refused.end(), row.Line)) continue;
    if (format == ImportFormat::Marc) {
      text.append(bytes.substr(row.At, row.Length));
    } else if (format == ImportFormat::MarcXml) {
      text += row.Xml + "\n";
    } else {
      for (int c = 0; c < ImportColumnCount; ++c)
        text += std::string(c ? "," : "") + CsvQuoted(row.Fields[static_cast<size_t>(c)]);
      text += "\r\n";
    }
  }
  if (format == ImportFormat::MarcXml) text += "</collection>\n";
  return text;
}

}  // namespace

int ImportCatalogFile(const std::string& path, ImportFormat format, const MarcImportOptions& marc, std::FILE* out,
                      std::FILE* err, bool transliterate, const std::string& rejectFile) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    std::fprintf(err, "shelvox-import: %s cannot be read\n", path.c_str());
    return 1;
  }
  if (format == ImportFormat::Guess)
    format = LooksLikeMarcXml(text)   ? ImportFormat::MarcXml
             : LooksLikeIso2709(text) ? ImportFormat::Marc
                                      : ImportFormat::Csv;
  // The list notes in SHLV.IMP how far each commit got, so that a run of
  // the same file after a crash goes on after it. A MARC file's rows are
  // numbered by record, as steady from run to run as a CSV list's lines;
  // and its records seldom carry numbers of this library, so without it a
  // second run would store the first run's items again.
  Resume = ResumeState{};
  struct Forget {
    ~Forget() { Resume = ResumeState{}; }
  } forget;
  Resume.Key = ListKey(text);
  if (ReadConfigureSettings(CatalogConfig, 0, nullptr)) ReadProgress();
  ImportSource source;
  source.Name = path;
  source.Transliterate = transliterate;
  // A CSV file without rejects is needed by nothing but its rows, which let
  // go of it once they are checked.
  CsvRowReader csvRows = format == ImportFormat::Csv && rejectFile.empty() ? CsvRowReader(std::move(text))
                                                                          : CsvRowReader(std::string_view(text));
  RowsRead marcRows(source.Rows);
  ImportRowReader* rows = &csvRows;
  if (format != ImportFormat::Csv) {
    ReadMarcRows(text, format == ImportFormat::MarcXml, marc, source);
    rows = &marcRows;
  }
  if (rejectFile.empty()) return ImportRowsFrom(*rows, source, out, err);
  // The rows an earlier, cut-off run refused went with it: it ended before
  // writing its own reject file, and those rows are not read again.
  if (Resume.SkipThrough > 0)
    std::fprintf(err, "shelvox-import: %s will not hold the %s refused through %s %d: the earlier run ended "
                      "before writing them\n", rejectFile.c_str(), format == ImportFormat::Csv ? "rows" : "records",
                 format == ImportFormat::Csv ? "line" : "record", Resume.SkipThrough);
  ImportRun run;
  run.StoreGood = true;
  const int code = ImportRowsFrom(*rows, source, out, err, &run);
  if (run.Busy || run.RefusedLines.empty()) return code;
  std::ofstream reject(rejectFile, std::ios::binary | std::ios::trunc);
  reject << RejectedRows(*rows, format, text, run.RefusedLines);
  if (!reject) {
    std::fprintf(err, "shelvox-import: %s cannot be written\n", rejectFile.c_str());
    return 1;
  }
  std::fprintf(err, "shelvox-import: %zu refused record%s written to %s\n", run.RefusedLines.size(),
               run.RefusedLines.size() == 1 ? "" : "s", rejectFile.c_str());
  return code;
}

int ImportCatalogCsv(const std::string& csvPath, std::FILE* out, std::FILE* err) {
  return ImportCatalogFile(csvPath, ImportFormat::Csv, {}, out, err);
}

namespace {

const ProgramUsage Usage = {
    "shelvox-import", "[--csv | --marc | --marcxml] [--cut] [--transliterate] [--reject REJECTS] FILE",
    "Adds the items of a file to the catalog of the library folder it runs in (the\n"
    "folder of SHLV.CNF), each stored exactly as an item typed on the add form.\n"
    "\n"
    "CSV (UTF-8): the header row names the columns, in any order: refno, date\n"
    "(MMDDYY or YYYY-MM-DD), author, title, publisher, copyright, source, cost,\n"
    "notes1, notes2, classno, callletters, subject1 to subject5.\n"
    "MARC 21: ISO 2709 in UTF-8 or MARC-8, or MARCXML, read through YAZ with the\n"
    "fields shelvox-export writes (the manual has the table).\n"
    "\n"
    "The whole file is checked first; any bad row or record is reported with its\n"
    "line and column, or its record number and field, and then nothing is\n"
    "imported (with --reject, the good ones are).\n"
    "\n"
    "Options:\n"
    "  --csv, --marc, --marcxml  the file's form (without one: told by its content)\n"
    "  --cut      MARC: cut texts longer than their fields, and notes beyond two,\n"
    "             telling each; without it they are errors (every subject is\n"
    "             stored, however many)\n"
    "  --transliterate  letters without a code page 437 form taken as their\n"
    "             closest letters (Hašek as Hasek); without it they are errors\n"
    "  --reject REJECTS  store the good rows or records and write the refused ones\n"
    "             to REJECTS in the file's own form, ready to mend and import\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 imported (or nothing to import); 1 nothing imported because of\n"
    "a problem (with --reject: some rows refused), or the import stopped short\n"
    "(the items stored are reported); 2 wrong command line; 75 another program\n"
    "kept changing the catalog (nothing imported; run it again later).\n"};

}  // namespace

int ImportMain(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage,
                                     {"--csv", "--marc", "--marcxml", "--cut", "--transliterate", "--reject"});
      code >= 0)
    return code;
  ImportFormat format = ImportFormat::Guess;
  MarcImportOptions marc;
  bool transliterate = false;
  std::string rejectFile;
  std::vector<std::string> files;
  int formats = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--csv" || arg == "--marc" || arg == "--marcxml") {
      format = arg == "--csv" ? ImportFormat::Csv : arg == "--marc" ? ImportFormat::Marc : ImportFormat::MarcXml;
      ++formats;
    } else if (arg == "--cut") {
      marc.Cut = true;
    } else if (arg == "--transliterate") {
      transliterate = true;
    } else if (arg == "--reject" || arg.rfind("--reject=", 0) == 0) {
      rejectFile = arg == "--reject" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(9);
      if (rejectFile.empty()) return UsageError(argc, argv, Usage, "--reject takes a file");
    } else if (IsOptionArgument(argv[i])) {
      return UsageError(argc, argv, Usage, "'" + arg + "' takes no value");
    } else {
      files.push_back(arg);
    }
  }
  if (formats > 1) return UsageError(argc, argv, Usage, "one of --csv, --marc, --marcxml");
  if (files.size() != 1) return UsageError(argc, argv, Usage, "one file to import");
  return ImportCatalogFile(files[0], format, marc, stdout, stderr, transliterate, rejectFile);
}
