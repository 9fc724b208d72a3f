/*
 * Checks the lending files one by one, then the rules across them, and can rebuild their indexes.
 * CheckLendingFiles puts a file's id in Lending.Current, has RunProgram call CheckOne, and reads
 * the findings back from Lending, since the run's body has no other way to receive or return them.
 * CloseAll must follow each run, because the bodies leave their handles open.
 * RebuildLendingForCheck is the separate path that writes, inside a lending unit.
 */
#include "lending.h"

#include <lending/lending.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct LendingCheck {
  LendingFileId Current{};
  std::vector<std::string> Problems[LendingFileCount];
  int32_t Counts[LendingFileCount] = {};  // live records or entries
  bool Opened[LendingFileCount] = {};
} Lending;

// Resets the handle, opens it read-only and loads the header. An index also needs its key length,
// duplicates setting and root set here before IndexCheck can walk it.
bool OpenReadOnly(LendingFileId id) {
  const LendingFileEntry& e = LendingFileTable[static_cast<size_t>(id)];
  RecordFile& f = LendingHandle(id);
  // The table gives an index's key length, not its record length, so the latter is derived from
  // it.
  const int recLen = e.IsIndex ? IndexRecLen(e.Length) : e.Length;
  if (e.IsIndex)
    LendingFiles.*e.Index = IndexFile{};
  else
    f = RecordFile{};
  if (FileOpenReadOnly(f.File, LendingFileName(id).substr(0, MaxNameLength), recLen) != StatusOk) return false;
  RecFileLoadHeader(f);
  if (e.IsIndex) {
    IndexFile& ix = LendingFiles.*e.Index;
    ix.Duplicates = e.Duplicates;
    ix.KeyLength = static_cast<int16_t>(e.Length);
    ix.Root = ix.SavedRoot;
  }
  return true;
}

void CloseAll() {
  for (const LendingFileEntry& e : LendingFileTable) {
    RecordFile& f = LendingHandle(e.Id);
    if (f.File.Fd >= 0) FileClose(f.File);  // never the engine's close: it would write
  }
  EngineInit();
}

// One file's integrity check, in a run of its own: an engine stop on bad
// bytes is the finding for this file.
int CheckOne(int, char**) {
  const size_t i = static_cast<size_t>(Lending.Current);
  const LendingFileEntry& e = LendingFileTable[i];
  if (!OpenReadOnly(e.Id)) {
    Lending.Problems[i].push_back("cannot be opened for reading");
    return 0;
  }
  Lending.Opened[i] = true;
  const IntegrityReport r = e.IsIndex ? IndexCheck(LendingFiles.*e.Index) : RecFileCheck(LendingHandle(e.Id));
  for (const std::string& p : r.Problems) Lending.Problems[i].push_back(p);
  if (e.IsIndex) {
    Lending.Counts[i] = r.Entries;
  } else {
    std::vector<uint8_t> image(static_cast<size_t>(e.Length));
    RecordFile& f = LendingHandle(e.Id);
    // Slot 0 is the header, so records start at 1; a first word of 0 marks a live one.
    for (int16_t n = 1; n < f.SlotCount; ++n) {
      RecFileRead(f, n, image.data());
      if (GetWord(image.data()) == 0) ++Lending.Counts[i];
    }
  }
  return 0;
}

std::vector<std::string> Rules;

// Unlike CheckOne, this holds all the files open at once, because the rules compare them with each
// other.
int CheckRules(int, char**) {
  for (const LendingFileEntry& e : LendingFileTable)
    if (!OpenReadOnly(e.Id)) return 0;
  Rules = LendingRulesHold();
  return 0;
}

}  // namespace

void RebuildLendingForCheck() {
  // Read before BeginLendingUnit sets the mark itself; afterwards a cut-off change could not be
  // told from this rebuild.
  const bool marked = LendingMarked();
  // The mark first: a rebuild cut off is finished by the next desk run.
  BeginLendingUnit();
  if (marked)
    RecoverLendingFiles();
  else
    RebuildLendingIndexes();
  CommitLendingUnit();
  std::printf("lending: %s\n", marked ? "the cut-off change at the desk repaired, indexes rebuilt"
                                       : "indexes rebuilt from PATRONS.DAT and LOANS.DAT");
}

int CheckLendingFiles(int argc, char** argv) {
  Lending = LendingCheck{};
  const std::vector<LendingFileId> missing = LendingFilesMissing();
  // Only a complete absence means there is no lending desk. With three files missing, those three
  // are reported and the exit code is 1.
  if (static_cast<int>(missing.size()) == LendingFileCount) {
    std::printf("lending: no lending files (circulation creates them on its first run)\n");
    return 0;
  }
  int damaged = 0;
  for (const LendingFileEntry& e : LendingFileTable) {
    const size_t i = static_cast<size_t>(e.Id);
    std::string line = LendingFileName(e.Id);
    // At least two blanks follow the name, and the verdict starts at column 14 or later:
    // PATRONS.DAT, 11 characters, is padded to 14.
    line.resize(std::max<size_t>(line.size() + 2, 14), ' ');
    if (std::find(missing.begin(), missing.end(), e.Id) != missing.end()) {
      std::printf("%smissing\n", line.c_str());
      ++damaged;
      continue;
    }
    Lending.Current = e.Id;
    RunProgram(argc, argv, CheckOne);
    // A screen kept after the run means the engine stopped; its message becomes this file's
    // finding, and PlatformReset clears the screen for the next run.
    if (ScreenKeptAfterEnd()) {
      std::string message;
      for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = RowText(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and skipped.
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) message += (message.empty() ? "" : "; ") + text;
      }
      Lending.Problems[i].push_back(message);
      PlatformReset();
    }
    CloseAll();
    const bool sound = Lending.Problems[i].empty();
    if (!sound) ++damaged;
    std::printf("%s%-10s%d %s\n", line.c_str(), sound ? "OK" : "DAMAGED", Lending.Counts[i],
                e.IsIndex ? "entries" : "records");
    for (const std::string& p : Lending.Problems[i]) std::printf("    %s\n", p.c_str());
  }
  int code = damaged > 0 ? 1 : 0;
  // The rules are tried only on a full set of sound files.
  if (damaged == 0) {
    RunProgram(argc, argv, CheckRules);
    CloseAll();
    for (const std::string& rule : Rules) std::printf("    %s\n", Cp437ToUtf8(rule).c_str());
    if (!Rules.empty()) code = 1;
  }
  std::printf("lending: %d files: %d OK, %d damaged or missing, %zu rule%s broken\n", LendingFileCount,
              LendingFileCount - damaged, damaged, Rules.size(), Rules.size() == 1 ? "" : "s");
  // A mark alone gives exit code 1, even when every file is OK.
  if (LendingMarked()) {
    std::printf("%s: lending marked: a change at the lending desk was cut off; the next circulation or "
                "catalog run repairs it\n",
                Cp437ToUtf8(LockFilePath()).c_str());
    code = 1;
  }
  return code;
}
