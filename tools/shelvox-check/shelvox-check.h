// shelvox-check's parts beside the check itself.
#pragma once

#include <catalogdata/catalogdata.h>

#include <functional>
#include <string>

// --rebuild (checkrebuild.cpp): the index rebuild of the menu's "Rebuild
// indexes", run on the library of CatalogConfig (read already, engine
// started), with a progress line per phase on standard output and a
// summary line; what kept a phase from finishing also on standard error. True when every phase finished.
// An engine stop during the rebuild is reported and counts as unfinished;
// the files it left open are closed without writing.
bool RebuildForCheck(int argc, char** argv);

// The keys of the author, title and subject catalogs recomputed from the
// records (keys.cpp): an entry whose key is not its record's under the
// adding rule or the rebuild's (ties aside, KeyWithinTies), an entry that
// leads to no live record, and a live record with no entry or more than one
// are each reported, as one line, on the index concerned. A catalog is
// compared only when sound says that its index and the data files it needs
// (BookFile; SubjectFile for the subjects, whose items are found by their
// RefNo among the book records) passed their own checks; the files are
// read on read-only descriptors.
void CheckCatalogKeys(const std::function<bool(CatalogFileId)>& sound,
                      const std::function<void(CatalogFileId, const std::string&)>& report);

// The handle RecFileOpen would give, on a read-only descriptor; false when
// the file cannot be read so (keys.cpp).
bool OpenCatalogFileReadOnly(CatalogFileId id);

// After the header of an index is loaded into its handle: the index's
// settings from the table, its root as saved (main.cpp).
void TakeIndexSettings(const CatalogFileEntry& entry);

// The keyword index against the data (keywords.cpp): the entries the live
// items' words give under the configured KeywordSource, recomputed from the
// data files, and those the index holds. Words missing from the index (the
// index was full, or a run was cut off) go to missing as one line, entries
// the items do not give (a changed KeywordSource, a stale index) to stray.
// Compared only when the index and the data files it needs are sound.
void CheckKeywordIndex(const std::function<bool(CatalogFileId)>& sound,
                       const std::function<void(const std::string&)>& missing,
                       const std::function<void(const std::string&)>& stray);
