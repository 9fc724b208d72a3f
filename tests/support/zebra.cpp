// Zebra and the misbehaving listeners for the copy-cataloging tests.
#include <tests/support/zebra.h>
#include <tests/support/tmux.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// Binding port 0 lets the kernel pick a free port, and getsockname then writes the pick back into
// the same address. port is set only on success, so a caller's starting value of 0 survives a
// failure. The caller owns the descriptor returned.
int ListeningSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A probe: it connects and hangs up at once, so the server sees one connection without a request.
// If socket fails, connect on -1 fails too and the answer is false.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Up to 5 seconds; a server that ended is reaped, and pid set to -1.
bool WaitForListening(pid_t& pid, int port) {
  // 250 tries with 20 ms between them make the 5 seconds.
  for (int i = 0; i < 250; ++i) {
    if (Accepts(port)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the number may be given to another process, so it must not stay where
      // StopByPid would signal it.
      pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void StopByPid(pid_t& pid) {
  // To kill, 0 means the caller's own process group and -1 every process it may signal, so neither
  // may get through. The -1 set below makes a second Stop, such as the destructor's, do nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  WaitForChild(pid, status, 2000);
  pid = -1;
}

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// next command reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Zebra's MARC 21 indexing with the ISBN (Bib-1 use 7) and the title, and a
// CQL mapping for SRU's bath.isbn.
const char* const Abs =
    "name shelvox\nattset bib1.att\nencoding utf-8\nesetname F @\nesetname B @\nmarc usmarc.mar\nxpath disable\nall any\n"
    "melm 020$a\tISBN:w\nmelm 245\ttitle\n";
// The paths are relative, so zebraidx and zebrasrv must both run inside the server's folder; the
// leading "." in profilePath is how shelvox.abs is found there.
const char* const Config =
    "profilePath: .:/usr/share/idzebra-2.0/tab\nattset: bib1.att\nrecordType: grs.marcxml.shelvox\n"
    "register: reg:10M\nshadow: shadow:10M\nlockDir: .\nkeyTmpDir: .\n";
const char* const Cql =
    "set.bath = http://zing.z3950.org/cql/bath/2.0/\nset.cql = info:srw/cql-context-set/1/cql-v1.2\n"
    "index.bath.isbn = 1=7\nindex.cql.serverChoice = 1=1016\nrelation.eq = 2=3\nrelation.scr = 2=3\n"
    "position.any = 3=3 6=1\nstructure.* = 4=2\ntruncation.none = 5=100\n";

}  // namespace

int FreeLoopbackPort() {
  int port = 0;
  // A failed ListeningSocket leaves port at 0, which is then the result.
  const int fd = ListeningSocket(port);
  if (fd >= 0) close(fd);
  return port;
}

// dir goes into shell commands between single quotes, so it must not contain one. It must also be
// absolute, because the log path built from it is used after the child's chdir.
bool ZebraServer::Start(const std::string& dir, const std::string& records, const std::string& marc8) {
  Dir = dir;
  const std::string in = "cd '" + dir + "' && ";
  if (std::system(("mkdir -p '" + dir + "/reg' '" + dir + "/shadow'").c_str()) != 0) {
    Problem = "no folder";
    return false;
  }
  Write(dir + "/shelvox.abs", Abs);
  Write(dir + "/zebra.cfg", Config);
  Write(dir + "/pqf.properties", Cql);
  Write(dir + "/records.txt", records);
  std::string files = "records.mrc";
  std::string make = "yaz-marcdump -i line -o marc records.txt >records.mrc";
  if (!marc8.empty()) {
    Write(dir + "/marc8.txt", marc8);
    make += " && yaz-marcdump -i line -o marc -f utf-8 -t marc8 marc8.txt >marc8.mrc";
    files += " marc8.mrc";
  }
  // The configuration has a shadow register, so the update becomes searchable only after the
  // commit. The && chain stops at the first step that fails.
  make += " && zebraidx -c zebra.cfg init && zebraidx -c zebra.cfg update " + files +
          " && zebraidx -c zebra.cfg commit";
  // The parentheses send the output of every step to index.log, not just the last one's.
  if (std::system((in + "(" + make + ") >index.log 2>&1").c_str()) != 0) {
    Problem = "zebraidx failed: see " + dir + "/index.log";
    return false;
  }
  Port = FreeLoopbackPort();
  // MARCXML is made from the stored usmarc records on retrieval, so both syntaxes come from one
  // register.
  Write(dir + "/yazgfs.xml",
        "<yazgfs><listen id=\"l\">tcp:127.0.0.1:" + std::to_string(Port) +
            "</listen><server id=\"s\" listenref=\"l\"><config>zebra.cfg</config><cql2rpn>pqf.properties</cql2rpn>"
            "<retrievalinfo><retrieval syntax=\"usmarc\" name=\"F\"/><retrieval syntax=\"usmarc\"/>"
            "<retrieval syntax=\"xml\" name=\"marcxml\" identifier=\"info:srw/schema/1/marcxml-v1.1\">"
            "<backend syntax=\"usmarc\" name=\"F\"><marc inputformat=\"marc\" outputformat=\"marcxml\" "
            "inputcharset=\"utf-8\"/></backend></retrieval></retrievalinfo></server></yazgfs>\n");
  Pid = fork();
  if (Pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const std::string log = dir + "/server.log";
    execlp("zebrasrv", "zebrasrv", "-f", "yazgfs.xml", "-l", log.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; without it the child would carry on as a second copy of the
    // test.
    _exit(127);
  }
  if (Pid < 0) {
    Problem = "zebrasrv could not be started (fork failed)";
    return false;
  }
  if (WaitForListening(Pid, Port)) return true;
  // Also reached when zebrasrv ended early. After a timeout Pid is still set, so Stop can end the
  // server.
  Problem = "zebrasrv did not listen within 5 seconds: see " + dir + "/server.log";
  return false;
}


bool ZtestServer::Start(const std::string& logFile) {
  Port = FreeLoopbackPort();
  const std::string listen = "tcp:127.0.0.1:" + std::to_string(Port);
  Pid = fork();
  if (Pid == 0) {
    // -S: one process for every connection, so stopping it ends them all.
    execlp("yaz-ztest", "yaz-ztest", "-S", "-l", logFile.c_str(), listen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A failed fork is stopped here, since waitpid would take its -1 as any child.
  return Pid > 0 && WaitForListening(Pid, Port);
}

void ZtestServer::Stop() { StopByPid(Pid); }

void ZebraServer::Stop() { StopByPid(Pid); }

bool SilentListener::Start() {
  Fd = ListeningSocket(Port);
  return Fd >= 0;
}

SilentListener::~SilentListener() {
  if (Fd >= 0) close(Fd);
}

bool HangingUpServer::Start() {
  // Listening starts before the fork, so the parent knows Port and clients can queue before the
  // child reaches accept.
  const int fd = ListeningSocket(Port);
  if (fd < 0) return false;
  Pid = fork();
  if (Pid == 0) {
    const int c = accept(fd, nullptr, nullptr);
    char buffer[512];
    if (c >= 0 && read(c, buffer, sizeof buffer) >= 0) close(c);
    _exit(0);
  }
  // With the parent's copy closed, the port stops listening when the child exits.
  close(fd);
  return Pid > 0;
}

HangingUpServer::~HangingUpServer() {
  if (Pid <= 0) return;
  // The child may still be blocked in accept if nobody connected. If it has already ended, it
  // stays a zombie until the waitpid below, so the pid is still its own.
  kill(Pid, SIGKILL);
  int status = 0;
  waitpid(Pid, &status, 0);
}
