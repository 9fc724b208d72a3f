// Times the engine against SQLite on one catalog-shaped workload, in one
// process, and prints a table.
//
// The file set: a data file of 165-byte records and three indexes of it, by
// reference number (5 bytes, unique, added in ascending order), by author
// key (24 bytes) and by title key (40 bytes), both made like packed sort
// keys (six-bit codes of names, four characters in three bytes, a tie byte
// at the end) from a seeded generator. SQLite holds the same records in one
// table with the same three unique indexes, on a file, synchronous=OFF, one
// transaction per phase, twice: with its default page cache and with one
// large enough to hold its whole database. The engine commits at the end of
// each phase that writes, as SQLite does, its syncs skipped as SQLite's
// synchronous=OFF skips them.
//
// Phases for each N: insert all, exact find of every key, a full walk
// forwards and one backwards over each index, remove half at random, close,
// reopen and walk forwards again, and rebuild the three indexes from the
// rows left (the engine: each index created anew and filled by one pass over
// the data file, skipping deleted records, as the catalog's index rebuild
// does; SQLite: REINDEX of the table).
//
// Every run of every size starts on fresh files in a folder of its own, for
// both sides, so that no create empties a file left by an earlier run.
//
// Usage: shelvox_enginebench [--runs=R] [--engine-only] [--phases=P] [N ...]
// (default 5 runs of 1000 10000 32000; each phase shows the best of the
// runs). Ratios: SQLite time / engine time, above 1 where the engine is
// faster, for each of SQLite's two caches. --engine-only leaves SQLite out and --phases=P stops after the
// first P phases, so that a system-call count (strace -c) of the engine can
// be taken phase by phase.
#include <engine/engine.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int RecordLength = 165;
constexpr int RefLength = 5, AuthorLength = 24, TitleLength = 40;

struct Item {
  int16_t Rec;                  // record number, 1..N, also the SQLite rowid
  std::string Ref;              // right-aligned reference number
  std::string Author;           // packed author key
  std::string Title;            // packed title key
  std::vector<uint8_t> Record;  // the data record, made before the timing
};

// ---------------------------------------------------------------------------
// Workload
// ---------------------------------------------------------------------------

const char* const Syllables[] = {"AN", "BER", "CHA", "DE",  "EL",  "FRA", "GO",  "HAR", "IN",
                                 "JO", "KAR", "LE",  "MA",  "NOR", "OS",  "PE",  "QUI", "RO",
                                 "SA", "TER", "UL",  "VAN", "WIL", "XE",  "YO",  "ZED", "MC",
                                 "SON", "STEIN", "BERG", "TON", "LEY"};
const char* const Words[] = {"THE",     "HISTORY", "OF",    "A",       "GUIDE",  "TO",
                             "GARDEN",  "BIRDS",   "NORTH", "AMERICA", "WAR",    "PEACE",
                             "LIBRARY", "CATALOG", "SCIENCE", "CHILDREN", "TALES", "SEA",
                             "MOUNTAIN", "COOKING", "ART",  "MUSIC",   "EUROPE", "WORLD"};

// Six-bit code of a character of the sort alphabet: blank 1, digits, letters.
int Code(char c) {
  if (c == ' ') return 1;
  if (c >= '0' && c <= '9') return 2 + (c - '0');
  if (c >= 'A' && c <= 'Z') return 12 + (c - 'A');
  return 40;
}

// Packs text into `length - 1` bytes (four codes in three bytes, padded with
// blanks) and appends the tie byte.
std::string Pack(const std::string& text, int length, uint8_t tie) {
  std::string out;
  size_t i = 0;
  while (int(out.size()) < length - 1) {
    uint32_t bits = 0;
    for (int j = 0; j < 4; j++, i++) bits = bits << 6 | Code(i < text.size() ? text[i] : ' ');
    for (int j = 2; j >= 0 && int(out.size()) < length - 1; j--) out += char((bits >> (8 * j)) & 0xFF);
  }
  out += char(tie);
  return out;
}

std::string MakeName(std::mt19937& rng) {
  std::string name;
  int parts = 2 + int(rng() % 2);
  for (int i = 0; i < parts; i++) name += Syllables[rng() % std::size(Syllables)];
  name += ' ';
  for (int i = 0; i < 2; i++) name += Syllables[rng() % std::size(Syllables)];
  return name;
}

std::string MakeTitle(std::mt19937& rng) {
  std::string title;
  int words = 2 + int(rng() % 6);
  for (int i = 0; i < words; i++) {
    if (i) title += ' ';
    title += Words[rng() % std::size(Words)];
  }
  return title;
}

// A unique packed key: equal texts get the next tie byte, as the catalog does.
std::string UniqueKey(std::set<std::string>& used, const std::string& text, int length) {
  for (int tie = 0;; tie++) {
    std::string key = Pack(text, length, uint8_t(tie & 0xFF));
    if (tie > 255) key[length - 2] = char(tie >> 8);
    if (used.insert(key).second) return key;
  }
}

std::vector<Item> MakeItems(int n) {
  std::mt19937 rng(1234 + n);
  std::set<std::string> authors, titles;
  std::vector<Item> items;
  for (int i = 1; i <= n; i++) {
    char ref[16];
    std::snprintf(ref, sizeof ref, "%5d", i);
    Item item{int16_t(i), ref, UniqueKey(authors, MakeName(rng), AuthorLength),
              UniqueKey(titles, MakeTitle(rng), TitleLength), {}};
    item.Record.assign(RecordLength, ' ');
    item.Record[0] = item.Record[1] = 0;  // Status of a live record
    std::memcpy(&item.Record[2], item.Ref.data(), RefLength);
    std::memcpy(&item.Record[7], item.Author.data(), AuthorLength);
    std::memcpy(&item.Record[31], item.Title.data(), TitleLength);
    items.push_back(std::move(item));
  }
  return items;
}

// ---------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------

struct EngineSet {
  RecordFile Data;
  IndexFile Ref, Author, Title;
};

void Fail(const char* what) {
  std::fprintf(stderr, "bench: %s\n", what);
  std::exit(1);
}

void EngineOpen(EngineSet& s, bool create) {
  if (create) {
    RecFileCreate(s.Data, "BOOK.DAT", RecordLength);
    IndexCreate(s.Ref, "BOOK.IX0", RefLength, 0);
    IndexCreate(s.Author, "BOOK.IX1", AuthorLength, 0);
    IndexCreate(s.Title, "BOOK.IX2", TitleLength, 0);
  } else {
    RecFileOpen(s.Data, "BOOK.DAT", RecordLength);
    IndexOpen(s.Ref, "BOOK.IX0", RefLength, 0);
    IndexOpen(s.Author, "BOOK.IX1", AuthorLength, 0);
    IndexOpen(s.Title, "BOOK.IX2", TitleLength, 0);
  }
  if (!EngineOk) Fail("engine files");
}

// The key variable of the callers, reused from call to call.
std::string Key(TitleLength, ' ');

void EngineInsert(EngineSet& s, const std::vector<Item>& items) {
  for (const Item& item : items) {
    int16_t n;
    RecFileAdd(s.Data, n, item.Record.data());
    std::string& key = Key;
    key = item.Ref;
    IndexInsert(s.Ref, n, key);
    key = item.Author;
    IndexInsert(s.Author, n, key);
    key = item.Title;
    IndexInsert(s.Title, n, key);
    if (!EngineOk) Fail("engine insert");
  }
}

// The end of a phase that wrote, as SQLite's COMMIT ends it.
void EngineCommit(EngineSet& s) {
  RecFileCommit(s.Data);
  IndexCommit(s.Ref);
  IndexCommit(s.Author);
  IndexCommit(s.Title);
}

void EngineFind(EngineSet& s, const std::vector<Item>& order) {
  for (const Item& item : order) {
    int16_t ref;
    std::string& key = Key;
    key = item.Ref;
    IndexFind(s.Ref, ref, key);
    key = item.Author;
    IndexFind(s.Author, ref, key);
    key = item.Title;
    IndexFind(s.Title, ref, key);
    if (!EngineOk || ref != item.Rec) Fail("engine find");
  }
}

long EngineWalk(EngineSet& s, bool forwards) {
  long seen = 0;
  for (IndexFile* ix : {&s.Ref, &s.Author, &s.Title}) {
    int16_t ref;
    std::string& key = Key;
    IndexRewind(*ix);
    for (;;) {
      if (forwards)
        IndexNext(*ix, ref, key);
      else
        IndexPrev(*ix, ref, key);
      if (!EngineOk) break;
      seen++;
    }
  }
  return seen;
}

void EngineRemove(EngineSet& s, const std::vector<Item>& gone) {
  for (const Item& item : gone) {
    int16_t ref;
    std::string& key = Key;
    key = item.Ref;
    IndexRemove(s.Ref, ref, key);
    key = item.Author;
    IndexRemove(s.Author, ref, key);
    key = item.Title;
    IndexRemove(s.Title, ref, key);
    if (!EngineOk) Fail("engine remove");
    RecFileDelete(s.Data, item.Rec);
  }
}

void EngineClose(EngineSet& s) {
  RecFileClose(s.Data);
  IndexClose(s.Ref);
  IndexClose(s.Author);
  IndexClose(s.Title);
}

// ---------------------------------------------------------------------------
// SQLite
// ---------------------------------------------------------------------------

struct SqliteSet {
  sqlite3* Db = nullptr;
  const char* File = "book.db";
  bool WholeCache = false;  // a page cache that holds the whole database
};

void Exec(SqliteSet& s, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(s.Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(SqliteSet& s, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s.Db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(s.Db));
  return st;
}

void SqliteOpen(SqliteSet& s, bool create) {
  if (create) unlink(s.File);
  if (sqlite3_open(s.File, &s.Db) != SQLITE_OK) Fail("sqlite open");
  Exec(s, "PRAGMA synchronous=OFF");
  if (s.WholeCache) Exec(s, "PRAGMA cache_size=-262144");  // 256 MB
  if (create) {
    Exec(s, "CREATE TABLE book (rec INTEGER PRIMARY KEY, ref BLOB, author BLOB, title BLOB, rest BLOB)");
    Exec(s, "CREATE UNIQUE INDEX book_ref ON book(ref)");
    Exec(s, "CREATE UNIQUE INDEX book_author ON book(author)");
    Exec(s, "CREATE UNIQUE INDEX book_title ON book(title)");
  }
}

void Bind(sqlite3_stmt* st, int at, const std::string& blob) {
  sqlite3_bind_blob(st, at, blob.data(), int(blob.size()), SQLITE_STATIC);
}

void Step(SqliteSet& s, sqlite3_stmt* st, int want) {
  if (sqlite3_step(st) != want) Fail(sqlite3_errmsg(s.Db));
}

void SqliteInsert(SqliteSet& s, const std::vector<Item>& items) {
  Exec(s, "BEGIN");
  sqlite3_stmt* st = Prepare(s, "INSERT INTO book VALUES (?, ?, ?, ?, ?)");
  std::string rest(RecordLength - 2 - RefLength - AuthorLength - TitleLength, ' ');
  for (const Item& item : items) {
    sqlite3_bind_int(st, 1, item.Rec);
    Bind(st, 2, item.Ref);
    Bind(st, 3, item.Author);
    Bind(st, 4, item.Title);
    Bind(st, 5, rest);
    Step(s, st, SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(s, "COMMIT");
}

void SqliteFind(SqliteSet& s, const std::vector<Item>& order) {
  Exec(s, "BEGIN");
  sqlite3_stmt* st[3] = {Prepare(s, "SELECT rec FROM book WHERE ref = ?"),
                         Prepare(s, "SELECT rec FROM book WHERE author = ?"),
                         Prepare(s, "SELECT rec FROM book WHERE title = ?")};
  for (const Item& item : order) {
    const std::string* keys[3] = {&item.Ref, &item.Author, &item.Title};
    for (int i = 0; i < 3; i++) {
      Bind(st[i], 1, *keys[i]);
      Step(s, st[i], SQLITE_ROW);
      if (sqlite3_column_int(st[i], 0) != item.Rec) Fail("sqlite find");
      sqlite3_reset(st[i]);
    }
  }
  for (sqlite3_stmt* x : st) sqlite3_finalize(x);
  Exec(s, "COMMIT");
}

long SqliteWalk(SqliteSet& s, bool forwards) {
  Exec(s, "BEGIN");
  long seen = 0;
  const char* asc[3] = {"SELECT ref, rec FROM book ORDER BY ref",
                        "SELECT author, rec FROM book ORDER BY author",
                        "SELECT title, rec FROM book ORDER BY title"};
  const char* desc[3] = {"SELECT ref, rec FROM book ORDER BY ref DESC",
                         "SELECT author, rec FROM book ORDER BY author DESC",
                         "SELECT title, rec FROM book ORDER BY title DESC"};
  for (int i = 0; i < 3; i++) {
    sqlite3_stmt* st = Prepare(s, forwards ? asc[i] : desc[i]);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Read the columns, as a caller of IndexNext gets key and reference.
      (void)sqlite3_column_blob(st, 0);
      (void)sqlite3_column_int(st, 1);
      seen++;
    }
    sqlite3_finalize(st);
  }
  Exec(s, "COMMIT");
  return seen;
}

void SqliteRemove(SqliteSet& s, const std::vector<Item>& gone) {
  Exec(s, "BEGIN");
  sqlite3_stmt* st = Prepare(s, "DELETE FROM book WHERE rec = ?");
  for (const Item& item : gone) {
    sqlite3_bind_int(st, 1, item.Rec);
    Step(s, st, SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(s, "COMMIT");
}

void SqliteClose(SqliteSet& s) {
  sqlite3_close(s.Db);
  s.Db = nullptr;
}

// ---------------------------------------------------------------------------
// Rebuilding the indexes
// ---------------------------------------------------------------------------

// The three indexes created anew and filled from the live records of the
// data file in record order, then closed; reopened afterwards, untimed.
void EngineRebuild(EngineSet& s) {
  IndexClose(s.Ref);
  IndexClose(s.Author);
  IndexClose(s.Title);
  IndexCreate(s.Ref, "BOOK.IX0", RefLength, 0);
  IndexCreate(s.Author, "BOOK.IX1", AuthorLength, 0);
  IndexCreate(s.Title, "BOOK.IX2", TitleLength, 0);
  if (!EngineOk) Fail("engine rebuild create");
  uint8_t record[RecordLength];
  std::string& key = Key;
  const int slots = RecFileSize(s.Data);
  for (int i = 1; i < slots; i++) {
    const int16_t n = int16_t(i);
    RecFileRead(s.Data, n, record);
    if (GetWord(record) != 0) continue;  // deleted
    key.assign(reinterpret_cast<const char*>(record + 2), RefLength);
    IndexInsert(s.Ref, n, key);
    key.assign(reinterpret_cast<const char*>(record + 7), AuthorLength);
    IndexInsert(s.Author, n, key);
    key.assign(reinterpret_cast<const char*>(record + 31), TitleLength);
    IndexInsert(s.Title, n, key);
    if (!EngineOk) Fail("engine rebuild insert");
  }
  IndexClose(s.Ref);
  IndexClose(s.Author);
  IndexClose(s.Title);
}

void EngineReopenIndexes(EngineSet& s) {
  IndexOpen(s.Ref, "BOOK.IX0", RefLength, 0);
  IndexOpen(s.Author, "BOOK.IX1", AuthorLength, 0);
  IndexOpen(s.Title, "BOOK.IX2", TitleLength, 0);
  if (!EngineOk) Fail("engine reopen after rebuild");
}

void SqliteReindex(SqliteSet& s) { Exec(s, "REINDEX book"); }

// ---------------------------------------------------------------------------
// Timing and the table
// ---------------------------------------------------------------------------

double Millis(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* const PhaseNames[] = {"insert all",     "find every key", "walk forwards",
                                  "walk backwards", "remove half",    "close",
                                  "reopen and walk", "rebuild indexes"};
constexpr int Phases = int(std::size(PhaseNames));

struct Timing {
  double Ours[Phases];    // milliseconds per phase, the engine
  double Theirs[Phases];  // the same for SQLite, default cache
  double Whole[Phases];   // the same for SQLite, whole-database cache
};

bool EngineOnly = false;  // SQLite's phases left out
int PhasesRun = Phases;   // phases run, from the first
int RunNumber = 0;        // names the folder of each run

// A phase of both sides, unless it is past the phases asked for.
// theirs runs once for each SQLite set.
void Phase(Timing& t, int p, const std::function<void()>& ours,
           const std::function<void(SqliteSet&)>& theirs, SqliteSet* sets) {
  t.Ours[p] = t.Theirs[p] = t.Whole[p] = 0;
  if (p >= PhasesRun) return;
  t.Ours[p] = Millis(ours);
  if (EngineOnly) return;
  t.Theirs[p] = Millis([&] { theirs(sets[0]); });
  t.Whole[p] = Millis([&] { theirs(sets[1]); });
}

Timing RunSize(int n) {
  std::vector<Item> items = MakeItems(n);
  std::mt19937 rng(77 + n);
  std::vector<Item> shuffled = items;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::vector<Item> gone(shuffled.begin(), shuffled.begin() + n / 2);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);

  std::string folder = "run" + std::to_string(++RunNumber);
  if (mkdir(folder.c_str(), 0755) != 0 || chdir(folder.c_str()) != 0) Fail("run folder");
  EngineSet e;
  SqliteSet sets[2];
  sets[1].File = "whole.db";
  sets[1].WholeCache = true;
  Timing t;
  long ew = 0, qw = 0;
  long all = EngineOnly ? 0 : 3L * n, left = EngineOnly ? 0 : 3L * (n - n / 2);
  auto count = [](long seen, long want, const char* what) {
    if (seen != want) Fail(what);
  };
  Phase(t, 0, [&] { EngineOpen(e, true); EngineInsert(e, items); EngineCommit(e); },
        [&](SqliteSet& q) { SqliteOpen(q, true); SqliteInsert(q, items); }, sets);
  Phase(t, 1, [&] { EngineFind(e, shuffled); }, [&](SqliteSet& q) { SqliteFind(q, shuffled); }, sets);
  Phase(t, 2, [&] { ew = EngineWalk(e, true); }, [&](SqliteSet& q) { qw = SqliteWalk(q, true); }, sets);
  if (PhasesRun > 2) count(ew, 3L * n, "forward walk count"), count(qw, all, "forward walk count");
  Phase(t, 3, [&] { ew = EngineWalk(e, false); }, [&](SqliteSet& q) { qw = SqliteWalk(q, false); }, sets);
  if (PhasesRun > 3) count(ew, 3L * n, "backward walk count"), count(qw, all, "backward walk count");
  Phase(t, 4, [&] { EngineRemove(e, gone); EngineCommit(e); },
        [&](SqliteSet& q) { SqliteRemove(q, gone); }, sets);
  Phase(t, 5, [&] { EngineClose(e); }, [&](SqliteSet& q) { SqliteClose(q); }, sets);
  Phase(t, 6, [&] { EngineOpen(e, false); ew = EngineWalk(e, true); },
        [&](SqliteSet& q) { SqliteOpen(q, false); qw = SqliteWalk(q, true); }, sets);
  if (PhasesRun > 6) {
    count(ew, 3L * (n - n / 2), "walk after reopen");
    count(qw, left, "walk after reopen");
    IntegrityReport report = IndexCheck(e.Title);
    if (!report.Ok) Fail("title index unsound");
  }
  // As a library's files are when a rebuild is chosen: on the disk, not
  // just written. Emptying a file whose pages are still being written back
  // waits for them, which would time the disk rather than the rebuild.
  if (PhasesRun > 7) sync();
  Phase(t, 7, [&] { EngineRebuild(e); }, [&](SqliteSet& q) { SqliteReindex(q); }, sets);
  if (PhasesRun > 7) {
    EngineReopenIndexes(e);
    count(EngineWalk(e, true), 3L * (n - n / 2), "walk after rebuild");
    if (!EngineOnly)
      for (SqliteSet& q : sets) count(SqliteWalk(q, true), left, "walk after rebuild");
    for (IndexFile* ix : {&e.Ref, &e.Author, &e.Title})
      if (!IndexCheck(*ix).Ok) Fail("index unsound after rebuild");
  }
  if (PhasesRun > 0 && (PhasesRun <= 5 || PhasesRun > 6)) EngineClose(e);
  for (SqliteSet& q : sets)
    if (q.Db != nullptr) SqliteClose(q);
  if (chdir("..") != 0 || std::system(("rm -rf " + folder).c_str()) != 0) Fail("run folder");
  return t;
}

// The best of several runs of one size, phase by phase: on a shared machine
// the fastest run is the one least disturbed.
void ReportSize(int n, int runs) {
  Timing best = RunSize(n);
  for (int r = 1; r < runs; r++) {
    Timing t = RunSize(n);
    for (int p = 0; p < Phases; p++) {
      best.Ours[p] = std::min(best.Ours[p], t.Ours[p]);
      best.Theirs[p] = std::min(best.Theirs[p], t.Theirs[p]);
      best.Whole[p] = std::min(best.Whole[p], t.Whole[p]);
    }
  }
  for (int p = 0; p < PhasesRun; p++) {
    auto ratio = [&](double theirs) { return best.Ours[p] > 0 ? theirs / best.Ours[p] : 0.0; };
    std::printf("| %-22s | %6d | %10.2f | %10.2f | %6.2f | %10.2f | %6.2f |\n", PhaseNames[p], n,
                best.Ours[p], best.Theirs[p], ratio(best.Theirs[p]), best.Whole[p], ratio(best.Whole[p]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int runs = 5;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(argv[i] + 7));
    else if (std::strcmp(argv[i], "--engine-only") == 0)
      EngineOnly = true;
    else if (std::strncmp(argv[i], "--phases=", 9) == 0)
      PhasesRun = std::clamp(std::atoi(argv[i] + 9), 0, Phases);
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 10000, 32000};
  char dir[] = "/tmp/shelvox-bench-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) Fail("temporary directory");
  EngineInit();
  SkipSyncsForTest(true);  // as SQLite's synchronous=OFF
  std::printf("| %-22s | %6s | %10s | %10s | %6s | %10s | %6s |\n", "phase", "N", "engine ms", "sqlite ms",
              "sq/eng", "whole ms", "wh/eng");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(8, '-').c_str(),
              std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(8, '-').c_str(),
              std::string(12, '-').c_str(), std::string(8, '-').c_str());
  int code = CatchProgramEnd([&] {
    for (int n : sizes) {
      if (n < 2 || n > 32000) Fail("N must lie in 2..32000");
      ReportSize(n, runs);
    }
  });
  if (code >= 0) {
    std::fprintf(stderr, "bench: the engine stopped:\n%s\n", ScreenDump().c_str());
    return 1;
  }
  if (std::system(("rm -rf '" + std::string(dir) + "'").c_str()) != 0) return 1;
  return 0;
}
