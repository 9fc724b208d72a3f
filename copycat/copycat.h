// Copy cataloging: an item's record taken from another library's catalog
// by its ISBN, over Z39.50 or SRU through YAZ's ZOOM API. Used by the add
// form's look-up and by shelvox-copycat; the records go through the MARC
// library's structure check and mapping (marc/marc.h) like a file's.
//
// The targets: SHLV.TGT in the library folder (beside SHLV.CNF), a plain
// text file, one target a line, fields separated by blanks:
//
//   NAME ADDRESS [SYNTAX [CHARSET]]
//
//   NAME     a short name: letters, digits, "-" and "_"
//   ADDRESS  Z39.50: host:port/database, or z3950://host:port/database;
//            SRU: http://host:port/path (or https://)
//   SYNTAX   Z39.50: the record syntax (default usmarc); SRU: the record
//            schema (default marcxml); "-" for the default
//   CHARSET  the records' character set when their leaders do not say it
//            right (for example iso-8859-1); default: by the leader
//
// Blank lines and lines beginning with "#" are skipped. The targets are
// tried in the order of the file until one finds the ISBN. A missing file
// means no targets.
#pragma once

#include <marc/marc.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* TargetsFileName = "SHLV.TGT";

enum class TargetProtocol { Z3950, Sru };

struct Target {
  std::string Name;                              // the short name; the address itself for a --target URL
  TargetProtocol Protocol = TargetProtocol::Z3950;
  std::string Address;                           // host:port/database, or the SRU base URL
  std::string Syntax;                            // record syntax (Z39.50) or schema (SRU); "" the default
  std::string Charset;                           // the records' character set; "" by the leader
};

struct TargetList {
  bool Found = false;                 // the file exists
  std::vector<Target> Targets;        // in the file's order
  std::vector<std::string> Problems;  // "SHLV.TGT line N: ..." for each line that is no target
};
TargetList ReadTargets(const std::string& path = TargetsFileName);
// One address as --target gives it: z3950://host:port/database or
// http(s)://host:port/path; false, with the reason, for anything else.
bool TargetOfAddress(std::string_view address, Target& target, std::string& problem);

// ---------------------------------------------------------------------------
// Looking an ISBN up
// ---------------------------------------------------------------------------

enum class LookupStatus { Found, NotFound, Failed, Cancelled };

struct LookupResult {
  LookupStatus Status = LookupStatus::NotFound;
  size_t Hits = 0;                  // what the server found
  std::vector<MarcRecord> Records;  // the bibliographic ones of the first LookupRecordsAtMost, checked
  std::string Problem;              // Failed: what went wrong, in words; records refused, when some were
};

constexpr size_t LookupRecordsAtMost = 5;  // records fetched for one ISBN: a short pick list
// How long a search may wait for its server before it fails; tests shorten it.
extern int LookupTimeoutMs;

// Connections kept open from one search to the next (one per target), so a
// run of ISBNs does not connect again for each.
struct LookupConnections {
  struct Open;
  std::vector<std::unique_ptr<Open>> Kept;
  LookupConnections();
  ~LookupConnections();
};

// The ISBN (both its forms) looked up in one target. cancelled is asked
// between waits of a fraction of a second (the add form's ESC); nullptr
// never cancels. connections nullptr: a connection of its own, closed after.
LookupResult LookUpIsbn(const Target& target, const Isbn& isbn, LookupConnections* connections,
                        const std::function<bool()>& cancelled = nullptr);

// The records one server answer holds (ISO 2709 or MARCXML bytes), each
// through the structure check and YAZ; the ones refused are told in
// problem. The path every record from the network takes.
void RecordsOfAnswer(std::string_view bytes, const Target& target, std::vector<MarcRecord>& records,
                     std::string& problem);
