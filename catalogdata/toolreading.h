// How a command-line tool reads a library without changing it: SHLV.CNF of
// the current folder, the engine started, the files the tool needs opened
// as a reader under the shared lock (a unit being written is waited for, a
// library a crash left marked is repaired first), and every failure told
// on the tool's standard error as "TOOL: ..." lines. SIGTERM and SIGHUP
// close the files and end the tool with exit code 1 at its next wait.
#pragma once

#include <catalogdata/catalogdata.h>

#include <cstdio>
#include <initializer_list>

// The six files through which an item's book record, notes and subjects
// are read, in the order of the set.
constexpr std::initializer_list<CatalogFileId> ItemReadingFiles = {
    CatalogFileId::BookFile,     CatalogFileId::BookRefIndex, CatalogFileId::NoteFile,
    CatalogFileId::NoteRefIndex, CatalogFileId::SubjectFile,  CatalogFileId::SubjectRefIndex};

// False, with the reason told on err and nothing left open, when there is
// no SHLV.CNF here, a folder of the catalog files cannot be reached (told
// alone, before anything is opened) or one of files cannot be opened; files
// are opened in the order given.
bool OpenFilesForReading(const char* tool, std::initializer_list<CatalogFileId> files,
                         std::FILE* err);
// Closes what OpenFilesForReading opened, last first, and lets go of the lock.
void CloseFilesForReading();

// Book record ref, which an index led to, into book. False, told on err, for
// a deleted record: the index is behind its data file.
bool ReadLiveBookRecord(const char* tool, int16_t ref, BookRecord& book, std::FILE* err);
