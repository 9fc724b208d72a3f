// The HTTP side, on GNU libmicrohttpd: a small pool of threads takes the
// connections, each request is answered from AnswerRequest, and the limits
// of a server on a library's network are the library's own: the memory of
// one connection (which bounds the request line and its headers), the
// connections at once, and how long a connection may stay idle or slow.
#include "opac.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t ConnectionMemory = 16 * 1024;  // request line and headers of one connection, at most
constexpr unsigned ConnectionLimit = 256;       // connections at once
constexpr unsigned IdleSeconds = 10;            // a connection quiet (or trickling) this long is closed
constexpr unsigned PoolThreads = 4;             // threads taking connections; the catalog is read one request at a time

// MHD decodes the path and the arguments with this; it leaves them as they
// came, so that a bad % or bytes that are not UTF-8 are seen and refused
// instead of being passed on half decoded.
size_t LeaveAsSent(void*, struct MHD_Connection*, char* text) { return std::strlen(text); }

enum MHD_Result CollectArg(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  auto* args = static_cast<RequestArgs*>(cls);
  args->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

enum MHD_Result Answer(void*, struct MHD_Connection* connection, const char* url, const char* method,
                       const char*, const char*, size_t* uploadSize, void** state) {
  // A body is never wanted: the pages take their arguments in the address.
  // A GET or HEAD without one is answered at the second call, once the
  // request is whole, so that its connection can be kept for the next; a
  // request that brings a body is answered at once, and MHD closes its
  // connection instead of reading a body of any length.
  static int seen, answered;
  if (*state == &answered) {
    *uploadSize = 0;
    return MHD_YES;
  }
  const bool plain = (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0) &&
                     !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) &&
                     !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  if (*state == nullptr && plain) {
    *state = &seen;
    return MHD_YES;
  }
  *state = &answered;
  *uploadSize = 0;
  RequestArgs args;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArg, &args);
  const OpacAnswer answer = AnswerRequest(method, url, args);
  struct MHD_Response* response = MHD_create_response_from_buffer(
      answer.Body.size(), const_cast<char*>(answer.Body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'none'; style-src 'self'; form-action 'self'; base-uri 'none'; "
                          "frame-ancestors 'none'");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, answer.Cacheable ? "max-age=3600" : "no-cache");
  if (answer.Status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  if (answer.RetryAfterSeconds > 0)
    MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.RetryAfterSeconds).c_str());
  const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.Status), response);
  MHD_destroy_response(response);
  return queued;
}

const ProgramUsage Usage = {
    "shelvox-opac", "[--listen ADDRESS:PORT]",
    "The on-line catalog on the library's network: a small web server run in a\n"
    "library folder (the folder of SHLV.CNF). Readers search by keyword, title,\n"
    "author and subject as the catalog program's on-line catalog finds them,\n"
    "browse each catalog from a letter and read an item's card, on a phone or a\n"
    "computer. It only reads the catalog: each page is read under the library's\n"
    "shared lock and shows every change saved before it.\n"
    "\n"
    "Options:\n"
    "  --listen ADDRESS:PORT  where to take connections (default 127.0.0.1:8080,\n"
    "                         this computer only); 0.0.0.0:8080 opens it to the\n"
    "                         network, [::]:8080 for IPv6; port 0 takes a free one\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "It runs until SIGTERM, SIGINT (Ctrl-C) or SIGHUP. The address it serves is\n"
    "told on standard error.\n"
    "\n"
    "Exit codes: 0 after a signal; 1 when it cannot start (no SHLV.CNF here, the\n"
    "address in use); 2 for a wrong command line.\n"};

// ADDRESS:PORT, [IPv6]:PORT; numbers only, so no name is looked up.
bool ParseListen(const std::string& text, sockaddr_storage& address, socklen_t& length) {
  std::string host, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535)
    return false;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

std::string AddressText(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (bound.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "http://[" + std::string(host) + "]:" + std::to_string(port) + "/";
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&bound);
  inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  port = ntohs(a->sin_port);
  return "http://" + std::string(host) + ":" + std::to_string(port) + "/";
}

}  // namespace

int OpacMain(int argc, char** argv) {
  if (int code = CheckStandardOptions(argc, argv, Usage, {"--listen"}); code >= 0) return code;
  std::string listen = "127.0.0.1:8080";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--listen" && i + 1 < argc) {
      listen = argv[++i];
    } else if (arg.rfind("--listen=", 0) == 0) {
      listen = arg.substr(9);
    } else {
      return UsageError(argc, argv, Usage, arg == "--listen" ? "--listen needs ADDRESS:PORT" : "unexpected " + arg);
    }
  }
  sockaddr_storage address{};
  socklen_t addressLength = 0;
  if (!ParseListen(listen, address, addressLength))
    return UsageError(argc, argv, Usage, "--listen takes ADDRESS:PORT, such as 127.0.0.1:8080 or [::1]:8080");

  if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) {
    std::fprintf(stderr, "shelvox-opac: no %s here; run it in a library folder\n", ConfigFileName);
    return 1;
  }
  EngineInit();

  // The signals that end the server are taken by this thread alone, so the
  // pool's threads (which inherit the mask) never see them.
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
#ifdef MHD_USE_EPOLL
  flags |= MHD_USE_EPOLL;
#endif
  struct MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, Answer, nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit,
      MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds, MHD_OPTION_THREAD_POOL_SIZE, PoolThreads,
      MHD_OPTION_UNESCAPE_CALLBACK, LeaveAsSent, nullptr, MHD_OPTION_END);
  if (!daemon) {
    std::fprintf(stderr, "shelvox-opac: cannot take connections at %s: %s\n", listen.c_str(), std::strerror(errno));
    return 1;
  }
  const union MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_LISTEN_FD);
  std::fprintf(stderr, "shelvox-opac: the catalog of %s at %s\n", ShownText(CatalogConfig.LibraryTitle).c_str(),
               info ? AddressText(info->listen_fd).c_str() : listen.c_str());
  std::fflush(stderr);
  int sig = 0;
  sigwait(&ending, &sig);
  MHD_stop_daemon(daemon);
  return 0;
}
