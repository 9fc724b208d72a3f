// LPT1: a byte stream open for one print run, to a file, a device or the
// standard input of a command ($SHLVOX_PRINTER).
#include "newfiles.h"
#include "presentation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static struct PrinterState {
  int Fd = -1;                          // -1 when no print run is open
  pid_t Command = -1;                   // the "|command" receiving the bytes; -1 for a file
  struct sigaction PreviousPipeAction;  // SIGPIPE as it was before a command run
} Printer;

// A command run: the bytes go to "sh -c command" through a pipe. SIGPIPE is
// ignored meanwhile, so a command that stops reading gives a write error
// instead of ending the program.
static int OpenCommand(const char* command) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return StatusFromErrno(errno, StatusAccessDenied);
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return StatusFromErrno(errno, StatusAccessDenied);
  }
  if (child == 0) {
    dup2(fds[0], STDIN_FILENO);
    // Its messages would land on the full-screen display; its exit status
    // tells whether the run reached the printer.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &Printer.PreviousPipeAction);
  Printer.Fd = fds[1];
  Printer.Command = child;
  return StatusOk;
}

std::string PrinterTarget() {
  const char* target = std::getenv("SHLVOX_PRINTER");
  return target && *target ? target : "LPT1.PRN";
}

int PrinterOpen() {
  if (Printer.Fd >= 0) PrinterClose();
  const std::string target = PrinterTarget();
  if (target[0] == '|') return OpenCommand(target.c_str() + 1);
  const char* path = target.c_str();
  Printer.Fd = OpenCreating(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (Printer.Fd < 0) return StatusFromErrno(errno, StatusAccessDenied);
  return StatusOk;
}

int PrinterWrite(std::string_view bytes) {
  if (Printer.Fd < 0) return StatusNotOpen;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(Printer.Fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? StatusFromErrno(errno, StatusShortWrite) : StatusShortWrite;
    done += static_cast<size_t>(put);
  }
  return StatusOk;
}

// Closes the run; a command that fails counts as a write error, since its
// output did not reach the printer.
int PrinterClose() {
  if (Printer.Fd < 0) return StatusNotOpen;
  int status = StatusOk;
  if (close(Printer.Fd) != 0 && errno != EINTR) status = StatusFromErrno(errno, StatusShortWrite);
  Printer.Fd = -1;
  if (Printer.Command >= 0) {
    int wstatus = 0;
    pid_t done;
    while ((done = waitpid(Printer.Command, &wstatus, 0)) < 0 && errno == EINTR) {
    }
    if (status == StatusOk && (done < 0 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0))
      status = StatusShortWrite;
    sigaction(SIGPIPE, &Printer.PreviousPipeAction, nullptr);
    Printer.Command = -1;
  }
  return status;
}

void ResetPrinter() {
  if (Printer.Fd >= 0) PrinterClose();
}
