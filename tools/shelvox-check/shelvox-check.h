// shelvox-check's parts beside the check itself.
#pragma once

#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// --rebuild (checkrebuild.cpp): the index rebuild of the menu's "Rebuild
// indexes", run on the library of CatalogConfig (read already, engine
// started), with a progress line per phase on standard output and a
// summary line; what kept a phase from finishing also on standard error. True when every phase finished.
// An engine stop during the rebuild is reported and counts as unfinished;
// the files it left open are closed without writing.
bool RebuildForCheck(int argc, char** argv);

// The live records of the three data files as the check read them
// (main.cpp), kept for the key and keyword checks so that each data file is
// read once. A file's records are complete when the file passed its own
// check (the sound of the checks below). Of a book only what its index
// entries are made of is read (ReadBookIndexFields).
struct CheckedRecords {
  CatalogData Data;                     // Books with their record numbers
  std::vector<int16_t> SubjectNumbers;  // the record number of each of Data.Subjects
};
const CheckedRecords& RecordsRead();
// The entries of an index as the check's walk met them, in key order; empty
// unless the index passed its own check.
using IndexEntries = std::vector<std::pair<std::string_view, int16_t>>;  // views into the check's own copy
const IndexEntries& EntriesRead(CatalogFileId id);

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
