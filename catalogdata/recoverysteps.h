// Files that other libraries keep under the catalog's lock and commit
// layer, beside the ten of the catalog: how the catalog's recovery repairs
// them too. A library registers its step once per program; RecoverLibrary
// runs every step after the catalog's own repair, with the catalog's files
// closed and the session and data locks held, so a step's writes are part
// of the one recovery unit.
#pragma once

#include <engine/engine.h>

// Registers step (once; a second registration of the same step is ignored).
void AddRecoveryStep(void (*step)());
// Runs the registered steps in the order they were added.
void RunRecoverySteps();

// The free list of a record file made anew after a cut-off unit: the
// header's chain as long as it is sound, then every other record that is
// not live (first word not 0), in record order.
void RemakeFreeList(RecordFile& f);
