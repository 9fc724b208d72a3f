// shelvox-demo-library FOLDER: makes FOLDER a library that catalog can run
// in: SHLV.CNF with the demo settings (data and index files beside it) and
// the ten catalog files created empty, exactly as configure creates them.
// A folder that already holds SHLV.CNF is left alone. The lending files
// come with a few patrons; --loans, once the catalog holds the sample
// items, lends some of them, a few already overdue.
#include <configure/configure.h>
#include <lending/lending.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

// The engine ends the program on an input/output failure with a message on
// the screen; this tool has no screen, so the message goes to standard error.
[[noreturn]] void ReportEngineStop() {
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }
  std::_Exit(1);
}

void SetDemoSettings() {
  CatalogConfig = CatalogSettings{};
  CatalogConfig.LibraryTitle = "Shelvox Demo Library";
  CatalogConfig.LibrarySubTitle = "Books and Magazines";
  CatalogConfig.BookFileName = "SHLVBOOK";
  CatalogConfig.SubjectFileName = "SHLVSUBJ";
  CatalogConfig.NotesFileName = "SHLVNOTE";
  CatalogConfig.ColorAnswer = 'Y';
  CatalogConfig.KeywordSource = "T..";
}


struct DemoPatron {
  const char* Number;
  const char* Name;
  const char* Group;
  const char* Contact;
};
const DemoPatron DemoPatrons[] = {
    {"1001", "Okafor, Ada", "5B", "555-0141"},
    {"1002", "McIntyre, Ewan", "5B", "555-0177"},
    {"1003", "Lindqvist, Maja", "6A", "555-0102"},
    {"2001", "Moreau, Claire", "STAFF", "Room 12"},
};
// Item, patron, days before today it went out: the first and the last are
// overdue under the default 21 days.
struct DemoLoan {
  long RefNo;
  const char* Patron;
  int DaysAgo;
};
const DemoLoan DemoLoans[] = {{1, "1001", 30}, {2, "1001", 5}, {7, "1002", 10}, {12, "1003", 25}};

// In the library folder: the lending files with the demo patrons.
bool MakeLending() {
  if (!BeginWriting(WriterBusyWaitMs)) return false;
  CreateLendingFiles();
  EndWriting();
  WriteLendingSettings();
  if (BeginLendingWrite() != LendingAccess::Ready) return false;
  for (const DemoPatron& d : DemoPatrons) {
    PatronRecord p;
    p.Number = d.Number;
    p.Name = d.Name;
    p.Group = d.Group;
    p.Contact = d.Contact;
    StorePatron(p, 0, TodayLoanDate());
    CommitLendingUnit();
  }
  EndLendingAccess();
  return true;
}

int MakeLoans() {
  switch (BeginLendingWrite()) {
    case LendingAccess::Ready: break;
    case LendingAccess::Busy:
      std::fprintf(stderr, "shelvox-demo-library: another program is changing the library; try again when it "
                           "is finished\n");
      return 75;
    case LendingAccess::NoFiles:
      std::fprintf(stderr, "shelvox-demo-library: no lending files here (make the library with "
                           "shelvox-demo-library FOLDER first)\n");
      return 1;
    case LendingAccess::NoCatalog:
      std::fprintf(stderr, "shelvox-demo-library: no catalog files here\n");
      return 1;
  }
  int lent = 0;
  for (const DemoLoan& d : DemoLoans) {
    const CheckOutResult r = CheckOut(PatronNumberOf(d.Patron), FormatRefNo(d.RefNo),
                                      AddDays(TodayLoanDate(), -d.DaysAgo), true);
    CommitLendingUnit();
    if (r.Outcome == CheckOutOutcome::Lent) ++lent;
  }
  EndLendingAccess();
  std::printf("%d demo loans made\n", lent);
  return 0;
}

const ProgramUsage Usage = {
    "shelvox-demo-library", "FOLDER\n--loans",
    "Makes FOLDER (created when missing) a library that catalog can run in:\n"
    "SHLV.CNF with demo settings (data and index files beside it) and the ten\n"
    "catalog files created empty, as configure creates them. Fill it with\n"
    "shelvox-import, for example from the sample list demo-catalog.csv. A folder\n"
    "that already holds SHLV.CNF is left alone. The lending files of circulation\n"
    "come too, with four patrons (numbers 1001-1003 and 2001).\n"
    "\n"
    "--loans, run in the library folder once the sample items are in, lends items\n"
    "1, 2, 7 and 12 to the demo patrons, two of them overdue.\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 made; 1 not made (the reason on standard error); 2 wrong\n"
    "command line; 75 --loans while another program is changing the library.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage, {"--loans"}); code >= 0) return code;
  if (argc != 2) return UsageError(argc, argv, Usage, "one folder to make");
  if (std::strcmp(argv[1], "--loans") == 0) {
    std::set_terminate(ReportEngineStop);
    EngineInit();
    if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) {
      std::fprintf(stderr, "shelvox-demo-library: no %s here; run --loans in the demo library\n", ConfigFileName);
      return 1;
    }
    ReadLendingSettings();
    return MakeLoans();
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "shelvox-demo-library: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "shelvox-demo-library: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (std::filesystem::exists(ConfigFileName)) {
    std::fprintf(stderr, "shelvox-demo-library: %s already holds a library (%s)\n", argv[1],
                 ConfigFileName);
    return 1;
  }
  std::set_terminate(ReportEngineStop);
  EngineInit();
  SetDemoSettings();
  CatalogFileId failed = CatalogFileId::BookFile;
  if (!CreateEmptyCatalogFiles(&failed)) {
    std::fprintf(stderr, "shelvox-demo-library: the catalog files could not be created in %s\n",
                 argv[1]);
    std::fprintf(stderr, "shelvox-demo-library: %s\n", CreationFailedNote(CatalogFileName(failed)).c_str());
    return 1;
  }
  if (!MakeLending()) {
    std::fprintf(stderr, "shelvox-demo-library: the lending files could not be made in %s\n", argv[1]);
    return 1;
  }
  // Written last: a folder with SHLV.CNF is a complete library.
  WriteConfiguration(CatalogConfig);
  std::printf("Demo library ready in %s\n", argv[1]);
  return 0;
}
