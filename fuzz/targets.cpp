// The targets by name, and the temporary folder they work in.
#include "fuzzwork.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Maps a target's name to its function, with null for an unknown name, and keeps one temporary
// folder for the whole process. Entering the folder makes it the current directory, so a relative
// name given to the file writer lands there. Failures print a message and abort.
FuzzTarget FuzzTargetNamed(std::string_view name) {
  if (name == "files") return FuzzEngineFiles;
  if (name == "config") return FuzzConfiguration;
  if (name == "csv") return FuzzCsvImport;
  if (name == "marc") return FuzzMarcImport;
  if (name == "keys") return FuzzKeyDecoder;
  return nullptr;
}

namespace {

std::string WorkFolder;

void RemoveWorkFolder() {
  std::error_code ignored;
  // The process leaves the folder before deleting it; a failed removal is ignored at exit.
  if (chdir("/") == 0) std::filesystem::remove_all(WorkFolder, ignored);
}

}  // namespace

void EnterFuzzFolder() {
  // Later calls return here, so one folder is made and one exit handler registered.
  if (!WorkFolder.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shelvox-fuzz-XXXXXX";
  // mkdtemp replaces the X's within pattern itself, so chdir already sees the final name.
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
    std::perror("shelvox fuzz: temporary folder");
    std::abort();
  }
  WorkFolder = pattern;
  std::atexit(RemoveWorkFolder);
}

void WriteFuzzFile(const char* name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::perror(name);
    std::abort();
  }
}

void FuzzBroken(const char* what) {
  std::fprintf(stderr, "shelvox fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}
