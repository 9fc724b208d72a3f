// shelvox-demo-library FOLDER: makes FOLDER a library that catalog can run
// in: SHLV.CNF with the demo settings (data and index files beside it) and
// the ten catalog files created empty, exactly as configure creates them.
// A folder that already holds SHLV.CNF is left alone.
#include <configure/configure.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

// The engine ends the program on an input/output failure with a message on
// the screen; this tool has no screen, so the message goes to standard error.
[[noreturn]] void ReportEngineStop() {
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }
  std::_Exit(1);
}

void SetDemoSettings() {
  CatalogConfig = CatalogSettings{};
  CatalogConfig.LibraryTitle = "Shelvox Demo Library";
  CatalogConfig.LibrarySubTitle = "Books and Magazines";
  CatalogConfig.BookFileName = "SHLVBOOK";
  CatalogConfig.SubjectFileName = "SHLVSUBJ";
  CatalogConfig.NotesFileName = "SHLVNOTE";
  CatalogConfig.ColorAnswer = 'Y';
  CatalogConfig.KeywordSource = "T..";
}


const ProgramUsage Usage = {
    "shelvox-demo-library", "FOLDER",
    "Makes FOLDER (created when missing) a library that catalog can run in:\n"
    "SHLV.CNF with demo settings (data and index files beside it) and the ten\n"
    "catalog files created empty, as configure creates them. Fill it with\n"
    "shelvox-import, for example from the sample list demo-catalog.csv. A folder\n"
    "that already holds SHLV.CNF is left alone.\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit codes: 0 made; 1 not made (the reason on standard error); 2 wrong\n"
    "command line.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage); code >= 0) return code;
  if (argc != 2) return UsageError(argc, argv, Usage, "one folder to make");
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "shelvox-demo-library: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "shelvox-demo-library: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (std::filesystem::exists(ConfigFileName)) {
    std::fprintf(stderr, "shelvox-demo-library: %s already holds a library (%s)\n", argv[1],
                 ConfigFileName);
    return 1;
  }
  std::set_terminate(ReportEngineStop);
  EngineInit();
  SetDemoSettings();
  CatalogFileId failed = CatalogFileId::BookFile;
  if (!CreateEmptyCatalogFiles(&failed)) {
    std::fprintf(stderr, "shelvox-demo-library: the catalog files could not be created in %s\n",
                 argv[1]);
    std::fprintf(stderr, "shelvox-demo-library: %s\n", CreationFailedNote(CatalogFileName(failed)).c_str());
    return 1;
  }
  // Written last: a folder with SHLV.CNF is a complete library.
  WriteConfiguration(CatalogConfig);
  std::printf("Demo library ready in %s\n", argv[1]);
  return 0;
}
