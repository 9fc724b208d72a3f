// The ten files of the catalog: their names, directories and lengths, and
// the opening and closing of the whole set.
#include <catalogdata/catalogdata.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

CatalogFileSet CatalogFiles;

using S = CatalogFileSet;
using Id = CatalogFileId;
using B = FileBase;
using D = FileDirectory;

// The order of the rows is the order of opening, closing and creating. The
// author, title and subject catalogs lie beside the data; the reference and
// keyword indexes in the index directory.
const std::array<CatalogFileEntry, CatalogFileCount> CatalogFileTable = {{
    // id                  handle             base        ext     dir       index  length dups  handle
    {Id::BookFile,        "BookFile",        B::Book,    ".DAT", D::Data,  false, BookRecordSize,    false, &S::BookFile,    nullptr},
    {Id::BookRefIndex,    "BookRefIndex",    B::Book,    ".IX0", D::Index, true,  RefNoLength,       false, nullptr, &S::BookRefIndex},
    {Id::NoteFile,        "NoteFile",        B::Notes,   ".DAT", D::Data,  false, NoteRecordSize,    false, &S::NoteFile,    nullptr},
    {Id::NoteRefIndex,    "NoteRefIndex",    B::Notes,   ".IX0", D::Index, true,  RefNoLength,       false, nullptr, &S::NoteRefIndex},
    {Id::SubjectFile,     "SubjectFile",     B::Subject, ".DAT", D::Data,  false, SubjectRecordSize, false, &S::SubjectFile, nullptr},
    {Id::SubjectRefIndex, "SubjectRefIndex", B::Subject, ".IX0", D::Index, true,  RefNoLength,       true,  nullptr, &S::SubjectRefIndex},
    {Id::AuthorIndex,     "AuthorIndex",     B::Book,    ".IX1", D::Data,  true,  AuthorCatalogKeyLength,  false, nullptr, &S::AuthorIndex},
    {Id::TitleIndex,      "TitleIndex",      B::Book,    ".IX2", D::Data,  true,  TitleCatalogKeyLength,   false, nullptr, &S::TitleIndex},
    {Id::SubjectIndex,    "SubjectIndex",    B::Subject, ".IX1", D::Data,  true,  SubjectCatalogKeyLength, false, nullptr, &S::SubjectIndex},
    {Id::KeywordIndex,    "KeywordIndex",    B::Book,    ".IX3", D::Index, true,  KeywordKeyLength,        false, nullptr, &S::KeywordIndex},
}};

const CatalogFileEntry& CatalogFileInfo(CatalogFileId id) { return CatalogFileTable[static_cast<int>(id)]; }

RecordFile& CatalogFileHandle(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  return entry.IsIndex ? static_cast<RecordFile&>(CatalogFiles.*entry.Index) : CatalogFiles.*entry.Record;
}

std::string CatalogFileName(CatalogFileId id, const CatalogSettings& settings) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  const std::string& path = entry.Directory == D::Data ? settings.DataPath : settings.IndexPath;
  const std::string& base = entry.Base == B::Book      ? settings.BookFileName
                            : entry.Base == B::Notes   ? settings.NotesFileName
                                                       : settings.SubjectFileName;
  return path + base + entry.Extension;
}

namespace {

// An item is whole once its book record is on the disk (the recovery keeps
// it), so book records written together go out after the notes and
// subjects written with them.
void RankAppends(CatalogFileId id) {
  if (id == CatalogFileId::BookFile) CatalogFiles.BookFile.FlushRank = 1;
}

}  // namespace

void OpenCatalogFile(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  std::string name = CatalogFileName(id);
  if (entry.IsIndex)
    IndexOpen(CatalogFiles.*entry.Index, name, entry.Length, entry.Duplicates ? 1 : 0);
  else
    RecFileOpen(CatalogFiles.*entry.Record, name, entry.Length);
  RankAppends(id);
}

void CreateCatalogFile(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  std::string name = CatalogFileName(id);
  if (entry.IsIndex)
    IndexCreate(CatalogFiles.*entry.Index, name, entry.Length, entry.Duplicates ? 1 : 0);
  else
    RecFileCreate(CatalogFiles.*entry.Record, name, entry.Length);
  RankAppends(id);
  if (EngineOk) LibraryLock.CreatedFiles.push_back(name);  // the next commit syncs its folder
}

void CloseCatalogFile(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  if (entry.IsIndex)
    IndexClose(CatalogFiles.*entry.Index);
  else
    RecFileClose(CatalogFiles.*entry.Record);
}

std::string MissingFileNote(std::string_view name) {
  std::string note = PathHint(name);
  if (!note.empty()) return note;
  std::string host;
  ResolveName(name, host);
  note = "The catalog file " + Cp437ToUtf8(name);
  if (!host.empty() && host != Cp437ToUtf8(name)) note += " (" + host + ")";
  return note + " is missing. configure creates the ten files of an empty catalog; a backup brings back a lost one.";
}

bool OpenCatalogFileSet(CatalogFileId& failed) {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    OpenCatalogFile(entry.Id);
    if (!EngineOk) {
      failed = entry.Id;
      return false;
    }
  }
  return true;
}

void CloseCatalogFileSet() {
  for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
}

void CloseOpenFilesOfTheSet() {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& handle = CatalogFileHandle(entry.Id);
    if (handle.File.Fd >= 0) CloseCatalogFile(entry.Id);
  }
}

void CloseOpenCatalogFiles() {
  CloseOpenFilesOfTheSet();
  // Nothing of the catalog is open any more: its locks go too.
  if (!LibraryLock.Recovering) EndLibraryAccess();
}

namespace {

const char* const FileRoles[CatalogFileCount] = {
    "book master file",    "book reference index", "notes file",   "notes reference index",
    "subject file",        "subject reference index", "author index", "title index",
    "subject index",       "keyword index",
};

std::string FoldCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What tells two names of the set apart on disk: the real path of the
// folder and the file's own name, without regard to letter case (the names
// match existing entries so), and for an existing file its device and inode.
struct FileIdentity {
  std::string Where;  // folded real path, or the folded name when it does not resolve
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

FileIdentity IdentityOf(const std::string& name) {
  FileIdentity id;
  std::string host;
  if (ResolveName(name.substr(0, MaxNameLength), host) != StatusOk) {
    std::string text = name;
    std::replace(text.begin(), text.end(), '\\', '/');
    id.Where = FoldCase(text);
    return id;
  }
  std::error_code error;
  const std::filesystem::path path(host);
  std::filesystem::path folder = std::filesystem::weakly_canonical(
      path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error);
  if (error) folder = path.parent_path();
  id.Where = FoldCase((folder / path.filename()).string());
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
  }
  return id;
}

}  // namespace

bool FindSharedCatalogFile(const CatalogSettings& settings, CatalogFileId& first, CatalogFileId& second) {
  CatalogSettings trimmed = settings;  // the editors pad the names; saving trims them
  for (std::string* text : {&trimmed.DataPath, &trimmed.IndexPath, &trimmed.BookFileName,
                            &trimmed.SubjectFileName, &trimmed.NotesFileName})
    *text = TrimmedRight(*text);
  std::array<FileIdentity, CatalogFileCount> ids;
  for (const CatalogFileEntry& entry : CatalogFileTable)
    ids[static_cast<size_t>(entry.Id)] = IdentityOf(CatalogFileName(entry.Id, trimmed));
  for (int a = 0; a < CatalogFileCount; ++a) {
    for (int b = a + 1; b < CatalogFileCount; ++b) {
      const FileIdentity& x = ids[static_cast<size_t>(a)];
      const FileIdentity& y = ids[static_cast<size_t>(b)];
      const bool same = x.Where == y.Where || (x.Exists && y.Exists && x.Device == y.Device && x.Inode == y.Inode);
      if (!same) continue;
      first = static_cast<CatalogFileId>(a);
      second = static_cast<CatalogFileId>(b);
      return true;
    }
  }
  return false;
}

const char* CatalogFileRole(CatalogFileId id) { return FileRoles[static_cast<int>(id)]; }

std::vector<std::string> SharedCatalogFileMessage(const CatalogSettings& settings, CatalogFileId first,
                                                  CatalogFileId second) {
  auto line = [&settings](CatalogFileId id) {
    return "  " + TrimmedRight(CatalogFileName(id, settings)) + " (" + CatalogFileRole(id) + ")";
  };
  return {"Two catalog files of SHLV.CNF are one file on the disk:", line(first), line(second)};
}
