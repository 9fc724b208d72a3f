// The YAZ module's ZOOM searches (yazmodule.h): asynchronous, so that the
// wait can be cut short by its deadline or by the caller (ESC on the add
// form). The records come back as the server sent them ("raw"); what they
// hold is the caller's to check.
#include <marc/yazmodule.h>

#include <poll.h>
#include <yaz/log.h>
#include <yaz/zoom.h>

#include <chrono>

namespace {

// Runs the connection's tasks until they end, the deadline passes or the
// caller cancels. "" when they ended.
std::string Wait(ZOOM_connection c, int timeoutMs, const std::function<bool()>& cancelled, bool& wasCancelled) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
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
      const int seconds = (timeoutMs + 999) / 1000;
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

}  // namespace

void* ZoomConnect(bool sru, const std::string& address, const std::string& syntax, size_t atMost) {
  // YAZ would write its log on the terminal under the form.
  static const bool quiet = (yaz_log_init_level(0), true);
  (void)quiet;
  ZOOM_options o = ZOOM_options_create();
  ZOOM_options_set(o, "async", "1");
  ZOOM_options_set(o, "implementationName", "Shelvox");
  ZOOM_options_set(o, "elementSetName", "F");
  ZOOM_options_set_int(o, "count", static_cast<int>(atMost));
  ZOOM_options_set_int(o, "piggyback", 1);
  if (sru) {
    ZOOM_options_set(o, "sru", "get");
    ZOOM_options_set(o, "sru_version", "1.2");
    ZOOM_options_set(o, "schema", syntax.empty() ? "marcxml" : syntax.c_str());
    ZOOM_options_set(o, "preferredRecordSyntax", "xml");
  } else {
    ZOOM_options_set(o, "preferredRecordSyntax", syntax.empty() ? "usmarc" : syntax.c_str());
  }
  ZOOM_connection c = ZOOM_connection_create(o);
  ZOOM_options_destroy(o);
  ZOOM_connection_connect(c, address.c_str(), 0);
  return c;
}

void ZoomClose(void* connection) {
  if (connection) ZOOM_connection_destroy(static_cast<ZOOM_connection>(connection));
}

void ZoomSearch(void* connection, bool sru, const std::string& query, int timeoutMs,
                const std::function<bool()>& cancelled, size_t atMost, ZoomAnswer& answer) {
  ZOOM_connection c = static_cast<ZOOM_connection>(connection);
  ZOOM_query q = ZOOM_query_create();
  if (sru)
    ZOOM_query_cql(q, query.c_str());
  else
    ZOOM_query_prefix(q, query.c_str());
  ZOOM_resultset r = ZOOM_connection_search(c, q);
  ZOOM_query_destroy(q);
  answer.Problem = Wait(c, timeoutMs, cancelled, answer.Cancelled);
  if (answer.Problem.empty()) answer.Problem = ConnectionError(c);
  if (answer.Problem.empty()) {
    answer.Hits = ZOOM_resultset_size(r);
    for (size_t i = 0; i < answer.Hits && i < atMost; ++i) {
      ZoomRecord& record = answer.Records.emplace_back();
      ZOOM_record rec = ZOOM_resultset_record_immediate(r, i);
      if (!rec) continue;
      record.Present = true;
      const char* message = nullptr;
      const char* addinfo = nullptr;
      const char* diagset = nullptr;
      if (ZOOM_record_error(rec, &message, &addinfo, &diagset) != 0) {
        record.Diagnostic = message ? message : "diagnostic";
        continue;
      }
      int length = 0;
      const char* bytes = ZOOM_record_get(rec, "raw", &length);
      if (bytes && length > 0) record.Bytes.assign(bytes, static_cast<size_t>(length));
    }
  }
  ZOOM_resultset_destroy(r);
}
