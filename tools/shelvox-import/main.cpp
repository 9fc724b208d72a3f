// shelvox-import FILE, run in a library folder: bulk adding from a CSV or
// MARC 21 file. The tool has no screen of its own, so it runs on the headless
// presentation (nothing drawn, no terminal needed) and talks through
// standard output and standard error.
#include "shelvox-import.h"

int main(int argc, char** argv) {
  // Whole lines on standard output: with both streams sent to one file, a
  // notice left half in the buffer would be cut by a problem line.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
