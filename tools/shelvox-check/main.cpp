// shelvox-check, run in a library folder (the folder of SHLV.CNF): checks the
// ten catalog files with the engine's integrity check, cross-checks the
// reference indexes against the records and the catalog indexes' entry
// counts against the live records, and prints a plain report. The check
// changes nothing: every file is opened on a read-only descriptor and closed
// without the engine's header write. With --rebuild the catalog's index
// rebuild runs first (checkrebuild.cpp), the one time the tool writes.
//
// Exit code: 0 when every file is sound (warnings allowed), 1 when a file is
// damaged, missing or cannot be read, or when SHLV.LCK says the last change
// was cut off, 2 for a bad command line or no SHLV.CNF, 75 for --rebuild
// while another program writes the catalog.
//
// Each file is checked in a run of its own (RunProgram), so when the engine
// meets bytes that make it stop with its four-line message, that message is
// the finding for the file under way and the remaining files are still
// checked. The tool has no screen: the headless presentation keeps the
// message in the cell array, from where it goes into the report.
#include "shelvox-check.h"
#include "lending.h"

#include <lending/lending.h>

#include <catalogdata/catalogdata.h>
#include <catalogdata/folders.h>
#include <catalogdata/lockfailure.h>
#include <catalogdata/unitjournal.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

void TakeIndexSettings(const CatalogFileEntry& entry) {
  if (!entry.IsIndex) return;
  IndexFile& ix = CatalogFiles.*entry.Index;
  ix.Duplicates = entry.Duplicates;
  ix.KeyLength = static_cast<int16_t>(entry.Length);
  ix.Root = ix.SavedRoot;  // out of range: the integrity check reports it
  ix.Depth = 0;
}

namespace {

constexpr size_t MaxListed = 20;  // cross-check findings listed per file; the rest are counted

enum class FileState {
  Unchecked,   // not reached
  Missing,     // no such file
  Unreadable,  // there, but it cannot be opened for reading
  Checked,     // opened and checked (it may still be damaged)
};

// A live record of a data file: what its reference index must lead to.
struct LiveRecord {
  std::string RefNo;  // the record's RefNo field as stored (the index key)
  int16_t Number;     // record number
};

// The findings for one of the ten files.
struct FileCheck {
  FileState State = FileState::Unchecked;  // how far the check got
  bool Counted = false;                    // the integrity check ran: the counts below are known
  int32_t Records = 0;                     // live records (data file) or entries (index)
  int32_t Free = 0;                        // records or pages on the free list, as walked
  int32_t Pages = 0;                       // index: pages in the tree
  std::vector<std::string> Problems;       // damage found, one line each
  std::vector<std::string> Warnings;       // doubtful but not damage
  bool Incomplete = false;                 // sound, but entries are missing (the keyword index)
  bool Collected = false;                  // Live or Entries below are complete (a sound index)
  std::vector<LiveRecord> Live;            // data file: its live records in file order
  IndexEntries Entries;                    // index: its entries (key, data reference) in key order
  std::string EntryKeys;                   // index: the bytes of every key of Entries, one after the other
};

struct CheckState {
  std::array<FileCheck, CatalogFileCount> Files;  // by CatalogFileId
  int Current = 0;                                // the file the run under way checks
};
// What the check gathers stays to the end of the process (never freed
// piece by piece: the system takes the memory back at once).
CheckState& Check = *new CheckState;

FileCheck& Result(CatalogFileId id) { return Check.Files[static_cast<size_t>(id)]; }

// The handle of a file of the set: the data file's own, or the index's.
std::string Num(long n) { return std::to_string(n); }

std::string ShownRefNo(const std::string& refNo) {
  size_t start = refNo.find_first_not_of(' ');
  return start == std::string::npos ? refNo : refNo.substr(start);
}

// The handle RecFileOpen would give, but on a read-only descriptor: a write
// by any code path fails instead of touching the file, and a library the
// user may only read can still be checked. False when the file is not
// checked further (State and Problems say why).
bool OpenForReading(const CatalogFileEntry& entry, FileCheck& fc) {
  RecordFile& f = CatalogFileHandle(entry.Id);
  const std::string name = CatalogFileName(entry.Id).substr(0, MaxNameLength);
  const int recLen = entry.IsIndex ? IndexRecLen(entry.Length) : entry.Length;
  f = RecordFile{};
  const int status = FileOpenReadOnly(f.File, name, recLen);
  if (status == StatusFileNotFound || status == StatusPathNotFound) {
    fc.State = FileState::Missing;
    return false;
  }
  if (status != StatusOk) {
    fc.State = FileState::Unreadable;
    fc.Problems.push_back(StatusReason(status));
    return false;
  }
  const int fd = f.File.Fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FileClose(f.File);
    fc.State = FileState::Unreadable;
    fc.Problems.push_back("not a plain file");
    return false;
  }

  fc.State = FileState::Checked;
  if (st.st_size < recLen) {
    fc.Problems.push_back(Num(static_cast<long>(st.st_size)) + " bytes, shorter than its header record of " +
                          Num(recLen));
    return false;
  }
  RecFileLoadHeader(f);
  if (st.st_size % recLen != 0)
    fc.Warnings.push_back(Num(static_cast<long>(st.st_size % recLen)) + " bytes after the last whole record");
  TakeIndexSettings(entry);
  return true;
}

void TakeReport(FileCheck& fc, const IntegrityReport& report) {
  fc.Counted = true;
  fc.Records = report.Entries;
  fc.Free = report.FreeRecords;
  fc.Pages = report.TreePages;
  fc.Problems.insert(fc.Problems.end(), report.Problems.begin(), report.Problems.end());
}

CheckedRecords& Records = *new CheckedRecords;  // kept to the end, as Check

// A record reader of the catalog's, with the record type it fills.
template <typename R>
struct Reader {
  using Record = R;
  void (*Read)(RecordFile&, int16_t, R&);
  void operator()(RecordFile& f, int16_t n, R& r) const { Read(f, n, r); }
};

// A notes record's Status and RefNo alone.
void ReadNoteReference(RecordFile& f, int16_t n, NoteRecord& note) {
  NoteImage image;
  RecFileRead(f, n, image.data());
  note.Status = GetWord(image.data());
  note.RefNo = RefNoOfImage(image.data());
}

// Every record is either live (first word 0) or on the free list.
void CheckDataFile(const CatalogFileEntry& entry, FileCheck& fc) {
  RecordFile& f = CatalogFileHandle(entry.Id);
  const IntegrityReport report = RecFileCheck(f);
  TakeReport(fc, report);
  // The records are decoded as they are read, for the key and keyword
  // checks that follow.
  CatalogData& data = Records.Data;
  // Room for every slot at once: a vector grown by doubling would copy the
  // records and touch twice the memory.
  const size_t slots = static_cast<size_t>(std::max<int16_t>(f.SlotCount, 1));
  fc.Live.reserve(slots);
  auto collect = [&](auto read, auto keep) {
    for (int16_t n = 1; n > 0 && n < f.SlotCount; ++n) {
      typename decltype(read)::Record record;
      read(f, n, record);
      if (record.Status != 0) continue;
      fc.Live.push_back({record.RefNo, n});
      keep(n, std::move(record));
    }
  };
  switch (entry.Id) {
    case CatalogFileId::BookFile:
      data.Books.clear();
      data.Books.reserve(slots);
      // Of a book the checks that follow compare only what its entries are
      // made of.
      collect(Reader<BookRecord>{ReadBookIndexFields},
              [&](int16_t n, BookRecord&& r) { data.Books.emplace_back(n, std::move(r)); });
      break;
    case CatalogFileId::SubjectFile:
      data.Subjects.clear();
      Records.SubjectNumbers.clear();
      data.Subjects.reserve(slots);
      Records.SubjectNumbers.reserve(slots);
      collect(Reader<SubjectRecord>{ReadSubjectRecord}, [&](int16_t n, SubjectRecord&& r) {
        data.Subjects.push_back(std::move(r));
        Records.SubjectNumbers.push_back(n);
      });
      break;
    case CatalogFileId::NoteFile:
      data.Notes.clear();
      data.Notes.reserve(slots);
      // The lines only when keywords come from them.
      collect(Reader<NoteRecord>{ConfiguredKeywordSources().Notes ? ReadNoteRecord : ReadNoteReference},
              [&](int16_t, NoteRecord&& r) { data.Notes.push_back(std::move(r)); });
      break;
    default: break;
  }
  if (entry.Id == CatalogFileId::BookFile) {
    // Never what the engine writes: the recovery deletes such a record.
    size_t impossible = 0;
    for (const auto& [n, book] : data.Books)
      if (BookRecordImpossible(book) && impossible++ < MaxListed)
        fc.Problems.push_back("book record " + Num(n) + " cannot be an item: its reference number \"" + book.RefNo +
                              "\" is not a number");
    if (impossible > MaxListed) fc.Problems.push_back("... and " + Num(static_cast<long>(impossible - MaxListed)) + " more");
  }
  fc.Collected = true;
  fc.Records = static_cast<int32_t>(fc.Live.size());
  const long stray = static_cast<long>(f.SlotCount) - 1 - fc.Records - report.FreeRecords;
  if (report.Ok && stray > 0)
    fc.Warnings.push_back(Num(stray) + " records are neither live nor on the free list");
}

void CheckIndexFile(const CatalogFileEntry& entry, FileCheck& fc) {
  IndexFile& ix = CatalogFiles.*entry.Index;
  // The entries are gathered in the check's own walk of the tree: the key,
  // keyword and reference cross-checks compare them, and only those of a
  // sound tree.
  fc.Entries.clear();
  fc.EntryKeys.clear();
  // The keys' bytes go into one string, each entry a view into it: no
  // string per entry. Room is made at once for a full page of entries per
  // page, so the string never moves under the views; room the walk does not
  // use is never touched.
  const size_t most = static_cast<size_t>(std::max<int16_t>(ix.SlotCount, 1)) * MaxItems;
  fc.Entries.reserve(most);
  fc.EntryKeys.reserve(most * static_cast<size_t>(ix.KeyLength));
  const IntegrityReport report = IndexCheck(
      ix,
      [](void* context, std::string_view key, int16_t ref) {
        FileCheck& f = *static_cast<FileCheck*>(context);
        const size_t at = f.EntryKeys.size();
        f.EntryKeys.append(key);
        f.Entries.emplace_back(std::string_view(f.EntryKeys).substr(at, key.size()), ref);
      },
      &fc);
  TakeReport(fc, report);
  if (!report.Ok) {
    fc.Entries = {};
    fc.EntryKeys = {};
    return;
  }
  fc.Collected = true;
}

// The body of one run: checks the file Check.Current.
int CheckOneFile(int, char**) {
  // Nothing is written and nothing needs closing: an interrupt may end the
  // tool at once instead of waiting for a key read that never comes.
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
  const CatalogFileEntry& entry = CatalogFileTable[static_cast<size_t>(Check.Current)];
  FileCheck& fc = Check.Files[static_cast<size_t>(Check.Current)];
  if (OpenForReading(entry, fc)) {
    if (entry.IsIndex)
      CheckIndexFile(entry, fc);
    else
      CheckDataFile(entry, fc);
  }
  return 0;
}

// The platform's close alone: RecFileClose and IndexClose would write the
// header and buffered pages back.
void CloseWithoutWriting(const CatalogFileEntry& entry) {
  RecordFile& f = CatalogFileHandle(entry.Id);
  if (f.File.Fd >= 0) FileClose(f.File);
  EngineInit();  // no buffered page may stand for a closed handle
}

// The engine's message as one line, taken off the kept screen.
std::string EngineStopMessage() {
  std::string message;
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text;
    for (int col = 1; col <= ScreenCols; ++col) text += static_cast<char>(CellChar(col, row));
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    message += (message.empty() ? "" : "; ") + text;
  }
  return "the engine stopped: " + message;
}

void AddListed(std::vector<std::string>& lines, size_t& unlisted, std::string text) {
  if (lines.size() < MaxListed)
    lines.push_back(std::move(text));
  else
    ++unlisted;
}

struct ByNumber {
  bool operator()(const std::pair<uint64_t, int16_t>& e, uint64_t n) const { return e.first < n; }
  bool operator()(uint64_t n, const std::pair<uint64_t, int16_t>& e) const { return n < e.first; }
};

// Every live record has its reference number in the index, leading to it,
// and the index holds nothing else.
void CrossCheckReferences(CatalogFileId dataId, CatalogFileId indexId, const char* what) {
  const FileCheck& data = Result(dataId);
  FileCheck& index = Result(indexId);
  if (!data.Collected || !index.Collected) return;
  std::vector<std::string> found;
  size_t unlisted = 0;
  // The keys as numbers in the same order (a reference index's keys are
  // reference numbers, 5 bytes at most).
  std::vector<std::pair<uint64_t, int16_t>> entries;
  entries.reserve(index.Entries.size());
  for (const auto& [key, ref] : index.Entries) entries.emplace_back(OrderedNumber(key), ref);
  // Records stored in the order of their numbers find their entries one
  // after the other: the entries after the last found are tried first.
  auto next = entries.begin();
  for (const LiveRecord& r : data.Live) {
    const uint64_t wanted = OrderedNumber(r.RefNo);
    auto first = next, last = next;
    if (next != entries.end() && next->first == wanted && (next == entries.begin() || (next - 1)->first < wanted)) {
      while (last != entries.end() && last->first == wanted) ++last;
    } else {
      std::tie(first, last) = std::equal_range(entries.begin(), entries.end(), wanted, ByNumber{});
    }
    next = last;
    bool leads = false;
    for (auto it = first; it != last; ++it) leads = leads || it->second == r.Number;
    if (first == last)
      AddListed(found, unlisted, "reference number " + ShownRefNo(r.RefNo) + " of " + what + " record " +
                                     Num(r.Number) + " has no entry");
    else if (!leads)
      AddListed(found, unlisted, "reference number " + ShownRefNo(r.RefNo) + " leads to record " +
                                     Num(first->second) + ", not to " + what + " record " + Num(r.Number));
  }
  if (unlisted > 0) found.push_back("... and " + Num(static_cast<long>(unlisted)) + " more");
  if (index.Entries.size() != data.Live.size())
    found.push_back(Num(static_cast<long>(index.Entries.size())) + " entries for " +
                    Num(static_cast<long>(data.Live.size())) + " live " + what + " records");
  index.Problems.insert(index.Problems.end(), found.begin(), found.end());
}

// The count alone; which record has no entry (damage) is found by the
// key check.
void CrossCheckCount(CatalogFileId dataId, CatalogFileId indexId, const char* what) {
  const FileCheck& data = Result(dataId);
  FileCheck& index = Result(indexId);
  if (!data.Collected || !index.Counted || !index.Problems.empty()) return;
  if (index.Records != data.Records)
    index.Warnings.push_back(Num(index.Records) + " entries for " + Num(data.Records) + " live " + what +
                             " records");
}

void CrossCheck() {
  CrossCheckReferences(CatalogFileId::BookFile, CatalogFileId::BookRefIndex, "book");
  CrossCheckReferences(CatalogFileId::NoteFile, CatalogFileId::NoteRefIndex, "notes");
  CrossCheckReferences(CatalogFileId::SubjectFile, CatalogFileId::SubjectRefIndex, "subject");
  CrossCheckCount(CatalogFileId::BookFile, CatalogFileId::AuthorIndex, "book");
  CrossCheckCount(CatalogFileId::BookFile, CatalogFileId::TitleIndex, "book");
  CrossCheckCount(CatalogFileId::SubjectFile, CatalogFileId::SubjectIndex, "subject");
}

// One line per file, its findings indented below it; then a summary line.
// Returns the exit code.
int PrintReport() {
  std::array<std::string, CatalogFileCount> names;
  size_t width = 0;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    std::string& name = names[static_cast<size_t>(entry.Id)];
    name = Cp437ToUtf8(CatalogFileName(entry.Id));
    width = std::max(width, name.size());
  }
  // The counts start two blanks after the longest verdict, so
  // they line up whatever the verdict ("incomplete" and "unreadable" included).
  constexpr size_t VerdictColumn = std::string_view("incomplete").size() + 2;
  int sound = 0, damaged = 0, missing = 0, warnings = 0;
  std::vector<std::string> hints;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const FileCheck& fc = Result(entry.Id);
    const char* verdict = "OK";
    if (fc.State == FileState::Missing) {
      verdict = "missing";
      ++missing;
      // A drive or folder in the way explains more than the bare word.
      const std::string hint = PathHint(CatalogFileName(entry.Id));
      if (!hint.empty()) hints.push_back(hint);
    } else if (fc.State == FileState::Unreadable) {
      verdict = "unreadable";
      ++damaged;
    } else if (!fc.Problems.empty()) {
      verdict = "DAMAGED";
      ++damaged;
    } else {
      // Sound, but short of entries: the catalog works, a rebuild completes it.
      if (fc.Incomplete) verdict = "incomplete";
      ++sound;
    }
    std::string counts;
    if (fc.Counted) {
      counts = entry.IsIndex ? Num(fc.Records) + " entries, " + Num(fc.Free) + " free, " + Num(fc.Pages) + " pages"
                             : Num(fc.Records) + " records, " + Num(fc.Free) + " free";
    }
    std::string line = names[static_cast<size_t>(entry.Id)];
    line.resize(width + 2, ' ');
    line += verdict;
    if (!counts.empty()) {
      line.resize(width + 2 + VerdictColumn, ' ');
      line += counts;
    }
    std::printf("%s\n", line.c_str());
    for (const std::string& p : fc.Problems) std::printf("    %s\n", Cp437ToUtf8(p).c_str());
    for (const std::string& w : fc.Warnings) std::printf("    warning: %s\n", Cp437ToUtf8(w).c_str());
    warnings += static_cast<int>(fc.Warnings.size());
  }
  std::printf("%d files: %d OK, %d damaged, %d missing, %d warning%s\n", CatalogFileCount, sound, damaged,
              missing, warnings, warnings == 1 ? "" : "s");
  std::fflush(stdout);
  std::vector<std::string> told;
  for (const std::string& hint : hints) {
    if (std::find(told.begin(), told.end(), hint) != told.end()) continue;
    told.push_back(hint);
    std::fprintf(stderr, "shelvox-check: %s\n", hint.c_str());
  }
  return damaged + missing > 0 ? 1 : 0;
}

// The check holds every record and entry of the catalog at once, some tens
// of megabytes touched once each: in pages of 4 KB that is a fault every few
// thousand bytes, a quarter of the run. The heap grows in one large step
// instead, asked to be backed by large pages where the system offers them
// (the kernel's choice; without them nothing changes). Big blocks come from
// that heap too, not from mappings of their own.
void HeapInLargePages() {
  constexpr int Reserve = 256 << 20;        // address room only: pages are given as touched
  constexpr int MostFromHeap = 32 << 20;    // the largest block the allocator lets come from it
  constexpr size_t LargePage = size_t{2} << 20;
  if (mallopt(M_MMAP_THRESHOLD, MostFromHeap) == 0 || mallopt(M_TOP_PAD, Reserve) == 0 ||
      mallopt(M_TRIM_THRESHOLD, Reserve) == 0)
    return;
  const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
  void* volatile grown = std::malloc(1 << 20);  // the heap's top grows now, by the reserve (kept: not elided)
  std::free(grown);
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (start + LargePage - 1) & ~(LargePage - 1);
  if (end > from) madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

const ProgramUsage Usage = {
    "shelvox-check", "[--rebuild]",
    "Checks the ten catalog files of the library folder it runs in (the folder of\n"
    "SHLV.CNF) and prints one line per file (OK, DAMAGED or missing, with its\n"
    "counts) and the problems found, then the lending files of circulation when\n"
    "the library has them. It changes nothing.\n"
    "\n"
    "Options:\n"
    "  --rebuild  first rebuild the indexes from the data files as the catalog's\n"
    "             \"Rebuild indexes\" does (all four phases: BOOK, SUBJECT,\n"
    "             NOTES and KEYWORD), with a progress line per phase and a\n"
    "             summary (the lending files' indexes too), then check\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 every file sound (warnings allowed), and with --rebuild every\n"
    "phase of the rebuild finished; 1 a file damaged, missing or unreadable, the\n"
    "rebuild unfinished, or SHLV.LCK marked by a change that was cut off; 2 wrong\n"
    "command line or no SHLV.CNF here; 75 --rebuild while another program writes.\n"};

}  // namespace

const CheckedRecords& RecordsRead() { return Records; }

const IndexEntries& EntriesRead(CatalogFileId id) { return Result(id).Entries; }

int main(int argc, char** argv) {
  // Whole lines on standard output, so the report and the lines on standard
  // error never cut into each other when both go to one file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  HeapInLargePages();
  if (int code = CheckStandardOptions(argc, argv, Usage, {"--rebuild"}); code >= 0) return code;
  const bool rebuild = argc == 2 && std::strcmp(argv[1], "--rebuild") == 0;
  if (argc != 1 && !rebuild)
    return UsageError(argc, argv, Usage, "no parameters but --rebuild; run it in a library folder");
  if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) {
    std::fprintf(stderr, "shelvox-check: no %s here; run it in a library folder\n", ConfigFileName);
    return 2;
  }
  // Ten "missing" lines say less than the one folder in the way.
  if (const std::vector<std::string> hints = UnreachableCatalogFolders(); !hints.empty()) {
    for (const std::string& hint : hints) std::fprintf(stderr, "shelvox-check: %s\n", hint.c_str());
    return 1;
  }
  // Two names for one file: the files cannot be told apart, and a rebuild
  // would write one index over another.
  CatalogFileId first{}, second{};
  if (FindSharedCatalogFile(CatalogConfig, first, second)) {
    for (const std::string& line : SharedCatalogFileMessage(CatalogConfig, first, second))
      std::fprintf(stderr, "shelvox-check: %s\n", Cp437ToUtf8(line).c_str());
    std::fprintf(stderr, "shelvox-check: nothing checked%s; give each file set its own name with configure\n",
                 rebuild ? " or rebuilt" : "");
    return 1;
  }
  EngineInit();
  // The rebuild writes: one writer at a time, as the programs' writers.
  if (rebuild && !BeginWriting(WriterBusyWaitMs)) {
    if (const std::string failure = LibraryLockFailure(); !failure.empty()) {
      std::fprintf(stderr, "shelvox-check: nothing rebuilt: %s\n", Cp437ToUtf8(failure).c_str());
      return 1;
    }
    std::fprintf(stderr, "shelvox-check: the catalog is being changed by another program or terminal; "
                         "try again when it is finished\n");
    return 75;
  }
  const bool rebuilt = !rebuild || RebuildForCheck(argc, argv);
  // The lending desk's indexes too, when its files are there.
  if (rebuild && rebuilt && LendingFilesPresent()) RebuildLendingForCheck();
  // A rebuild stopped in a phase leaves the library marked for recovery.
  if (LibraryLock.InUnit)
    AbandonWriting();
  else
    EndWriting();
  // Shared with the programs' readers: a unit being written is waited for,
  // and a library a crash left marked is reported, not repaired.
  LibraryLock.WaitNotice = [] {
    std::fprintf(stderr, "shelvox-check: waiting for another program that is changing the catalog "
                         "(Ctrl-C ends the wait)\n");
  };
  BeginReading(false);
  const bool marked = LibraryLock.MarkFound;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    Check.Current = static_cast<int>(entry.Id);
    RunProgram(argc, argv, CheckOneFile);
    if (ScreenKeptAfterEnd()) {
      FileCheck& fc = Result(entry.Id);
      fc.State = FileState::Checked;
      fc.Problems.push_back(EngineStopMessage());
      fc.Collected = false;  // what was gathered before the stop is partial
      fc.Entries = {};       // and no check that follows compares it
      fc.EntryKeys = {};
      PlatformReset();       // the screen and the kept-screen mark, for the next run
    }
    CloseWithoutWriting(entry);
  }
  // Before the cross-checks: a file the integrity check passed is read for
  // its keys even when its references are wrong.
  CheckCatalogKeys(
      [](CatalogFileId id) { return Result(id).State == FileState::Checked && Result(id).Problems.empty(); },
      [](CatalogFileId id, const std::string& line) { Result(id).Problems.push_back(line); });
  CheckKeywordIndex(
      [](CatalogFileId id) { return Result(id).State == FileState::Checked && Result(id).Problems.empty(); },
      [](const std::string& line) {
        FileCheck& fc = Result(CatalogFileId::KeywordIndex);
        fc.Incomplete = true;
        fc.Warnings.push_back(line);
      },
      [](const std::string& line) { Result(CatalogFileId::KeywordIndex).Warnings.push_back(line); });
  CrossCheck();
  int code = PrintReport();
  code = std::max(code, CheckLendingFiles(argc, argv));
  EndReading();
  if (marked) {
    std::printf("%s: marked: the last change to the catalog was cut off; the next catalog or shelvox-import "
                "run repairs it\n",
                Cp437ToUtf8(LockFilePath()).c_str());
    code = 1;
  }
  return code == 0 && !rebuilt ? 1 : code;
}
