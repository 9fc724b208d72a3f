// shelvox-copycat [--target NAME|URL]... [--dry-run] [--reject FILE] ISBN...
// (or - for ISBNs one a line on standard input), run in a library folder:
// each ISBN looked up in the targets (copycat/copycat.h) in order until one
// finds it, its record mapped as the MARC import maps a record and stored
// through the import's check and store (tools/shelvox-import), one line per
// ISBN on standard output:
//
//   ISBN: stored as RefNo N from TARGET: TITLE
//   ISBN: would be stored as RefNo N from TARGET: TITLE   (--dry-run, then the fields)
//   ISBN: not found [(TARGET: what went wrong)...]
//   ISBN: refused: REASON
//   ISBN: not stored: REASON   (found, but its batch was not stored: the lock, no room)
//
// A wrong check digit is refused before any search; an ISBN already in the
// catalog (on an item's ISBN notes line) or given twice is refused. The
// network is waited on with no lock held: ISBNs are looked up as they come
// and the found ones stored in batches, a batch at the end of the list or
// whenever standard input has no more ISBN waiting (a barcode scanner).
#pragma once

#include <copycat/copycat.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <cstdio>
#include <string>
#include <vector>

struct CopycatOptions {
  std::vector<std::string> Targets;  // --target: names of SHLV.TGT or addresses; empty: the whole list
  bool DryRun = false;               // --dry-run
  std::string RejectFile;            // --reject: the ISBNs not stored, one a line
};

// The ISBNs of the list, or of in when the list is "-" alone. Returns the
// exit code: 0 every ISBN stored, 1 some not, 75 another program is
// writing the catalog.
int CopycatRun(const CopycatOptions& options, const std::vector<std::string>& isbns, std::FILE* in,
               std::FILE* out, std::FILE* err);

// The program body for RunProgram.
int CopycatMain(int argc, char** argv);
