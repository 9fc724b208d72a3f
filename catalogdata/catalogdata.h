// Catalog data: every module of the library's data layer, for the programs
// that use them all. Each header opens with its own rules:
//
//   HEADER         WHAT
//   records.h      the three record layouts, reference numbers, the room in a record file
//   sortkeys.h     the filing alphabet and the packed sort keys
//   catalogkeys.h  the catalog indexes' keys and the tie rule
//   config.h       SHLV.CNF
//   fileset.h      the ten files of the catalog
//   keywords.h     the keyword index
//   library.h      SHLV.LCK: the locks, units of work and their commits
//   recovery.h     the recovery after a unit was cut off
//   rebuild.h      the index rebuild
//   nextnumber.h   SHLV.NXT: the next reference number
//
// All integers on disk are little-endian. Keys are byte strings compared
// bytewise unsigned.
#pragma once

#include <catalogdata/catalogkeys.h>
#include <catalogdata/config.h>
#include <catalogdata/fileset.h>
#include <catalogdata/keywords.h>
#include <catalogdata/library.h>
#include <catalogdata/nextnumber.h>
#include <catalogdata/rebuild.h>
#include <catalogdata/records.h>
#include <catalogdata/recovery.h>
#include <catalogdata/sortkeys.h>
#include <engine/engine.h>
#include <platform/platform.h>
#include <toolkit/toolkit.h>
