// The part of the MARC library that calls YAZ (and its libxml2) is a shared
// module of its own, opened with dlopen on the first record that needs it,
// so that a program or a run that meets no MARC record (a CSV import, a CSV
// export, the catalog program until a look-up) never maps YAZ and the
// thirty-odd libraries it pulls in (libxml2, ICU, GnuTLS ...). It holds the
// records' decoding and writing and the ZOOM searches of copy cataloging;
// everything YAZ-free (the structure check, the mapping, ISBNs, what a
// look-up makes of the records) stays in the static libraries.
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

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One search of a Z39.50 or SRU server through ZOOM, as the module gives it
// back: the records' bytes as the server sent them ("raw"), not yet
// checked or decoded.
struct ZoomRecord {
  bool Present = false;    // the server gave this record at all
  std::string Diagnostic;  // the server's diagnostic for it ("" none)
  std::string Bytes;       // ISO 2709 or MARCXML; "" with a diagnostic
};
struct ZoomAnswer {
  std::string Problem;             // "" when the search ended; else what went wrong, in words
  bool Cancelled = false;          // cancelled said so between two waits
  size_t Hits = 0;                 // what the server found
  std::vector<ZoomRecord> Records; // the first atMost of them, in order
};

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
  // A ZOOM connection to address (host:port/database, or the SRU base URL
  // when sru), asking for syntax (the record syntax, or the SRU schema; ""
  // the default) and atMost records a search; connected on the first search.
  void* (*ZoomConnect)(bool sru, const std::string& address, const std::string& syntax, size_t atMost);
  void (*ZoomClose)(void* connection);
  // query (CQL when sru, else PQF) searched, waiting at most timeoutMs and
  // asking cancelled (nullptr never) between waits of a fraction of a second.
  void (*ZoomSearch)(void* connection, bool sru, const std::string& query, int timeoutMs,
                     const std::function<bool()>& cancelled, size_t atMost, ZoomAnswer& answer);
};

// The module's one exported symbol.
extern "C" const MarcYazModule* ShelvoxMarcYazModule();
constexpr const char* MarcYazEntry = "ShelvoxMarcYazModule";

// The module, opened at the first call and kept open; nullptr, with the
// reason in problem, when it cannot be (the same reason every time).
const MarcYazModule* OpenMarcYaz(std::string& problem);
