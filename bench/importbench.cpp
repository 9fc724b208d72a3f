// Times a bulk import with shelvox-import against loading the same rows into
// SQLite, each as a whole process from the CSV file to the closed files.
//
// The list: N items (default 32000) from a seeded generator, with author,
// title, publisher, date, cost, class number and one subject each, and a
// note on every fourth. Our side: a fresh library made by
// shelvox-demo-library, then shelvox-import of the list in it. SQLite's
// side: this program run again with --sqlite-load, which reads the same CSV
// file and inserts every row into one table with indexes on author, title
// and subject, in one transaction (synchronous=OFF, as in the engine
// benchmark).
//
// The two sides do not do the same work: the import also checks every row
// before it writes, writes a subject record and (for every fourth item) a
// notes record besides the book record, fills seven indexes and the keyword
// index, and syncs every file at each commit (about every 250 ms); SQLite
// writes one table and three indexes and never syncs.
//
// Usage: shelvox_importbench [--runs=R] [N]   (default 5 runs; best of the runs)
//        shelvox_importbench --write-list FILE N   (the list alone, for a profile)
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    std::string note = i % 4 == 0 ? "Signed by the author" : "";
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
// the run fails the bench.
double TimedRun(const std::string& folder, const std::vector<std::string>& argv) {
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
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("run of " + argv[0] + " failed");
  return ms;
}

// --sqlite-load: the CSV file into one table with three indexes, one transaction.
int SqliteLoad(const char* csvPath, const char* dbPath) {
  std::FILE* in = std::fopen(csvPath, "rb");
  if (!in) Fail("cannot read the list");
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, got);
  std::fclose(in);
  unlink(dbPath);
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath, &db) != SQLITE_OK) Fail("sqlite open");
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  };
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

  double ours = 1e300, theirs = 1e300;
  for (int r = 0; r < runs; r++) {
    std::string library = root + "/library" + std::to_string(r);
    TimedRun(root, {SHELVOX_DEMO_LIBRARY, library});
    ours = std::min(ours, TimedRun(library, {SHELVOX_IMPORT, list}));
    std::string sqlite = root + "/sqlite" + std::to_string(r);
    if (mkdir(sqlite.c_str(), 0755) != 0) Fail("sqlite folder");
    theirs = std::min(theirs, TimedRun(sqlite, {self, "--sqlite-load", list, "book.db"}));
  }
  std::printf("| %-22s | %6s | %10s | %10s | %6s |\n", "phase", "N", "import ms", "sqlite ms", "sq/imp");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(8, '-').c_str(),
              std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(8, '-').c_str());
  std::printf("| %-22s | %6d | %10.2f | %10.2f | %6.2f |\n", "bulk import", n, ours, theirs, theirs / ours);
  if (std::system(("rm -rf '" + root + "'").c_str()) != 0) return 1;
  return 0;
}
