// What sharing a library and surviving a crash need from the system: syncs
// of files and folders, byte locks released by the kernel when a process
// ends, the reason of the last file failure in words, the hooks around the
// waits, and the fault seam the crash tests cut writes with.
#include "journal.h"
#include "newfiles.h"
#include "presentation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

static struct DurableState {
  FaultKind Fault = FaultKind::None;  // the fault planned
  long FaultAt = 0;                   // the write or sync it strikes, counted from 1
  int FaultErrno = 0;                 // errno of a failing write or sync
  long Writes = 0;                    // record writes since the plan was set
  long Syncs = 0;                     // syncs since the plan was set
  long Locks = 0;                     // byte locks asked for since the plan was set
  int LastErrno = 0;                  // errno of the last failing file operation
  bool SkipSyncs = false;             // tests: syncs counted, not done
  void (*Watch)(const DurableStep&) = nullptr;
  void (*BeforeWait)() = nullptr;
  void (*AfterWait)() = nullptr;
} Durable;

void ResetDurable() {
  Durable = DurableState{};
}

void SetFaultForTest(FaultKind kind, long n, int err) {
  Durable.Fault = kind;
  Durable.FaultAt = n;
  Durable.FaultErrno = err;
  Durable.Writes = 0;
  Durable.Syncs = 0;
  Durable.Locks = 0;
}

void SkipSyncsForTest(bool skip) {
  Durable.SkipSyncs = skip;
}
bool SyncsSkipped() { return Durable.SkipSyncs; }

long FaultWritesCounted() {
  return Durable.Writes;
}
long FaultSyncsCounted() {
  return Durable.Syncs;
}

int FaultBeforeWrite() {
  ++Durable.Writes;
  switch (Durable.Fault) {
    case FaultKind::FailWrite:
      return Durable.Writes >= Durable.FaultAt ? Durable.FaultErrno : 0;
    case FaultKind::EndBeforeWrite:
      if (Durable.Writes == Durable.FaultAt) _exit(FaultExitCode);
      return 0;
    default:
      return 0;
  }
}

void SetDurableWatchForTest(void (*watch)(const DurableStep& step)) {
  Durable.Watch = watch;
}

void WatchStep(const DurableStep& step) {
  if (Durable.Watch) Durable.Watch(step);
}

void FaultAfterWrite(const PlatformFile& f, int16_t n, const void* bytes, int64_t offset, int64_t length) {
  WatchStep({DurableStepKind::Write, &f, {}, n, bytes, offset, length});
  if (Durable.Fault == FaultKind::EndAfterWrite && Durable.Writes == Durable.FaultAt)
    _exit(FaultExitCode);
}

int FaultBeforeSync() {
  ++Durable.Syncs;
  if (Durable.Fault == FaultKind::FailSync && Durable.Syncs >= Durable.FaultAt)
    return Durable.FaultErrno;
  return 0;
}

int FaultBeforeLock() {
  ++Durable.Locks;
  if (Durable.Fault == FaultKind::FailLock && Durable.Locks >= Durable.FaultAt)
    return Durable.FaultErrno;
  return 0;
}

void NoteFileFailure(int err) {
  Durable.LastErrno = err;
}

int LastFileFailureErrno() { return Durable.LastErrno; }

std::string LastFileFailureWords() {
  switch (Durable.LastErrno) {
    case 0:
      return "";
    case ENOSPC:
      return "disk full";
    case EDQUOT:
      return "disk quota exceeded";
    case EFBIG:
      return "file too large";
    case EIO:
      return "input/output error";
    case EROFS:
      return "read-only file system";
    case EACCES:
    case EPERM:
      return "access denied";
    case ENOLCK:
      return "no locks available";
    case EBADF:  // a write, or an exclusive lock, asked of a file opened for reading
      return "opened for reading only";
  }
  return std::strerror(Durable.LastErrno);
}

int FileSync(PlatformFile& f) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (f.Held != nullptr) return StatusOk;  // nothing of it is on the disk before the unit's commit
  if (int injected = FaultBeforeSync()) {
    NoteFileFailure(injected);
    return StatusFromErrno(injected, StatusShortWrite);
  }
  // The bytes and what reading them needs (the length, the blocks); the
  // times of the last change are not worth a second write of the inode.
  if (!Durable.SkipSyncs && fdatasync(f.Fd) != 0) {
    NoteFileFailure(errno);
    return StatusFromErrno(errno, StatusShortWrite);
  }
  WatchStep({DurableStepKind::Sync, &f, {}, 0, nullptr});
  return StatusOk;
}

void FileStartSync(PlatformFile& f) {
  if (f.Fd >= 0 && f.Held == nullptr && !Durable.SkipSyncs) sync_file_range(f.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int SyncFolderOf(std::string_view name) {
  if (UnitOfWorkOpen()) return StatusOk;  // the unit's commit syncs the folders of the files it made
  std::string host;
  if (int status = ResolveName(name, host)) return status;
  const std::string folder = FolderOf(host);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno, StatusPathNotFound);
  int status = StatusOk;
  if (int injected = FaultBeforeSync())
    status = StatusFromErrno(injected, StatusShortWrite);
  else if (!Durable.SkipSyncs && fsync(fd) != 0 && errno != EINVAL)  // some file systems cannot sync a folder
    status = StatusFromErrno(errno, StatusShortWrite);
  close(fd);
  if (status == StatusOk) WatchStep({DurableStepKind::FolderSync, nullptr, folder, 0, nullptr});
  return status;
}

bool FileLockByte(PlatformFile& f, int64_t offset, LockMode mode, bool wait) {
  NoteFileFailure(0);
  if (f.Fd < 0) {
    NoteFileFailure(EBADF);
    return false;
  }
  if (mode != LockMode::Unlock) {
    if (int injected = FaultBeforeLock()) {
      NoteFileFailure(injected);
      return false;
    }
  }
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = mode == LockMode::Unlock ? F_UNLCK : mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(f.Fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) {
      // A termination request waits for the lock like any other operation
      // under way; only a lock that is not waited for gives up.
      if (wait) continue;
      return false;
    }
    // Held elsewhere is no failure of the system; anything else is.
    if (errno != EAGAIN && errno != EACCES) NoteFileFailure(errno);
    return false;
  }
}

namespace {
volatile sig_atomic_t NoticeDue = 0;
void OnNoticeAlarm(int) { NoticeDue = 1; }
}  // namespace

bool FileLockByteOrEnd(PlatformFile& f, int64_t offset, LockMode mode, int noticeMs, void (*notice)()) {
  if (FileLockByte(f, offset, mode, false)) return true;
  if (!LastFileFailureWords().empty() || f.Fd < 0) return false;
  // The kernel's wait keeps the place in the queue; a timer's signal breaks
  // it once, for the notice.
  struct sigaction alarm, before;
  std::memset(&alarm, 0, sizeof alarm);
  alarm.sa_handler = OnNoticeAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &before);
  NoticeDue = 0;
  struct itimerval timer;
  std::memset(&timer, 0, sizeof timer);
  timer.it_value.tv_sec = noticeMs / 1000;
  timer.it_value.tv_usec = (noticeMs % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  bool locked = false;
  for (;;) {
    if (fcntl(f.Fd, F_OFD_SETLKW, &lock) == 0) {
      locked = true;
      break;
    }
    if (errno != EINTR) {
      NoteFileFailure(errno);
      break;
    }
    if (TerminationRequested) EndAsSignalled();
    if (NoticeDue) {
      NoticeDue = 0;
      if (notice) notice();
      PresentActiveScreen();
    }
  }
  std::memset(&timer, 0, sizeof timer);
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  return locked;
}

void SetWaitHooks(void (*beforeWait)(), void (*afterWait)()) {
  Durable.BeforeWait = beforeWait;
  Durable.AfterWait = afterWait;
}

void RunBeforeWaitHook() {
  if (Durable.BeforeWait) Durable.BeforeWait();
}
void RunAfterWaitHook() {
  if (Durable.AfterWait) Durable.AfterWait();
}

void PauseMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
