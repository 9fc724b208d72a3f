// Drives a program in a real terminal: tmux, on a private server (tmux -L)
// so tests never meet each other's sessions, with no status line, so the
// pane is exactly the size asked for. The pane stays after the program ends,
// so its last screen and its exit code can be read.
//
//   TmuxSession tmux;
//   if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
//   ASSERT_TRUE(TmuxStart(tmux, {.Command = binary, .WorkDir = dir}));
//   ASSERT_TRUE(TmuxWaitForText(tmux, "READY"));
//   TmuxSendKeys(tmux, {"Up", "F2", "BTab", "PageDown", "Escape", "Enter"});
//   TmuxSendText(tmux, "é");
//   int code;
//   ASSERT_TRUE(TmuxWaitForExit(tmux, code));
//
// Waiting polls the pane until a generous timeout: it waits for an event and
// measures nothing.
#pragma once

#include <string>
#include <vector>

struct TmuxSetup {
  std::string Command;                   // shell command line of the program
  std::string WorkDir = ".";             // its working directory
  std::vector<std::string> Environment;  // "NAME=value" entries added to its environment
  int Cols = 80;                         // pane width
  int Rows = 25;                         // pane height
  std::string Term;                      // TERM inside the pane; empty: tmux's default
};

struct TmuxSession {
  std::string Server;    // name of the private tmux server (tmux -L)
  std::string Target;    // the pane, for -t
  std::string Dir;       // scratch directory: configuration, scripts, pid and exit code
  bool Running = false;  // the server was started and not yet killed
  TmuxSession() = default;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();  // TmuxStop
};

bool TmuxAvailable();  // tmux can be run

// Starts the command in a detached session; false when tmux refused.
bool TmuxStart(TmuxSession& s, const TmuxSetup& setup);
void TmuxStop(TmuxSession& s);  // kills the private server, removes the scratch directory

void TmuxSendText(TmuxSession& s, const std::string& utf8);  // typed literally
// tmux key names: "Up", "Down", "Left", "Right", "PageUp", "PageDown",
// "Home", "End", "IC", "DC", "BTab", "Tab", "Escape", "Enter", "BSpace",
// "F1".."F10", "C-c" ...
void TmuxSendKeys(TmuxSession& s, const std::vector<std::string>& keyNames);
void TmuxResize(TmuxSession& s, int cols, int rows);

// The pane as plain UTF-8 text, one line per row, trailing blanks trimmed;
// after the program has ended, the screen it left.
std::string TmuxCapture(TmuxSession& s);
std::string TmuxCaptureWithAttributes(TmuxSession& s);  // with SGR escapes (capture-pane -e)

// Waits until the pane shows text (true), or the timeout passes or the
// program ends without showing it (false).
bool TmuxWaitForText(TmuxSession& s, const std::string& text, int timeoutSeconds = 30);
// Waits until the program has ended and tmux has shown all it wrote; its
// exit code in exitCode (128 + the signal number when a signal killed it).
bool TmuxWaitForExit(TmuxSession& s, int& exitCode, int timeoutSeconds = 30);
bool TmuxProgramEnded(TmuxSession& s, int* exitCode = nullptr);  // without waiting
int TmuxPanePid(TmuxSession& s);  // process id of the program; -1 when unknown

// For a test body: the keys sent (none: only the wait), then the pane
// waited for until it shows text; a fatal test failure with the pane when it
// never does, for the caller's ASSERT_NO_FATAL_FAILURE.
void TmuxExpect(TmuxSession& s, const std::vector<std::string>& keys, const std::string& text);
// The same after text typed literally.
void TmuxType(TmuxSession& s, const std::string& text, const std::string& wanted);

// The build folder: from ctest's environment, else three folders above the
// running test program (tests/<folder>/<program>).
std::string TestBinaryDir();
// The source folder, from ctest's environment; empty outside ctest.
std::string TestSourceDir();
// Runs a shell command in dir with its standard error joined to its output;
// returns its exit code (-1 when it did not exit normally) and appends the
// output to out.
int RunCommandIn(const std::string& dir, const std::string& command, std::string& out);

// Waits for the child pid to end, at most timeoutMs; status as waitpid
// gives it. False when it had not ended by then: it is then killed and
// reaped, so no test leaves a child behind or waits for one for ever. False
// at once, and nothing killed, when pid is not a child left to reap.
bool WaitForChild(int pid, int& status, int timeoutMs);
