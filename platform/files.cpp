// Record files and text files, each step reporting a status number.
#include "newfiles.h"
#include "presentation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

std::string StatusReason(int status) {
  switch (status) {
    case StatusOk:
      return "no error";
    case StatusFileNotFound:
      return "file not found";
    case StatusPathNotFound:
      return "path not found";
    case StatusTooManyFiles:
      return "too many open files";
    case StatusAccessDenied:
      return "access denied";
    case StatusShortRead:
      return "disk read error";
    case StatusShortWrite:
      return "disk write error";
    case StatusNotOpen:
      return "file not open";
  }
  return "error " + std::to_string(status);
}

int StatusFromErrno(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return StatusFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return StatusPathNotFound;
    case EMFILE:
    case ENFILE:
      return StatusTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return StatusAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return StatusShortWrite;
    case EBADF:
      return StatusNotOpen;
  }
  return fallback;
}

// A name that cannot be made into a file is "path not found" when creating:
// creating never reports a missing file.
static int CreationStatus(int status) {
  return status == StatusFileNotFound ? StatusPathNotFound : status;
}

static int OpenResolved(std::string_view name, int flags, bool creating, int& fd) {
  fd = -1;
  std::string host;
  int status = ResolveName(name, host);
  if (status != StatusOk) return creating ? CreationStatus(status) : status;
  fd = (flags & O_CREAT) ? OpenCreating(host, flags) : open(host.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) return StatusOk;
  status = StatusFromErrno(errno, StatusAccessDenied);
  return creating ? CreationStatus(status) : status;
}

// ---------------------------------------------------------------------------
// The shared mapping of a record file
// ---------------------------------------------------------------------------

static bool MappingOn = true;

void SetFileMappingForTest(bool on) { MappingOn = on; }
void ResetFileMapping() { MappingOn = true; }

// The copy under way into or out of a mapping. A copy that touches a part of
// the file another program cut off raises SIGBUS; the handler puts a private
// zero page where the lost one was so that the copy can finish, and notes
// the fault, and the caller then drops the mapping and does the step by
// pread or pwrite, which report the short file as they always do.
static volatile uint8_t* GuardBegin = nullptr;
static volatile uint8_t* GuardEnd = nullptr;
static volatile sig_atomic_t GuardFaulted = 0;
static struct sigaction PreviousBusAction;
static bool BusHandlerInstalled = false;
static uintptr_t PageBytes = 4096;

static void OnBusError(int signal, siginfo_t* info, void* context) {
  auto* at = static_cast<uint8_t*>(info->si_addr);
  if (GuardBegin != nullptr && at >= GuardBegin && at < GuardEnd) {
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~(PageBytes - 1));
    if (mmap(page, PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) != MAP_FAILED) {
      GuardFaulted = 1;
      return;
    }
  }
  // Not a copy of ours: the fault takes its usual course when the
  // instruction runs again.
  (void)signal;
  (void)context;
  sigaction(SIGBUS, &PreviousBusAction, nullptr);
}

static void InstallBusHandler() {
  if (BusHandlerInstalled) return;
  PageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &PreviousBusAction) == 0) BusHandlerInstalled = true;
}

static void Unmap(PlatformFile& f) {
  if (f.Map != nullptr) munmap(f.Map, f.MapBytes);
  f.Map = nullptr;
  f.MapBytes = 0;
  f.MapWritable = false;
}

// Maps a file, when the system allows it. A file opened for reading and
// writing has the gaps an earlier run left reserved first, so that no copy
// into the file needs a block the disk may not have; one opened only for
// reading is mapped for reading only, and its writes still fail.
static void MapFile(PlatformFile& f, bool writable) {
  if (!MappingOn || f.Fd < 0 || f.RecLen <= 0) return;
  InstallBusHandler();
  if (!BusHandlerInstalled) return;
  struct stat st;
  if (fstat(f.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (writable && st.st_size > 0 && fallocate(f.Fd, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0) return;
  size_t bytes = (size_t(INT16_MAX) + 1) * size_t(f.RecLen);
  bytes = (bytes + PageBytes - 1) & ~(PageBytes - 1);
  void* map = mmap(nullptr, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, f.Fd, 0);
  if (map == MAP_FAILED) return;
  f.Map = static_cast<uint8_t*>(map);
  f.MapBytes = bytes;
  f.MapWritable = writable;
  f.Bytes = st.st_size;
}

// Copies one record between the mapping and a buffer; false when the file
// turned out shorter than the mapping assumed (the mapping is then gone).
static bool GuardedCopy(PlatformFile& f, void* to, const void* from, int length) {
  GuardBegin = f.Map;
  GuardEnd = f.Map + f.MapBytes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, static_cast<size_t>(length));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  GuardBegin = GuardEnd = nullptr;
  if (!GuardFaulted) return true;
  GuardFaulted = 0;
  Unmap(f);
  return false;
}

// A failing record operation: its reason kept for the message, its status returned.
static int Failed(int err, int fallback) {
  NoteFileFailure(err);
  return StatusFromErrno(err, fallback);
}

static void CloseIfOpen(PlatformFile& f) {
  Unmap(f);
  if (f.Fd >= 0) close(f.Fd);
  f.Fd = -1;
}

static int BindAndOpen(PlatformFile& f, std::string_view name, int recLen, int flags,
                       bool creating) {
  CloseIfOpen(f);
  NoteFileFailure(0);
  f.Name.assign(name.begin(), name.end());
  f.RecLen = recLen;
  int status = OpenResolved(name, flags, creating, f.Fd);
  if (status == StatusOk) MapFile(f, (flags & O_ACCMODE) == O_RDWR);
  return status;
}

int FileCreate(PlatformFile& f, std::string_view name, int recLen) {
  const int status = BindAndOpen(f, name, recLen, O_RDWR | O_CREAT | O_TRUNC, true);
  if (status == StatusOk) WatchStep({DurableStepKind::Create, &f, {}, 0, nullptr});
  return status;
}

int FileOpen(PlatformFile& f, std::string_view name, int recLen) {
  return BindAndOpen(f, name, recLen, O_RDWR, false);
}

int FileOpenReadOnly(PlatformFile& f, std::string_view name, int recLen) {
  return BindAndOpen(f, name, recLen, O_RDONLY, false);
}

int FileOpenOrCreate(PlatformFile& f, std::string_view name, int recLen) {
  return BindAndOpen(f, name, recLen, O_RDWR | O_CREAT, true);
}

int FileSetRecordCount(PlatformFile& f, int64_t records) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (ftruncate(f.Fd, static_cast<off_t>(records) * f.RecLen) != 0) return Failed(errno, StatusShortWrite);
  f.Bytes = records * f.RecLen;  // a mapping reaches no further
  return StatusOk;
}

int FileReadRecord(PlatformFile& f, int16_t n, void* buffer) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (n < 0 || f.RecLen <= 0) return StatusShortRead;  // no record outside the file
  auto* bytes = static_cast<char*>(buffer);
  off_t offset = static_cast<off_t>(n) * f.RecLen;
  if (f.Map != nullptr && offset + f.RecLen <= f.Bytes &&
      GuardedCopy(f, buffer, f.Map + offset, f.RecLen))
    return StatusOk;
  int done = 0;
  while (done < f.RecLen) {
    ssize_t got = pread(f.Fd, bytes + done, f.RecLen - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(errno, StatusShortRead);
    if (got == 0) return StatusShortRead;
    done += static_cast<int>(got);
  }
  return StatusOk;
}

// One record written, through the mapping or by pwrite; no fault seam.
static int WriteRecordAsIs(PlatformFile& f, int16_t n, const void* buffer) {
  const auto* bytes = static_cast<const char*>(buffer);
  off_t offset = static_cast<off_t>(n) * f.RecLen;
  if (f.Map != nullptr && f.MapWritable && offset + f.RecLen <= f.Bytes &&
      GuardedCopy(f, f.Map + offset, buffer, f.RecLen))
    return StatusOk;
  // A write past the end leaves a gap that a later copy would fill: its
  // blocks are reserved now, or the file goes on without its mapping.
  if (f.Map != nullptr && offset > f.Bytes &&
      fallocate(f.Fd, FALLOC_FL_KEEP_SIZE, f.Bytes, offset - f.Bytes) != 0)
    Unmap(f);
  int done = 0;
  while (done < f.RecLen) {
    ssize_t put = pwrite(f.Fd, bytes + done, f.RecLen - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Failed(errno, StatusShortWrite);
    if (put == 0) return StatusShortWrite;
    done += static_cast<int>(put);
  }
  if (offset + f.RecLen > f.Bytes) f.Bytes = offset + f.RecLen;
  return StatusOk;
}

int FileWriteRecord(PlatformFile& f, int16_t n, const void* buffer) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (n < 0 || f.RecLen <= 0) return StatusShortWrite;
  if (int injected = FaultBeforeWrite()) return Failed(injected, StatusShortWrite);
  const int status = WriteRecordAsIs(f, n, buffer);
  if (status == StatusOk) FaultAfterWrite(f, n, buffer);
  return status;
}

int FileWriteRecords(PlatformFile& f, int16_t first, int count, const void* const* records) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (first < 0 || count < 0 || f.RecLen <= 0 || int(first) + count - 1 > INT16_MAX) return StatusShortWrite;
  if (count == 0) return StatusOk;
  if (int injected = FaultBeforeWrite()) return Failed(injected, StatusShortWrite);
  const off_t start = static_cast<off_t>(first) * f.RecLen;
  const off_t end = start + static_cast<off_t>(count) * f.RecLen;
  if (f.Map != nullptr && start > f.Bytes &&
      fallocate(f.Fd, FALLOC_FL_KEEP_SIZE, f.Bytes, start - f.Bytes) != 0)
    Unmap(f);
  // At most IOV_MAX pieces a call; a short write goes on where it stopped.
  constexpr int Pieces = 1024;
  struct iovec pieces[Pieces];
  int at = 0;         // record the next call starts with
  size_t skip = 0;    // bytes of that record already written
  while (at < count) {
    const int n = count - at < Pieces ? count - at : Pieces;
    for (int i = 0; i < n; i++) {
      pieces[i].iov_base = const_cast<void*>(records[at + i]);
      pieces[i].iov_len = static_cast<size_t>(f.RecLen);
    }
    pieces[0].iov_base = static_cast<char*>(pieces[0].iov_base) + skip;
    pieces[0].iov_len -= skip;
    const off_t offset = start + static_cast<off_t>(at) * f.RecLen + static_cast<off_t>(skip);
    ssize_t put = pwritev(f.Fd, pieces, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Failed(errno, StatusShortWrite);
    if (put == 0) return StatusShortWrite;
    const size_t done = skip + static_cast<size_t>(put);
    at += static_cast<int>(done / static_cast<size_t>(f.RecLen));
    skip = done % static_cast<size_t>(f.RecLen);
  }
  if (end > f.Bytes) f.Bytes = end;
  for (int i = 0; i < count; i++) FaultAfterWrite(f, static_cast<int16_t>(first + i), records[i]);
  return StatusOk;
}

int FileReserve(PlatformFile& f, int64_t bytes) {
  NoteFileFailure(0);
  if (f.Fd < 0) return StatusNotOpen;
  if (bytes <= 0 || fallocate(f.Fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return StatusOk;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return StatusOk;
  return Failed(errno, StatusShortWrite);
}

int FileSizeBytes(PlatformFile& f, int64_t& bytes) {
  bytes = 0;
  if (f.Fd < 0) return StatusNotOpen;
  struct stat st;
  if (fstat(f.Fd, &st) != 0) return StatusFromErrno(errno, StatusShortRead);
  bytes = st.st_size;
  return StatusOk;
}

int FileClose(PlatformFile& f) {
  if (f.Fd < 0) return StatusNotOpen;
  Unmap(f);
  int result = close(f.Fd);
  f.Fd = -1;
  // The descriptor is gone either way; a failure here means data did not reach the disk.
  return result == 0 || errno == EINTR ? StatusOk : StatusFromErrno(errno, StatusShortWrite);
}

// A 0x1A byte ends a text file, as on the PC, where editors left one at the end.
constexpr char EndOfText = 0x1A;

int ReadTextFile(std::string_view name, std::vector<std::string>& lines) {
  lines.clear();
  int fd;
  if (int status = OpenResolved(name, O_RDONLY, false, fd)) return status;
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int status = StatusFromErrno(errno, StatusShortRead);
      close(fd);
      return status;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (size_t end = content.find(EndOfText); end != std::string::npos) content.resize(end);

  std::string line;
  for (char c : content) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {  // a CR is a line-end mark, never part of a value
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return StatusOk;
}

int WriteTextFile(std::string_view name, const std::vector<std::string>& lines) {
  int fd;
  if (int status = OpenResolved(name, O_WRONLY | O_CREAT | O_TRUNC, true, fd)) return status;
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  size_t done = 0;
  while (done < content.size()) {
    ssize_t put = write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int status = put < 0 ? StatusFromErrno(errno, StatusShortWrite) : StatusShortWrite;
      close(fd);
      return status;
    }
    done += static_cast<size_t>(put);
  }
  if (close(fd) != 0 && errno != EINTR) return StatusFromErrno(errno, StatusShortWrite);
  return StatusOk;
}
