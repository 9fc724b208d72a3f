// The rollback journal of the library's units of work, and what the
// recovery tells. Every unit between BeginCatalogUnit and CommitCatalogUnit
// reaches the disk through the journal (platform/journal.h), whatever
// program writes it and whatever files it writes.
#pragma once

#include <catalogdata/catalogdata.h>

#include <string>
#include <string_view>

// SHLV.JNL, beside SHLV.LCK: the original bytes of a unit being committed.
// Cleared at every commit, taken away at a clean close; a whole one after a
// crash puts the files back as they were at the last commit.
constexpr const char* JournalFileName = "SHLV.JNL";
std::string JournalFilePath(const CatalogSettings& settings = CatalogConfig);

// CommitCatalogUnit, but a disk too full for the commit stores nothing and
// gives false: the unit dropped, every file as it was at the unit's start
// and read again so, the data lock let go. Any other failure is the
// engine's stop, as with CommitCatalogUnit.
bool CommitCatalogUnitIfRoom();

// A commit or a rollback that failed (platform/journal.h's status): the
// engine's stop, named after the file it failed on. The journal puts the
// files back at the next start.
void CheckUnitOfWork(int status);

// A live book record that the engine cannot have written: its RefNo empty
// or not a number (a zero-filled record among them). The recovery deletes
// such records and the rebuild and the readers pass over them; shelvox-check
// reports them.
bool BookRecordImpossible(const BookRecord& book);
// The same test of a RefNo as the record holds it.
bool RefNoImpossible(std::string_view refNo);
// How many such records the last recovery deleted.
extern int RecoveryRepairs;
