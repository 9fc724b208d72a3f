// The web catalog under load: requests per second and the latency of a
// keyword search page, with 1 and with 50 clients at once, each client on
// one kept-alive connection asking again as soon as it has its answer.
//
// The library: N items (default 32000) of shelvox_importbench's list, in a
// fresh library made by shelvox-demo-library and filled by shelvox-import.
// The server: shelvox-opac started there on a free port of 127.0.0.1.
//
// Side by side in the same run, the stylesheet, which the server answers
// from memory without opening the catalog: the cost of HTTP and the
// threads alone, against which a search page's reading of the catalog
// shows. Every answer is checked (status 200 and a text it must hold).
//
// Usage: shelvox_opacbench [--seconds=S] [--word=W] [N]   (default 5 s a run, "garden", 32000)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One answer on a kept-alive connection: the headers, then Content-Length
// bytes. False when the connection broke.
bool Exchange(int fd, const std::string& request, std::string& answer) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  answer.clear();
  char buffer[65536];
  size_t need = std::string::npos;
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    answer.append(buffer, static_cast<size_t>(n));
    if (need == std::string::npos) {
      const size_t end = answer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const size_t at = answer.find("Content-Length: ");
      if (at == std::string::npos || at > end) return false;
      need = end + 4 + std::strtoul(answer.c_str() + at + 16, nullptr, 10);
    }
    if (answer.size() >= need) return true;
  }
}

struct Result {
  long Requests = 0;
  long Wrong = 0;
  double Seconds = 0;
  double P50 = 0, P99 = 0;  // milliseconds
};

Result Load(int port, int clients, double seconds, const std::string& target, const std::string& mustHold) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<long> wrong{0};
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      int fd = Connect(port);
      std::string answer;
      while (fd >= 0 && Clock::now() < until) {
        const auto t0 = Clock::now();
        if (!Exchange(fd, request, answer)) {
          close(fd);
          fd = Connect(port);
          ++wrong;
          continue;
        }
        latencies[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || answer.find(mustHold) == std::string::npos) ++wrong;
      }
      if (fd >= 0) close(fd);
    });
  }
  for (std::thread& t : threads) t.join();
  Result r;
  r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  r.Requests = static_cast<long>(all.size());
  r.Wrong = wrong;
  if (!all.empty()) {
    r.P50 = all[all.size() / 2];
    r.P99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::string word = "garden";
  int items = 32000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) seconds = std::atof(arg.c_str() + 10);
    else if (arg.rfind("--word=", 0) == 0) word = arg.substr(7);
    else items = std::atoi(arg.c_str());
  }
  char pattern[] = "/tmp/shelvox-opacbench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  std::printf("library of %d items in %s\n", items, dir.c_str());
  if (Run(std::string(IMPORTBENCH) + " --write-list " + dir + "/list.csv " + std::to_string(items)) != 0 ||
      Run(std::string(DEMO_LIBRARY) + " " + dir + "/lib >/dev/null") != 0 ||
      Run("cd " + dir + "/lib && " + IMPORT + " ../list.csv >/dev/null") != 0) {
    std::fprintf(stderr, "the library could not be made\n");
    return 1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "shelvox-opac could not be started (fork failed)\n");
    return 1;
  }
  if (pid == 0) {
    if (chdir((dir + "/lib").c_str()) != 0) _exit(127);
    const int fd = open("opac.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execl(OPAC, OPAC, "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int port = 0;
  const std::regex told("127\\.0\\.0\\.1:([0-9]+)/");
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::smatch m;
    const std::string text = ReadAll(dir + "/lib/opac.err");
    if (std::regex_search(text, m, told)) port = std::stoi(m[1]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (port == 0) {
    std::fprintf(stderr, "shelvox-opac did not start\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  const std::string search = "/search?type=keyword&q=" + word;
  std::printf("%-34s %8s %10s %9s %9s %6s\n", "page", "clients", "req/s", "p50 ms", "p99 ms", "wrong");
  for (int clients : {1, 50}) {
    for (const auto& [name, target, holds] :
         {std::tuple{std::string("stylesheet (no catalog read)"), std::string("/style.css"), std::string(".entries")},
          std::tuple{"keyword search \"" + word + "\"", search, std::string("rel=\"next\"")}}) {
      Load(port, clients, 0.5, target, holds);  // warm up
      const Result r = Load(port, clients, seconds, target, holds);
      std::printf("%-34s %8d %10.0f %9.2f %9.2f %6ld\n", name.c_str(), clients, r.Requests / r.Seconds, r.P50, r.P99,
                  r.Wrong);
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  Run("rm -rf " + dir);
  return 0;
}
