// The file set: the ten files of the catalog, their names from the
// settings, which key goes into which index, and the set opened and
// closed as a whole.
#pragma once

#include <catalogdata/config.h>
#include <engine/engine.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The handles of the ten catalog files (program-wide; a handle stays in
// place while its file is open).
struct CatalogFileSet {
  RecordFile BookFile;        // book master records
  IndexFile BookRefIndex;     // RefNo -> book record
  RecordFile NoteFile;        // notes records
  IndexFile NoteRefIndex;     // RefNo -> notes record
  RecordFile SubjectFile;     // subject records
  IndexFile SubjectRefIndex;  // RefNo -> subject records (duplicates)
  IndexFile AuthorIndex;      // author-catalog key -> book record
  IndexFile TitleIndex;       // title-catalog key -> book record
  IndexFile SubjectIndex;     // subject-catalog key -> subject record
  IndexFile KeywordIndex;     // keyword key -> book record (see Keywords)
};
extern CatalogFileSet CatalogFiles;

// In the order in which the set is opened, closed and created.
enum class CatalogFileId : int {
  BookFile, BookRefIndex, NoteFile, NoteRefIndex, SubjectFile,
  SubjectRefIndex, AuthorIndex, TitleIndex, SubjectIndex, KeywordIndex,
};
constexpr int CatalogFileCount = 10;

constexpr int AuthorCatalogKeyLength = 24;   // AuthorIndex key length
constexpr int TitleCatalogKeyLength = 40;    // TitleIndex key length
constexpr int SubjectCatalogKeyLength = 40;  // SubjectIndex key length
constexpr int KeywordKeyLength = 11;         // KeywordIndex key length

enum class FileBase { Book, Subject, Notes };  // which configured base name
enum class FileDirectory { Data, Index };      // which configured path

struct CatalogFileEntry {
  CatalogFileId Id;                     // its place in the order
  const char* Handle;                   // the handle's name ("BookRefIndex")
  FileBase Base;                        // base name setting
  const char* Extension;                // ".DAT", ".IX0" ... ".IX3"
  FileDirectory Directory;              // DataPath or IndexPath
  bool IsIndex;                         // false: record file
  int Length;                           // record length of a record file, key length of an index
  bool Duplicates;                      // index only: equal keys allowed
  RecordFile CatalogFileSet::*Record;   // the handle of a record file; nullptr for an index
  IndexFile CatalogFileSet::*Index;     // the handle of an index; nullptr for a record file
};
extern const std::array<CatalogFileEntry, CatalogFileCount> CatalogFileTable;

const CatalogFileEntry& CatalogFileInfo(CatalogFileId id);
// The file's handle in CatalogFiles, an index as the record file of its
// pages.
RecordFile& CatalogFileHandle(CatalogFileId id);
// Path + base name + extension, joined with nothing between them.
std::string CatalogFileName(CatalogFileId id, const CatalogSettings& settings = CatalogConfig);
// The engine's open, create and close of one file of the set, by the table
// and CatalogConfig, with its handle in CatalogFiles. Open and create set
// EngineOk as the engine does.
void OpenCatalogFile(CatalogFileId id);
void CreateCatalogFile(CatalogFileId id);
void CloseCatalogFile(CatalogFileId id);

// All ten files opened in table order, each only if the one before
// succeeded: true, or false with the file that could not be opened in
// failed (EngineOk false), the files before it left open. A program shows
// what it needs around it (the catalog: OpenCatalogFiles).
bool OpenCatalogFileSet(CatalogFileId& failed);
// The words after the end for a catalog file that could not be opened: the
// drive or folder in the way (PathHint), or else that the file is missing.
std::string MissingFileNote(std::string_view name);
// All ten closed in table order.
void CloseCatalogFileSet();
// Every file of the set that is open is closed, nothing shown (an orderly
// end while some of the set are open), and the library's locks let go
// (EndLibraryAccess: a unit under way is committed first).
void CloseOpenCatalogFiles();
// The same without the locks (the recovery, which goes on under them).
void CloseOpenFilesOfTheSet();

// Two of the ten names of settings that lead to one file on the disk, so
// that writing one would overwrite the other: resolved as the platform
// opens them (drive letters, letter case), the folders through their real
// paths, existing files also by identity (hard links). Names are taken
// with trailing blanks removed, as saving leaves them. True, with the first
// pair in table order, when there is such a pair.
bool FindSharedCatalogFile(const CatalogSettings& settings, CatalogFileId& first, CatalogFileId& second);
// What the file is for, in words: "book master file", "title index" ...
const char* CatalogFileRole(CatalogFileId id);
// Three lines naming the pair: a heading, then each name with its role.
std::vector<std::string> SharedCatalogFileMessage(const CatalogSettings& settings, CatalogFileId first,
                                                  CatalogFileId second);
