// The batch tool: ISBNs looked up, their records mapped and stored through
// the import's own check and store, a line for each.
#include "shelvox-copycat.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace {

constexpr size_t BatchAtMost = 100;  // found records stored in one lock session at most

// One ISBN of the run and what became of it.
struct Entry {
  std::string Given;      // as typed or scanned
  Isbn Parsed;
  std::string Line;       // what is told for it, once known ("" while its row waits to be stored)
  bool Stored = false;    // stored (or, with --dry-run, would be)
  std::string From;       // the target that found it
  std::string Extra;      // " (first of N records)"
  bool HasRow = false;    // a row waits in the batch
};

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string FieldText(const std::string& cp437) {
  std::string text = Cp437ToUtf8(cp437);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The ISBNs the catalog holds on its items' ISBN notes lines, with the
// items' numbers: one pass over the notes file, read through the engine.
// A full notes file of 32,767 records is 4 MB read in order, a few
// milliseconds, once per batch; no index keeps whole ISBNs (the keyword
// index holds a word's first 8 characters only).
std::map<std::string, std::string> IsbnsInCatalog() {
  std::map<std::string, std::string> isbns;
  RecordFile& notes = CatalogFiles.NoteFile;
  for (int16_t n = 1; n > 0 && n < notes.SlotCount; ++n) {
    NoteRecord note;
    ReadNoteRecord(notes, n, note);
    if (note.Status != 0) continue;
    for (const std::string* line : {&note.Line1, &note.Line2}) {
      const std::string isbn = IsbnOfNote(FieldText(*line));
      if (!isbn.empty()) isbns.emplace(isbn, Trimmed(note.RefNo));
    }
  }
  return isbns;
}

struct Run {
  const CopycatOptions& Options;
  std::vector<Target> Targets;
  std::FILE* Out;
  std::FILE* Err;
  LookupConnections Connections;
  std::vector<Entry> Entries;
  size_t Told = 0;             // entries whose lines are out
  ImportSource Batch;          // rows of found records, Line = entry number from 1
  std::map<std::string, size_t> Seen;  // ISBN-13 of each entry so far -> its number
  bool Busy = false;
};

void Tell(Run& run) {
  for (; run.Told < run.Entries.size() && !run.Entries[run.Told].Line.empty(); ++run.Told) {
    std::fprintf(run.Out, "%s: %s\n", run.Entries[run.Told].Given.c_str(), run.Entries[run.Told].Line.c_str());
  }
  std::fflush(run.Out);
}

// The import's messages carry the import's name; told here under ours.
void ForwardMessages(Run& run, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("shelvox-import: ", 0) == 0) line = "shelvox-copycat: " + line.substr(16);
    if (!line.empty()) std::fprintf(run.Err, "%s\n", line.c_str());
    at = end + 1;
  }
}

void StoreBatch(Run& run) {
  if (run.Batch.Rows.empty()) return;
  ImportRun how;
  how.StoreGood = true;
  how.Quiet = true;
  how.DryRun = run.Options.DryRun;
  std::map<std::string, std::string> inCatalog;
  bool scanned = false;
  how.Refuse = [&](const ImportRow& row) -> std::string {
    if (!scanned) {
      inCatalog = IsbnsInCatalog();
      scanned = true;
    }
    const Entry& e = run.Entries[static_cast<size_t>(row.Line - 1)];
    auto found = inCatalog.find(e.Parsed.Isbn13);
    if (found != inCatalog.end()) return "already in the catalog as RefNo " + found->second;
    return "";
  };
  char* captured = nullptr;
  size_t capturedSize = 0;
  std::FILE* err = open_memstream(&captured, &capturedSize);
  std::FILE* out = std::tmpfile();
  ImportRows(run.Batch, out ? out : run.Err, err ? err : run.Err, &how);
  if (out) std::fclose(out);
  if (err) {
    std::fclose(err);
    ForwardMessages(run, std::string(captured, capturedSize));
    std::free(captured);
  }
  run.Busy = how.Busy;
  // A problem of no row (a full data file, say) is the whole batch's: it
  // is the reason for every ISBN of it that was not stored.
  std::string batchReason;
  for (const ImportProblem& p : how.Problems) {
    if (p.Line <= 0) {
      if (batchReason.empty()) batchReason = p.Reason;
      continue;
    }
    Entry& e = run.Entries[static_cast<size_t>(p.Line - 1)];
    if (!e.Line.empty()) continue;  // the first problem says enough
    e.Line = "refused: " + (p.Name.empty() ? "" : p.Name + ": ") + p.Reason;
  }
  for (const auto& [line, refNo] : how.Stored) {
    Entry& e = run.Entries[static_cast<size_t>(line - 1)];
    e.Stored = true;
    e.Line = std::string(run.Options.DryRun ? "would be stored" : "stored") + " as RefNo " + refNo + " from " +
             e.From + e.Extra + ": ";
  }
  for (const ImportItem& item : how.Items) {
    Entry& e = run.Entries[static_cast<size_t>(item.Line - 1)];
    e.Line += FieldText(item.Item.Book.Title);
    if (!run.Options.DryRun) continue;
    auto add = [&](const char* name, const std::string& value) {
      const std::string text = FieldText(value);
      if (!text.empty()) e.Line += std::string("\n    ") + name + ": " + text;
    };
    add("author", item.Item.Book.Author);
    add("publisher", item.Item.Book.Publisher);
    add("copyright", item.Item.Book.CopyrightYear);
    add("classno", item.Item.Book.ClassNo);
    add("callletters", item.Item.Book.CallLetters);
    add("notes1", item.Item.NoteLines[0]);
    add("notes2", item.Item.NoteLines[1]);
    for (size_t i = 0; i < item.Item.SubjectLines.size(); ++i)
      add(("subject" + std::to_string(i + 1)).c_str(), item.Item.SubjectLines[i]);
    for (size_t i = 0; i < item.Item.MoreSubjects.size(); ++i)
      add(MoreSubjectName(i).c_str(), item.Item.MoreSubjects[i]);
  }
  for (const ImportRow& row : run.Batch.Rows) {
    Entry& e = run.Entries[static_cast<size_t>(row.Line - 1)];
    if (e.Line.empty())
      e.Line = run.Busy              ? "not stored: the catalog is being changed by another program or terminal"
               : batchReason.empty() ? "not stored"
                                     : "not stored: " + batchReason;
    e.HasRow = false;
  }
  run.Batch.Rows.clear();
  run.Batch.Notices.clear();
  run.Batch.Problems.clear();
  Tell(run);
}

void LookUp(Run& run, const std::string& given) {
  run.Entries.push_back({});
  Entry& e = run.Entries.back();
  const size_t number = run.Entries.size();
  e.Given = given;
  e.Parsed = ParseIsbn(given);
  if (!e.Parsed.Bad.empty()) {
    e.Line = "refused: " + e.Parsed.Bad;
    return;
  }
  if (auto seen = run.Seen.find(e.Parsed.Isbn13); seen != run.Seen.end()) {
    e.Line = "refused: the same book as " + run.Entries[seen->second - 1].Given + " above";
    return;
  }
  std::string failures;
  for (const Target& target : run.Targets) {
    LookupResult result = LookUpIsbn(target, e.Parsed, &run.Connections);
    if (result.Status == LookupStatus::Found) {
      e.From = target.Name;
      if (result.Hits > 1) e.Extra = " (first of " + std::to_string(result.Hits) + " records)";
      std::vector<std::string> notices;
      ImportRow row = RowOfMappedItem(MapMarcRecord(result.Records.front(), MarcOrigin::OtherCatalog),
                                      static_cast<int>(number), e.Given + ": ", true, notices, run.Batch.Problems);
      for (const std::string& n : notices) std::fprintf(run.Err, "shelvox-copycat: %s\n", n.c_str());
      run.Batch.Rows.push_back(std::move(row));
      e.HasRow = true;
      // Only a book found is one to refuse again: an ISBN whose look-up
      // failed may be scanned again to try once more.
      run.Seen.emplace(e.Parsed.Isbn13, number);
      return;
    }
    if (result.Status == LookupStatus::Failed || !result.Problem.empty())
      failures += (failures.empty() ? " (" : "; ") + target.Name + ": " + result.Problem;
  }
  e.Line = "not found" + (failures.empty() ? "" : failures + ")");
}

// Is another line waiting on in right now?
bool InputWaiting(std::FILE* in) {
  pollfd p{fileno(in), POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool ChooseTargets(const CopycatOptions& options, std::vector<Target>& targets, std::FILE* err) {
  const TargetList list = ReadTargets();
  for (const std::string& problem : list.Problems) std::fprintf(err, "shelvox-copycat: %s\n", problem.c_str());
  if (!list.Problems.empty()) return false;
  if (options.Targets.empty()) {
    if (list.Targets.empty()) {
      std::fprintf(err, "shelvox-copycat: no targets: %s\n",
                   list.Found ? "SHLV.TGT lists none" : "there is no SHLV.TGT in this library folder");
      std::fprintf(err, "shelvox-copycat: list the catalogs to ask in SHLV.TGT, one a line (NAME ADDRESS), "
                        "or give --target\n");
      return false;
    }
    targets = list.Targets;
    return true;
  }
  for (const std::string& wanted : options.Targets) {
    auto named = std::find_if(list.Targets.begin(), list.Targets.end(),
                              [&](const Target& t) { return t.Name == wanted; });
    if (named != list.Targets.end()) {
      targets.push_back(*named);
      continue;
    }
    Target target;
    std::string problem;
    if (!TargetOfAddress(wanted, target, problem)) {
      std::fprintf(err, "shelvox-copycat: --target %s: no such target in SHLV.TGT, and %s\n", wanted.c_str(),
                   problem.c_str());
      return false;
    }
    targets.push_back(target);
  }
  return true;
}

}  // namespace

int CopycatRun(const CopycatOptions& options, const std::vector<std::string>& isbns, std::FILE* in,
               std::FILE* out, std::FILE* err) {
  CatalogSettings settings;
  if (!ReadConfigureSettings(settings, 0, nullptr)) {
    std::fprintf(err, "shelvox-copycat: no %s here; run it in a library folder\n", ConfigFileName);
    return 1;
  }
  Run run{options, {}, out, err, {}, {}, 0, {}, {}, false};
  if (!ChooseTargets(options, run.Targets, err)) return 1;
  // Every look-up goes through YAZ: without its module, said once.
  std::string noYaz;
  if (!MarcModuleOpen(noYaz)) {
    std::fprintf(err, "shelvox-copycat: %s\n", noYaz.c_str());
    return 1;
  }
  run.Batch.Name = "copycat";
  run.Batch.Transliterate = true;  // the librarian reads every line; a foreign letter is no reason to refuse
  const bool fromInput = isbns.size() == 1 && isbns[0] == "-";
  // Unbuffered, so that the lines a pipe delivered at once are still in the
  // descriptor for InputWaiting to see, and go into one batch.
  if (fromInput) std::setvbuf(in, nullptr, _IONBF, 0);
  size_t next = 0;
  for (;;) {
    std::string given;
    if (fromInput) {
      char buffer[256];
      if (!std::fgets(buffer, sizeof buffer, in)) break;
      given = Trimmed(buffer);
      if (given.empty()) continue;
    } else {
      if (next == isbns.size()) break;
      given = isbns[next++];
    }
    LookUp(run, given);
    const bool more = fromInput ? InputWaiting(in) : next < isbns.size();
    if (!more || run.Batch.Rows.size() >= BatchAtMost) StoreBatch(run);
    Tell(run);
    if (run.Busy) break;
  }
  StoreBatch(run);
  Tell(run);
  bool all = !run.Busy;
  std::vector<std::string> rejected;
  for (const Entry& e : run.Entries)
    if (!e.Stored) {
      all = false;
      rejected.push_back(e.Given);
    }
  if (!options.RejectFile.empty()) {
    std::ofstream reject(options.RejectFile, std::ios::trunc);
    for (const std::string& isbn : rejected) reject << isbn << '\n';
    if (!reject) {
      std::fprintf(err, "shelvox-copycat: %s cannot be written\n", options.RejectFile.c_str());
      all = false;
    }
  }
  if (run.Busy) return ImportBusyExitCode;  // the store's own message has told why
  return all ? 0 : 1;
}

namespace {

const ProgramUsage Usage = {
    "shelvox-copycat", "[--target NAME|URL]... [--dry-run] [--reject FILE] ISBN...\n[--target NAME|URL]... "
                       "[--dry-run] [--reject FILE] -",
    "Looks each ISBN up in other libraries' catalogs (Z39.50 or SRU) and stores\n"
    "the record found in the catalog of the library folder it runs in, as the\n"
    "MARC import would store it. With - the ISBNs are read one a line from\n"
    "standard input (a barcode scanner types an ISBN and Enter).\n"
    "\n"
    "ISBN-10 and ISBN-13, with or without hyphens; a wrong check digit is\n"
    "refused before any search. An ISBN already in the catalog is not stored\n"
    "again. One line per ISBN: stored as RefNo N, not found, refused and why,\n"
    "or not stored and why.\n"
    "\n"
    "Options:\n"
    "  --target NAME|URL  a target of SHLV.TGT, or z3950://host:port/database,\n"
    "             or http://host:port/path (SRU); may be given more than once;\n"
    "             without it the targets of SHLV.TGT are tried in order\n"
    "  --dry-run  store nothing; print each item as it would be stored\n"
    "  --reject FILE  the ISBNs not stored, one a line, ready to feed back in\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 every ISBN stored; 1 some were not; 2 wrong command line;\n"
    "75 another program is writing the catalog.\n"};

}  // namespace

int CopycatMain(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage, {"--target", "--dry-run", "--reject"}); code >= 0)
    return code;
  CopycatOptions options;
  std::vector<std::string> isbns;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        into = arg.substr(eq + 1);
        return !into.empty();
      }
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--target" || arg.rfind("--target=", 0) == 0) {
      std::string target;
      if (!value(target)) return UsageError(argc, argv, Usage, "--target takes a name or an address");
      options.Targets.push_back(target);
    } else if (arg == "--reject" || arg.rfind("--reject=", 0) == 0) {
      if (!value(options.RejectFile)) return UsageError(argc, argv, Usage, "--reject takes a file");
    } else if (arg == "--dry-run") {
      options.DryRun = true;
    } else if (arg != "-" && IsOptionArgument(argv[i])) {
      return UsageError(argc, argv, Usage, "'" + arg + "' takes no value");
    } else {
      isbns.push_back(arg);
    }
  }
  if (isbns.empty()) return UsageError(argc, argv, Usage, "give one ISBN or more, or - to read them");
  if (std::find(isbns.begin(), isbns.end(), "-") != isbns.end() && isbns.size() > 1)
    return UsageError(argc, argv, Usage, "- reads every ISBN from standard input; give no other");
  return CopycatRun(options, isbns, stdin, stdout, stderr);
}
