// Index rebuild: the seven indexes made anew from the three data files.
//
// RebuildCatalogIndexes re-creates the seven index files empty and fills
// them again from the three data files, phase by phase:
//
//   PHASE    DATA FILE     INDEXES RE-CREATED                     NEEDS
//   Book     BookFile      BookRefIndex, AuthorIndex, TitleIndex  -
//   Subject  SubjectFile   SubjectRefIndex, SubjectIndex          Book done
//                          (reads BookFile through BookRefIndex)
//   Notes    NoteFile      NoteRefIndex                           -
//   Keyword  BookFile      KeywordIndex                           -
//                          (reads SubjectFile and NoteFile when KeywordSource
//                          takes words from them and they are there)
//
// The keyword phase stores the words of every live book as KeywordSource
// now says (so it is the way to apply a changed setting), as far as the
// index has room (ItemsLeftOut counts the items it had none for).
//
// One function serves every caller: the menu's
// "Rebuild indexes" (screen hooks), shelvox-check --rebuild (console hooks)
// and the automatic recovery after an interrupted run (its own hooks or
// none). The function never draws and never reads a key: everything a
// caller shows goes through the hooks.
//
// Keys as an item's keys are made, except in two places: an author whose
// first character is not above a blank (25 blanks included) is filed under
// its title key alone (MakeRebuildAuthorCatalogKey), and a subject key takes
// the first 8 bytes of the book's author key whatever its author-catalog key
// holds (MakeRebuildSubjectCatalogKey). Only live records (Status 0) are
// indexed, in record-number order, so equal keys get tie bytes 0, 1, ... in
// record-number order. A second live record with the same RefNo gets no
// entry in the unique reference index (refused silently); in the book phase
// it still gets its catalog entries. A subject whose RefNo is not in the
// rebuilt BookRefIndex keeps its SubjectRefIndex entry and gets no
// SubjectIndex entry.
//
// What ends a phase early, and what follows:
//   - its data file does not exist: DataFileMissing; its indexes are left as
//     they were. A missing BookFile ends the whole rebuild (nothing is
//     re-created); a missing SubjectFile goes on with the notes phase; a
//     missing NoteFile ends the rebuild after the subject phase.
//   - one of its index files cannot be created (a folder gone, a file that
//     cannot be written, too little room on the disk for the index at its
//     largest): IndexNotCreated, and the phase stops before any record is
//     read. The room and the files already there are tried before anything
//     is emptied, so usually all of the phase's indexes keep their contents;
//     an index that could only fail at its own creation (a new file in a
//     folder that cannot be written) leaves those before it empty but sound.
//     Nothing is inserted into a file that is not open. A subject phase
//     whose book phase did not finish is skipped (Skipped, no hook), since
//     its keys come from the rebuilt BookRefIndex; the notes phase still
//     runs.
// Every file a phase opens or creates is closed before the next phase and
// before the return, on every path but the engine's fatal stop (an I/O
// failure while reading or writing, a data file whose folder is gone, a
// damaged data file), which ends the program as everywhere else. Running the
// rebuild again after the cause is removed repairs everything.
//
// Needs the catalog file set closed (the handles of CatalogFiles are used)
// and CatalogConfig read; leaves it closed. Hooks are plain function
// pointers, each may be nullptr (nothing done).
//
// Adding a phase (the keyword index): a value in RebuildPhase before
// RebuildPhaseCount, its row in the phase table of catalogdata/rebuild.cpp
// (data file, indexes, the phase it needs, its fill routine) and its name in
// RebuildPhaseName; callers that show texts per phase add their row too.
#pragma once

#include <catalogdata/fileset.h>

#include <array>
#include <cstdint>
#include <string>

enum class RebuildPhase : int { Book, Subject, Notes, Keyword };
constexpr int RebuildPhaseCount = 4;

// "BOOK", "SUBJECT", "NOTES", "KEYWORD": the phase as the screen texts name it.
const char* RebuildPhaseName(RebuildPhase phase);

enum class RebuildOutcome {
  NotRun,           // not reached: the rebuild ended before this phase (BookFile missing)
  Done,             // its indexes re-created and filled from every live record
  DataFileMissing,  // its data file does not exist; its indexes untouched
  IndexNotCreated,  // an index file could not be created; no record read
  Skipped,          // needs a phase that did not finish; its indexes untouched
};

struct RebuildPhaseResult {
  RebuildOutcome Outcome = RebuildOutcome::NotRun;  // how the phase ended
  int32_t RecordsIndexed = 0;  // live records of the data file passed to the indexes
  CatalogFileId FailedFile = CatalogFileId::BookFile;  // DataFileMissing, IndexNotCreated: which file
  std::string FailedFileName;  // its name as configured (path + base + extension)
  int FailureStatus = 0;       // the platform's status number (2 file not found, 3 path, 5 access, 101 room)
  std::string FailureReason;   // the status in words: "path not found", "access denied", ...
  int32_t ItemsLeftOut = 0;    // keyword phase: items whose keywords found no room in the index
};

struct RebuildResult {
  std::array<RebuildPhaseResult, RebuildPhaseCount> Phases;  // by RebuildPhase
};

// True when every phase is Done.
bool RebuildComplete(const RebuildResult& result);

struct RebuildHooks {
  // The phase's data file is open and its indexes are about to be created
  // (the menu shows the phase's texts here and sets the yellow foreground).
  void (*PhaseStarted)(RebuildPhase phase) = nullptr;
  // Live record n of the phase's data file has its entries; n grows.
  void (*RecordIndexed)(RebuildPhase phase, int16_t n) = nullptr;
  // The phase's data file does not exist (result.FailedFile says which).
  // The menu shows the phase's message and waits for a key here; the
  // rebuild goes on as above when the hook returns.
  void (*DataFileMissing)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
  // An index file of the phase cannot be created (result.FailedFile,
  // FailureStatus, FailureReason); every file of the phase is already
  // closed, and the phase is over.
  void (*IndexNotCreated)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
  // The phase is over, whatever its outcome (not called for NotRun).
  void (*PhaseFinished)(RebuildPhase phase, const RebuildPhaseResult& result) = nullptr;
};

RebuildResult RebuildCatalogIndexes(const RebuildHooks& hooks);

// SHLV.RBD beside SHLV.LCK: a rebuild under the writer's lock is under way.
// Its phases write the indexes over where they lie, with no copy of their
// old bytes in the journal, so a phase cut off in its commit can leave them
// torn; while the file is there, the recovery makes the seven indexes again.
// Made (and synced) before the first phase's commit, taken away after the
// last phase.
constexpr const char* RebuildMarkFileName = "SHLV.RBD";
bool RebuildMarked();
void ClearRebuildMark();
