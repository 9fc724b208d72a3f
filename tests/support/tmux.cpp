// The tmux driver. Every tmux call is a fork/exec of tmux with its own
// argument vector (no shell quoting) and its standard output collected.
//
// The pane runs a small script that runs the program and then writes its
// exit code to a file: tmux reports the exit status of a pane's process only
// once it has reaped it, which it does not always do promptly. The program
// itself is exec'd by a second script that first writes its pid, so the
// pid is the program's and signals reach it directly.
#include <tests/support/tmux.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Runs tmux with args; returns its exit status (-1 when it could not run)
// and its standard output in out.
static int RunTmux(const std::vector<std::string>& args, std::string* out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDERR_FILENO);
    }
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tmux"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string collected;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    collected.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (out) *out = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// tmux with the session's server and UTF-8 output (-u), then args.
static int RunOnServer(TmuxSession& s, std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), {"-u", "-L", s.Server});
  return RunTmux(args, out);
}

static std::string Query(TmuxSession& s, const std::string& format) {
  std::string out;
  if (RunOnServer(s, {"display-message", "-p", "-t", s.Target, format}, &out) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

static std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

static bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return bool(out);
}

static void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool TmuxAvailable() {
  return RunTmux({"-V"}) == 0;
}

TmuxSession::~TmuxSession() {
  TmuxStop(*this);
}

bool TmuxStart(TmuxSession& s, const TmuxSetup& setup) {
  TmuxStop(s);
  static std::atomic<int> counter{0};
  s.Server = "shelvox-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  s.Target = "main:0.0";
  char dirName[] = "/tmp/shelvox-tmux-XXXXXX";
  if (!mkdtemp(dirName)) return false;
  s.Dir = dirName;
  // Read when the server starts, before the program does: the pane stays
  // after the program ends, and no status line takes a row.
  std::string config =
      "set -g status off\n"
      "set -g remain-on-exit on\n"
      "set -g escape-time 0\n"
      "set -g history-limit 1000\n";
  if (!setup.Term.empty()) config += "set -g default-terminal \"" + setup.Term + "\"\n";
  std::string program = "echo $$ > " + s.Dir + "/pid\nexec " + setup.Command + "\n";
  std::string pane = "sh " + s.Dir + "/program.sh\necho $? > " + s.Dir + "/exit.new && mv " +
                     s.Dir + "/exit.new " + s.Dir + "/exit\n";
  // A test process killed before TmuxStop (a ctest timeout) leaves no
  // server behind: a job of the server ends it once the test is gone.
  std::string watch = "while kill -0 " + std::to_string(getpid()) +
                      " 2>/dev/null; do sleep 1; done\ntmux -L " + s.Server +
                      " kill-server\nrm -rf " + s.Dir + "\n";
  if (!WriteFile(s.Dir + "/tmux.conf", config) || !WriteFile(s.Dir + "/program.sh", program) ||
      !WriteFile(s.Dir + "/pane.sh", pane) || !WriteFile(s.Dir + "/watch.sh", watch))
    return false;

  std::vector<std::string> args = {"-f",          s.Dir + "/tmux.conf",
                                   "new-session", "-d",
                                   "-s",          "main",
                                   "-x",          std::to_string(setup.Cols),
                                   "-y",          std::to_string(setup.Rows),
                                   "-c",          setup.WorkDir};
  for (const std::string& e : setup.Environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  args.push_back("sh " + s.Dir + "/pane.sh");
  s.Running = true;
  if (RunOnServer(s, args) != 0) {
    TmuxStop(s);
    return false;
  }
  RunOnServer(s, {"run-shell", "-b", "sh " + s.Dir + "/watch.sh"});
  return true;
}

void TmuxStop(TmuxSession& s) {
  if (s.Running) RunOnServer(s, {"kill-server"});
  s.Running = false;
  if (!s.Dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(s.Dir, ignored);
  }
  s.Dir.clear();
}

void TmuxSendText(TmuxSession& s, const std::string& utf8) {
  RunOnServer(s, {"send-keys", "-t", s.Target, "-l", "--", utf8});
}

void TmuxSendKeys(TmuxSession& s, const std::vector<std::string>& keyNames) {
  std::vector<std::string> args = {"send-keys", "-t", s.Target};
  args.insert(args.end(), keyNames.begin(), keyNames.end());
  RunOnServer(s, args);
}

void TmuxResize(TmuxSession& s, int cols, int rows) {
  RunOnServer(
      s, {"resize-window", "-t", "main:0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// The exit code is written once the program has ended; the pane is dead once
// tmux has read everything the program wrote to the terminal.
bool TmuxProgramEnded(TmuxSession& s, int* exitCode) {
  std::string code = FileText(s.Dir + "/exit");
  if (code.empty() || Query(s, "#{pane_dead}") != "1") return false;
  if (exitCode) *exitCode = std::atoi(code.c_str());
  return true;
}

// The whole history, then the pane's last rows. When tmux has written its
// "Pane is dead" line below the last row, that has pushed the screen up one
// row: the screen the program left is then the rows just above that line.
static std::string Capture(TmuxSession& s, bool attributes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", s.Target, "-S", "-"};
  if (attributes) args.push_back("-e");
  std::string out;
  RunOnServer(s, args, &out);
  int height = std::atoi(Query(s, "#{pane_height}").c_str());
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  size_t last = lines.size();  // one past the screen's last row
  if (!lines.empty() && lines.back().find("Pane is dead") != std::string::npos) --last;
  size_t first = last > static_cast<size_t>(height) ? last - height : 0;
  std::string screen;
  for (size_t i = first; i < last; ++i) screen += lines[i] + "\n";
  return screen;
}

std::string TmuxCapture(TmuxSession& s) {
  return Capture(s, false);
}
std::string TmuxCaptureWithAttributes(TmuxSession& s) {
  return Capture(s, true);
}

bool TmuxWaitForText(TmuxSession& s, const std::string& text, int timeoutSeconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    bool ended = TmuxProgramEnded(s);  // first: after an end the capture is final
    if (TmuxCapture(s).find(text) != std::string::npos) return true;
    if (ended || std::chrono::steady_clock::now() > end) return false;
    Pause();
  }
}

bool TmuxWaitForExit(TmuxSession& s, int& exitCode, int timeoutSeconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    if (TmuxProgramEnded(s, &exitCode)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    Pause();
  }
}

int TmuxPanePid(TmuxSession& s) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::string pid = FileText(s.Dir + "/pid");
    if (!pid.empty() && pid.back() == '\n') return std::atoi(pid.c_str());
    if (std::chrono::steady_clock::now() > end) return -1;
    Pause();
  }
}

std::string TestBinaryDir() {
  if (const char* dir = std::getenv("SHELVOX_BINARY_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

std::string TestSourceDir() {
  const char* dir = std::getenv("SHELVOX_SOURCE_DIR");
  return dir ? dir : "";
}

int RunCommandIn(const std::string& dir, const std::string& command, std::string& out) {
  const std::string line = "cd '" + dir + "' && " + command + " 2>&1";
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForChild(int pid, int& status, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    // Not our child (or reaped already): the pid may belong to another
    // process by now, so it must not be killed.
    if (got == -1 && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}
