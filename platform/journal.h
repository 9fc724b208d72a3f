// Units of work that reach the disk whole or not at all, after a kill or a
// power cut alike: a rollback journal under the record files.
//
// From UnitOfWorkBegin to UnitOfWorkCommit every write, cut and lengthening
// of a record file (FileWriteRecord, FileSetRecordCount, FileCreate) is held
// in memory, and the files' reads and lengths answer from it. The commit,
// and before it every spill (the held pages past UnitHoldLimit bytes, so a
// unit's memory stays bounded however much it writes):
//   1. writes to the journal what it lacks of the files about to be
//      written: each file's length at the unit's start and whether it was
//      there, and the original bytes of every 4 KB page below that length
//      that is overwritten or cut, each page once a unit; and syncs the
//      journal;
//   2. writes the held pages to the files and lets them go;
// and the commit then
//   3. syncs every file the unit wrote, and the folders of the files made;
//   4. clears the journal's header and syncs it: the commit point.
// Bytes appended beyond a file's length at the unit's start need no copy:
// rolling back cuts the file to that length. No byte of a file is written
// before the journal synced names the file and holds the original of every
// byte the write replaces. So a cut at any moment leaves the files as they
// were at the unit's start, or a whole journal that puts them back so, or
// the files as the unit made them. A torn part of the journal (its
// checksums) is ignored with all that follows it: it cannot have been
// synced, so no byte it would put back was overwritten yet.
#pragma once

#include <platform/platform.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The journal named (a DOS-style name, as the record files) serves the
// units until the next UnitOfWorkBegin. A unit already open goes on.
void UnitOfWorkBegin(std::string_view journalName, uint32_t generation);
bool UnitOfWorkOpen();
// StatusOk, or the status of the step that failed, the file it failed on in
// UnitOfWorkFailedFile and the reason in LastFileFailureWords. Room for the
// journal and for what the unit adds is asked of the disk before anything
// is written. Either way the unit's writes are dropped. A spill that
// failed lost the unit already: the write that called for it failed with
// its status, the files were put back then, and the commit says so again.
int UnitOfWorkCommit();
std::string UnitOfWorkFailedFile();
// After a failed commit: the failure was a disk too full (or a quota
// reached), and every file is as it was at the unit's start (the failure
// came before any file was written, or the journal put them back at once).
bool UnitOfWorkFailedForRoom();
// The unit's writes dropped; the files stay as they were at its start
// (what spills wrote put back from the journal).
void UnitOfWorkAbandon();
// The unit writes f's file whole, and its owner can make it again from other
// files: no original of it is journaled, the commit writes it over where it
// lies, and a rollback leaves it as the cut left it. The owner must know,
// durably and before the commit, that it is to be made again after a cut.
void UnitOfWorkRemade(PlatformFile& f);

// Whether the journal is whole and valid: a unit was cut off in its commit.
bool JournalPending(std::string_view journalName);
// The files put back as the whole journal holds them, synced, then the
// journal cleared (synced). rolledBack: there was one. Safe to cut off at
// any write and to run again. StatusOk, or the failing step's status.
int JournalRollBack(std::string_view journalName, bool& rolledBack);
// The journal taken away at a clean close; no journal is no failure.
int JournalRemove(std::string_view journalName);

// What a rollback would take from the journal at linuxPath: each file it
// names (its Linux path, its length at the unit's start, -1: the unit made
// it, JournalRemadeStart: remade by its owner) with the byte ranges whose
// originals it holds. false: nothing to roll back. For the checks of the
// commit's order.
constexpr int64_t JournalRemadeStart = -2;
struct JournalCover {
  struct File {
    std::string Path;                                // Linux path
    int64_t StartBytes = 0;                          // -1: made by the unit; JournalRemadeStart
    std::vector<std::pair<int64_t, int64_t>> Saved;  // offset, length of each original
  };
  std::vector<File> Files;  // in the order the journal names them
};
bool ReadJournalCover(const std::string& linuxPath, JournalCover& cover);

// The held bytes that start a spill (0: the usual 2 MB), and what the
// units did since the process's last reset: the most bytes held at once,
// and the spills made before a commit.
void SetUnitHoldLimitForTest(int64_t bytes);
int64_t UnitHeldBytesPeak();
long UnitSpills();
