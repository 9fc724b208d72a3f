// The part of the MARC library that calls YAZ (and its libxml2) is a shared
// module of its own, opened with dlopen on the first record that needs it,
// so that a program or a run that meets no MARC record (a CSV import, a CSV
// export) never maps YAZ and the thirty-odd libraries it pulls in (libxml2,
// ICU, GnuTLS ...). Everything YAZ-free (the structure check, the mapping,
// ISBNs) stays in the static library.
//
// Where the module is looked for, from the running program's own path
// (/proc/self/exe) DIR/PROGRAM:
//   DIR/../lib/TRIPLET/shelvox/marc-yaz.so   the installed layout (/usr/bin
//                     and /usr/lib/x86_64-linux-gnu/shelvox, or any prefix)
//   BUILD/lib/shelvox/marc-yaz.so            when that is missing, only for
//                     a program inside the build tree BUILD it was built in
// Nothing from the environment chooses the path.
#pragma once

#include <marc/marc.h>

#include <string>
#include <string_view>
#include <vector>

// The module's table changes with this number; a module of another number
// is refused rather than called.
constexpr int MarcYazInterface = 1;

struct MarcYazModule {
  int Interface;  // MarcYazInterface of the module's build
  // One whole ISO 2709 record whose structure has passed the check, decoded
  // from the character set from (nullptr: UTF-8).
  bool (*DecodeIso2709)(std::string_view record, const char* from, MarcRecord& out, std::string& problem);
  // ReadMarcXmlRecords (marc.h) itself.
  bool (*ReadMarcXml)(std::string_view text, std::vector<MarcRecord>& records, std::vector<int>& bad,
                      std::string& problem, int& problemLine, std::vector<std::string>* xml);
  // The record as ISO 2709 (xml false) or as one MARCXML <record>, written
  // by YAZ from its leader and fields.
  bool (*WriteRecord)(const MarcRecord& record, bool xml, std::string& bytes, std::string& problem);
};

// The module's one exported symbol.
extern "C" const MarcYazModule* ShelvoxMarcYazModule();
constexpr const char* MarcYazEntry = "ShelvoxMarcYazModule";

// The module, opened at the first call and kept open; nullptr, with the
// reason in problem, when it cannot be (the same reason every time).
const MarcYazModule* OpenMarcYaz(std::string& problem);
