// The web catalog as its tests meet it: the real shelvox-opac started in a
// library folder on a free port of 127.0.0.1 and stopped by its process id,
// pages asked for over a plain socket or fetched by Debian's headless
// chromium, and libraries made by the build's own tools.
//
// Every wait is bounded in count and in time; none measures anything.
#pragma once

#include <tests/support/testdir.h>
#include <tests/support/tmux.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace opac_test {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A library folder made by shelvox-demo-library and filled by
// shelvox-import from each CSV file given (paths).
inline bool MakeLibrary(const std::string& dir, const std::vector<std::string>& csvFiles) {
  const std::string bin = TestBinaryDir();
  std::string out;
  if (RunCommandIn(dir, bin + "/tools/shelvox-demo-library/shelvox-demo-library lib", out) != 0) {
    ADD_FAILURE() << out;
    return false;
  }
  for (const std::string& csv : csvFiles) {
    if (RunCommandIn(dir + "/lib", bin + "/tools/shelvox-import/shelvox-import '" + csv + "'", out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
  }
  return true;
}

inline std::string DemoCsv() { return TestSourceDir() + "/samples/demo-catalog.csv"; }

struct OpacServer {
  pid_t Pid = -1;
  int Port = 0;
  std::string Url;  // "http://127.0.0.1:PORT"
  ~OpacServer();
};

// Stops the server by its process id: SIGTERM, then a bounded wait for its
// end (SIGKILL after it). Its exit code, or -1.
inline int StopOpac(OpacServer& server) {
  if (server.Pid <= 0) return -1;
  kill(server.Pid, SIGTERM);
  int status = 0;
  const bool ended = WaitForChild(server.Pid, status, 5000);
  server.Pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline OpacServer::~OpacServer() { StopOpac(*this); }

// shelvox-opac started in dir on a free port of 127.0.0.1 (port 0: it
// tells the one it took on standard error, which goes to dir.err beside
// the folder, so the folder holds nothing but the library).
// reader: run as a user who may only read the folder, as the manual's
// service runs it: nobody, when the tests run as root (the caller lets
// others into the folders above it); otherwise this user as it is.
inline bool StartOpac(const std::string& dir, OpacServer& server, bool reader = false) {
  const std::string binary = TestBinaryDir() + "/opac/shelvox-opac";
  const std::string errors = dir + ".err";
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (reader && geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
        _exit(126);
    }
    execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  server.Pid = pid;
  const std::regex told("at http://127\\.0\\.0\\.1:([0-9]+)/");
  for (int i = 0; i < 400; ++i) {
    std::smatch m;
    const std::string text = ReadWholeFile(errors);
    if (std::regex_search(text, m, told)) {
      server.Port = std::stoi(m[1]);
      server.Url = "http://127.0.0.1:" + std::to_string(server.Port);
      return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      server.Pid = -1;
      ADD_FAILURE() << "shelvox-opac ended: " << text;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "shelvox-opac told no address: " << ReadWholeFile(errors);
  return false;
}

// Every file of a folder with its bytes and its time of last change.
inline std::map<std::string, std::pair<std::string, int64_t>> FolderState(const std::string& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    state[entry.path().filename().string()] = {ReadWholeFile(entry.path().string()),
                                               st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return state;
}

// The bytes sent as they are, on a fresh connection; everything that
// comes back until the server closes it (or 10 seconds pass).
inline std::string Exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server may close on a request it refuses half read
      sent += static_cast<size_t>(n);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}

// A GET of target ("/search?q=sea") that closes the connection after it.
inline std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The status code of an answer; 0 when there is none.
inline int StatusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

inline std::string BodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Headless chromium with its own fresh profile and no traffic of its own.
inline std::string Chromium(const std::string& args) {
  TempDir profile("shelvox-chromium");
  std::string command = "timeout 90 chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--user-data-dir='" + profile.Path + "' ";
  if (geteuid() == 0) command += "--no-sandbox ";
  std::string out;
  RunCommandIn(profile.Path, command + args + " 2>/dev/null", out);
  return out;
}

inline bool ChromiumAvailable() { return system("command -v chromium >/dev/null 2>&1") == 0; }

// The page as chromium builds it (its DOM written out).
inline std::string Dom(const std::string& url) { return Chromium("--dump-dom '" + url + "'"); }

// The texts of the elements whose opening tag matches open ("<h1>",
// "<span class=\"title\">"), up to their first closing tag, tags inside
// removed and the references &amp; &lt; &gt; &quot; &#39; read back.
inline std::vector<std::string> TextsOf(const std::string& html, const std::string& open) {
  std::vector<std::string> texts;
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const size_t start = at + open.size();
    const std::string tag = open.substr(1, open.find_first_of(" >") - 1);
    const size_t end = html.find("</" + tag + ">", start);
    std::string inner = html.substr(start, end - start);
    inner = std::regex_replace(inner, std::regex("<[^>]*>"), "");
    for (const auto& [ref, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                  {"&amp;", "&"}})
      inner = std::regex_replace(inner, std::regex(ref), ch);
    texts.push_back(inner);
  }
  return texts;
}

// The href of the first link whose attribute rel is rel, made absolute.
inline std::string LinkOf(const std::string& html, const std::string& base, const std::string& rel) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("<a rel=\"" + rel + "\" href=\"([^\"]*)\""))) return "";
  return base + std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
}

}  // namespace opac_test
