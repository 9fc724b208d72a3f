/*
 * Entry point of the set-up program: it answers the standard options from the usage text below,
 * and otherwise hands the arguments to RunProgram with ConfigureMain as the body.
 */
#include <configure/configure.h>

namespace {

const ProgramUsage Usage = {
    "shelvox-configure", "[DRIVE PATH]",
    "The set-up program. Run it in the library folder: it edits the settings in\n"
    "SHLV.CNF (title, data and index paths, file names, colour) and then offers\n"
    "to create a new, empty set of the ten catalog files. Without SHLV.CNF, the\n"
    "two parameters DRIVE and PATH give the default data and index path\n"
    "DRIVE\\PATH\\ (configure C: CAT offers C:\\CAT\\). A drive letter X: stands\n"
    "for the folder in $SHLVOX_DRIVE_X, which must exist, as must the folders\n"
    "named under it. It needs a terminal of at least 80 x 25.\n"
    "\n"
    "Options (never taken as DRIVE or PATH):\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 whenever it ends by itself; 1 when standard input or output is\n"
    "not a terminal; 2 for a wrong option; otherwise the number of a run-time\n"
    "error while writing SHLV.CNF (5 access denied, 101 disk full ...).\n"};

}  // namespace

int main(int argc, char** argv) {
  // A code of 0 or more ends the program here, before RunProgram is called; a negative one lets
  // the start go on, with DRIVE and PATH still in argv.
  if (int code = CheckStandardOptions(argc, argv, Usage); code >= 0) return code;
  return RunProgram(argc, argv, ConfigureMain);
}
