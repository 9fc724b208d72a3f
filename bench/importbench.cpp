// Times a bulk import with shelvox-import against loading the same rows into
// SQLite, each as a whole process from the CSV file to the closed files.
//
// The list: N items (default 32000) from a seeded generator, with author,
// title, publisher, date, cost, class number and one subject each, and a
// note on every second. Our side: a fresh library made by
// shelvox-demo-library, then shelvox-import of the list in it. SQLite's
// side, each as this program run again, on the same CSV file:
//
// - the naive peer (--sqlite-load): every row into one table with indexes
//   on author, title and subject, in one transaction, synchronous=OFF, as
//   the sqlite3 shell's .import into such a table does. It does far less
//   than the import: no check of the rows, one record per item, three
//   indexes, no sync.
// - the like-for-like load (--sqlite-full): books, notes and subjects
//   tables with the import's seven indexes (the reference number of each
//   table, author, title, subject, the keyword table's word) and a keyword
//   table of the title's and subject's words (stop words left out),
//   committed every 250 ms and at the end with synchronous=FULL, as the
//   import commits and syncs. It does not check the rows first.
//
// Also shown: the import's peak resident memory (the kernel's ru_maxrss),
// and on each imported library shelvox-check alone and shelvox-check
// --rebuild (the rebuild, then the same check): the rebuild's time is the
// difference, and the check should take no longer than the rebuild.
//
// Usage: shelvox_importbench [--runs=R] [N]   (default 5 runs; best of the runs)
//        shelvox_importbench --write-list FILE N   (the list alone, for a profile)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
const char* const Words[] = {"the",     "history", "of",      "a",        "guide",   "to",      "garden",
                             "birds",   "north",   "america", "war",      "peace",   "library", "catalog",
                             "science", "children", "tales",  "sea",      "mountain", "cooking", "art",
                             "music",   "europe",  "world",   "river",    "stars",   "island",  "winter",
                             "summer",  "city",    "night",   "journey",  "letters", "poems",   "secret",
                             "house",   "light",   "stone",   "forest",   "machines"};
const char* const Publishers[] = {"Penguin", "Knopf", "Harper", "Methuen", "Faber", "Dover", "Scribner"};
const char* const Sources[] = {"Purchase", "Gift", "Exchange"};

std::string Capital(std::string s) {
  if (!s.empty()) s[0] = char(s[0] - 'a' + 'A');
  return s;
}

std::string Name(std::mt19937& rng, int parts) {
  std::string name;
  for (int i = 0; i < parts; i++) name += Syllables[rng() % std::size(Syllables)];
  return Capital(name);
}

// The CSV text of n items; no field needs quotes.
std::string MakeList(int n) {
  std::mt19937 rng(4321);
  std::vector<std::string> subjects;
  for (int i = 0; i < 400; i++) {
    std::mt19937 r(i);
    static const char* const Heads[] = {"BIRDS", "GARDENING", "HISTORY", "COOKING", "MUSIC",
                                        "ART",   "SCIENCE",   "TRAVEL",  "POETRY",  "FICTION"};
    std::string s = std::string(Heads[i % 10]) + " -- ";
    for (char c : Name(r, 3)) s += char(c >= 'a' ? c - 'a' + 'A' : c);
    subjects.push_back(s);
  }
  std::string csv =
      "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,subject1\n";
  for (int i = 0; i < n; i++) {
    std::string title;
    int words = 3 + int(rng() % 5);
    for (int w = 0; w < words; w++) {
      if (w) title += ' ';
      title += Words[rng() % std::size(Words)];
    }
    title = Capital(title);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1980 + int(rng() % 40), 1 + int(rng() % 12),
                  1 + int(rng() % 28));
    char cost[16];
    std::snprintf(cost, sizeof cost, "%d.%02d", 1 + int(rng() % 90), int(rng() % 100));
    std::string note = i % 2 == 0 ? "Signed by the author" : "";
    char classno[16];
    std::snprintf(classno, sizeof classno, "%03d.%d", int(rng() % 1000), int(rng() % 100));
    csv += std::string(",") + date + "," + Name(rng, 2 + int(rng() % 2)) + " " + Name(rng, 2) + "," + title +
           "," + Publishers[rng() % std::size(Publishers)] + "," + std::to_string(1900 + rng() % 120) + "," +
           Sources[rng() % std::size(Sources)] + "," + cost + "," + note + ",," + classno + ",," +
           subjects[rng() % subjects.size()] + "\n";
  }
  return csv;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "importbench: %s\n", what.c_str());
  std::exit(1);
}

void WriteFile(const std::string& name, const std::string& text) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    Fail("cannot write " + name);
}

// Runs a program in a folder with its output thrown away; milliseconds, or
// the run fails the bench. peakKb: the child's peak resident memory.
double TimedRun(const std::string& folder, const std::vector<std::string>& argv, long* peakKb = nullptr) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  if (peakKb) *peakKb = usage.ru_maxrss;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("run of " + argv[0] + " failed");
  return ms;
}

std::string ReadList(const char* csvPath) {
  std::FILE* in = std::fopen(csvPath, "rb");
  if (!in) Fail("cannot read the list");
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, got);
  std::fclose(in);
  return text;
}

// The 13 fields of a CSV line without quotes.
void SplitLine(std::string_view line, std::string_view (&fields)[13]) {
  size_t from = 0;
  for (std::string_view& field : fields) {
    size_t comma = line.find(',', from);
    field = line.substr(std::min(from, line.size()), comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? line.size() : comma + 1;
  }
}

// A new database in place of any old one.
sqlite3* FreshDatabase(const char* dbPath) {
  unlink(dbPath);
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath, &db) != SQLITE_OK) Fail("sqlite open");
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
}

// --sqlite-full: the like-for-like load (see the top of the file).
int SqliteFull(const char* csvPath, const char* dbPath) {
  const std::string text = ReadList(csvPath);
  sqlite3* db = FreshDatabase(dbPath);
  auto exec = [&](const char* sql) { Exec(db, sql); };
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    return st;
  };
  exec("PRAGMA synchronous=FULL");
  exec("CREATE TABLE book (refno TEXT, date TEXT, author TEXT, title TEXT, publisher TEXT, copyright TEXT, "
       "source TEXT, cost TEXT, classno TEXT, callletters TEXT)");
  exec("CREATE TABLE notes (refno TEXT, line1 TEXT, line2 TEXT)");
  exec("CREATE TABLE subject (refno TEXT, subject TEXT)");
  exec("CREATE TABLE keyword (word TEXT, refno TEXT)");
  exec("CREATE UNIQUE INDEX book_ref ON book(refno)");
  exec("CREATE INDEX notes_ref ON notes(refno)");
  exec("CREATE INDEX subject_ref ON subject(refno)");
  exec("CREATE INDEX book_author ON book(author)");
  exec("CREATE INDEX book_title ON book(title)");
  exec("CREATE INDEX subject_subject ON subject(subject)");
  exec("CREATE UNIQUE INDEX keyword_word ON keyword(word, refno)");
  sqlite3_stmt* book = prepare("INSERT INTO book VALUES (?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* notes = prepare("INSERT INTO notes VALUES (?,?,?)");
  sqlite3_stmt* subject = prepare("INSERT INTO subject VALUES (?,?)");
  sqlite3_stmt* keyword = prepare("INSERT OR IGNORE INTO keyword VALUES (?,?)");
  auto bind = [](sqlite3_stmt* st, int at, std::string_view text) {
    sqlite3_bind_text(st, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
  };
  auto step = [&](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(st);
  };
  static const char* const Stop[] = {"AN", "AND", "ARE", "AS", "AT", "BE", "BUT", "BY", "FOR", "FROM", "IN",
                                     "INTO", "IS", "IT", "ITS", "OF", "ON", "OR", "THE", "TO", "WAS", "WITH"};
  std::string word;
  auto words = [&](std::string_view from, const std::string& refno) {
    for (size_t i = 0; i <= from.size(); i++) {
      const char c = i < from.size() ? from[i] : ' ';
      if (std::isalnum(static_cast<unsigned char>(c))) {
        word += char(std::toupper(static_cast<unsigned char>(c)));
        continue;
      }
      if (!word.empty() && std::none_of(std::begin(Stop), std::end(Stop), [&](const char* s) { return word == s; })) {
        bind(keyword, 1, std::string_view(word).substr(0, 10));
        bind(keyword, 2, refno);
        step(keyword);
      }
      word.clear();
    }
  };
  exec("BEGIN");
  auto unitStart = std::chrono::steady_clock::now();
  size_t at = text.find('\n') + 1;  // past the header
  int count = 0;
  std::string_view f[13];
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    SplitLine(std::string_view(text.data() + at, end - at), f);
    const std::string refno = std::to_string(++count);
    bind(book, 1, refno);
    for (int i = 1; i <= 7; i++) bind(book, i + 1, f[i]);
    bind(book, 9, f[10]);
    bind(book, 10, f[11]);
    step(book);
    if (!f[8].empty() || !f[9].empty()) {
      bind(notes, 1, refno);
      bind(notes, 2, f[8]);
      bind(notes, 3, f[9]);
      step(notes);
    }
    bind(subject, 1, refno);
    bind(subject, 2, f[12]);
    step(subject);
    words(f[3], refno);
    words(f[12], refno);
    if (std::chrono::steady_clock::now() - unitStart >= std::chrono::milliseconds(250)) {
      exec("COMMIT");
      exec("BEGIN");
      unitStart = std::chrono::steady_clock::now();
    }
    at = end + 1;
  }
  exec("COMMIT");
  for (sqlite3_stmt* st : {book, notes, subject, keyword}) sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

// --sqlite-load: the CSV file into one table with three indexes, one transaction.
int SqliteLoad(const char* csvPath, const char* dbPath) {
  const std::string text = ReadList(csvPath);
  sqlite3* db = FreshDatabase(dbPath);
  auto exec = [&](const char* sql) { Exec(db, sql); };
  exec("PRAGMA synchronous=OFF");
  exec("CREATE TABLE book (refno INTEGER PRIMARY KEY, date TEXT, author TEXT, title TEXT, publisher TEXT, "
       "copyright TEXT, source TEXT, cost REAL, notes1 TEXT, notes2 TEXT, classno TEXT, callletters TEXT, "
       "subject TEXT)");
  exec("CREATE INDEX book_author ON book(author)");
  exec("CREATE INDEX book_title ON book(title)");
  exec("CREATE INDEX book_subject ON book(subject)");
  exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO book VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) !=
      SQLITE_OK)
    Fail(sqlite3_errmsg(db));
  size_t at = text.find('\n') + 1;  // past the header
  int refno = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    sqlite3_bind_int(st, 1, ++refno);
    size_t from = 0;
    for (int column = 1; column <= 13; column++) {
      size_t comma = line.find(',', from);
      std::string_view field = line.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (column > 1) sqlite3_bind_text(st, column, field.data(), int(field.size()), SQLITE_STATIC);
      from = comma == std::string::npos ? line.size() : comma + 1;
    }
    if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(st);
    at = end + 1;
  }
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--sqlite-load") == 0) return SqliteLoad(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--sqlite-full") == 0) return SqliteFull(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--write-list") == 0) {
    WriteFile(argv[2], MakeList(std::atoi(argv[3])));
    return 0;
  }
  int runs = 5, n = 32000;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(argv[i] + 7));
    else
      n = std::atoi(argv[i]);
  }
  if (n < 1 || n > 32000) Fail("N must lie in 1..32000");
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) Fail("cannot find this program");
  self[len] = 0;
  char dir[] = "/tmp/shelvox-importbench-XXXXXX";
  if (!mkdtemp(dir)) Fail("temporary directory");
  std::string root = dir;
  std::string list = root + "/list.csv";
  WriteFile(list, MakeList(n));

  double ours = 1e300, naive = 1e300, full = 1e300, check = 1e300, rebuildAndCheck = 1e300;
  long peakKb = 0;
  for (int r = 0; r < runs; r++) {
    std::string library = root + "/library" + std::to_string(r);
    TimedRun(root, {SHELVOX_DEMO_LIBRARY, library});
    long peak = 0;
    ours = std::min(ours, TimedRun(library, {SHELVOX_IMPORT, list}, &peak));
    peakKb = std::max(peakKb, peak);
    rebuildAndCheck = std::min(rebuildAndCheck, TimedRun(library, {SHELVOX_CHECK, "--rebuild"}));
    check = std::min(check, TimedRun(library, {SHELVOX_CHECK}));
    std::string sqlite = root + "/sqlite" + std::to_string(r);
    if (mkdir(sqlite.c_str(), 0755) != 0) Fail("sqlite folder");
    naive = std::min(naive, TimedRun(sqlite, {self, "--sqlite-load", list, "naive.db"}));
    full = std::min(full, TimedRun(sqlite, {self, "--sqlite-full", list, "full.db"}));
  }
  std::printf("| %-36s | %6s | %10s | %10s | %6s |\n", "SQLite peer", "N", "import ms", "sqlite ms", "sq/imp");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(8, '-').c_str(),
              std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(8, '-').c_str());
  std::printf("| %-36s | %6d | %10.2f | %10.2f | %6.2f |\n", "naive (one table, 3 indexes)", n, ours, naive,
              naive / ours);
  std::printf("| %-36s | %6d | %10.2f | %10.2f | %6.2f |\n", "like-for-like (3 tables, 7 indexes)", n, ours,
              full, full / ours);
  std::printf("import's peak resident memory: %.1f MB (the highest of the runs)\n", double(peakKb) / 1024);
  const double rebuild = rebuildAndCheck - check;
  std::printf("shelvox-check: check %.2f ms, --rebuild %.2f ms, so the rebuild %.2f ms; rebuild / check %.2f\n",
              check, rebuildAndCheck, rebuild, rebuild / check);
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) return 1;
  return 0;
}
