// A CSV file, or MARC records, of any bytes imported into a fresh empty
// library.
#include <copycat/copycat.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fuzzwork.h"

namespace {

constexpr const char* CsvName = "items.csv";

// The ten empty files and SHLV.CNF, made once, as bytes.
std::map<std::string, std::string>& EmptyLibrary() {
  static std::map<std::string, std::string> files;
  if (!files.empty()) return files;
  CatalogSettings settings;
  settings.LibraryTitle = "Fuzz Library";
  settings.BookFileName = "SHLVBOOK";
  settings.SubjectFileName = "SHLVSUBJ";
  settings.NotesFileName = "SHLVNOTE";
  settings.ColorAnswer = 'N';
  settings.KeywordSource = "T..";
  PlatformReset();
  EngineInit();
  CatalogConfig = settings;
  WriteConfiguration(CatalogConfig);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    CreateCatalogFile(entry.Id);
    if (!EngineOk) FuzzBroken("the empty library cannot be made");
  }
  for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
  std::vector<std::string> names = {ConfigFileName};
  for (const CatalogFileEntry& entry : CatalogFileTable) names.push_back(CatalogFileName(entry.Id));
  for (const std::string& name : names) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) FuzzBroken("the empty library cannot be read");
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    files[name] = bytes;
  }
  return files;
}

void CheckLibrary() {
  EngineInit();
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    OpenCatalogFile(entry.Id);
    if (!EngineOk) FuzzBroken("a file of the library is gone after the import");
    const IntegrityReport report = entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index)
                                                 : RecFileCheck(CatalogFiles.*entry.Record);
    if (!report.Ok) FuzzBroken("the import left a damaged file");
    CloseCatalogFile(entry.Id);
  }
}

// The empty library in the folder again, the platform as the tool starts
// it; then body, which must not end the program; then every file checked.
void IntoEmptyLibrary(const std::function<void(std::FILE* sink)>& body) {
  for (const auto& [name, bytes] : EmptyLibrary())
    WriteFuzzFile(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::remove(NextNumberFileName);
  PlatformReset();
  SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
  SetTodayForTest(2024, 3, 15);
  CatalogFiles = {};
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) FuzzBroken("no /dev/null");
  const int ended = CatchProgramEnd([&] { body(sink); });
  std::fclose(sink);
  if (ended != -1) FuzzBroken("the import ended the program");
  CheckLibrary();
}

}  // namespace

int FuzzCsvImport(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  WriteFuzzFile(CsvName, data, size);
  IntoEmptyLibrary([](std::FILE* sink) { ImportCatalogCsv(CsvName, sink, sink); });
  return 0;
}

// A server's answer as the look-up gets it: every record through the
// structure check and YAZ, mapped as another catalog's record and made a
// row as shelvox-copycat makes it.
void ThroughTheLookUp(std::string_view answer, bool marc8) {
  Target target;
  if (marc8) target.Charset = "marc8";
  std::vector<MarcRecord> records;
  std::string problem;
  RecordsOfAnswer(answer, target, records, problem);
  for (const MarcRecord& record : records) {
    std::vector<std::string> notices;
    std::vector<ImportProblem> problems;
    RowOfMappedItem(MapMarcRecord(record, MarcOrigin::OtherCatalog), 1, "", true, notices, problems);
  }
}

int FuzzMarcImport(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  if (size < 1) return 0;
  if ((data[0] & 8) != 0) {
    ThroughTheLookUp(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), (data[0] & 16) != 0);
    return 0;
  }
  const bool xml = (data[0] & 1) != 0;
  MarcImportOptions options;
  options.Cut = (data[0] & 2) != 0;
  const bool transliterate = (data[0] & 4) != 0;
  WriteFuzzFile("items.mrc", data + 1, size - 1);
  IntoEmptyLibrary([&](std::FILE* sink) {
    ImportCatalogFile("items.mrc", xml ? ImportFormat::MarcXml : ImportFormat::Marc, options, sink, sink,
                      transliterate);
  });
  return 0;
}
