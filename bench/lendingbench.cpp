// Times the lending desk on a library of N items (default 32,000), 2,000
// patrons and 5,000 loans out (one in ten overdue), side by side with the
// same desk in SQLite:
//
//   check-out  one scanned reference number at the check-out screen, from
//              the key that ends it (ENTER) to the screen showing the due
//              date: the writer's session, the refusal checks (patron, item,
//              item out, overdue items, limit), the loan and its three
//              index entries, the commit with its syncs, the files closed
//   check-in   the same at the check-in screen, up to the days late shown
//   overdue    the overdue list from the menu key to its first page on the
//              screen: every overdue loan, its item's title and its patron,
//              grouped by patron in name order
//
// The screens run on the headless presentation (scripted keys, nothing
// drawn on a terminal), so the figures are the program's own work and its
// disk's, without the terminal's. SQLite's side: one database with tables
// of items, patrons and loans (indexes on the loan's patron and due date),
// each check-out and check-in a transaction of the same reads and one
// write, synchronous=FULL as our commit syncs; the overdue list one query
// joined with the titles and names, ordered as ours. Each figure is the
// median of R runs on different items (default 41).
//
// Usage: shelvox_lendingbench [--runs=R] [--dir=FOLDER] [N]   (the folder
// defaults to a new one under $TMPDIR or /tmp, removed at the end).
#include <circulation/circulation.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Patrons = 2000;
constexpr int Loans = 5000;
const LoanDate BenchDay{2027, 3, 1};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string PatronNumber(int i) { return std::to_string(100000 + i); }
std::string Title(int i) { return "Title of item " + std::to_string(i) + " in the bench library"; }
std::string Group(int i) { return std::string("G").append(std::to_string(i % 12)); }
std::string PatronName(int i) {
  static const char* const Last[] = {"Okafor", "McIntyre", "Lindqvist", "Moreau", "Smith", "Nakamura", "Garcia"};
  return std::string(Last[i % 7]) + "-" + std::to_string(i) + ", Pat";
}
// Loan k: item 1 + k * 5 (so items out are spread over the catalog),
// patron k % Patrons, out 1 to 20 days ago (not due yet); every tenth 40
// days ago, overdue (the patrons whose number ends in 0 have those).
long LoanItem(int k) { return 1 + 5L * k; }
int LoanDaysAgo(int k) { return k % 10 == 0 ? 40 : 1 + k % 20; }

void Fail(const char* what) {
  std::fprintf(stderr, "lendingbench: %s\n", what);
  std::exit(1);
}

// --- our side ------------------------------------------------------------

void MakeLibrary(int items) {
  CatalogConfig = CatalogSettings{};
  CatalogConfig.LibraryTitle = "Bench Library";
  CatalogConfig.BookFileName = "SHLVBOOK";
  CatalogConfig.SubjectFileName = "SHLVSUBJ";
  CatalogConfig.NotesFileName = "SHLVNOTE";
  CatalogConfig.KeywordSource = "T..";
  WriteConfiguration(CatalogConfig);
  if (!BeginWriting()) Fail("no writer session");
  BeginCatalogUnit();
  for (const CatalogFileEntry& e : CatalogFileTable) CreateCatalogFile(e.Id);
  // The desk reads the book file through its reference index alone.
  for (int i = 1; i <= items; ++i) {
    BookRecord book;
    book.RefNo = FormatRefNo(i);
    book.Title = Title(i);
    book.Author = "Author " + std::to_string(i % 997);
    int16_t n = 0;
    AddBookRecord(CatalogFiles.BookFile, n, book);
    std::string key = book.RefNo;
    IndexInsert(CatalogFiles.BookRefIndex, n, key);
  }
  CommitCatalogUnit();
  CloseCatalogFileSet();
  CreateLendingFiles();
  EndWriting();
  if (BeginLendingWrite() != LendingAccess::Ready) Fail("no lending files");
  for (int i = 0; i < Patrons; ++i) {
    PatronRecord p;
    p.Number = PatronNumber(i);
    p.Name = PatronName(i);
    p.Group = Group(i);
    if (StorePatron(p, 0, BenchDay) != PatronOutcome::Saved) Fail("patron not stored");
  }
  for (int k = 0; k < Loans; ++k) {
    const CheckOutResult r =
        CheckOut(PatronNumberOf(PatronNumber(k % Patrons)), FormatRefNo(LoanItem(k)), AddDays(BenchDay, -LoanDaysAgo(k)), true);
    if (r.Outcome != CheckOutOutcome::Lent) Fail("loan not made");
  }
  EndLendingAccess();
}

// The function on keys; the time from the action before the last keys to
// the next read after them, when the screen shows the result.
double TimeScreen(void (*function)(), const std::string& first, const std::string& timed, const char* shows) {
  Clock::time_point start, end;
  ScriptClear();
  ScriptKeys(first);
  ScriptAction([&] { start = Clock::now(); });
  ScriptKeys(timed);
  ScriptAction([&] { end = Clock::now(); });
  try {
    function();
  } catch (const KeyScriptEmpty&) {
  }
  EndLendingAccess();
  bool found = false;
  for (int row = 1; row <= ScreenRows && !found; ++row) found = RowText(row).find(shows) != std::string::npos;
  if (!found) {
    std::fprintf(stderr, "%s\n", ScreenDump().c_str());
    Fail("the screen does not show the result");
  }
  return Ms(end - start);
}

// --- SQLite's side -------------------------------------------------------

sqlite3* Db = nullptr;

void Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Fail(error);
}

sqlite3_stmt* Prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(Db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(Db));
  return s;
}

std::string Iso(LoanDate d) { return DateKey(d); }

void MakeDatabase(int items) {
  if (sqlite3_open("bench.sqlite", &Db) != SQLITE_OK) Fail("sqlite open");
  Exec("PRAGMA synchronous=FULL;"
       "CREATE TABLE items(refno INTEGER PRIMARY KEY, title TEXT, author TEXT);"
       "CREATE TABLE patrons(number TEXT PRIMARY KEY, name TEXT, grp TEXT);"
       "CREATE INDEX patron_names ON patrons(name);"
       "CREATE TABLE loans(refno INTEGER PRIMARY KEY, patron TEXT, lent TEXT, due TEXT, renewals INTEGER);"
       "CREATE INDEX loan_patrons ON loans(patron);"
       "CREATE INDEX loan_due ON loans(due);");
  Exec("BEGIN");
  sqlite3_stmt* item = Prepare("INSERT INTO items VALUES(?,?,?)");
  for (int i = 1; i <= items; ++i) {
    sqlite3_bind_int(item, 1, i);
    sqlite3_bind_text(item, 2, Title(i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(item, 3, ("Author " + std::to_string(i % 997)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(item);
    sqlite3_reset(item);
  }
  sqlite3_finalize(item);
  sqlite3_stmt* patron = Prepare("INSERT INTO patrons VALUES(?,?,?)");
  for (int i = 0; i < Patrons; ++i) {
    sqlite3_bind_text(patron, 1, PatronNumber(i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(patron, 2, PatronName(i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(patron, 3, Group(i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(patron);
    sqlite3_reset(patron);
  }
  sqlite3_finalize(patron);
  sqlite3_stmt* loan = Prepare("INSERT INTO loans VALUES(?,?,?,?,0)");
  for (int k = 0; k < Loans; ++k) {
    const LoanDate lent = AddDays(BenchDay, -LoanDaysAgo(k));
    sqlite3_bind_int64(loan, 1, LoanItem(k));
    sqlite3_bind_text(loan, 2, PatronNumber(k % Patrons).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(loan, 3, Iso(lent).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(loan, 4, Iso(AddDays(lent, 21)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(loan);
    sqlite3_reset(loan);
  }
  sqlite3_finalize(loan);
  Exec("COMMIT");
}

bool StepRow(sqlite3_stmt* s) { return sqlite3_step(s) == SQLITE_ROW; }

double SqliteCheckOut(const std::string& patron, long refNo) {
  const auto start = Clock::now();
  Exec("BEGIN IMMEDIATE");
  sqlite3_stmt* p = Prepare("SELECT name FROM patrons WHERE number=?");
  sqlite3_bind_text(p, 1, patron.c_str(), -1, SQLITE_TRANSIENT);
  const bool known = StepRow(p);
  sqlite3_finalize(p);
  sqlite3_stmt* i = Prepare("SELECT title FROM items WHERE refno=?");
  sqlite3_bind_int64(i, 1, refNo);
  const bool inCatalog = StepRow(i);
  sqlite3_finalize(i);
  sqlite3_stmt* out = Prepare("SELECT patron, due FROM loans WHERE refno=?");
  sqlite3_bind_int64(out, 1, refNo);
  const bool isOut = StepRow(out);
  sqlite3_finalize(out);
  sqlite3_stmt* standing = Prepare("SELECT count(*), sum(due < ?) FROM loans WHERE patron=?");
  sqlite3_bind_text(standing, 1, Iso(BenchDay).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(standing, 2, patron.c_str(), -1, SQLITE_TRANSIENT);
  StepRow(standing);
  sqlite3_finalize(standing);
  if (!known || !inCatalog || isOut) Fail("sqlite check-out refused");
  sqlite3_stmt* add = Prepare("INSERT INTO loans VALUES(?,?,?,?,0)");
  sqlite3_bind_int64(add, 1, refNo);
  sqlite3_bind_text(add, 2, patron.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(add, 3, Iso(BenchDay).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(add, 4, Iso(AddDays(BenchDay, 21)).c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(add);
  sqlite3_finalize(add);
  Exec("COMMIT");
  return Ms(Clock::now() - start);
}

double SqliteCheckIn(long refNo) {
  const auto start = Clock::now();
  Exec("BEGIN IMMEDIATE");
  sqlite3_stmt* l = Prepare(
      "SELECT patrons.name, items.title, loans.due FROM loans LEFT JOIN patrons ON patrons.number=loans.patron "
      "LEFT JOIN items ON items.refno=loans.refno WHERE loans.refno=?");
  sqlite3_bind_int64(l, 1, refNo);
  if (!StepRow(l)) Fail("sqlite check-in: not out");
  sqlite3_finalize(l);
  sqlite3_stmt* d = Prepare("DELETE FROM loans WHERE refno=?");
  sqlite3_bind_int64(d, 1, refNo);
  sqlite3_step(d);
  sqlite3_finalize(d);
  Exec("COMMIT");
  return Ms(Clock::now() - start);
}

double SqliteOverdue(size_t& rows) {
  const auto start = Clock::now();
  sqlite3_stmt* s = Prepare(
      "SELECT patrons.name, loans.patron, items.title, loans.due FROM loans "
      "LEFT JOIN patrons ON patrons.number=loans.patron LEFT JOIN items ON items.refno=loans.refno "
      "WHERE loans.due < ? ORDER BY patrons.name, loans.patron, loans.due");
  sqlite3_bind_text(s, 1, Iso(BenchDay).c_str(), -1, SQLITE_TRANSIENT);
  rows = 0;
  while (StepRow(s)) ++rows;
  sqlite3_finalize(s);
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 41, items = 32000;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "--dir=", 6) == 0)
      dir = argv[i] + 6;
    else
      items = std::atoi(argv[i]);
  }
  if (items < 5 * Loans + 2 * runs) Fail("too few items for the loans and the runs");
  const bool own = dir.empty();
  if (own) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp ? tmp : "/tmp") + "/shelvox-lendingbench-" + std::to_string(getpid());
  }
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) Fail("no folder");
  EngineInit();
  SetTodayForTest(BenchDay.Year, BenchDay.Month, BenchDay.Day);
  std::printf("Building: %d items, %d patrons, %d loans in %s ...\n", items, Patrons, Loans, dir.c_str());
  std::fflush(stdout);
  MakeLibrary(items);
  MakeDatabase(items);
  ReadConfigureSettings(CatalogConfig, 0, nullptr);
  CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
  Circulation.TitleLine1 = "01120010" + CenterInBar("S H E L V O X", 59);
  Circulation.TitleLine2 = "03020000" + CatalogConfig.CenteredTitle;
  LendingConfig.LoanLimit = 1000;  // the bench's patrons have many items out

  std::vector<double> out, in, overdue, sqlOut, sqlIn, sqlOverdue;
  size_t overdueLines = 0, sqlRows = 0;
  for (int r = 0; r < runs; ++r) {
    // Items past the loans' range, never out: a patron without overdue items.
    const long item = 5L * Loans + 1 + r;
    const int patron = 2 * r + 1;  // loan k % 10 == 0 is overdue: patrons 0, 10, 20 ... have those
    out.push_back(TimeScreen(RunCheckOut, PatronNumber(patron) + "\r", std::to_string(item) + "\r",
                             "Due back"));
    in.push_back(TimeScreen(RunCheckIn, "", std::to_string(item) + "\r", "returned"));
    overdue.push_back(TimeScreen(MainMenu, "", "o", "O V E R D U E"));
    sqlOut.push_back(SqliteCheckOut(PatronNumber(patron), item));
    sqlIn.push_back(SqliteCheckIn(item));
    sqlOverdue.push_back(SqliteOverdue(sqlRows));
  }
  if (BeginLendingRead() == LendingAccess::Ready) overdueLines = OverdueLines(BenchDay).size();
  EndLendingAccess();
  const std::string heading = "median of " + std::to_string(runs) + " runs (ms)";
  std::printf("\n%-40s %12s %12s\n", heading.c_str(), "Shelvox", "SQLite");
  std::printf("%-40s %12.3f %12.3f\n", "check-out of one item, key to screen", Median(out), Median(sqlOut));
  std::printf("%-40s %12.3f %12.3f\n", "check-in of one item, key to screen", Median(in), Median(sqlIn));
  std::printf("%-40s %12.3f %12.3f\n", "overdue list, key to first page", Median(overdue), Median(sqlOverdue));
  std::printf("\noverdue list: %zu lines on our side, %zu rows from SQLite\n", overdueLines, sqlRows);
  sqlite3_close(Db);
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
