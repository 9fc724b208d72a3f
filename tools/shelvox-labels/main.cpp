// shelvox-labels, run in a library folder: spine labels, barcode labels and
// catalog cards as PDF. The tool has no screen of its own, so it runs on the
// headless presentation and talks through standard output and standard error.
#include "shelvox-labels.h"

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, LabelsMain);
  if (ScreenKeptAfterEnd()) {
    // The engine stopped the run with its message on the (undrawn) screen.
    for (int row = 1; row <= ScreenRows; ++row) {
      std::string text = RowText(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    }
    for (const std::string& note : EndNotes())
      std::fprintf(stderr, "shelvox-labels: %s\n", note.c_str());
    return code == 0 ? 1 : code;
  }
  return code;
}
