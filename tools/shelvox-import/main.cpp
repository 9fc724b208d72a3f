// shelvox-import FILE, run in a library folder: bulk adding from a CSV or
// MARC 21 file. The tool has no screen of its own, so it runs on the headless
// presentation (nothing drawn, no terminal needed) and talks through
// standard output and standard error.
#include "shelvox-import.h"

int main(int argc, char** argv) {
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
