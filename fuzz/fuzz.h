// Fuzz targets: each takes any bytes, runs one input through a part of the
// system that reads outside data, and returns 0. An outcome the part does
// not allow (an exception other than the program's own end, a broken
// promise of the part) aborts, so libFuzzer and the sanitizers see it.
//
// The same functions serve two builds: the fuzzing build (clang, libFuzzer;
// tools/fuzz TARGET SECONDS) and the normal test suite, which replays the
// seed corpus fuzz/corpus/TARGET/ through them.
//
// Each target works in a temporary folder of its own, made and entered at
// its first call and removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Index and record files of any bytes opened and walked through the engine:
// integrity checks, steps both ways, searches, inserts, removals, adds and
// deletes. Only success and the engine's fatal stop may come of it; a file
// the integrity check calls sound must walk without a stop, giving as many
// entries as the check counted, in order.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     key length of the index: 1 + byte % 40
//   1       1     bit 0: duplicates allowed
//   2       1     record length of the record file: 8 + byte % 200
//   3       2     length of the index file's part (16-bit little-endian;
//                 cut to what there is)
//   5       ...   the index file, then the record file
int FuzzEngineFiles(const uint8_t* data, size_t size);

// The bytes as SHLV.CNF, read by configure's reader and by catalog's start
// (sign-on and all), then the file set's names formed and compared.
int FuzzConfiguration(const uint8_t* data, size_t size);

// The bytes as a CSV file imported into a fresh empty library; afterwards
// every file of the library must pass the integrity check.
int FuzzCsvImport(const uint8_t* data, size_t size);

// MARC 21 records imported into a fresh empty library, as the CSV above.
// The first byte: bit 0 MARCXML (else ISO 2709), bit 1 --cut, bit 2
// transliteration; the rest is the file. With bit 3 the rest is instead a
// server's answer to a look-up, taken as shelvox-copycat takes one (bit 4:
// the target's character set is MARC-8).
int FuzzMarcImport(const uint8_t* data, size_t size);

// The bytes as what curses hands the terminal presentation, 3 bytes an
// event (bit 7 of the first: a function key; the rest the key number),
// decoded into PC codes, which must be well formed (a 0 only before a scan
// code the system knows), then typed into a text field.
int FuzzKeyDecoder(const uint8_t* data, size_t size);

// By name ("files", "config", "csv", "marc", "keys"); nullptr for another name.
using FuzzTarget = int (*)(const uint8_t* data, size_t size);
FuzzTarget FuzzTargetNamed(std::string_view name);
