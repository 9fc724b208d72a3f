// Units of work that reach the disk whole or not at all, after a kill or a
// power cut alike: a rollback journal under the record files.
//
// From UnitOfWorkBegin to UnitOfWorkCommit every write, cut and lengthening
// of a record file (FileWriteRecord, FileSetRecordCount, FileCreate) is held
// in memory, and the files' reads and lengths answer from it; nothing of the
// unit reaches a file before its commit. The commit then:
//   1. writes to the journal the original bytes of every 4 KB page that the
//      unit overwrites or cuts, each file's length and whether it was there,
//      the unit's generation and a checksum, and syncs the journal;
//   2. writes the files and syncs them, and the folders of the files made;
//   3. clears the journal's header and syncs it: the commit point.
// Bytes appended beyond a file's length at the unit's start need no copy:
// rolling back cuts the file to that length. A cut at any moment leaves the
// files as they were before step 2, or a whole journal that puts them back
// so, or the files as the unit made them. A torn journal (its checksum) is
// ignored: it cannot have been synced, so no file was touched yet.
#pragma once

#include <platform/platform.h>

#include <cstdint>
#include <string>
#include <string_view>

// The journal named (a DOS-style name, as the record files) serves the
// units until the next UnitOfWorkBegin. A unit already open goes on.
void UnitOfWorkBegin(std::string_view journalName, uint32_t generation);
bool UnitOfWorkOpen();
// StatusOk, or the status of the step that failed, the file it failed on in
// UnitOfWorkFailedFile and the reason in LastFileFailureWords. Room for the
// journal and for what the unit adds is asked of the disk before anything
// is written. Either way the unit's writes are dropped.
int UnitOfWorkCommit();
std::string UnitOfWorkFailedFile();
// After a failed commit: the failure was a disk too full (or a quota
// reached), and every file is as it was at the unit's start (the failure
// came before any file was written, or the journal put them back at once).
bool UnitOfWorkFailedForRoom();
// The unit's writes dropped; the files stay as they were at its start.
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
