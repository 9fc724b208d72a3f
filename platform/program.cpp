// Ending the program. Every end goes through FinishPresentation, which gives
// the terminal back and, when asked, leaves the screen's message readable on
// standard output: the ordinary end through ProgramEnded, a run-time error
// report, a program mistake, and an exception nobody caught (through the
// terminate handler).
//
// SIGHUP, SIGTERM and SIGINT only set a flag (and wake a presentation blocked
// in poll); the program notices at its next wait, so the operation under way
// finishes before the orderly close runs.
#include "presentation.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

volatile std::sig_atomic_t TerminationRequested = 0;
static volatile std::sig_atomic_t TerminationSignal = SIGTERM;  // the last one that asked

static struct ProgramEndState {
  bool KeepScreen = false;               // the screen's message stays after the end
  void (*OrderlyClose)() = nullptr;      // run at the wait after a termination request
  bool Closing = false;                  // the orderly close is running
  const Presentation* Active = nullptr;  // started presentation; nullptr when none
  std::terminate_handler PreviousTerminate = nullptr;  // chained after restoring
  std::vector<std::string> Notes;        // explanations written after the end
} ProgramEnd;

// Kept apart from ProgramEnd: the signal handler reads it, and a reset must
// not close the pipe under a running presentation.
static int WakePipe[2] = {-1, -1};

void ResetProgramEnd() {
  ProgramEnd.KeepScreen = false;
  ProgramEnd.OrderlyClose = nullptr;
  ProgramEnd.Closing = false;
  ProgramEnd.Notes.clear();
  TerminationRequested = 0;
}

void AddEndNote(std::string_view utf8) {
  if (utf8.empty()) return;
  for (const std::string& note : ProgramEnd.Notes)
    if (note == utf8) return;
  ProgramEnd.Notes.emplace_back(utf8);
}

const std::vector<std::string>& EndNotes() {
  return ProgramEnd.Notes;
}

void EndProgram(int exitCode) {
  throw ProgramEnded{exitCode};
}

void KeepScreenAfterEnd() {
  ProgramEnd.KeepScreen = true;
}
bool ScreenKeptAfterEnd() {
  return ProgramEnd.KeepScreen;
}

void SetOrderlyClose(void (*close)()) {
  ProgramEnd.OrderlyClose = close;
}

bool OrderlyCloseRunning() {
  return ProgramEnd.Closing;
}

void HonourTerminationRequest() {
  if (!TerminationRequested || ProgramEnd.Closing) return;
  ProgramEnd.Closing = true;
  if (ProgramEnd.OrderlyClose) ProgramEnd.OrderlyClose();
  EndProgram(0);
}

int WakeReadFd() {
  return WakePipe[0];
}

void WakePresentation() {
  if (WakePipe[1] < 0) return;
  int saved = errno;
  [[maybe_unused]] ssize_t n = write(WakePipe[1], "!", 1);
  errno = saved;
}

void DrainWakePipe() {
  char buffer[64];
  while (WakePipe[0] >= 0 && read(WakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void RequestTermination() {
  TerminationRequested = 1;
}

static void OnTerminationSignal(int signal) {
  TerminationSignal = signal;
  TerminationRequested = 1;
  WakePresentation();
}

static void InstallTerminationHandlers() {
  if (WakePipe[0] < 0 && pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    WakePipe[0] = WakePipe[1] = -1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and looks at the flag
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &action, nullptr);
}

// Writes the non-blank rows of the screen, trailing blanks trimmed.
static void WriteKeptScreen() {
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
}

static void FinishPresentation() {
  const Presentation* p = ProgramEnd.Active;
  ProgramEnd.Active = nullptr;
  if (!p || !p->Stop()) return;
  if (ProgramEnd.KeepScreen) WriteKeptScreen();
  for (const std::string& note : ProgramEnd.Notes) std::fprintf(stderr, "%s\n", note.c_str());
  std::fflush(stderr);
}

static void RestoreThenTerminate() {
  FinishPresentation();
  if (ProgramEnd.PreviousTerminate) ProgramEnd.PreviousTerminate();
  std::abort();
}

void PresentationStarted(const Presentation& p) {
  ProgramEnd.Active = &p;
  std::terminate_handler previous = std::set_terminate(RestoreThenTerminate);
  if (previous != RestoreThenTerminate) ProgramEnd.PreviousTerminate = previous;
}

void RunTimeError(int number, std::string_view file, std::string_view reason) {
  FinishPresentation();
  std::fprintf(stderr, "Runtime error %d: %s: %s\n", number, Cp437ToUtf8(file).c_str(),
               Cp437ToUtf8(reason).c_str());
  std::fflush(stderr);
  std::exit(number >= 1 && number <= 255 ? number : 1);
}

void PresentActiveScreen() {
  if (ProgramEnd.Active != nullptr) ProgramEnd.Active->Present();
}

void EndAsSignalled() {
  FinishPresentation();
  std::fflush(nullptr);
  const int signal = TerminationSignal;
  std::signal(signal, SIG_DFL);
  raise(signal);
  _exit(128 + signal);
}

void ProgramMistake(std::string_view what) {
  FinishPresentation();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

int RunProgramThrough(const Presentation& p, int argc, char** argv,
                      int (*body)(int argc, char** argv)) {
  const char* name = argc > 0 && argv[0] ? argv[0] : "shelvox";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  // Before the terminal starts: ncurses installs its own handlers only for
  // signals still at their default, and those would end without the close.
  InstallTerminationHandlers();
  if (!p.Start(name)) return 1;
  PresentationStarted(p);
  int code;
  try {
    code = body(argc, argv);
  } catch (const ProgramEnded& end) {
    code = end.ExitCode;
  } catch (...) {
    FinishPresentation();
    throw;
  }
  FinishPresentation();
  return code;
}

int CatchProgramEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnded& end) {
    return end.ExitCode;
  }
  return -1;
}

void PlatformResetCore() {
  ScreenReset();
  ResetKeyboardQueue();
  ResetClockAndSpace();
  ResetFileMapping();
  ResetPrinter();
  ResetProgramEnd();
  ResetDurable();
  ResetUnitOfWork();
}
