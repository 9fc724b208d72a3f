// The export: the items read in BookRefIndex order with their notes and
// subjects, turned into the import's column texts, and written as CSV or
// handed to the MARC writer.
#include "shelvox-export.h"
#include "loancolumn.h"

#include <catalogdata/toolreading.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Trailing blanks go before the conversion and leading ones stay. For a text of blanks alone
// find_last_not_of gives npos, npos + 1 wraps to 0, and the erase leaves an empty string.
std::string TrimmedUtf8(const std::string& cp437) {
  std::string text = cp437;
  text.erase(text.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(text);
}

// Quotes a field that holds a comma, a quote or a line break, or that begins or ends with a blank,
// and doubles each quote inside: 5" disk becomes "5"" disk". The blank rule also covers the single
// blank ValuesOf puts in for missing call letters.
std::string CsvField(const std::string& text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace

// Two-digit years turn at 50: 49 is 2049, 50 is 1950. A date that is no calendar day keeps its
// digits as MMDDYY, so month 2, day 30, year 85 gives 023085. DateEntered in the MARC export tells
// the two forms apart by their length, 10 or 6.
std::string DateText(const CatalogDate& date) {
  const int year = date.Year < 50 ? 2000 + date.Year : 1900 + date.Year;
  char text[16];
  if (date.Year <= 99 && CalendarDay(year, date.Month, date.Day))
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, date.Month, date.Day);
  else
    std::snprintf(text, sizeof text, "%02d%02d%02d", date.Month % 100, date.Day % 100, date.Year % 100);
  return text;
}

std::string CostText(double cost) {
  // The form's number field holds seven characters; a value typed there in
  // full (9999999) must come back in a form the import takes.
  char text[64];
  // Decimals are given up one at a time until the text fits: 12345.5 is tried as 12345.50 (eight
  // characters) and leaves as 12345.5. A number too long even without decimals leaves as it is.
  // Zero stays 0.00, the text MarcRecordOf takes for no cost.
  for (int decimals = 2; decimals >= 0; --decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, cost);
    if (std::strlen(text) <= 7) break;
  }
  return text;
}

ItemValues ValuesOf(const StoredItem& item) {
  ItemValues v;
  const BookRecord& b = item.Book;
  std::string refNo = TrimmedUtf8(b.RefNo);
  refNo.erase(0, refNo.find_first_not_of(' ') == std::string::npos ? refNo.size() : refNo.find_first_not_of(' '));
  v[ItemColumn::RefNo] = refNo;
  v[ItemColumn::Date] = DateText(b.CatalogDate);
  v[ItemColumn::Author] = TrimmedUtf8(b.Author);
  v[ItemColumn::Title] = TrimmedUtf8(b.Title);
  v[ItemColumn::Publisher] = TrimmedUtf8(b.Publisher);
  v[ItemColumn::Copyright] = TrimmedUtf8(b.CopyrightYear);
  v[ItemColumn::Source] = TrimmedUtf8(b.Source);
  v[ItemColumn::Cost] = CostText(b.Cost);
  if (item.HasNotes) {
    v[ItemColumn::Notes1] = TrimmedUtf8(item.Note.Line1);
    v[ItemColumn::Notes2] = TrimmedUtf8(item.Note.Line2);
  }
  v[ItemColumn::ClassNo] = TrimmedUtf8(b.ClassNo);
  v[ItemColumn::CallLetters] = TrimmedUtf8(b.CallLetters);
  // Empty, the import would take the author's first letters: blank call
  // letters of an item with an author travel as one blank.
  if (v[ItemColumn::CallLetters].empty() && !v[ItemColumn::Author].empty()) v[ItemColumn::CallLetters].assign(1, ' ');
  // The subject columns must stay consecutive in ItemColumn, for they are reached by offset from
  // Subject1. Subjects past MaxItemSubjects go to MoreSubjects, which CsvLine does not read but
  // MarcRecordOf adds after the columns.
  for (size_t i = 0; i < item.Subjects.size(); ++i) {
    if (i < MaxItemSubjects)
      v.Text[static_cast<size_t>(ItemColumn::Subject1) + i] = TrimmedUtf8(item.Subjects[i]);
    else
      v.MoreSubjects.push_back(TrimmedUtf8(item.Subjects[i]));
  }
  return v;
}

std::string CsvLine(const ItemValues& values) {
  std::string line;
  for (int c = 0; c < ItemColumnCount; ++c) {
    if (c) line += ',';
    line += CsvField(values.Text[static_cast<size_t>(c)]);
  }
  return line + "\r\n";
}

// Walks the same column numbers as CsvLine, cast to ImportColumn. The two enums must keep the same
// order, or a heading would stand over another column's values.
std::string CsvHeader() {
  std::string line;
  for (int c = 0; c < ItemColumnCount; ++c) {
    if (c) line += ',';
    line += ImportColumnName(static_cast<ImportColumn>(c));
  }
  return line + "\r\n";
}

// The count includes the blank after the article: "The Hobbit" gives 4, "An Hour" 3, "A House" 2.
// Case matters, so "the Hobbit" gives 0. MarcRecordOf adds the result to the character '0' for one
// indicator position, so it has to stay below 10.
int NonFilingCharacters(const std::string& title) {
  // The articles the title catalog's sort key drops, and no others.
  for (const char* article : {"A ", "An ", "AN ", "The ", "THE "})
    if (title.rfind(article, 0) == 0) return static_cast<int>(std::strlen(article));
  return 0;
}

namespace {

// Kept at file level because ExportInterrupted takes no arguments and still has to know the count
// and the message stream. ExportCatalog resets it at the start of each run.
struct ExportRun {
  size_t Items = 0;       // items written
  bool WriteFailed = false;
  std::FILE* Err = nullptr;  // where the run's messages go
} Run;

// An interrupt between items (SIGINT, SIGTERM, SIGHUP): the files closed,
// and the end told, for the output stops short of the catalog.
void ExportInterrupted() {
  CloseLoanColumn();
  CloseFilesForReading();
  if (Run.Err != nullptr)
    std::fprintf(Run.Err, "shelvox-export: interrupted after %zu item%s; the output is incomplete\n", Run.Items,
                 Run.Items == 1 ? "" : "s");
  EndProgram(1);
}

// A failure sticks: later calls write nothing and return false, and the loop in ExportCatalog ends
// on the same flag. Output is buffered, so a failure may show only at a later write or at the
// final flush.
bool Write(std::FILE* out, const std::string& bytes) {
  if (Run.WriteFailed) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) Run.WriteFailed = true;
  return !Run.WriteFailed;
}

// The item at book record ref, with its notes and subjects.
bool ReadStoredItem(int16_t ref, StoredItem& item, ExportFormat format, std::FILE* err) {
  // The caller's item starts blank, so no notes or subjects of an earlier item can remain.
  item = StoredItem{};
  if (!ReadLiveBookRecord("shelvox-export", ref, item.Book, err)) return false;
  std::string key = item.Book.RefNo;
  int16_t noteRef = 0;
  IndexFind(CatalogFiles.NoteRefIndex, noteRef, key);
  // Finding no notes entry is an ordinary case: HasNotes stays false and ValuesOf leaves both
  // notes columns empty.
  if (EngineOk) {
    ReadNoteRecord(CatalogFiles.NoteFile, noteRef, item.Note);
    item.HasNotes = item.Note.Status == 0;
  }
  // A fresh copy, because IndexNext below moves the key on while item.Book.RefNo must stay as the
  // value to compare with.
  key = item.Book.RefNo;
  int16_t subjectRef = 0;
  IndexFind(CatalogFiles.SubjectRefIndex, subjectRef, key);
  // An item's subjects are neighbours in the index under the same key. With entries for items 12,
  // 12 and 13, the walk for 12 takes two and stops at the third. A record with another status is
  // passed over without ending the walk.
  while (EngineOk && key == item.Book.RefNo) {
    SubjectRecord subject;
    ReadSubjectRecord(CatalogFiles.SubjectFile, subjectRef, subject);
    if (subject.Status == 0) item.Subjects.push_back(subject.Subject);
    IndexNext(CatalogFiles.SubjectRefIndex, subjectRef, key);
  }
  // Only a notice: the item is still exported with its first subjects, and the exit code does not
  // change.
  if (format == ExportFormat::Csv && item.Subjects.size() > MaxItemSubjects) {
    std::string shown = item.Book.RefNo;
    shown.erase(0, shown.find_first_not_of(' '));
    std::fprintf(err, "shelvox-export: item %s has %zu subjects; CSV has columns for the first %d (MARC "
                      "carries all)\n", shown.c_str(), item.Subjects.size(), MaxItemSubjects);
  }
  return true;
}

}  // namespace

int ExportCatalog(ExportFormat format, const std::string& from, const std::string& to, std::FILE* out,
                  std::FILE* err, bool loans) {
  Run = ExportRun{};
  Run.Err = err;
  LibraryLock.WaitNotice = [] {
    std::fprintf(stderr, "shelvox-export: waiting for another program that is changing the catalog "
                         "(Ctrl-C ends the wait)\n");
  };
  std::string noMarc;
  // Tried before the catalog files are opened, so this return has nothing to close.
  if (format != ExportFormat::Csv && !MarcModuleOpen(noMarc)) {
    std::fprintf(err, "shelvox-export: %s\n", noMarc.c_str());
    return 1;
  }
  if (!OpenFilesForReading("shelvox-export", ItemReadingFiles, err)) return 1;
  // Set only once the files are open, since the handler closes them.
  SetOrderlyClose(ExportInterrupted);

  // Missing lending files do not stop the export or change its exit code.
  if (!OpenLoanColumn(loans))
    std::fprintf(err, "shelvox-export: --loans: no lending files here (the desk's first run makes them); "
                      "loan_due is left empty\n");
  if (format == ExportFormat::Csv) Write(out, WithLoanHeader(CsvHeader()));
  if (format == ExportFormat::MarcXml) Write(out, MarcXmlStart());
  // Right-aligned, the numbers compare as text in numeric order: plain "9" would sort after "10",
  // but with blanks in front it sorts before it. The index keys have the same form, as the loop
  // compares them directly.
  const std::string last = to.empty() ? std::string() : RightAlignRefNo(to);
  std::string key = from.empty() ? std::string() : RightAlignRefNo(from);
  int16_t ref = 0;
  IndexSeek(CatalogFiles.BookRefIndex, ref, key);
  int code = 0;
  // The upper bound is tested before the item is read and is inclusive, so --to 20 still exports
  // item 20.
  while (EngineOk && (last.empty() || key <= last) && !Run.WriteFailed) {
    StoredItem item;
    if (ReadStoredItem(ref, item, format, err)) {
      const ItemValues values = ValuesOf(item);
      if (format == ExportFormat::Csv) {
        // The loan column gets the reference number as the book record stores it, not the trimmed
        // text of the CSV column.
        Write(out, WithLoanColumn(CsvLine(values), item.Book.RefNo));
      } else {
        std::string bytes, problem;
        if (MarcRecordOf(values, format, bytes, problem)) {
          Write(out, bytes);
        } else {
          std::fprintf(err, "shelvox-export: item %s: %s\n", values[ItemColumn::RefNo].c_str(), problem.c_str());
          // One item that cannot be made into MARC does not end the run; the rest follow and the
          // exit code tells of it.
          code = 1;
        }
      }
      ++Run.Items;
    }
    KeyPressed();  // an interrupt is honoured between items
    // IndexFind on the other indexes leaves BookRefIndex's own position.
    IndexNext(CatalogFiles.BookRefIndex, ref, key);
  }
  if (format == ExportFormat::MarcXml) Write(out, MarcXmlEnd());
  // Flushed here because buffered bytes may fail only now, as on a full disk, and ExportMain does
  // not close standard output itself.
  if (std::fflush(out) != 0) Run.WriteFailed = true;
  // The handler is taken off before the files are closed, so an interrupt from here on does not
  // close them a second time.
  SetOrderlyClose(nullptr);
  CloseLoanColumn();
  CloseFilesForReading();
  if (Run.WriteFailed) {
    std::fprintf(err, "shelvox-export: writing failed: %s\n", std::strerror(errno));
    return 1;
  }
  // The count goes to the message stream, as standard output may be carrying the catalog itself.
  std::fprintf(err, "shelvox-export: %zu item%s written\n", Run.Items, Run.Items == 1 ? "" : "s");
  return code;
}

namespace {

const ProgramUsage Usage = {
    "shelvox-export", "[--csv | --marc | --marcxml] [--from N] [--to N] [--output FILE] [--loans]",
    "Writes the catalog of the library folder it runs in (the folder of SHLV.CNF),\n"
    "or the items from reference number N to N, in reference-number order, to\n"
    "standard output or FILE. Nothing in the catalog changes.\n"
    "\n"
    "Options:\n"
    "  --csv          CSV in the columns shelvox-import reads, UTF-8 (the default)\n"
    "  --marc         MARC 21 records, ISO 2709 (.mrc), UTF-8\n"
    "  --marcxml      MARC 21 records as MARCXML\n"
    "  --from N       start at reference number N\n"
    "  --to N         end at reference number N\n"
    "  --output FILE, -o FILE  write to FILE instead of standard output\n"
    "  --loans        CSV: a last column loan_due, the due date of an item out\n"
    "                 at the lending desk (a file for reading, not for import)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit codes: 0 written; 1 not written (no SHLV.CNF here, a catalog file\n"
    "missing, writing failed); 2 wrong command line.\n"};

}  // namespace

int ExportMain(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage,
                                      {"--csv", "--marc", "--marcxml", "--from", "--to", "--output", "-o", "--loans"});
      code >= 0)
    return code;
  ExportFormat format = ExportFormat::Csv;
  std::string from, to, output;
  bool loans = false;
  int formats = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Splits --to=20 into option and value. Only arguments beginning with two dashes are split, so
    // -o takes its value from the next argument.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    if (arg == "--loans") {
      if (hasValue) return UsageError(argc, argv, Usage, arg + " takes no value");
      loans = true;
      continue;
    }
    if (arg == "--csv" || arg == "--marc" || arg == "--marcxml") {
      if (hasValue) return UsageError(argc, argv, Usage, arg + " takes no value");
      format = arg == "--csv" ? ExportFormat::Csv : arg == "--marc" ? ExportFormat::Marc : ExportFormat::MarcXml;
      ++formats;
      continue;
    }
    if (arg == "--from" || arg == "--to" || arg == "--output" || arg == "-o") {
      if (!hasValue) {
        if (i + 1 >= argc) return UsageError(argc, argv, Usage, arg + " needs a value");
        value = argv[++i];
      }
      if (arg == "--from" || arg == "--to") {
        // Only the check matters here: the number is dropped and the text kept, for ExportCatalog
        // aligns the text itself.
        if (long k = 0; !WholeNumber(value, k))
          return UsageError(argc, argv, Usage, arg + " " + value + ": a reference number is 1 to 5 digits");
        (arg == "--from" ? from : to) = value;
      } else {
        output = value;
      }
      continue;
    }
    return UsageError(argc, argv, Usage, "unexpected '" + arg + "'");
  }
  // Counts the options given, not the different formats, so --csv twice is refused too.
  if (formats > 1) return UsageError(argc, argv, Usage, "one of --csv, --marc, --marcxml");
  if (loans && format != ExportFormat::Csv) return UsageError(argc, argv, Usage, "--loans is for CSV");
  if (!from.empty() && !to.empty() && RightAlignRefNo(to) < RightAlignRefNo(from))
    return UsageError(argc, argv, Usage, "--to " + to + " is below --from " + from);
  if (output.empty()) return ExportCatalog(format, from, to, stdout, stderr, loans);
  // Opened only after the whole command line has passed, because "wb" empties an existing file.
  // Binary mode keeps the CSV line ends and the MARC bytes as written.
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "shelvox-export: %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  const int code = ExportCatalog(format, from, to, file, stderr, loans);
  // fclose stands first in the condition so the file is closed whatever the code. Its failure is
  // reported only after a good export, as otherwise the run has already told its own problem.
  if (std::fclose(file) != 0 && code == 0) {
    std::fprintf(stderr, "shelvox-export: %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  return code;
}
