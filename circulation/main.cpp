/*
 * Starts the circulation program and holds its help text. The standard options are dealt with
 * first, and a command line they settle ends the program there. Otherwise RunProgram is handed
 * CirculationMain as the body to run, and its result becomes the exit code.
 */
#include <circulation/circulation.h>

namespace {

const ProgramUsage Usage = {
    "shelvox-circulation", "",
    "The lending desk: patrons, check-out, check-in, renewals and the overdue\n"
    "list. Run it in a library folder, the folder that holds SHLV.CNF; the first\n"
    "time it offers to create the patron and loan files there (PATRONS.* and\n"
    "LOANS.* beside the catalog's files, settings in SHLV.CIR). It needs a\n"
    "terminal of at least 80 x 25.\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Environment:\n"
    "  SHLVOX_DRIVE_X   the folder that drive letter X: stands for (SHLVOX_DRIVE_C ...)\n"
    "  SHLVOX_PRINTER   where LPT1 goes: a file, a device or |command (default LPT1.PRN)\n"
    "\n"
    "Exit codes: 0 for every end of its own (leaving from the menu, no to the\n"
    "offer to create the files, a missing SHLV.CNF or catalog); 1 when standard\n"
    "input or output is not a terminal; 2 for a wrong option; otherwise the number\n"
    "of a run-time error (5 access denied, 101 disk full ...).\n"};

}  // namespace

int main(int argc, char** argv) {
  // Zero is an exit code too, so only a negative result means that the program should go on.
  if (int code = CheckStandardOptions(argc, argv, Usage); code >= 0) return code;
  return RunProgram(argc, argv, CirculationMain);
}
