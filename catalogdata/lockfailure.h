// Why the library's lock was not got, for the programs to tell the user.
#pragma once

#include <string>

// After BeginWriting returned false: empty when another program holds the
// session lock (the catalog is busy); otherwise, in words (code page 437, as the names), what
// the system refused: SHLV.LCK that cannot be made or opened for writing,
// or a lock on it that the system would not give. Such a writer writes
// nothing.
std::string LibraryLockFailure();
