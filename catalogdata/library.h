// Sharing the library: the lock file, the units of work and their commit
// points (each unit reaching the files whole through the journal SHLV.JNL,
// unitjournal.h).
//
// SHLV.LCK lies in the data folder (DataPath), is created when missing and is
// no part of the ten files:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Mark: 1 from just before the first write of a unit of work
//                 until its commit, 0 otherwise
//   2       4     Generation: unsigned 32-bit, raised by every commit
//   6       2     zeros
//
// Bytes 16-31 hold the lending mark (lending.h); nothing else past byte 8
// is written, and what an earlier program left from offset 128 is not read.
//
// A shorter file reads as mark 0, generation 0. The kernel locks sit on bytes
// past the data and are released by the kernel when a process ends:
//
//   byte 64   session lock: the one writer holds it exclusively while it has
//             catalog files open for writing
//   byte 65   data lock: the writer holds it exclusively from the first write
//             of a unit to its commit; a reader holds it shared while it
//             reads, and lets it go while it waits for a key
//
// A mark that is set while no process holds the session lock is a unit cut
// off by a crash: whoever opens the library then recovers it first.
#pragma once

#include <catalogdata/fileset.h>
#include <platform/platform.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* LockFileName = "SHLV.LCK";
constexpr int LockRecordSize = 8;
constexpr int64_t SessionLockByte = 64;
constexpr int64_t DataLockByte = 65;
constexpr int WriterBusyWaitMs = 5000;  // how long a tool waits for another writer

enum class LibraryAccess { None, Reading, Writing };

struct LibraryLockState {
  PlatformFile File;                          // SHLV.LCK while the library is in use
  LibraryAccess Access = LibraryAccess::None; // what this program does with it
  bool InUnit = false;                        // writer: a unit is being written
  bool DataLocked = false;                    // the data lock is held (shared or exclusive)
  uint32_t Generation = 0;                    // as last read or written
  std::vector<std::string> CreatedFiles;      // created since the last commit: their folders are synced
  bool MarkFound = false;                     // reader without recovery: the library is marked
  bool Recovering = false;                    // the recovery runs: its units commit files only
  // Run by each commit before the unit goes through the journal, so its
  // writes (SHLV.NXT, the import's progress) are part of the unit; cleared
  // by EndWriting.
  void (*CommitHook)() = nullptr;
  // Run once when a reader has waited a few seconds for another program's
  // unit (that program may be stopped); nullptr: nothing told.
  void (*WaitNotice)() = nullptr;
  // A reader's current entries, kept while it waits: index handle, ref, key.
  struct Place {
    IndexFile* Index;
    bool Current;
    int16_t Ref;
    std::string Key;
  };
  std::vector<Place> Places;
};
extern LibraryLockState LibraryLock;

// SHLV.LCK's name: DataPath + "SHLV.LCK".
std::string LockFilePath(const CatalogSettings& settings = CatalogConfig);

// The writer's session. False when another program holds the session lock,
// after waiting up to waitMs for it (the catalog does not wait; the tools
// wait WriterBusyWaitMs). A library left marked by a crash is recovered
// here before the function returns true.
// recover false: a marked library is left as it is (configure's creation,
// which replaces every file anyway).
bool BeginWriting(int waitMs = 0, bool recover = true);
// After the files are closed: the locks released, SHLV.LCK closed.
void EndWriting();
// After a stop in the middle of a unit that the program outlives (a tool
// that goes on): the locks released, the mark left set for the recovery.
void AbandonWriting();
// Before the first write of a unit: the data lock taken exclusively (waiting
// for readers to finish their reads), the mark set, and the unit's writes
// held for its commit through the journal (platform/journal.h). Nothing
// when a unit is already under way.
void BeginCatalogUnit();
// The commit: every open catalog file committed (pages written back,
// headers written), the CommitHook run, then the unit through the journal
// (the original pages synced, the files written and synced, the folders of
// files created synced, the journal cleared and synced: the commit point),
// then the generation raised, the mark cleared and the data lock released.
// Nothing when no unit is under way.
void CommitCatalogUnit();
// Room on the disk for one unit that adds books, notes and subject records:
// the records, the index pages the inserts can add, in whole blocks, on the
// data and the index folder. A unit that does not fit is not begun.
bool RoomForCatalogUnit(int books, int notes, int subjects);

// A reader's visit: the data lock shared (waiting while a unit is written),
// a crashed writer's library recovered first, and the wait hooks that let
// the lock go while the program waits for a key; when the generation has
// moved on at the next read, every open catalog file is read again and each
// index returns to its current entry by its key.
// recover false (shelvox-check, which changes nothing): a library left
// marked by a crash is read as it is and MarkFound says so.
void BeginReading(bool recover = true);
void EndReading();

// Ends whichever of the two is under way (an orderly end; files closed first).
void EndLibraryAccess();

// The mark as SHLV.LCK holds it now, or a whole journal (a unit cut off in
// its commit), read without any lock; false when there is neither.
bool LibraryMarkedForRecovery(const CatalogSettings& settings = CatalogConfig);

// Commits every open file of the set (the commit point without the lock).
void CommitCatalogFiles();
