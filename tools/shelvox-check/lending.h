// shelvox-check's part for the lending files of circulation (lending.h):
// each of the seven files through the engine's integrity check on a
// read-only descriptor, then the lending rules across them (every index
// holds exactly its records' entries, every loan its patron, no item lent
// twice), one report line per file and the findings under it. A library
// without any of the seven has no lending desk: one line says so.
#pragma once

// With the reader's lock held. Returns 1 when a file is damaged, missing
// from a set that is otherwise there, or a rule is broken, or the lending
// mark says a unit was cut off; 0 otherwise.
int CheckLendingFiles(int argc, char** argv);

// --rebuild, in the writer's session: the five lending indexes made anew
// from the two data files as a unit of its own (a cut-off lending unit is
// recovered whole instead), with one line on standard output.
void RebuildLendingForCheck();
