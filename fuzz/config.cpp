// SHLV.CNF of any bytes through both readers and the file set's names.
#include <catalog/catalog.h>

#include "fuzzwork.h"

// The same bytes are read twice, by ReadConfigureSettings into a local record and by
// ReadConfiguration at the start of catalog. The loop at the end then forms and resolves the file
// names from both the local record and CatalogConfig.
int FuzzConfiguration(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  WriteFuzzFile(ConfigFileName, data, size);
  PlatformReset();
  CatalogSettings settings;
  ReadConfigureSettings(settings, 0, nullptr);
  if (settings.LibraryTitle.size() > LibraryTitleLength || settings.DataPath.size() > PathLength ||
      settings.BookFileName.size() > FileNameLength || settings.KeywordSource.size() > KeywordSourceLength)
    FuzzBroken("a setting is longer than its limit");
  ScriptKeys(" ");  // the sign-on screen's key
  // CatchProgramEnd gives -1 when its body returned normally; another value means the program
  // ended.
  if (CatchProgramEnd([] { ReadConfiguration(); }) != -1) FuzzBroken("catalog's start ended on a readable file");
  CatalogFileId first{}, second{};
  for (const CatalogSettings* s : {&settings, &CatalogConfig}) {
    FindSharedCatalogFile(*s, first, second);
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      std::string host;
      ResolveName(CatalogFileName(entry.Id, *s), host);
    }
  }
  return 0;
}
