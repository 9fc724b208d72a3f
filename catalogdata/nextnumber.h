// SHLV.NXT, in the current directory: the reference number the add form
// offers next, which every program that adds items reads and raises.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     length of the text, 0-5 (a larger value reads as 5)
//   1       5     the text, normally the number right-aligned in blanks
//
// A file shorter than these 6 bytes holds no number. The file is written
// over in place and then cut to its one record: a crash at any moment
// leaves the old number or the new one, never an empty file.
#pragma once

#include <platform/platform.h>

#include <string>
#include <string_view>

constexpr const char* NextNumberFileName = "SHLV.NXT";

// The text SHLV.NXT holds, through the handle f (closed again), up to 5
// characters: true with text; false, text left as it was, when there is no
// number (the file cannot be opened, or is shorter than its record).
// Another read failure: RunTimeError naming the file.
bool ReadNextNumberFile(PlatformFile& f, std::string& text);

// The number to offer: ReadNextNumberFile's text, or "    1" when the file
// holds none (a number already used is refused as a duplicate when saved).
std::string NextRefNoInFile(PlatformFile& f);

// SHLV.NXT holding text (its first 5 characters), through the handle f
// (closed again), synced to the disk first when sync. A failure:
// RunTimeError naming the file.
void WriteNextNumberFile(PlatformFile& f, std::string_view text, bool sync = false);
