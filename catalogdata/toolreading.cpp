// A tool's read-only visit of part of the file set.
#include <catalogdata/toolreading.h>

#include <catalogdata/folders.h>

#include <vector>

namespace {

// An id is added only after its file has opened, so closing after a partial failure touches just
// the files that are open.
std::vector<CatalogFileId> OpenForReading;  // opened by OpenFilesForReading, in order

void ReadingOrderlyClose() {
  CloseFilesForReading();
  EndProgram(1);
}

}  // namespace

bool OpenFilesForReading(const char* tool, std::initializer_list<CatalogFileId> files,
                         std::FILE* err) {
  OpenForReading.clear();
  if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) {
    std::fprintf(err, "%s: no %s here; run it in a library folder\n", tool, ConfigFileName);
    return false;
  }
  // A folder that cannot be reached is told alone, before the engine could
  // stop on it.
  if (const std::vector<std::string> hints = UnreachableCatalogFolders(); !hints.empty()) {
    for (const std::string& hint : hints) std::fprintf(err, "%s: %s\n", tool, hint.c_str());
    return false;
  }
  EngineInit();
  // Registered before the first file is opened; the handler closes whatever OpenForReading holds
  // at that moment, then ends the program with 1.
  SetOrderlyClose(ReadingOrderlyClose);
  BeginReading();
  for (CatalogFileId id : files) {
    OpenCatalogFile(id);
    if (!EngineOk) {
      std::fprintf(err, "%s: catalog file %s not found; create the catalog with configure first\n",
                   tool, Cp437ToUtf8(CatalogFileName(id)).c_str());
      const std::string hint = PathHint(CatalogFileName(id));
      if (!hint.empty()) std::fprintf(err, "%s: %s\n", tool, hint.c_str());
      // If the third of six files fails, the list holds two: both are closed, the second first,
      // and reading is ended, so the caller has nothing to close after false.
      CloseFilesForReading();
      return false;
    }
    OpenForReading.push_back(id);
  }
  return true;
}

void CloseFilesForReading() {
  while (!OpenForReading.empty()) {
    CloseCatalogFile(OpenForReading.back());
    // Each id leaves the list together with its file, so a second call closes no file twice.
    OpenForReading.pop_back();
  }
  EndReading();
}

bool ReadLiveBookRecord(const char* tool, int16_t ref, BookRecord& book, std::FILE* err) {
  ReadBookRecord(CatalogFiles.BookFile, ref, book);
  // Status 0 marks a live record. The record is read into book before this test, so a caller may
  // use book only after true.
  if (book.Status == 0) return true;
  std::fprintf(err,
               "%s: BookRefIndex leads to the deleted book record %d; skipped "
               "(shelvox-check tells more, the index rebuild mends it)\n",
               tool, ref);
  return false;
}
