// What the fuzz targets share (inside fuzz/ only).
#pragma once

#include <fuzz/fuzz.h>

// The process's temporary folder made (once) and entered.
void EnterFuzzFolder();
// The bytes as a file of the current folder, replacing it.
void WriteFuzzFile(const char* name, const uint8_t* data, size_t size);
// A promise broken: the reason on standard error, then abort.
[[noreturn]] void FuzzBroken(const char* what);
