// The recovery of a library whose last unit of work was cut off, run by
// whichever program opens the library first after the crash.
#pragma once

#include <catalogdata/library.h>
#include <catalogdata/rebuild.h>

// The recovery of a library whose last unit of work was cut off: a change
// whose intent is still pending is undone first (the item's old records
// written back, the records of its RefNo that the change added deleted);
// then in the three data files, notes and subject records whose item has no book record
// (an item is saved book record last) are deleted and each free list is made
// anew from the records that are not live (its valid start kept in order);
// then the seven indexes are rebuilt by RebuildCatalogIndexes, and SHLV.NXT
// (in the current folder) is raised above the highest reference number in
// use; everything is committed. An index that cannot be created (no room)
// is the engine's fatal stop with the reason, and the library stays marked
// for the next start. Needs the file set closed and the session lock;
// leaves the set closed.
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
    "the last change to this catalog was cut off (a crash, kill or full disk); rebuilding its indexes";
constexpr const char* RecoveryFinishedText = "catalog recovered: indexes rebuilt, next reference number raised";
