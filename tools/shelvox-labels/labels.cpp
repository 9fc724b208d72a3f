// The command line, the items read from the catalog under the shared lock,
// and the PDF written once the lock is let go.
#include "shelvox-labels.h"

#include <catalogdata/toolreading.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

namespace {

// The two-digit year of a cataloging date as a full year, as the export
// writes it: 00-49 are 2000-2049, 50-99 1950-1999.
int FullYear(int twoDigits) {
  return twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits;
}

// The parts are compared from the year down and the first that differs decides; with all three
// equal the item is taken, so the day given to --since is itself included. With --since
// 1999-12-31, a stored 00-01-01 becomes 2000 and passes, while 99-12-30 fails on its day.
bool CatalogedSince(const CatalogDate& date, const ItemChoice& choice) {
  if (date.Month == 0 || date.Day == 0) return false;  // no date: never "since"
  // The year is widened before comparing: as two digits, 05 would count as earlier than 98.
  const int year = FullYear(date.Year);
  if (year != choice.SinceYear) return year > choice.SinceYear;
  if (date.Month != choice.SinceMonth) return date.Month > choice.SinceMonth;
  return date.Day >= choice.SinceDay;
}

// The item at book record ref with its subjects and notes; false for a
// deleted record an index still leads to.
bool ReadLabelItem(int16_t ref, LabelItem& item) {
  // Emptied first, so that a false return leaves no subjects or notes of an earlier record in
  // item.
  item = LabelItem{};
  if (!ReadLiveBookRecord("shelvox-labels", ref, item.Book, stderr)) return false;
  // The texts are looked up through the book record, so this has to come after its successful
  // read.
  ItemTexts texts = ItemTextsInFiles(item.Book);
  item.Subjects = std::move(texts.Subjects);
  item.Notes = std::move(texts.Notes);
  return true;
}

// The chosen items in the current folder's catalog. Returns 0, or 1 when
// the catalog cannot be read; missing is set when a listed reference
// number is not in the catalog.
int ReadChosenItems(const ItemChoice& choice, std::vector<LabelItem>& items, bool& missing) {
  if (!OpenFilesForReading("shelvox-labels", ItemReadingFiles, stderr)) return 1;
  int16_t ref = 0;
  if (choice.FromList) {
    for (const std::string& refNo : choice.List) {
      // The search gets a copy; refNo stays as listed for the message below.
      std::string key = refNo;
      IndexFind(CatalogFiles.BookRefIndex, ref, key);
      LabelItem item;
      // EngineOk holds the outcome of the search just made, so ref is used only when the number
      // was found.
      if (!EngineOk) {
        std::fprintf(stderr, "shelvox-labels: item %s is not in the catalog; no label for it\n",
                     TrimBlanks(refNo).c_str());
        // The run goes on with the other numbers; LabelsMain turns the flag into exit code 1 after
        // the PDF is written.
        missing = true;
      } else if (ReadLabelItem(ref, item)) {
        // Nothing removes duplicates: a number listed twice is read twice and gives two items. A
        // deleted record gives none and does not set missing.
        items.push_back(std::move(item));
      }
      KeyPressed();  // an interrupt is honoured between items
    }
  } else {
    // Keys are compared as text, so both ends are right-aligned like the stored ones; unaligned,
    // "9" would come after "10". An empty To stays empty and means no upper end.
    const std::string last = choice.To.empty() ? std::string() : RightAlignRefNo(choice.To);
    std::string key = choice.From.empty() ? std::string() : RightAlignRefNo(choice.From);
    IndexSeek(CatalogFiles.BookRefIndex, ref, key);
    // Both ends are inclusive: --to 120 still takes 120 and stops at the next higher key. The
    // condition tests what IndexSeek, and later IndexNext, left in EngineOk and key, so IndexNext
    // has to stay the last step of the loop body.
    while (EngineOk && (last.empty() || key <= last)) {
      LabelItem item;
      if (ReadLabelItem(ref, item) &&
          (!choice.HasSince || CatalogedSince(item.Book.CatalogDate, choice)))
        items.push_back(std::move(item));
      KeyPressed();
      // ItemTextsInFiles searches the other indexes; BookRefIndex keeps its place.
      IndexNext(CatalogFiles.BookRefIndex, ref, key);
    }
  }
  // Both branches come through here, so the files are closed before LabelsMain starts drawing from
  // items.
  CloseFilesForReading();
  return 0;
}

// CheckStandardOptions and the usage errors share this text. A new option has to be added in three
// places: here, in the list handed to CheckStandardOptions and in the loop of LabelsMain.
const ProgramUsage Usage = {
    "shelvox-labels",
    "--spine | --barcode | --cards [OPTIONS] [--from N] [--to N] [--since DATE]\n"
    "--spine | --barcode | --cards [OPTIONS] -\n"
    "--sheets",
    "Makes print-ready PDF of the items of the library folder it runs in (the\n"
    "folder of SHLV.CNF): spine labels (class number over call letters),\n"
    "barcode labels (the reference number in Code 128) or catalog cards (a set\n"
    "per item: main entry, title and subject cards). All items, the items from\n"
    "reference number N to N, those cataloged since DATE, or with - the\n"
    "reference numbers read from standard input, in their order. Nothing in\n"
    "the catalog changes.\n"
    "\n"
    "Options:\n"
    "  --spine, --barcode, --cards  what to make (one of them)\n"
    "  --sheet NAME     the label sheet or card stock (--sheets lists them); by\n"
    "                   default the A4 or US Letter one, as /etc/papersize says\n"
    "  --sheets         list the sheets\n"
    "  --from N, --to N the first and last reference number\n"
    "  --since DATE     only items cataloged on or after DATE (YYYY-MM-DD)\n"
    "  -                the reference numbers from standard input\n"
    "  --skip N         the first N labels of the first sheet are used already\n"
    "  --left MM, --top MM  where the first label's edge is on the paper, when\n"
    "                   the sheet differs from its maker's measures\n"
    "  --offset-x MM, --offset-y MM  move everything right and down (negative:\n"
    "                   --offset-x=-1.5) for a printer that prints a little off\n"
    "  --name TEXT      spine labels: a line of the library's short name\n"
    "  --outline        draw each label's edge, for a trial print on plain paper\n"
    "  --output FILE, -o FILE  write to FILE instead of standard output\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit codes: 0 every label made; 1 a problem (no SHLV.CNF here, a catalog\n"
    "file missing, no items, a reference number not in the catalog, writing\n"
    "failed; the labels of the other items are still written); 2 wrong\n"
    "command line.\n"};

// The catalog's one rule of a reference number: 1 to 5 digits.
bool ReferenceNumber(const std::string& text) {
  // Only the verdict counts and k is dropped: callers keep the text, because index keys are texts.
  long k = 0;
  return WholeNumber(text, k);
}

// A measure in millimetres within [low, high].
bool Millimetres(const std::string& text, double low, double high, double& value) {
  // Without this test an empty text would pass as 0: strtod converts nothing and leaves end at the
  // terminator.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The conversion has to reach the end of the text, so "5mm" is refused at the m. strtod also
  // accepts "inf" and "nan", which isfinite turns away. value is written even when the answer is
  // false.
  return end && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Digits only, so a sign or a blank is refused. The limit of six characters keeps atoi within int,
// at most 999999, before the range is tested.
bool Whole(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

// YYYY-MM-DD, a day the calendar has.
bool IsoDay(const std::string& text, int& year, int& month, int& day) {
  // The length is tested first, which makes the fixed positions below valid; 2024-7-1 has 8
  // characters and stops here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  year = std::atoi(text.substr(0, 4).c_str());
  month = std::atoi(text.substr(5, 2).c_str());
  day = std::atoi(text.substr(8, 2).c_str());
  // Digits in the right places would still let 2023-02-30 through, so the calendar has the last
  // word.
  return CalendarDay(year, month, day);
}

void ListSheets() {
  for (const LabelSheet& sheet : LabelSheets) {
    // Still empty at the first word that applies, so a comma comes only between words: avery-5160
    // ends in "spine, barcode".
    std::string kinds;
    for (auto [takes, word] :
         {std::pair{sheet.Spine, "spine"}, {sheet.Barcode, "barcode"}, {sheet.Cards, "cards"}})
      if (takes) kinds += (kinds.empty() ? "" : ", ") + std::string(word);
    std::printf("%-12s %s; %s\n", sheet.Name, sheet.Description, kinds.c_str());
  }
}

const char* KindWord(LabelKind kind) {
  return kind == LabelKind::Spine     ? "spine labels"
         : kind == LabelKind::Barcode ? "barcode labels"
                                      : "cards";
}

// The reference numbers of standard input: separated by blanks, commas or
// line ends; each one checked.
bool ReadListedRefNos(std::istream& in, std::vector<std::string>& list) {
  // The whole input is taken before it is split, so a list typed at a terminal is worked on only
  // after its end is signalled.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool good = true;
  size_t at = 0;
  // A run of separators is skipped as one: "12, 7" gives 12 and 7. Input without any word leaves
  // the list empty and returns true.
  while ((at = text.find_first_not_of(" \t\r\n,", at)) != std::string::npos) {
    // The last word may have no separator after it; find_first_of then gives npos, which min
    // brings back to the end of the text.
    const size_t end = std::min(text.find_first_of(" \t\r\n,", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (ReferenceNumber(word)) {
      // ReadChosenItems searches with the entry as it stands, so it is put into the form of the
      // index keys here.
      list.push_back(RightAlignRefNo(word));
    } else {
      // At most 20 bytes of the word are shown, so a long run without separators still gives a
      // short message.
      std::fprintf(
          stderr,
          "shelvox-labels: '%s' on standard input is not a reference number (1 to 5 digits)\n",
          Cp437ToUtf8(word.substr(0, 20)).c_str());
      // Reading goes on, so that each wrong word is reported and the right ones are kept.
      good = false;
    }
    at = end;
  }
  return good;
}

}  // namespace

int LabelsMain(int argc, char** argv) {
  // A negative code means go on; 0 already ends the run, hence the test for >= 0 and not for
  // nonzero.
  if (int code =
          CheckStandardOptions(argc, argv, Usage,
                               {"--spine", "--barcode", "--cards", "--sheet", "--sheets", "--from",
                                "--to", "--since", "--skip", "--left", "--top", "--offset-x",
                                "--offset-y", "--name", "--outline", "--output", "-o"});
      code >= 0)
    return code;
  LabelOptions options;
  ItemChoice choice;
  std::string output, sheetName;
  // Counted, not just noted, so that --spine with --cards is refused after the loop; the same
  // option given twice is refused too.
  int kinds = 0;
  bool listSheets = false;
  // 0 is a valid margin, so a flag has to tell "given as 0" from "not given".
  bool haveLeft = false, haveTop = false;
  double left = 0, top = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Handled first because it takes no value; further down it would use up the next word as one.
    if (arg == "-") {
      choice.FromList = true;
      continue;
    }
    // Only the first = divides, so --output=a=b.pdf names the file a=b.pdf.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    if (arg == "--spine" || arg == "--barcode" || arg == "--cards" || arg == "--sheets" ||
        arg == "--outline") {
      if (hasValue) return UsageError(argc, argv, Usage, arg + " takes no value");
      if (arg == "--outline") {
        options.Outline = true;
      } else if (arg == "--sheets") {
        listSheets = true;
      } else {
        options.Kind = arg == "--spine"     ? LabelKind::Spine
                       : arg == "--barcode" ? LabelKind::Barcode
                                            : LabelKind::Card;
        ++kinds;
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) return UsageError(argc, argv, Usage, arg + " needs a value");
      value = argv[++i];
    }
    const std::string said = arg + " " + value;
    if (arg == "--from" || arg == "--to") {
      if (!ReferenceNumber(value))
        return UsageError(argc, argv, Usage, said + ": a reference number is 1 to 5 digits");
      (arg == "--from" ? choice.From : choice.To) = value;
    } else if (arg == "--since") {
      if (!IsoDay(value, choice.SinceYear, choice.SinceMonth, choice.SinceDay))
        return UsageError(argc, argv, Usage, said + ": a day as YYYY-MM-DD");
      choice.HasSince = true;
    } else if (arg == "--sheet") {
      sheetName = value;
    } else if (arg == "--skip") {
      // The range here is only a first limit: the sheet may be named later on the command line, so
      // its own number of labels is checked after the loop.
      if (!Whole(value, 0, 999, options.Skip))
        return UsageError(argc, argv, Usage, said + ": a number of labels");
    } else if (arg == "--left" || arg == "--top") {
      // Kept apart from options.Placement, since the sheet whose margins these replace is not
      // known yet.
      double& mm = arg == "--left" ? left : top;
      if (!Millimetres(value, 0, 100, mm))
        return UsageError(argc, argv, Usage, said + ": millimetres from 0 to 100");
      (arg == "--left" ? haveLeft : haveTop) = true;
    } else if (arg == "--offset-x" || arg == "--offset-y") {
      double& mm = arg == "--offset-x" ? options.Placement.OffsetX : options.Placement.OffsetY;
      if (!Millimetres(value, -20, 20, mm))
        return UsageError(argc, argv, Usage, said + ": millimetres from -20 to 20");
    } else if (arg == "--name") {
      // Each step moves on by the bytes of one character; a length of 0 has to end the loop, or it
      // would stay at the same place for ever.
      for (size_t at = 0, length = 0; at < value.size(); at += length) {
        char32_t ch;
        length = DecodeUtf8(value, at, ch);
        if (length == 0 || ch < 0x20)
          return UsageError(argc, argv, Usage,
                            "--name: the text is not UTF-8 or holds a control character");
      }
      options.ShortName = value;
    } else if (arg == "--output" || arg == "-o") {
      output = value;
    } else {
      return UsageError(argc, argv, Usage, "unexpected '" + arg + "'");
    }
  }
  // Comes before the check of kinds, because --sheets needs none. With argc at 2 it is the only
  // word given.
  if (listSheets) {
    if (kinds || argc > 2) return UsageError(argc, argv, Usage, "--sheets goes alone");
    ListSheets();
    return 0;
  }
  if (kinds != 1) return UsageError(argc, argv, Usage, "one of --spine, --barcode, --cards");
  // The list branch of ReadChosenItems looks at neither range nor date, so they are refused here
  // instead of being dropped silently.
  if (choice.FromList && (!choice.From.empty() || !choice.To.empty() || choice.HasSince))
    return UsageError(
        argc, argv, Usage,
        "- takes the reference numbers from standard input, without --from, --to, --since");
  // Aligned for the comparison, or 10 would count as below 9. Equal ends are allowed and choose
  // one number.
  if (!choice.From.empty() && !choice.To.empty() &&
      RightAlignRefNo(choice.To) < RightAlignRefNo(choice.From))
    return UsageError(argc, argv, Usage, "--to " + choice.To + " is below --from " + choice.From);
  // The kind must be settled by now, as the default depends on it. Both ways point into
  // LabelSheets, so the pointer stays valid for the run; only a name that was given can yield
  // nullptr.
  const LabelSheet* sheet = sheetName.empty() ? &DefaultLabelSheet(options.Kind, SystemPaper())
                                              : FindLabelSheet(sheetName);
  if (!sheet)
    return UsageError(argc, argv, Usage,
                      "no sheet '" + sheetName + "' (shelvox-labels --sheets lists them)");
  if (!SheetTakes(*sheet, options.Kind))
    return UsageError(argc, argv, Usage,
                      std::string(sheet->Name) + " is not made for " + KindWord(options.Kind) +
                          " (shelvox-labels --sheets lists them)");
  // At least one label of the first sheet must be left: with 21 a sheet, 20 is the highest number
  // to skip.
  if (options.Skip >= sheet->Across * sheet->Down)
    return UsageError(argc, argv, Usage,
                      "--skip " + std::to_string(options.Skip) + ": " + sheet->Name + " has " +
                          std::to_string(sheet->Across * sheet->Down) + " a sheet");
  if (output.empty() && isatty(STDOUT_FILENO))
    return UsageError(argc, argv, Usage,
                      "standard output is a terminal: give --output FILE.pdf or redirect it");
  // The right side is built in full before it is assigned, so the offsets read in the loop are
  // carried over. A given margin replaces the sheet's own: --left 8 on avery-l7160 puts the first
  // column at 8 mm instead of 7.21.
  options.Placement = {sheet, haveLeft ? left : sheet->Left, haveTop ? top : sheet->Top,
                       options.Placement.OffsetX, options.Placement.OffsetY};

  // The list is read before the catalog is opened: a list typed at the
  // terminal keeps no lock while it is typed.
  bool missing = false;
  if (choice.FromList && isatty(STDIN_FILENO))
    std::fprintf(stderr, "shelvox-labels: type the reference numbers, then Ctrl-D\n");
  // A wrong word counts like a number missing from the catalog: the others are still made, and the
  // exit code is 1.
  if (choice.FromList && !ReadListedRefNos(std::cin, choice.List)) missing = true;
  std::vector<LabelItem> items;
  if (int code = ReadChosenItems(choice, items, missing); code != 0) return code;
  options.LibraryTitle = CatalogConfig.LibraryTitle;
  // The output file has not been opened yet, so an existing one keeps its content.
  if (items.empty()) {
    std::fprintf(stderr, "shelvox-labels: no items to make %s of; nothing written\n",
                 KindWord(options.Kind));
    return 1;
  }

  std::string pdf, problem;
  std::vector<std::string> notes;
  const bool made = MakeLabelsPdf(items, options, pdf, problem, notes);
  // Printed before made is tested, so the notes are seen even when the PDF fails.
  for (const std::string& note : notes) std::fprintf(stderr, "shelvox-labels: %s\n", note.c_str());
  if (!made) {
    std::fprintf(stderr, "shelvox-labels: the PDF could not be made: %s\n", problem.c_str());
    return 1;
  }
  // Opened only once the PDF is complete in memory: "wb" empties an existing file, which a failure
  // further up thus leaves alone.
  std::FILE* out = output.empty() ? stdout : std::fopen(output.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "shelvox-labels: %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  bool written = std::fwrite(pdf.data(), 1, pdf.size(), out) == pdf.size();
  // Buffered bytes may fail only when flushed, on a full disk for instance. The call stands left
  // of && here and at fclose, so both are made even after an earlier failure.
  written = std::fflush(out) == 0 && written;
  if (out != stdout) written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "shelvox-labels: writing %s failed: %s\n",
                 output.empty() ? "standard output" : output.c_str(), std::strerror(errno));
    return 1;
  }
  // Goes to standard error, as standard output may be carrying the PDF.
  std::fprintf(stderr, "shelvox-labels: %s of %zu item%s on %s written\n", KindWord(options.Kind),
               items.size(), items.size() == 1 ? "" : "s", sheet->Name);
  // The PDF is written either way; 1 tells a script that some label is absent or not drawn in
  // full.
  return missing || !notes.empty() ? 1 : 0;
}
