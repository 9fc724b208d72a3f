// An ISBN looked up over Z39.50 or SRU through ZOOM, asynchronously, so
// that the wait can be cut short by its deadline or by the caller (ESC on
// the add form); no lock of the catalog is held by anything here. The
// records come back as the server sent them ("raw") and are checked by the
// MARC library before YAZ decodes a byte of them.
#include <copycat/copycat.h>

#include <poll.h>
#include <signal.h>
#include <yaz/log.h>
#include <yaz/zoom.h>

#include <chrono>

int LookupTimeoutMs = 5000;

struct LookupConnections::Open {
  std::string Key;  // the target's protocol and address
  ZOOM_connection Connection = nullptr;
  ~Open() {
    if (Connection) ZOOM_connection_destroy(Connection);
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

ZOOM_connection NewConnection(const Target& target) {
  // YAZ would write its log on the terminal under the form.
  static const bool quiet = (yaz_log_init_level(0), true);
  (void)quiet;
  ZOOM_options o = ZOOM_options_create();
  ZOOM_options_set(o, "async", "1");
  ZOOM_options_set(o, "implementationName", "Shelvox");
  ZOOM_options_set(o, "elementSetName", "F");
  ZOOM_options_set_int(o, "count", static_cast<int>(LookupRecordsAtMost));
  ZOOM_options_set_int(o, "piggyback", 1);
  if (target.Protocol == TargetProtocol::Sru) {
    ZOOM_options_set(o, "sru", "get");
    ZOOM_options_set(o, "sru_version", "1.2");
    ZOOM_options_set(o, "schema", target.Syntax.empty() ? "marcxml" : target.Syntax.c_str());
    ZOOM_options_set(o, "preferredRecordSyntax", "xml");
  } else {
    ZOOM_options_set(o, "preferredRecordSyntax", target.Syntax.empty() ? "usmarc" : target.Syntax.c_str());
  }
  ZOOM_connection c = ZOOM_connection_create(o);
  ZOOM_options_destroy(o);
  ZOOM_connection_connect(c, target.Address.c_str(), 0);
  return c;
}

// Runs the connection's tasks until they end, the deadline passes or the
// caller cancels. "" when they ended.
std::string Wait(ZOOM_connection c, const std::function<bool()>& cancelled, bool& wasCancelled) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(LookupTimeoutMs);
  wasCancelled = false;
  for (;;) {
    bool ended = false;
    while (ZOOM_event_nonblock(1, &c) > 0)
      if (ZOOM_connection_last_event(c) == ZOOM_EVENT_END) ended = true;
    if (ended) return "";
    if (cancelled && cancelled()) {
      wasCancelled = true;
      return "cancelled";
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      const int seconds = (LookupTimeoutMs + 999) / 1000;
      return "no answer within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    const int socket = ZOOM_connection_get_socket(c);
    const int mask = ZOOM_connection_get_mask(c);
    const int slice = static_cast<int>(std::min<long long>(left, 50));
    if (socket < 0 || mask == 0) {
      // Nothing to wait for on a socket: ZOOM has work of its own.
      if (ZOOM_connection_exec_task(c) == 0) poll(nullptr, 0, slice);
      continue;
    }
    pollfd p{socket, 0, 0};
    if (mask & ZOOM_SELECT_READ) p.events |= POLLIN;
    if (mask & ZOOM_SELECT_WRITE) p.events |= POLLOUT;
    if (mask & ZOOM_SELECT_EXCEPT) p.events |= POLLPRI;
    if (poll(&p, 1, slice) <= 0) continue;
    // ZOOM does its reading and writing when told what the socket is ready for.
    int ready = 0;
    if (p.revents & POLLIN) ready |= ZOOM_SELECT_READ;
    if (p.revents & POLLOUT) ready |= ZOOM_SELECT_WRITE;
    if (p.revents & (POLLPRI | POLLERR | POLLHUP)) ready |= ZOOM_SELECT_EXCEPT;
    ZOOM_connection_fire_event_socket(c, ready);
  }
}

std::string ConnectionError(ZOOM_connection c) {
  const char* message = nullptr;
  const char* addinfo = nullptr;
  if (ZOOM_connection_error(c, &message, &addinfo) == 0) return "";
  std::string text = message ? message : "error";
  if (addinfo && *addinfo) text += std::string(" (") + addinfo + ")";
  return text;
}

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
    open->Connection = NewConnection(target);
  }
  ZOOM_query q = ZOOM_query_create();
  const std::string query = Query(target, isbn);
  if (target.Protocol == TargetProtocol::Sru)
    ZOOM_query_cql(q, query.c_str());
  else
    ZOOM_query_prefix(q, query.c_str());
  ZOOM_resultset r = ZOOM_connection_search(open->Connection, q);
  ZOOM_query_destroy(q);
  bool wasCancelled = false;
  std::string problem = Wait(open->Connection, cancelled, wasCancelled);
  if (problem.empty()) problem = ConnectionError(open->Connection);
  if (!problem.empty()) {
    ZOOM_resultset_destroy(r);
    // A connection in trouble is not kept: the next search connects anew.
    ZOOM_connection_destroy(open->Connection);
    open->Connection = nullptr;
    std::erase_if(kept.Kept, [](const std::unique_ptr<LookupConnections::Open>& k) { return !k->Connection; });
    result.Status = wasCancelled ? LookupStatus::Cancelled : LookupStatus::Failed;
    result.Problem = problem;
    return result;
  }
  result.Hits = ZOOM_resultset_size(r);
  std::string refused;
  int skipped = 0;
  for (size_t i = 0; i < result.Hits && i < LookupRecordsAtMost; ++i) {
    ZOOM_record rec = ZOOM_resultset_record_immediate(r, i);
    if (!rec) continue;
    const char* message = nullptr;
    const char* addinfo = nullptr;
    const char* diagset = nullptr;
    if (ZOOM_record_error(rec, &message, &addinfo, &diagset) != 0) {
      refused = std::string("record ") + std::to_string(i + 1) + ": " + (message ? message : "diagnostic");
      continue;
    }
    int length = 0;
    const char* bytes = ZOOM_record_get(rec, "raw", &length);
    if (!bytes || length <= 0) continue;
    std::vector<MarcRecord> records;
    std::string bad;
    RecordsOfAnswer(std::string_view(bytes, static_cast<size_t>(length)), target, records, bad);
    if (!bad.empty()) refused = "record " + std::to_string(i + 1) + " refused: " + bad;
    for (MarcRecord& m : records) {
      if (IsBibliographic(m))
        result.Records.push_back(std::move(m));
      else
        ++skipped;
    }
  }
  ZOOM_resultset_destroy(r);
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
