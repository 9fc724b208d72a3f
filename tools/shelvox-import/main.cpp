// shelvox-import FILE.csv, run in a library folder: bulk adding from a CSV
// file. The tool has no screen of its own, so it runs on the headless
// presentation (nothing drawn, no terminal needed) and talks through
// standard output and standard error.
#include "shelvox-import.h"

namespace {

const ProgramUsage Usage = {
    "shelvox-import", "FILE.csv",
    "Adds the items of a UTF-8 CSV file to the catalog of the library folder it\n"
    "runs in (the folder of SHLV.CNF), each stored exactly as an item typed on the\n"
    "add form. The header row names the columns, in any order: refno, date\n"
    "(MMDDYY or YYYY-MM-DD), author, title, publisher, copyright, source, cost,\n"
    "notes1, notes2, classno, callletters, subject1 to subject5. The whole file is\n"
    "checked first; any bad row is reported with its line and column, and then\n"
    "nothing is imported.\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 imported (or nothing to import); 1 nothing imported because of\n"
    "a problem, or the import stopped short (the items stored are reported);\n"
    "2 wrong command line.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage); code >= 0) return code;
  if (argc != 2) return UsageError(argc, argv, Usage, "one CSV file to import");
  const int code = RunProgram(argc, argv, ImportMain);
  if (ScreenKeptAfterEnd()) {
    // The engine stopped the run with its message on the (undrawn) screen.
    for (int row = 1; row <= ScreenRows; ++row) {
      std::string text = RowText(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    }
    for (const std::string& note : EndNotes()) std::fprintf(stderr, "shelvox-import: %s\n", note.c_str());
    return code == 0 ? 1 : code;
  }
  return code;
}
