// shelvox-check's parts beside the check itself.
#pragma once

// --rebuild: the index rebuild of the menu's "Rebuild indexes", run on the
// library of CatalogConfig (read already, engine started), with a progress
// line per phase on standard output and a summary line; what kept a phase
// from finishing also on standard error. True when every phase finished.
// An engine stop during the rebuild is reported and counts as unfinished;
// the files it left open are closed without writing.
bool RebuildForCheck(int argc, char** argv);
