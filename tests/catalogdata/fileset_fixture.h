// The ten files of an empty catalog made in a test's own folder, for the
// tests of the file set and of the screens around it.
#pragma once

#include <catalogdata/catalogdata.h>

#include <string>

#include "helpers.h"

inline CatalogSettings Settings(const std::string& dataPath, const std::string& indexPath) {
  CatalogSettings settings;
  settings.DataPath = dataPath;
  settings.IndexPath = indexPath;
  settings.BookFileName = "SHLVBOOK";
  settings.SubjectFileName = "SHLVSUBJ";
  settings.NotesFileName = "SHLVNOTE";
  return settings;
}

inline bool IsOpen(const CatalogFileEntry& entry) {
  const RecordFile& handle = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
  return handle.File.Fd >= 0;
}

class CatalogDataFileSetTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    EngineInit();
    CatalogConfig = Settings("", "");
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      CreateCatalogFile(entry.Id);
      ASSERT_TRUE(EngineOk) << entry.Handle;
      CloseCatalogFile(entry.Id);
    }
  }
};
