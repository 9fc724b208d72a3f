// Times the catalog's index rebuild (RebuildCatalogIndexes, the function the
// menu and shelvox-check --rebuild run) on a generated catalog, and checks
// what it built.
//
// The catalog: N items (default 32,000), each with a notes record and two
// subjects, as long as the subject file has record numbers for them (a data
// file holds at most 32,766 records, so past 16,383 items the later items
// have no subjects). Authors, titles and subjects come from a seeded
// generator; about one title in eight repeats, so tie bytes are used.
//
// Each run rebuilds over the indexes the run before left, after sync(), as
// a library's files are when a rebuild is chosen: on the disk, not just
// written. The first run, over the empty indexes of a new library, is not
// counted. Timed twice: the rebuild alone, and under the writer's session
// lock with each phase a unit of work through the rollback journal, as the
// menu and shelvox-check --rebuild run it.
//
// The peer: the same rows in SQLite (book, notes and subject tables and a
// keyword table of each title's words, stop words left out), with the same
// seven indexes (the reference number of each table, author, title,
// subject, the keyword table's word), synchronous=FULL; timed is its
// REINDEX of them all, after sync(), best of the same number of runs, each
// run of ours followed by one of SQLite's.
//
// Usage: shelvox_rebuildbench [--runs=R] [--dir=FOLDER] [N]   (default 5 runs;
// the folder defaults to a new one under $TMPDIR or /tmp, removed at the end).
#include <catalogdata/catalogdata.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const Syllables[] = {"an", "ber", "cha", "de", "el", "fra", "go", "har", "in", "jo", "kar",
                                 "le", "ma", "nor", "os", "pe", "qui", "ro", "sa", "ter", "ul", "van",
                                 "wil", "xe", "yo", "zed", "mc", "son", "stein", "berg", "ton", "ley"};
const char* const Words[] = {"The",     "History", "of",      "a",       "Guide",   "to",     "Garden",
                             "Birds",   "North",   "America", "War",     "Peace",   "Library", "Catalog",
                             "Science", "Children", "Tales",  "Sea",     "Mountain", "Cooking", "Art",
                             "Music",   "Europe",  "World",   "Rivers",  "Stars",   "Farming", "Ships"};
const char* const Topics[] = {"HISTORY", "SCIENCE", "BIRDS", "GARDENING", "COOKING", "MUSIC", "ART",
                              "TRAVEL", "SHIPS", "FARMING", "ASTRONOMY", "POETRY", "CHILDREN", "WAR",
                              "MOUNTAINS", "RIVERS", "EUROPE", "AMERICA", "BIOGRAPHY", "FOLKLORE"};

std::string Name(std::mt19937& rng) {
  std::string last, first;
  for (int i = 0, n = 2 + int(rng() % 2); i < n; i++) last += Syllables[rng() % std::size(Syllables)];
  for (int i = 0; i < 2; i++) first += Syllables[rng() % std::size(Syllables)];
  last[0] = char(last[0] - 'a' + 'A');
  first[0] = char(first[0] - 'a' + 'A');
  return last + ", " + first;
}

std::string Title(std::mt19937& rng) {
  std::string title;
  for (int i = 0, n = 2 + int(rng() % 6); i < n; i++) title += std::string(i ? " " : "") + Words[rng() % std::size(Words)];
  return title;
}

std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text.substr(0, width);
}

void Fail(const char* what) {
  std::fprintf(stderr, "rebuildbench: %s\n", what);
  std::exit(1);
}

struct Counts {
  int Books = 0, Notes = 0, Subjects = 0;
};

sqlite3* Db = nullptr;

void Exec(const char* sql) {
  if (sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(Db));
}

sqlite3_stmt* Prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(Db));
  return st;
}

// Binds the texts in order, runs the statement and resets it.
void Row(sqlite3_stmt* st, std::initializer_list<std::string_view> texts) {
  int at = 1;
  for (std::string_view text : texts) sqlite3_bind_text(st, at++, text.data(), int(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(Db));
  sqlite3_reset(st);
}

struct SqliteRows {
  sqlite3_stmt *Book, *Notes, *Subject, *Keyword;
};

SqliteRows StartSqlite() {
  unlink("peer.db");
  if (sqlite3_open("peer.db", &Db) != SQLITE_OK) Fail("sqlite open");
  Exec("PRAGMA synchronous=FULL");
  Exec("CREATE TABLE book (refno TEXT, author TEXT, title TEXT, rest TEXT)");
  Exec("CREATE TABLE notes (refno TEXT, line1 TEXT, line2 TEXT)");
  Exec("CREATE TABLE subject (refno TEXT, subject TEXT)");
  Exec("CREATE TABLE keyword (word TEXT, refno TEXT)");
  Exec("CREATE UNIQUE INDEX book_ref ON book(refno)");
  Exec("CREATE INDEX book_author ON book(author)");
  Exec("CREATE INDEX book_title ON book(title)");
  Exec("CREATE INDEX notes_ref ON notes(refno)");
  Exec("CREATE INDEX subject_ref ON subject(refno)");
  Exec("CREATE INDEX subject_subject ON subject(subject)");
  Exec("CREATE UNIQUE INDEX keyword_word ON keyword(word, refno)");
  Exec("BEGIN");
  return {Prepare("INSERT INTO book VALUES (?,?,?,?)"), Prepare("INSERT INTO notes VALUES (?,?,?)"),
          Prepare("INSERT INTO subject VALUES (?,?)"), Prepare("INSERT OR IGNORE INTO keyword VALUES (?,?)")};
}

void TitleWords(const SqliteRows& q, const std::string& title, const std::string& refNo) {
  static const char* const Stop[] = {"AN", "AND", "ARE", "AS", "AT", "BE", "BUT", "BY", "FOR", "FROM", "IN",
                                     "INTO", "IS", "IT", "ITS", "OF", "ON", "OR", "THE", "TO", "WAS", "WITH"};
  std::string word;
  for (size_t i = 0; i <= title.size(); i++) {
    const char c = i < title.size() ? title[i] : ' ';
    if (c != ' ') {
      word += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      continue;
    }
    if (!word.empty() && std::none_of(std::begin(Stop), std::end(Stop), [&](const char* w) { return word == w; }))
      Row(q.Keyword, {std::string_view(word).substr(0, 10), refNo});
    word.clear();
  }
}

void EndSqlite(const SqliteRows& q) {
  for (sqlite3_stmt* st : {q.Book, q.Notes, q.Subject, q.Keyword}) sqlite3_finalize(st);
  Exec("COMMIT");
}

double ReindexMillis() {
  sync();
  const auto start = std::chrono::steady_clock::now();
  Exec("REINDEX");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The ten files created and the three data files filled; the indexes empty.
Counts MakeCatalog(int n) {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    CreateCatalogFile(entry.Id);
    if (!EngineOk) Fail("cannot create the catalog files");
  }
  std::mt19937 rng(4242);
  Counts c;
  const SqliteRows q = StartSqlite();
  std::string lastTitle, lastAuthor;
  for (int i = 1; i <= n; i++) {
    BookRecord b;
    b.RefNo = FormatRefNo(i);
    const bool repeat = i > 1 && rng() % 8 == 0;  // the same item again: a second copy
    b.Author = Pad(repeat ? lastAuthor : Name(rng), AuthorLength);
    b.Title = Pad(repeat ? lastTitle : Title(rng), TitleLength);
    lastAuthor = b.Author;
    lastTitle = b.Title;
    b.Publisher = Pad("Publisher", PublisherLength);
    b.Source = Pad("Gift", SourceLength);
    b.ClassNo = Pad(std::to_string(100 + rng() % 900), ClassNoLength);
    b.CallLetters = Pad(b.Author.substr(0, 3), CallLettersLength);
    b.CopyrightYear = Pad(std::to_string(1900 + rng() % 125), CopyrightYearLength);
    b.Cost = double(rng() % 10000) / 100;
    b.CatalogDate = {uint8_t(1 + rng() % 12), uint8_t(1 + rng() % 28), uint8_t(rng() % 100)};
    b.NotesMark = 'N';
    int16_t at = 0;
    AddBookRecord(CatalogFiles.BookFile, at, b);
    ++c.Books;
    Row(q.Book, {b.RefNo, b.Author, b.Title, b.Publisher + b.Source + b.ClassNo + b.CallLetters + b.CopyrightYear});
    TitleWords(q, b.Title, b.RefNo);
    NoteRecord note{0, b.RefNo, Pad("Notes of item " + std::to_string(i), NoteLineLength),
                    Pad("Second line", NoteLineLength)};
    AddNoteRecord(CatalogFiles.NoteFile, at, note);
    ++c.Notes;
    Row(q.Notes, {note.RefNo, note.Line1, note.Line2});
    for (int s = 0; s < 2 && RecFileSize(CatalogFiles.SubjectFile) < INT16_MAX; s++) {
      SubjectRecord subject{0, b.RefNo, Pad(Topics[rng() % std::size(Topics)], SubjectLength)};
      AddSubjectRecord(CatalogFiles.SubjectFile, at, subject);
      ++c.Subjects;
      Row(q.Subject, {subject.RefNo, subject.Subject});
    }
  }
  for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
  EndSqlite(q);
  return c;
}

using Clock = std::chrono::steady_clock;

// Milliseconds of each phase of the run under way.
struct PhaseClock {
  Clock::time_point Started;
  double Millis[RebuildPhaseCount] = {};
};
PhaseClock Phases;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PhaseStarted(RebuildPhase) { Phases.Started = Clock::now(); }
void PhaseFinished(RebuildPhase phase, const RebuildPhaseResult&) {
  Phases.Millis[static_cast<int>(phase)] = Since(Phases.Started);
}

// locked: under the writer's session lock, each phase a unit of work
// through the rollback journal, as the menu and shelvox-check --rebuild run
// it (the lock taken and let go inside the time).
double RebuildMillis(RebuildResult& result, bool locked) {
  sync();
  Phases = {};
  RebuildHooks hooks;
  hooks.PhaseStarted = PhaseStarted;
  hooks.PhaseFinished = PhaseFinished;
  const Clock::time_point start = Clock::now();
  if (locked && !BeginWriting()) Fail("no writer session");
  result = RebuildCatalogIndexes(hooks);
  if (locked) EndWriting();
  return Since(start);
}

// Every index sound and holding what the counts say.
void CheckIndexes(const Counts& c) {
  const std::pair<CatalogFileId, int> expected[] = {
      {CatalogFileId::BookRefIndex, c.Books},       {CatalogFileId::AuthorIndex, c.Books},
      {CatalogFileId::TitleIndex, c.Books},         {CatalogFileId::SubjectRefIndex, c.Subjects},
      {CatalogFileId::SubjectIndex, c.Subjects},    {CatalogFileId::NoteRefIndex, c.Notes}};
  for (const auto& [id, entries] : expected) {
    OpenCatalogFile(id);
    IntegrityReport report = IndexCheck(CatalogFiles.*CatalogFileInfo(id).Index);
    CloseCatalogFile(id);
    if (!report.Ok) Fail("an index is unsound after the rebuild");
    if (report.Entries != entries) {
      std::fprintf(stderr, "rebuildbench: %s holds %d entries, not %d\n", CatalogFileInfo(id).Handle,
                   report.Entries, entries);
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, n = 32000;
  std::string dir;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(argv[i] + 7));
    else if (std::strncmp(argv[i], "--dir=", 6) == 0)
      dir = argv[i] + 6;
    else
      n = std::atoi(argv[i]);
  }
  if (n < 1 || n > 32000) Fail("N must lie in 1..32000");
  bool removeAfter = false;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shelvox-rebuildbench-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("temporary directory");
    dir = pattern;
    removeAfter = true;
  }
  if (chdir(dir.c_str()) != 0) Fail("cannot enter the folder");
  CatalogConfig = {};
  CatalogConfig.BookFileName = "SHLVBOOK";
  CatalogConfig.SubjectFileName = "SHLVSUBJ";
  CatalogConfig.NotesFileName = "SHLVNOTE";
  EngineInit();
  std::vector<double> times, theirs, lockedTimes;
  std::vector<PhaseClock> phases, lockedPhases;
  Counts counts;
  int code = CatchProgramEnd([&] {
    counts = MakeCatalog(n);
    RebuildResult result;
    RebuildMillis(result, false);  // over the empty indexes of the new library: not counted
    for (int r = 0; r < runs; r++) {
      times.push_back(RebuildMillis(result, false));
      phases.push_back(Phases);
      theirs.push_back(ReindexMillis());
      if (!RebuildComplete(result)) Fail("the rebuild did not finish");
      lockedTimes.push_back(RebuildMillis(result, true));
      lockedPhases.push_back(Phases);
      if (!RebuildComplete(result)) Fail("the rebuild did not finish");
    }
    CheckIndexes(counts);
  });
  if (code >= 0) {
    std::fprintf(stderr, "rebuildbench: the engine stopped:\n%s\n", ScreenDump().c_str());
    return 1;
  }
  const double peer = *std::min_element(theirs.begin(), theirs.end());
  std::printf("rebuild of %d items (%d book, %d notes, %d subject records) in %s\n", n, counts.Books,
              counts.Notes, counts.Subjects, dir.c_str());
  auto report = [&](const char* how, std::vector<double> t, const std::vector<PhaseClock>& p) {
    const size_t bestRun = size_t(std::min_element(t.begin(), t.end()) - t.begin());
    std::sort(t.begin(), t.end());
    std::printf("%s, %d runs: best %.1f ms, median %.1f ms, worst %.1f ms\n", how, runs, t.front(),
                t[t.size() / 2], t.back());
    std::printf("  best run by phase:");
    for (int k = 0; k < RebuildPhaseCount; k++)
      std::printf(" %s %.1f ms%s", RebuildPhaseName(static_cast<RebuildPhase>(k)), p[bestRun].Millis[k],
                  k + 1 < RebuildPhaseCount ? "," : "\n");
    std::printf("  SQLite / ours %.2f\n", peer / t.front());
  };
  report("the rebuild alone", times, phases);
  report("under the writer's lock and journal", lockedTimes, lockedPhases);
  std::printf("SQLite REINDEX of the same rows: best %.1f ms\n", peer);
  sqlite3_close(Db);
  if (removeAfter && std::system(("rm -rf '" + dir + "'").c_str()) != 0) return 1;
  return 0;
}
