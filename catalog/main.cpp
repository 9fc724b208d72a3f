/*
 * Starts the catalog program: the standard options are checked first and can end it at once, then
 * --public is noted in CatalogProgram, and RunProgram is handed CatalogMain. The flag has to be
 * set before that call, because the catalog menu reads it while the program runs.
 */
#include <catalog/catalog.h>

namespace {

// The adjacent literals join into one string, so each line of the text carries its own \n.
const ProgramUsage Usage = {
    "shelvox-catalog", "[--public]",
    "The day-to-day card-catalog program. Run it in a library folder, the folder\n"
    "that holds SHLV.CNF (made by configure). Its main menu leads to the on-line\n"
    "catalog, adding items, changing and deleting them, the reference list and\n"
    "the index rebuild. It needs a terminal of at least 80 x 25.\n"
    "\n"
    "Options:\n"
    "  --public   a public terminal for readers: the on-line catalog alone, with\n"
    "             no way to the main menu, the forms or the rebuild; it ends on\n"
    "             SIGTERM or SIGHUP, or when the staff type Ctrl-X then Ctrl-Q at\n"
    "             the catalog menu\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Environment:\n"
    "  SHLVOX_DRIVE_X   the folder that drive letter X: stands for (SHLVOX_DRIVE_C ...)\n"
    "  SHLVOX_PRINTER   where LPT1 goes: a file, a device or |command (default LPT1.PRN)\n"
    "\n"
    "Exit codes: 0 for every end of its own (leaving from the menu, and the stops\n"
    "for a missing SHLV.CNF or missing catalog files, whose message stays in the\n"
    "terminal); 1 when standard input or output is not a terminal; 2 for a wrong\n"
    "option; otherwise the number of a run-time error (5 access denied, 101 disk\n"
    "full ...). The manual tells more (Getting Started; QUESTIONS and ANSWERS).\n"};

}  // namespace

int main(int argc, char** argv) {
  // Zero or more is an exit code to return now; a negative result lets the start go on.
  if (int code = CheckStandardOptions(argc, argv, Usage, {"--public"}); code >= 0) return code;
  // Starts at 1 to pass over the program's name; a repeated --public changes nothing.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--public") CatalogProgram.PublicTerminal = true;
  return RunProgram(argc, argv, CatalogMain);
}
