// The rollback journal and the writes a unit of work holds until its commit.
//
// The journal file: a header of 512 bytes at offset 0, the body after it.
//   header  "SHLVJRNL", version (4 bytes), generation (4), files (4),
//           pages (4), body length (8), body checksum (8), header checksum
//           (8, of the 40 bytes before it); all zeros: no unit to roll back
//   body    per file: path length (2), its Linux path, length at the unit's
//           start (8; -1: the unit made it, -2: remade whole, no originals);
//           then per page: file (4),
//           offset (8), length (4), the original bytes
// Numbers are little-endian; the checksums FNV-1a of 64 bits.
#include "journal.h"

#include "newfiles.h"
#include "presentation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

constexpr int64_t PageSize = 4096;

// What a unit holds of one file: the pages it wrote, as they will be.
struct HeldFile {
  std::string Name;           // as the program named it, for the watch
  std::string Path;           // absolute Linux path, for the journal
  int Fd = -1;                // the unit's own descriptor: the file stays reachable after its handles close
  int RecLen = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Existed = true;        // false: the unit made it
  int64_t StartBytes = 0;     // its length when the unit first touched it
  int64_t Bytes = 0;          // its length as the unit has made it
  int64_t LeastBytes = 0;     // bytes from here on are the unit's (zeros until written)
  std::map<int64_t, std::vector<uint8_t>> Pages;  // page number -> PageSize bytes
  std::set<PlatformFile*> Handles;
  bool Remade = false;        // written whole, made again by its owner after a cut: no originals

  bool Changed() const { return !Existed || !Pages.empty() || Bytes != StartBytes || LeastBytes != StartBytes; }
};

namespace {

struct UnitState {
  bool Open = false;
  std::string JournalName;
  uint32_t Generation = 0;
  std::vector<std::unique_ptr<HeldFile>> Files;
  std::string FailedFile;
  bool Untouched = true;  // the last commit's failure left every file as at the unit's start
} Unit;

constexpr size_t HeaderBytes = 512;
constexpr int64_t RemadeLength = -2;  // the journal's length of a file remade whole
constexpr char Magic[8] = {'S', 'H', 'L', 'V', 'J', 'R', 'N', 'L'};

uint64_t Checksum(const uint8_t* bytes, size_t length) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

std::string AbsolutePath(const std::string& host) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(host, error);
  return error ? host : path.lexically_normal().string();
}

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A failure of a step of the commit or the rollback, on the file named.
int Failure(int err, const std::string& file) {
  NoteFileFailure(err);
  Unit.FailedFile = file;
  return StatusFromErrno(err, StatusShortWrite);
}

// The seam's steps for the journal's own writes and the commit's: counted,
// faulted and watched as every record write and sync is.
int WriteAt(int fd, const std::string& name, int64_t offset, const uint8_t* bytes, size_t length) {
  if (int injected = FaultBeforeWrite()) return Failure(injected, name);
  size_t done = 0;
  while (done < length) {
    const ssize_t put = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Failure(put < 0 ? errno : ENOSPC, name);
    done += static_cast<size_t>(put);
  }
  PlatformFile standIn;
  standIn.Name = name;
  standIn.Fd = fd;
  standIn.RecLen = static_cast<int>(PageSize);
  FaultAfterWrite(standIn, static_cast<int16_t>(offset / PageSize), bytes, offset, static_cast<int64_t>(length));
  standIn.Fd = -1;
  return StatusOk;
}

int SyncFd(int fd, const std::string& name) {
  PlatformFile standIn;
  standIn.Name = name;
  standIn.Fd = fd;
  // FileSync counts, faults, syncs and watches; the stand-in holds no unit.
  const int status = FileSync(standIn);
  standIn.Fd = -1;
  if (status != StatusOk) Unit.FailedFile = name;
  return status;
}

int ResizeFd(int fd, const std::string& name, int64_t bytes) {
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) return Failure(errno, name);
  PlatformFile standIn;
  standIn.Name = name;
  WatchStep({DurableStepKind::Resize, &standIn, {}, 0, nullptr, 0, bytes});
  return StatusOk;
}

int SyncFolder(const std::string& folder) {
  if (int injected = FaultBeforeSync()) return Failure(injected, folder);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure(errno, folder);
  const bool synced = SyncsSkipped() || fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
  const int err = errno;
  close(fd);
  if (!synced) return Failure(err, folder);
  WatchStep({DurableStepKind::FolderSync, nullptr, folder, 0, nullptr});
  return StatusOk;
}

// Reads length bytes at offset, short where the file ends (the rest zeros).
bool ReadAt(int fd, int64_t offset, uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  std::memset(bytes + done, 0, length - done);
  return true;
}

HeldFile* FindHeld(dev_t device, ino_t inode) {
  for (auto& h : Unit.Files)
    if (h->Device == device && h->Inode == inode) return h.get();
  return nullptr;
}

void Release() {
  for (auto& h : Unit.Files) {
    for (PlatformFile* f : h->Handles) f->Held = nullptr;
    if (h->Fd >= 0) close(h->Fd);
  }
  Unit.Files.clear();
  Unit.Open = false;
}

// The unit's record of the handle's file, made at its first touch.
int Hold(PlatformFile& f, HeldFile*& held) {
  held = f.Held;
  if (held != nullptr) return StatusOk;
  struct stat st;
  if (fstat(f.Fd, &st) != 0) return Failure(errno, f.Name);
  held = FindHeld(st.st_dev, st.st_ino);
  if (held == nullptr) {
    auto h = std::make_unique<HeldFile>();
    h->Name = f.Name;
    std::string host;
    ResolveName(f.Name, host);
    h->Path = AbsolutePath(host);
    h->Fd = dup(f.Fd);
    if (h->Fd < 0) return Failure(errno, f.Name);
    fcntl(h->Fd, F_SETFD, FD_CLOEXEC);
    h->RecLen = f.RecLen;
    h->Device = st.st_dev;
    h->Inode = st.st_ino;
    h->StartBytes = h->Bytes = h->LeastBytes = st.st_size;
    held = h.get();
    Unit.Files.push_back(std::move(h));
  }
  held->Handles.insert(&f);
  f.Held = held;
  return StatusOk;
}

// The page as the unit sees it, made from the file's bytes on first use.
std::vector<uint8_t>* PageOf(HeldFile& h, int64_t page) {
  auto found = h.Pages.find(page);
  if (found != h.Pages.end()) return &found->second;
  std::vector<uint8_t> bytes(PageSize, 0);
  const int64_t from = page * PageSize;
  const int64_t real = std::min<int64_t>(PageSize, h.LeastBytes - from);
  if (real > 0 && !ReadAt(h.Fd, from, bytes.data(), static_cast<size_t>(real))) return nullptr;
  return &h.Pages.emplace(page, std::move(bytes)).first->second;
}

bool Writable(const PlatformFile& f) {
  const int flags = fcntl(f.Fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

}  // namespace

void UnitOfWorkBegin(std::string_view journalName, uint32_t generation) {
  if (Unit.Open) return;
  Unit.Open = true;
  Unit.JournalName.assign(journalName.begin(), journalName.end());
  Unit.Generation = generation;
  Unit.FailedFile.clear();
}

bool UnitOfWorkOpen() { return Unit.Open; }

std::string UnitOfWorkFailedFile() { return Unit.FailedFile; }

bool UnitOfWorkFailedForRoom() {
  const int err = LastFileFailureErrno();
  return Unit.Untouched && (err == ENOSPC || err == EDQUOT);
}

void UnitOfWorkAbandon() { Release(); }

void UnitOfWorkRemade(PlatformFile& f) {
  HeldFile* h = nullptr;
  if (Unit.Open && f.Fd >= 0 && Hold(f, h) == StatusOk) h->Remade = h->Existed;
}

void ResetUnitOfWork() {
  Release();
  Unit = UnitState{};
}

int HoldOpenedFile(PlatformFile& f) {
  if (!Unit.Open || f.Fd < 0) return StatusOk;
  struct stat st;
  if (fstat(f.Fd, &st) != 0) return StatusFromErrno(errno, StatusShortRead);
  if (HeldFile* h = FindHeld(st.st_dev, st.st_ino)) {
    h->Handles.insert(&f);
    f.Held = h;
  }
  return StatusOk;
}

int HeldWrite(PlatformFile& f, int64_t offset, const void* bytes, int length) {
  if (f.Held == nullptr && !Writable(f)) return Failure(EBADF, f.Name);
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  const auto* from = static_cast<const uint8_t*>(bytes);
  for (int64_t at = offset, end = offset + length; at < end;) {
    const int64_t page = at / PageSize;
    const int64_t in = at - page * PageSize;
    const int64_t piece = std::min(end - at, PageSize - in);
    std::vector<uint8_t>* p = PageOf(*h, page);
    if (p == nullptr) return Failure(errno, f.Name);
    std::memcpy(p->data() + in, from + (at - offset), static_cast<size_t>(piece));
    at += piece;
  }
  h->Bytes = std::max(h->Bytes, offset + length);
  return StatusOk;
}

int HeldRead(PlatformFile& f, int64_t offset, void* bytes, int length) {
  HeldFile& h = *f.Held;
  if (offset + length > h.Bytes) return StatusShortRead;
  if (offset + length <= h.LeastBytes) {
    auto next = h.Pages.lower_bound(offset / PageSize);
    if (next == h.Pages.end() || next->first * PageSize >= offset + length) return HeldReadAsUsual;
  }
  auto* to = static_cast<uint8_t*>(bytes);
  for (int64_t at = offset, end = offset + length; at < end;) {
    const int64_t page = at / PageSize;
    const int64_t in = at - page * PageSize;
    const int64_t piece = std::min(end - at, PageSize - in);
    auto found = h.Pages.find(page);
    if (found != h.Pages.end()) {
      std::memcpy(to + (at - offset), found->second.data() + in, static_cast<size_t>(piece));
    } else {
      // Not touched by the unit: the file's own bytes below LeastBytes, zeros above.
      const int64_t real = std::clamp<int64_t>(h.LeastBytes - at, 0, piece);
      if (!ReadAt(h.Fd, at, to + (at - offset), static_cast<size_t>(real))) return Failure(errno, f.Name);
      std::memset(to + (at - offset) + real, 0, static_cast<size_t>(piece - real));
    }
    at += piece;
  }
  return StatusOk;
}

int HeldResize(PlatformFile& f, int64_t bytes) {
  if (f.Held == nullptr && !Writable(f)) return Failure(EBADF, f.Name);
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  // What lies beyond the shorter length is the unit's from now on: zeros
  // until it writes there again.
  const int64_t shorter = std::min(h->Bytes, bytes);
  h->LeastBytes = std::min(h->LeastBytes, shorter);
  for (auto it = h->Pages.lower_bound((shorter + PageSize - 1) / PageSize); it != h->Pages.end();)
    it = h->Pages.erase(it);
  if (auto last = h->Pages.find(shorter / PageSize); last != h->Pages.end())
    std::memset(last->second.data() + shorter % PageSize, 0, static_cast<size_t>(PageSize - shorter % PageSize));
  h->Bytes = bytes;
  return StatusOk;
}

int HeldCreate(PlatformFile& f, bool made) {
  const bool first = f.Held == nullptr;
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  if (first && made && h->Pages.empty()) h->Existed = false;
  return HeldResize(f, 0);
}

int64_t HeldBytes(const PlatformFile& f) { return f.Held->Bytes; }

void LetGoOfHeldFile(PlatformFile& f) {
  if (f.Held != nullptr) f.Held->Handles.erase(&f);
  f.Held = nullptr;
}

// --- the commit ----------------------------------------------------------

namespace {

std::string JournalHost(std::string_view name) {
  std::string host;
  ResolveName(name, host);
  return AbsolutePath(host);
}

std::vector<uint8_t> JournalHeader(uint32_t generation, uint32_t files, uint32_t pages,
                                   const std::vector<uint8_t>& body) {
  std::vector<uint8_t> header(Magic, Magic + sizeof Magic);
  Put(header, 1, 4);
  Put(header, generation, 4);
  Put(header, files, 4);
  Put(header, pages, 4);
  Put(header, body.size(), 8);
  Put(header, Checksum(body.data(), body.size()), 8);
  Put(header, Checksum(header.data(), header.size()), 8);
  header.resize(HeaderBytes, 0);
  return header;
}

// Opens the journal for writing; a journal made now has its folder synced
// before anything relies on its name.
int OpenJournal(const std::string& name, const std::string& path, int& fd) {
  bool made = true;
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  } else if (fd >= 0) {
    close(fd);
    fd = OpenCreating(path, O_RDWR);  // the folder's group rules, as every file made
  }
  if (fd < 0) return Failure(errno, name);
  if (made) {
    PlatformFile standIn;
    standIn.Name = name;
    WatchStep({DurableStepKind::Create, &standIn, {}, 0, nullptr});
    if (int status = SyncFolder(FolderOfPath(path))) {
      close(fd);
      fd = -1;
      return status;
    }
  }
  return StatusOk;
}

// Room for what the unit adds to each file, asked of the disk before
// anything is written: a full disk then leaves every file as it was.
int ReserveGrowth() {
  for (auto& h : Unit.Files) {
    if (h->Bytes <= h->LeastBytes) continue;
    const int err = posix_fallocate(h->Fd, static_cast<off_t>(h->LeastBytes), static_cast<off_t>(h->Bytes - h->LeastBytes));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) return Failure(err, h->Name);
  }
  return StatusOk;
}

int WriteJournalAndFiles(std::vector<uint8_t>& body, uint32_t pages) {
  const std::string path = JournalHost(Unit.JournalName);
  int fd = -1;
  if (int status = OpenJournal(Unit.JournalName, path, fd)) return status;
  const std::vector<uint8_t> header = JournalHeader(Unit.Generation, static_cast<uint32_t>(Unit.Files.size()), pages, body);
  const std::vector<uint8_t> cleared(HeaderBytes, 0);
  bool applying = false;
  auto step = [&]() -> int {
    // The journal's room first: its own write must not be what fills the disk halfway.
    const int err = posix_fallocate(fd, 0, static_cast<off_t>(HeaderBytes + body.size()));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) return Failure(err, Unit.JournalName);
    if (int status = ReserveGrowth()) return status;
    if (int status = WriteAt(fd, Unit.JournalName, HeaderBytes, body.data(), body.size())) return status;
    if (int status = WriteAt(fd, Unit.JournalName, 0, header.data(), header.size())) return status;
    if (int status = SyncFd(fd, Unit.JournalName)) return status;
    // From here a cut leaves the journal to put the files back.
    applying = true;
    std::set<std::string> folders;
    for (auto& h : Unit.Files) {
      if (!h->Changed()) continue;
      struct stat st;
      if (fstat(h->Fd, &st) != 0) return Failure(errno, h->Name);
      int64_t length = st.st_size;
      // A file remade whole is written over where it lies, then cut to its length.
      const bool whole = h->Remade && static_cast<int64_t>(h->Pages.size()) == (h->Bytes + PageSize - 1) / PageSize;
      if (!whole && h->LeastBytes < length) {
        if (int status = ResizeFd(h->Fd, h->Name, h->LeastBytes)) return status;
        length = h->LeastBytes;
      }
      for (const auto& [page, bytes] : h->Pages) {
        const int64_t from = page * PageSize;
        const int64_t piece = std::min(PageSize, h->Bytes - from);
        if (piece <= 0) continue;
        if (int status = WriteAt(h->Fd, h->Name, from, bytes.data(), static_cast<size_t>(piece))) return status;
        length = std::max(length, from + piece);
      }
      if (length != h->Bytes)
        if (int status = ResizeFd(h->Fd, h->Name, h->Bytes)) return status;
      // The disk started on it now, waited for below: the files go out together.
      if (!SyncsSkipped()) sync_file_range(h->Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      if (!h->Existed) folders.insert(FolderOfPath(h->Path));
    }
    for (auto& h : Unit.Files)
      if (h->Changed())
        if (int status = SyncFd(h->Fd, h->Name)) return status;
    for (const std::string& folder : folders)
      if (int status = SyncFolder(folder)) return status;
    // The commit point.
    if (int status = WriteAt(fd, Unit.JournalName, 0, cleared.data(), cleared.size())) return status;
    return SyncFd(fd, Unit.JournalName);
  };
  const int status = step();
  if (status != StatusOk && !applying) {
    // Nothing of the unit reached a file: the journal's header is taken
    // back, so that no recovery is asked for (one would change nothing).
    [[maybe_unused]] const ssize_t taken = pwrite(fd, cleared.data(), cleared.size(), 0);
  }
  close(fd);
  if (status != StatusOk && applying) {
    // Files half written: put back at once from the journal, or, should
    // that fail too, by the next start's recovery.
    const std::string failed = Unit.FailedFile;
    const int failure = LastFileFailureErrno();
    bool rolledBack = false;
    Unit.Untouched = JournalRollBack(Unit.JournalName, rolledBack) == StatusOk && rolledBack &&
                     std::none_of(Unit.Files.begin(), Unit.Files.end(), [](const auto& h) { return h->Remade; });
    Unit.FailedFile = failed;
    NoteFileFailure(failure);
  }
  return status;
}

}  // namespace

int UnitOfWorkCommit() {
  if (!Unit.Open) return StatusOk;
  Unit.Open = false;  // the commit's own writes go to the disk
  Unit.FailedFile.clear();
  Unit.Untouched = true;
  std::vector<uint8_t> body;
  uint32_t pages = 0;
  bool changed = false;
  for (auto& h : Unit.Files) changed = changed || h->Changed();
  if (!changed) {
    Release();
    return StatusOk;
  }
  for (auto& h : Unit.Files) {
    Put(body, h->Path.size(), 2);
    body.insert(body.end(), h->Path.begin(), h->Path.end());
    Put(body, static_cast<uint64_t>(h->Remade ? RemadeLength : h->Existed ? h->StartBytes : -1), 8);
  }
  // The original of every page the unit overwrites or cuts, below the
  // length the file had at the unit's start.
  for (size_t i = 0; i < Unit.Files.size(); ++i) {
    HeldFile& h = *Unit.Files[i];
    if (!h.Existed || h.Remade) continue;
    std::set<int64_t> due;
    for (const auto& [page, bytes] : h.Pages)
      if (page * PageSize < h.StartBytes) due.insert(page);
    for (int64_t page = h.LeastBytes / PageSize; page * PageSize < h.StartBytes; ++page) due.insert(page);
    for (int64_t page : due) {
      const int64_t from = page * PageSize;
      const int64_t piece = std::min(PageSize, h.StartBytes - from);
      Put(body, i, 4);
      Put(body, static_cast<uint64_t>(from), 8);
      Put(body, static_cast<uint64_t>(piece), 4);
      const size_t at = body.size();
      body.resize(at + static_cast<size_t>(piece));
      if (!ReadAt(h.Fd, from, body.data() + at, static_cast<size_t>(piece))) {
        const int status = Failure(errno, h.Name);
        Release();
        return status;
      }
      ++pages;
    }
  }
  const int status = WriteJournalAndFiles(body, pages);
  // The handles still open see the files' new lengths through their mappings.
  if (status == StatusOk)
    for (auto& h : Unit.Files)
      for (PlatformFile* f : h->Handles) f->Bytes = h->Bytes;
  Release();
  return status;
}

// --- the recovery ----------------------------------------------------------

namespace {

struct JournalImage {
  uint32_t File;
  int64_t Offset;
  std::vector<uint8_t> Bytes;
};
struct JournalContents {
  std::vector<std::pair<std::string, int64_t>> Files;  // path, length at the start (-1: made by the unit)
  std::vector<JournalImage> Images;
};

// The journal read whole and checked; false when there is none or it is torn.
bool ReadJournal(const std::string& path, JournalContents& contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t header[HeaderBytes];
  bool sound = ReadAt(fd, 0, header, HeaderBytes) && std::memcmp(header, Magic, sizeof Magic) == 0 &&
               Get(header + 8, 4) == 1 && Get(header + 40, 8) == Checksum(header, 40);
  std::vector<uint8_t> body;
  if (sound) {
    const uint64_t length = Get(header + 24, 8);
    sound = length < (uint64_t(1) << 40);
    if (sound) {
      body.resize(length);
      sound = ReadAt(fd, HeaderBytes, body.data(), body.size()) && Get(header + 32, 8) == Checksum(body.data(), body.size());
    }
  }
  close(fd);
  if (!sound) return false;
  const uint32_t files = static_cast<uint32_t>(Get(header + 16, 4));
  const uint32_t pages = static_cast<uint32_t>(Get(header + 20, 4));
  size_t at = 0;
  auto has = [&](size_t n) { return at + n <= body.size(); };
  for (uint32_t i = 0; i < files; ++i) {
    if (!has(2)) return false;
    const size_t length = Get(&body[at], 2);
    at += 2;
    if (!has(length + 8)) return false;
    std::string name(reinterpret_cast<const char*>(&body[at]), length);
    at += length;
    contents.Files.emplace_back(name, static_cast<int64_t>(Get(&body[at], 8)));
    at += 8;
  }
  for (uint32_t i = 0; i < pages; ++i) {
    if (!has(16)) return false;
    JournalImage image{static_cast<uint32_t>(Get(&body[at], 4)), static_cast<int64_t>(Get(&body[at + 4], 8)), {}};
    const size_t length = Get(&body[at + 12], 4);
    at += 16;
    if (!has(length) || image.File >= files) return false;
    image.Bytes.assign(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + length));
    at += length;
    contents.Images.push_back(std::move(image));
  }
  return true;
}

}  // namespace

bool JournalPending(std::string_view journalName) {
  JournalContents contents;
  return ReadJournal(JournalHost(journalName), contents);
}

int JournalRollBack(std::string_view journalName, bool& rolledBack) {
  rolledBack = false;
  Unit.FailedFile.clear();
  const std::string name(journalName);
  const std::string path = JournalHost(journalName);
  JournalContents contents;
  if (!ReadJournal(path, contents)) return StatusOk;
  rolledBack = true;
  std::set<std::string> folders;
  for (size_t i = 0; i < contents.Files.size(); ++i) {
    const auto& [file, start] = contents.Files[i];
    folders.insert(FolderOfPath(file));
    if (start == RemadeLength) continue;  // its owner makes it again
    if (start < 0) {
      // Made by the unit: taken away again.
      if (unlink(file.c_str()) != 0 && errno != ENOENT) return Failure(errno, file);
      WatchStep({DurableStepKind::Remove, nullptr, file, 0, nullptr});
      continue;
    }
    const int fd = OpenCreating(file, O_RDWR | O_CREAT);
    if (fd < 0) return Failure(errno, file);
    int status = StatusOk;
    for (const JournalImage& image : contents.Images)
      if (status == StatusOk && image.File == i)
        status = WriteAt(fd, file, image.Offset, image.Bytes.data(), image.Bytes.size());
    if (status == StatusOk) status = ResizeFd(fd, file, start);
    if (status == StatusOk) status = SyncFd(fd, file);
    close(fd);
    if (status != StatusOk) return status;
  }
  for (const std::string& folder : folders)
    if (int status = SyncFolder(folder)) return status;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Failure(errno, name);
  const std::vector<uint8_t> cleared(HeaderBytes, 0);
  int status = WriteAt(fd, name, 0, cleared.data(), cleared.size());
  if (status == StatusOk) status = SyncFd(fd, name);
  close(fd);
  return status;
}

int JournalRemove(std::string_view journalName) {
  const std::string path = JournalHost(journalName);
  if (unlink(path.c_str()) != 0) return errno == ENOENT ? StatusOk : StatusFromErrno(errno, StatusAccessDenied);
  WatchStep({DurableStepKind::Remove, nullptr, path, 0, nullptr});
  return StatusOk;
}
