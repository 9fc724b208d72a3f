// The recovery of a library whose last unit of work was cut off, run by
// whichever program opens the library first after the crash.
#pragma once

#include <catalogdata/library.h>
#include <catalogdata/rebuild.h>

// The recovery of a library whose last unit of work was cut off: a whole
// journal (SHLV.JNL) puts every file back as it was at the last commit,
// byte for byte. Then, as one unit of its own: book records the engine
// cannot have written (BookRecordImpossible) are deleted with the notes and
// subjects no other book owns, and the seven indexes rebuilt without them
// when there were any, or when a rebuild was cut off (SHLV.RBD); SHLV.NXT (in the current folder) is raised above the
// highest reference number in use; the registered recovery steps run. An
// index that cannot be created (no room) is the engine's fatal stop with
// the reason, nothing of the repairs kept, and the library stays marked for
// the next start. Needs the file set closed and the session lock; leaves
// the set closed.
void RecoverLibrary();
// How the recovery tells what it does: the catalog on its screen, the tools
// on standard error. Starting before anything is done, Finished after
// everything, with the locks let go, Failed when it cannot finish. nullptr:
// nothing told.
struct LibraryRecoveryNotice {
  void (*Starting)() = nullptr;
  void (*Finished)() = nullptr;
  const RebuildHooks* Rebuild = nullptr;  // the rebuild's progress; nullptr: none shown
  // An index could not be made again (phase says which and why): told just
  // before the engine's fatal stop for it, the library left marked.
  void (*Failed)(const RebuildPhaseResult& phase) = nullptr;
};
extern LibraryRecoveryNotice RecoveryNotice;
// The texts the tools print.
constexpr const char* RecoveryStartingText =
    "the last change to this catalog was cut off (a crash, kill, power cut or full disk); putting back the last "
    "change that was completed";
constexpr const char* RecoveryFinishedText = "catalog recovered: as it was after the last completed change";
