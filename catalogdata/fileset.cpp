// The ten files of the catalog: their names, directories and lengths, and
// the opening and closing of the whole set.
#include <catalogdata/catalogdata.h>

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

namespace {

const ScreenText WaitBanner = "12320010 \xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE ";
const ScreenText FilesNotFound = "10101000Data and Index files not found. Program halted.";

}  // namespace

const CatalogFileEntry& CatalogFileInfo(CatalogFileId id) { return CatalogFileTable[static_cast<int>(id)]; }

std::string CatalogFileName(CatalogFileId id, const CatalogSettings& settings) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  const std::string& path = entry.Directory == D::Data ? settings.DataPath : settings.IndexPath;
  const std::string& base = entry.Base == B::Book      ? settings.BookFileName
                            : entry.Base == B::Notes   ? settings.NotesFileName
                                                       : settings.SubjectFileName;
  return path + base + entry.Extension;
}

void OpenCatalogFile(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  std::string name = CatalogFileName(id);
  if (entry.IsIndex)
    IndexOpen(CatalogFiles.*entry.Index, name, entry.Length, entry.Duplicates ? 1 : 0);
  else
    RecFileOpen(CatalogFiles.*entry.Record, name, entry.Length);
}

void CreateCatalogFile(CatalogFileId id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  std::string name = CatalogFileName(id);
  if (entry.IsIndex)
    IndexCreate(CatalogFiles.*entry.Index, name, entry.Length, entry.Duplicates ? 1 : 0);
  else
    RecFileCreate(CatalogFiles.*entry.Record, name, entry.Length);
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

void OpenCatalogFiles() {
  ClrScr();
  ShowText(WaitBanner);
  std::string failed;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    OpenCatalogFile(entry.Id);
    if (!EngineOk) {
      failed = CatalogFileName(entry.Id);
      break;
    }
  }
  if (!EngineOk) {
    AddEndNote(MissingFileNote(failed));
    // The files opened so far stay open: the program ends here.
    ClrScr();
    ShowText(FilesNotFound);
    GotoXY(1, 24);
    KeepScreenAfterEnd();
    EndProgram(0);
  }
}

void CloseCatalogFiles() {
  ClrScr();
  ShowText(WaitBanner);
  for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
}

void CloseOpenCatalogFiles() {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& handle = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    if (handle.File.Fd >= 0) CloseCatalogFile(entry.Id);
  }
}
