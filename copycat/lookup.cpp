// An ISBN looked up over Z39.50 or SRU through ZOOM (in the MARC library's
// YAZ module, marc/yazmodule.h, opened on the first look-up), so that the
// wait can be cut short by its deadline or by the caller (ESC on the add
// form); no lock of the catalog is held by anything here. The records come
// back as the server sent them ("raw") and are checked by the MARC library
// before YAZ decodes a byte of them.
#include <copycat/copycat.h>
#include <marc/yazmodule.h>

#include <signal.h>

int LookupTimeoutMs = 5000;

struct LookupConnections::Open {
  std::string Key;                      // the target's protocol and address
  const MarcYazModule* Yaz = nullptr;   // the module that made the connection
  void* Connection = nullptr;           // its ZOOM connection
  ~Open() {
    if (Connection) Yaz->ZoomClose(Connection);
  }
};

LookupConnections::LookupConnections() = default;
LookupConnections::~LookupConnections() = default;

namespace {

// A server that hung up makes the next write on its socket raise SIGPIPE,
// which would end the program: ignored while ZOOM works.
struct PipeIgnored {
  struct sigaction Before {};
  PipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &Before);
  }
  ~PipeIgnored() { sigaction(SIGPIPE, &Before, nullptr); }
};

std::string KeyOf(const Target& t) { return (t.Protocol == TargetProtocol::Sru ? "sru " : "z3950 ") + t.Address; }

std::string Query(const Target& target, const Isbn& isbn) {
  const bool both = !isbn.Isbn10.empty();
  if (target.Protocol == TargetProtocol::Sru)
    return "bath.isbn=" + isbn.Isbn13 + (both ? " or bath.isbn=" + isbn.Isbn10 : "");
  return both ? "@or @attr 1=7 " + isbn.Isbn13 + " @attr 1=7 " + isbn.Isbn10 : "@attr 1=7 " + isbn.Isbn13;
}

}  // namespace

void RecordsOfAnswer(std::string_view bytes, const Target& target, std::vector<MarcRecord>& records,
                     std::string& problem) {
  if (LooksLikeMarcXml(bytes)) {
    std::vector<int> bad;
    int line = 0;
    if (!ReadMarcXmlRecords(bytes, records, bad, problem, line)) return;
    if (!bad.empty()) problem = "a record that is no MARCXML record";
    return;
  }
  MarcRecord record;
  size_t length = 0;
  if (ReadIso2709Record(bytes, target.Charset, record, problem, length))
    records.push_back(std::move(record));
}

LookupResult LookUpIsbn(const Target& target, const Isbn& isbn, LookupConnections* connections,
                        const std::function<bool()>& cancelled) {
  const PipeIgnored pipeIgnored;
  LookupResult result;
  const MarcYazModule* yaz = OpenMarcYaz(result.Problem);
  if (!yaz) {
    result.Status = LookupStatus::Failed;
    return result;
  }
  const bool sru = target.Protocol == TargetProtocol::Sru;
  LookupConnections own;
  LookupConnections& kept = connections ? *connections : own;
  const std::string key = KeyOf(target);
  LookupConnections::Open* open = nullptr;
  for (auto& k : kept.Kept)
    if (k->Key == key) open = k.get();
  if (!open) {
    kept.Kept.push_back(std::make_unique<LookupConnections::Open>());
    open = kept.Kept.back().get();
    open->Key = key;
    open->Yaz = yaz;
    open->Connection = yaz->ZoomConnect(sru, target.Address, target.Syntax, LookupRecordsAtMost);
  }
  ZoomAnswer answer;
  yaz->ZoomSearch(open->Connection, sru, Query(target, isbn), LookupTimeoutMs, cancelled, LookupRecordsAtMost,
                  answer);
  if (!answer.Problem.empty()) {
    // A connection in trouble is not kept: the next search connects anew.
    yaz->ZoomClose(open->Connection);
    open->Connection = nullptr;
    std::erase_if(kept.Kept, [](const std::unique_ptr<LookupConnections::Open>& k) { return !k->Connection; });
    result.Status = answer.Cancelled ? LookupStatus::Cancelled : LookupStatus::Failed;
    result.Problem = answer.Problem;
    return result;
  }
  result.Hits = answer.Hits;
  std::string refused;
  int skipped = 0;
  for (size_t i = 0; i < answer.Records.size(); ++i) {
    const ZoomRecord& rec = answer.Records[i];
    if (!rec.Present) continue;
    if (!rec.Diagnostic.empty()) {
      refused = std::string("record ") + std::to_string(i + 1) + ": " + rec.Diagnostic;
      continue;
    }
    if (rec.Bytes.empty()) continue;
    std::vector<MarcRecord> records;
    std::string bad;
    RecordsOfAnswer(rec.Bytes, target, records, bad);
    if (!bad.empty()) refused = "record " + std::to_string(i + 1) + " refused: " + bad;
    for (MarcRecord& m : records) {
      if (IsBibliographic(m))
        result.Records.push_back(std::move(m));
      else
        ++skipped;
    }
  }
  if (!result.Records.empty()) {
    result.Status = LookupStatus::Found;
    result.Problem = refused;
  } else if (!refused.empty()) {
    result.Status = LookupStatus::Failed;
    result.Problem = refused;
  } else {
    result.Status = LookupStatus::NotFound;
    if (skipped > 0) result.Problem = "only records that describe no item (authority, holdings)";
  }
  return result;
}
