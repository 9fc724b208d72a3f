// How the platform makes a file: only the platform's own source files
// include this header.
#pragma once

#include <string>

// open(path, flags, mode) for a file that may be created (flags hold
// O_CREAT), with the mode the folder implies. A new file is readable and
// writable by all less the umask, as every program makes files; in a folder
// with the setgid bit that its group may write (a folder shared by the
// accounts of a group) the group may also read and write it, whatever the
// umask, so the next librarian's account can change what this one made. The
// kernel already gives such a file the folder's group. An existing file
// keeps its mode. Returns the descriptor, or -1 with errno set.
int OpenCreating(const std::string& path, int flags);

// The folder part of a Linux path: "." for a bare name, "/" for the root.
std::string FolderOf(const std::string& path);
