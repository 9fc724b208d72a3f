// The rollback journal and the writes a unit of work holds until its commit.
//
// The journal file: a header of 512 bytes at offset 0, segments after it.
//   header   "SHLVJRNL", version 2 (4 bytes), generation (4), salt (8),
//            checksum (8, of the 24 bytes before it); all zeros: no unit
//            to roll back
//   segment  "SHLVJSEG", salt (8), sequence number from 0 (4), records (4),
//            body length (8), body checksum (8), checksum (8, of the 40
//            bytes before it), then the body: its records one after the
//            other, each
//              'F'  file (4), path length (2), its Linux path, length at
//                   the unit's start (8; -1: the unit made it; -2: remade
//                   whole by its owner, no originals follow)
//              'P'  file (4), offset (8), length (4), the original bytes
// The segments follow each other without a gap; the first one that is not
// whole (its checksums, the header's salt, the next sequence number) ends
// the journal. A file's 'F' record comes before its first 'P' record.
// Numbers are little-endian; the checksums are Checksum's below.
//
// Version 1, written by earlier builds and still rolled back: the header
// "SHLVJRNL", version 1, generation, files (4), pages (4), body length (8),
// body checksum (8), header checksum (8, of the 40 bytes before it); the
// body per file: path length (2), path, length at the start (8); then per
// page: file (4), offset (8), length (4), the bytes; FNV-1a checksums.
//
// Why segments: a unit whose held pages pass UnitHoldLimit spills them (as
// SQLite's pager spills its cache). The originals of the pages the spill
// overwrites, and the start of every file it touches, go to the journal as
// new segments and the journal is synced once; then the held pages are
// written to their files and let go. A page saved once needs no second
// copy however often the unit writes it again, and bytes past a file's
// start need none: the rollback cuts them. A torn segment was never
// synced, so nothing it would put back was overwritten yet.
#include "journal.h"

#include "newfiles.h"
#include "presentation.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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
  bool Recorded = false;      // its 'F' record is in the journal
  bool Written = false;       // a spill wrote some of the unit's bytes to it
  int64_t StartBytes = 0;     // its length when the unit first touched it
  int64_t Bytes = 0;          // its length as the unit has made it
  int64_t LeastBytes = 0;     // bytes from here on are the unit's (zeros until written); below, the file's stand
  std::map<int64_t, std::unique_ptr<uint8_t[]>> Pages;  // page number -> PageSize bytes
  std::vector<bool> Saved;    // by page below StartBytes: its original is in the journal
  int64_t LastPage = -1;      // the page PageOf gave last (records come in order), -1: none
  uint8_t* LastBytes = nullptr;
  std::set<PlatformFile*> Handles;
  bool Remade = false;        // made again by its owner after a cut: no originals, written where it lies

  bool Changed() const {
    return Written || !Existed || !Pages.empty() || Bytes != StartBytes || LeastBytes != StartBytes;
  }
  bool IsSaved(int64_t page) const { return size_t(page) < Saved.size() && Saved[size_t(page)]; }
};

namespace {

constexpr int64_t DefaultHoldLimit = 2 << 20;  // as SQLite's page cache by default
constexpr size_t HeaderBytes = 512;
constexpr size_t SegmentHeaderBytes = 48;
constexpr size_t SegmentBodyBytes = 512 << 10;  // what one segment carries at most, so a reader's memory stays bounded
constexpr uint64_t MostSegmentBody = uint64_t(1) << 30;  // more: not a segment this program wrote
constexpr char Magic[8] = {'S', 'H', 'L', 'V', 'J', 'R', 'N', 'L'};
constexpr char SegmentMagic[8] = {'S', 'H', 'L', 'V', 'J', 'S', 'E', 'G'};

struct UnitState {
  bool Open = false;
  std::string JournalName;
  uint32_t Generation = 0;
  uint64_t Salt = 0;                // marks this unit's header and segments apart from any older ones
  std::vector<std::unique_ptr<HeldFile>> Files;
  std::string FailedFile;
  bool Untouched = true;            // the last commit's failure left every file as at the unit's start
  int JournalFd = -1;               // open from the unit's first spill
  bool HeaderWritten = false;       // the unit's header is in the journal (synced or not)
  bool FilesWritten = false;        // a spill wrote to the files: a failure from now on needs the rollback
  int64_t JournalEnd = HeaderBytes; // where the next segment goes
  uint32_t Segments = 0;            // segments written
  int Broken = StatusOk;            // a failed spill's status: the unit is lost, its files put back
  int64_t HeldBytes = 0;            // the bytes of every file's held pages
} Unit;

// Page buffers a spill or a commit let go, kept for the next pages held:
// a unit holds no more than the limit and a page, so neither do they.
std::vector<std::unique_ptr<uint8_t[]>> SparePages;

struct HoldFigures {
  int64_t Limit = DefaultHoldLimit;  // held bytes that start a spill
  int64_t Peak = 0;                  // the most held at once since the last reset
  long Spills = 0;                   // spills made before a commit, since the last reset
} Holding;

// --- numbers and checksums ------------------------------------------------

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutAt(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}
uint64_t Get64(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Version 1's checksum: FNV-1a of 64 bits.
uint64_t Fnv1a(const uint8_t* bytes, size_t length) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// Version 2's: four lanes of 8-byte words mixed by multiplication and
// rotation, then folded; a torn or stale sector changes it.
uint64_t Checksum(const uint8_t* bytes, size_t length) {
  constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
  uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
  size_t i = 0;
  for (; i + 32 <= length; i += 32)
    for (int k = 0; k < 4; ++k) lane[k] = std::rotl(lane[k] + Get64(bytes + i + 8 * k) * P2, 31) * P1;
  uint64_t h = length * P3;
  for (int k = 0; k < 4; ++k) h = (h ^ std::rotl(lane[k], 7 + 6 * k)) * P1 + P3;
  for (; i + 8 <= length; i += 8) h = std::rotl(h ^ (Get64(bytes + i) * P2), 27) * P1 + P3;
  for (; i < length; ++i) h = std::rotl(h ^ (bytes[i] * P3), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

uint64_t NewSalt() {
  uint64_t salt = 0;
  if (getrandom(&salt, sizeof salt, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof salt) && salt != 0) return salt;
  static uint64_t count = 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  salt = (uint64_t(now.tv_sec) << 30) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 40) ^ ++count;
  return salt == 0 ? 1 : salt;
}

// --- paths and the seam -----------------------------------------------------

std::string AbsolutePath(const std::string& host) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(host, error);
  return error ? host : path.lexically_normal().string();
}

// A failure of a step of the commit or the rollback, on the file named.
int Failure(int err, const std::string& file) {
  NoteFileFailure(err);
  Unit.FailedFile = file;
  return StatusFromErrno(err, StatusShortWrite);
}

// The seam's steps for the journal's own writes and the commit's: counted,
// faulted and watched as every record write and sync is. One write of
// pieces (each PageSize bytes but the last, at most IOV_MAX of them) to
// neighbouring offsets; the watch sees each piece.
int WritePieces(int fd, const std::string& name, int64_t offset, const iovec* pieces, int count) {
  if (int injected = FaultBeforeWrite()) return Failure(injected, name);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  // One call mostly writes them all; only a short write needs a copy of the
  // pieces to step through what is left.
  std::vector<iovec> left;
  size_t first = 0;
  int64_t at = offset;
  for (size_t written = 0; written < total;) {
    const iovec* next = left.empty() ? pieces : left.data() + first;
    const int many = left.empty() ? count : static_cast<int>(left.size() - first);
    const ssize_t put = pwritev(fd, next, many, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Failure(put < 0 ? errno : ENOSPC, name);
    at += put;
    written += static_cast<size_t>(put);
    if (written == total) break;
    if (left.empty()) left.assign(pieces, pieces + count);
    for (size_t done = static_cast<size_t>(put); done > 0 && first < left.size();) {
      const size_t piece = std::min(done, left[first].iov_len);
      left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + piece;
      left[first].iov_len -= piece;
      done -= piece;
      if (left[first].iov_len == 0) ++first;
    }
  }
  PlatformFile standIn;
  standIn.Name = name;
  standIn.Fd = fd;
  standIn.RecLen = static_cast<int>(PageSize);
  int64_t from = offset;
  for (int i = 0; i < count; ++i) {
    FaultAfterWrite(standIn, static_cast<int16_t>(from / PageSize), pieces[i].iov_base, from,
                    static_cast<int64_t>(pieces[i].iov_len));
    from += static_cast<int64_t>(pieces[i].iov_len);
  }
  standIn.Fd = -1;
  return StatusOk;
}

int WriteAt(int fd, const std::string& name, int64_t offset, const uint8_t* bytes, size_t length) {
  const iovec piece{const_cast<uint8_t*>(bytes), length};
  return WritePieces(fd, name, offset, &piece, 1);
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

// Blocks for the bytes from..to of the file, asked of the disk without
// changing its length: a full disk then fails here, before anything is
// written, and a cut-off unit leaves no length of its own behind.
int Reserve(int fd, const std::string& name, int64_t from, int64_t to) {
  if (to <= from || fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0)
    return StatusOk;
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return StatusOk;
  return Failure(errno, name);
}

// --- what a unit holds -------------------------------------------------------

HeldFile* FindHeld(dev_t device, ino_t inode) {
  for (auto& h : Unit.Files)
    if (h->Device == device && h->Inode == inode) return h.get();
  return nullptr;
}

// A held page's buffer, kept for another.
void LetGoOfPage(std::unique_ptr<uint8_t[]> bytes) {
  if (static_cast<int64_t>(SparePages.size()) * PageSize <= Holding.Limit) SparePages.push_back(std::move(bytes));
}

void Release() {
  for (auto& h : Unit.Files) {
    for (auto& [page, bytes] : h->Pages) LetGoOfPage(std::move(bytes));
    for (PlatformFile* f : h->Handles) f->Held = nullptr;
    if (h->Fd >= 0) close(h->Fd);
  }
  Unit.Files.clear();
  Unit.HeldBytes = 0;
  if (Unit.JournalFd >= 0) close(Unit.JournalFd);
  Unit.JournalFd = -1;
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
uint8_t* PageOf(HeldFile& h, int64_t page) {
  if (page == h.LastPage) return h.LastBytes;
  auto found = h.Pages.find(page);
  if (found != h.Pages.end()) {
    h.LastPage = page;
    return h.LastBytes = found->second.get();
  }
  std::unique_ptr<uint8_t[]> bytes;
  if (SparePages.empty()) {
    bytes.reset(new uint8_t[PageSize]);
  } else {
    bytes = std::move(SparePages.back());
    SparePages.pop_back();
  }
  const int64_t from = page * PageSize;
  const int64_t real = std::clamp<int64_t>(h.LeastBytes - from, 0, PageSize);
  if (!ReadAt(h.Fd, from, bytes.get(), static_cast<size_t>(real))) return nullptr;
  std::memset(bytes.get() + real, 0, static_cast<size_t>(PageSize - real));
  Unit.HeldBytes += PageSize;
  Holding.Peak = std::max(Holding.Peak, Unit.HeldBytes);
  h.LastPage = page;
  return h.LastBytes = h.Pages.emplace(page, std::move(bytes)).first->second.get();
}

bool Writable(const PlatformFile& f) {
  const int flags = fcntl(f.Fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

// --- the journal's segments ---------------------------------------------------

std::string JournalHost(std::string_view name) {
  std::string host;
  ResolveName(name, host);
  return AbsolutePath(host);
}

std::vector<uint8_t> JournalHeader() {
  std::vector<uint8_t> header(Magic, Magic + sizeof Magic);
  Put(header, 2, 4);
  Put(header, Unit.Generation, 4);
  Put(header, Unit.Salt, 8);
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
    if (int status = SyncFolder(FolderOf(path))) {
      close(fd);
      fd = -1;
      return status;
    }
  }
  return StatusOk;
}

// The segment being filled: its header's room, then its records.
struct SegmentBuffer {
  std::vector<uint8_t> Bytes;
  uint32_t Records = 0;
  bool Empty() const { return Records == 0; }
  size_t Room() const { return SegmentHeaderBytes + SegmentBodyBytes - std::min(Bytes.size(), SegmentHeaderBytes + SegmentBodyBytes); }
};

// Its buffer grows with the records added, so a small unit asks for
// little; emptied, it keeps its room for the next segment.
void StartSegment(SegmentBuffer& s) {
  s.Bytes.assign(SegmentHeaderBytes, 0);
  s.Records = 0;
}

// The segment sealed and written at the journal's end, room for it asked
// of the disk first.
int WriteSegment(SegmentBuffer& s) {
  if (s.Empty()) return StatusOk;
  uint8_t* head = s.Bytes.data();
  const size_t body = s.Bytes.size() - SegmentHeaderBytes;
  std::memcpy(head, SegmentMagic, sizeof SegmentMagic);
  PutAt(head + 8, Unit.Salt, 8);
  PutAt(head + 16, Unit.Segments, 4);
  PutAt(head + 20, s.Records, 4);
  PutAt(head + 24, body, 8);
  PutAt(head + 32, Checksum(head + SegmentHeaderBytes, body), 8);
  PutAt(head + 40, Checksum(head, 40), 8);
  if (int status = Reserve(Unit.JournalFd, Unit.JournalName, Unit.JournalEnd,
                           Unit.JournalEnd + static_cast<int64_t>(s.Bytes.size())))
    return status;
  if (int status = WriteAt(Unit.JournalFd, Unit.JournalName, Unit.JournalEnd, s.Bytes.data(), s.Bytes.size()))
    return status;
  Unit.JournalEnd += static_cast<int64_t>(s.Bytes.size());
  ++Unit.Segments;
  StartSegment(s);
  return StatusOk;
}

void AddFileRecord(SegmentBuffer& s, uint32_t file, const HeldFile& h) {
  s.Bytes.push_back('F');
  Put(s.Bytes, file, 4);
  Put(s.Bytes, h.Path.size(), 2);
  s.Bytes.insert(s.Bytes.end(), h.Path.begin(), h.Path.end());
  Put(s.Bytes, static_cast<uint64_t>(h.Remade ? JournalRemadeStart : h.Existed ? h.StartBytes : -1), 8);
  ++s.Records;
}

constexpr size_t PageRecordHead = 17;

// The originals of the pages first..first+count-1 of file (all below its
// start, none overwritten yet), read from the file into as many page
// records as the segments need.
int AddOriginals(SegmentBuffer& s, uint32_t file, HeldFile& h, int64_t first, int64_t count) {
  int64_t from = first * PageSize;
  const int64_t end = std::min((first + count) * PageSize, h.StartBytes);
  while (from < end) {
    if (s.Room() < PageRecordHead + size_t(PageSize))
      if (int status = WriteSegment(s)) return status;
    const int64_t fits = static_cast<int64_t>((s.Room() - PageRecordHead) / size_t(PageSize)) * PageSize;
    const int64_t piece = std::min(end - from, fits);
    s.Bytes.push_back('P');
    Put(s.Bytes, file, 4);
    Put(s.Bytes, static_cast<uint64_t>(from), 8);
    Put(s.Bytes, static_cast<uint64_t>(piece), 4);
    const size_t at = s.Bytes.size();
    s.Bytes.resize(at + static_cast<size_t>(piece));
    if (!ReadAt(h.Fd, from, s.Bytes.data() + at, static_cast<size_t>(piece))) return Failure(errno, h.Name);
    ++s.Records;
    from += piece;
  }
  return StatusOk;
}

// What the files will lose from now on that the journal lacks, into the
// journal: every file's start, the originals of the held pages and of the
// pages a cut gave up. Synced once, when anything was written.
int SaveOriginals() {
  SegmentBuffer segment;
  StartSegment(segment);
  const long segmentsBefore = Unit.Segments;
  for (size_t i = 0; i < Unit.Files.size(); ++i) {
    HeldFile& h = *Unit.Files[i];
    if (!h.Changed()) continue;
    const uint32_t file = static_cast<uint32_t>(i);
    if (!h.Recorded) {
      if (segment.Room() < 64 + h.Path.size())
        if (int status = WriteSegment(segment)) return status;
      AddFileRecord(segment, file, h);
      h.Recorded = true;
    }
    if (!h.Existed || h.Remade) continue;
    std::vector<int64_t> due;
    for (const auto& [page, bytes] : h.Pages) {
      if (page * PageSize >= h.StartBytes) break;
      if (!h.IsSaved(page)) due.push_back(page);
    }
    for (int64_t page = h.LeastBytes / PageSize; page * PageSize < h.StartBytes; ++page)
      if (!h.IsSaved(page) && h.Pages.count(page) == 0) due.push_back(page);
    std::sort(due.begin(), due.end());
    if (due.empty()) continue;
    if (h.Saved.size() * size_t(PageSize) < size_t(h.StartBytes))
      h.Saved.resize(size_t((h.StartBytes + PageSize - 1) / PageSize), false);
    for (size_t a = 0; a < due.size();) {
      size_t b = a + 1;
      while (b < due.size() && due[b] == due[b - 1] + 1) ++b;
      if (int status = AddOriginals(segment, file, h, due[a], static_cast<int64_t>(b - a))) return status;
      for (size_t k = a; k < b; ++k) h.Saved[size_t(due[k])] = true;
      a = b;
    }
  }
  if (int status = WriteSegment(segment)) return status;
  if (Unit.Segments == segmentsBefore && Unit.HeaderWritten) return StatusOk;
  if (!Unit.HeaderWritten) {
    const std::vector<uint8_t> header = JournalHeader();
    if (int status = WriteAt(Unit.JournalFd, Unit.JournalName, 0, header.data(), header.size())) return status;
    Unit.HeaderWritten = true;
  }
  return SyncFd(Unit.JournalFd, Unit.JournalName);
}

// Every page from the one LeastBytes falls in up to the length is held.
bool HeldFromLeast(const HeldFile& h) {
  const int64_t last = (h.Bytes + PageSize - 1) / PageSize;
  int64_t want = h.LeastBytes / PageSize;
  for (auto it = h.Pages.lower_bound(want); it != h.Pages.end() && want < last; ++it, ++want)
    if (it->first != want) return false;
  return want >= last;
}

// The held pages of h written to the file, each run of neighbouring pages
// in one write, its length made the unit's; then let go.
int WriteHeld(HeldFile& h, bool commit) {
  struct stat st;
  if (fstat(h.Fd, &st) != 0) return Failure(errno, h.Name);
  int64_t length = st.st_size;
  // A remade file whose every page from LeastBytes on is held is written
  // over its old bytes, with no cut first: cutting a large file and growing
  // it again costs the disk far more than the writes.
  const bool inPlace = h.Remade && HeldFromLeast(h);
  if (!inPlace && h.LeastBytes < length) {
    if (int status = ResizeFd(h.Fd, h.Name, h.LeastBytes)) return status;
    length = h.LeastBytes;
  }
  constexpr int Pieces = 256;
  iovec pieces[Pieces];
  int count = 0;
  int64_t runFrom = 0, runTo = 0;
  auto flush = [&]() -> int {
    if (count == 0) return StatusOk;
    const int status = WritePieces(h.Fd, h.Name, runFrom, pieces, count);
    count = 0;
    return status;
  };
  for (const auto& [page, bytes] : h.Pages) {
    const int64_t from = page * PageSize;
    const int64_t piece = std::min(PageSize, h.Bytes - from);
    if (piece <= 0) break;
    if (count > 0 && (from != runTo || count == Pieces))
      if (int status = flush()) return status;
    if (count == 0) runFrom = from;
    pieces[count++] = iovec{bytes.get(), static_cast<size_t>(piece)};
    runTo = from + piece;
    length = std::max(length, runTo);
  }
  if (int status = flush()) return status;
  // An old tail past a remade file's length waits for the commit's cut:
  // nothing reads it, since the unit's length answers.
  if (length < h.Bytes || (length > h.Bytes && (commit || !inPlace)))
    if (int status = ResizeFd(h.Fd, h.Name, h.Bytes)) return status;
  // The disk started on it now, waited for at the commit: the files go out together.
  if (!SyncsSkipped()) sync_file_range(h.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  Unit.HeldBytes -= static_cast<int64_t>(h.Pages.size()) * PageSize;
  for (auto& [page, bytes] : h.Pages) LetGoOfPage(std::move(bytes));
  h.Pages.clear();
  h.LastPage = -1;
  h.LeastBytes = h.Bytes;
  h.Written = true;
  return StatusOk;
}

// The spill, and with commit the whole commit: the journal made whole for
// what is held, the held pages written; at the commit then every file
// written synced, the folders of the files made, and the journal cleared.
int WriteOut(bool commit) {
  if (Unit.JournalFd < 0)
    if (int status = OpenJournal(Unit.JournalName, JournalHost(Unit.JournalName), Unit.JournalFd)) return status;
  // The files' room first: their own writes must not be what fills the disk halfway.
  for (auto& h : Unit.Files)
    if (int status = Reserve(h->Fd, h->Name, h->LeastBytes, h->Bytes)) return status;
  if (int status = SaveOriginals()) return status;
  // From here a cut leaves the journal to put the files back.
  std::set<std::string> folders;
  for (auto& h : Unit.Files) {
    if (!h->Changed()) continue;
    Unit.FilesWritten = true;
    if (int status = WriteHeld(*h, commit)) return status;
    if (!h->Existed) folders.insert(FolderOf(h->Path));
  }
  if (!commit) return StatusOk;
  for (auto& h : Unit.Files)
    if (h->Written)
      if (int status = SyncFd(h->Fd, h->Name)) return status;
  for (const std::string& folder : folders)
    if (int status = SyncFolder(folder)) return status;
  // The commit point.
  const std::vector<uint8_t> cleared(HeaderBytes, 0);
  if (int status = WriteAt(Unit.JournalFd, Unit.JournalName, 0, cleared.data(), cleared.size())) return status;
  return SyncFd(Unit.JournalFd, Unit.JournalName);
}

// After a failed write-out: the files as at the unit's start. Nothing of
// the unit in a file: the journal's header taken back, so that no
// recovery is asked for (one would change nothing). Files half written:
// put back at once from the journal, or, should that fail too, by the
// next start's recovery.
void PutBack() {
  const std::string failed = Unit.FailedFile;
  const int failure = LastFileFailureErrno();
  if (Unit.FilesWritten) {
    bool rolledBack = false;
    // A remade file is not put back: its owner makes it again.
    Unit.Untouched = JournalRollBack(Unit.JournalName, rolledBack) == StatusOk && rolledBack &&
                     std::none_of(Unit.Files.begin(), Unit.Files.end(), [](const auto& h) { return h->Remade; });
  } else if (Unit.HeaderWritten && Unit.JournalFd >= 0) {
    const std::vector<uint8_t> cleared(HeaderBytes, 0);
    [[maybe_unused]] const ssize_t taken = pwrite(Unit.JournalFd, cleared.data(), cleared.size(), 0);
  }
  Unit.FailedFile = failed;
  NoteFileFailure(failure);
}

// Held pages past the limit go out now; a failure loses the unit.
int SpillIfDue() {
  if (Unit.HeldBytes <= Holding.Limit) return StatusOk;
  ++Holding.Spills;
  const int status = WriteOut(false);
  if (status == StatusOk) return StatusOk;
  Unit.Untouched = true;
  PutBack();
  for (auto& h : Unit.Files) {
    h->Pages.clear();
    h->LastPage = -1;
  }
  Unit.HeldBytes = 0;
  Unit.Broken = status;
  return status;
}

}  // namespace

void UnitOfWorkBegin(std::string_view journalName, uint32_t generation) {
  if (Unit.Open) return;
  Unit.Open = true;
  Unit.JournalName.assign(journalName.begin(), journalName.end());
  Unit.Generation = generation;
  Unit.Salt = NewSalt();
  Unit.FailedFile.clear();
  Unit.HeaderWritten = Unit.FilesWritten = false;
  Unit.JournalEnd = HeaderBytes;
  Unit.Segments = 0;
  Unit.Broken = StatusOk;
  Unit.HeldBytes = 0;
}

bool UnitOfWorkOpen() { return Unit.Open; }

std::string UnitOfWorkFailedFile() { return Unit.FailedFile; }

bool UnitOfWorkFailedForRoom() {
  const int err = LastFileFailureErrno();
  return Unit.Untouched && (err == ENOSPC || err == EDQUOT);
}

void UnitOfWorkAbandon() {
  // What a spill wrote goes back; nothing else reached a file.
  if (Unit.Open && Unit.Broken == StatusOk && (Unit.FilesWritten || Unit.HeaderWritten)) {
    bool rolledBack = false;
    JournalRollBack(Unit.JournalName, rolledBack);
  }
  Release();
}

void UnitOfWorkRemade(PlatformFile& f) {
  HeldFile* h = nullptr;
  // Only before anything of the file is in the journal: what a spill
  // already saved of it stays a copy to put back.
  if (Unit.Open && f.Fd >= 0 && Hold(f, h) == StatusOk && !h->Recorded) h->Remade = h->Existed;
}

void ResetUnitOfWork() {
  Release();
  Unit = UnitState{};
  Holding = HoldFigures{};
  SparePages.clear();
}

void SetUnitHoldLimitForTest(int64_t bytes) { Holding.Limit = bytes > 0 ? bytes : DefaultHoldLimit; }
int64_t UnitHeldBytesPeak() { return Holding.Peak; }
long UnitSpills() { return Holding.Spills; }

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
  if (Unit.Broken != StatusOk) return Unit.Broken;
  if (f.Held == nullptr && !Writable(f)) return Failure(EBADF, f.Name);
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  const auto* from = static_cast<const uint8_t*>(bytes);
  for (int64_t at = offset, end = offset + length; at < end;) {
    const int64_t page = at / PageSize;
    const int64_t in = at - page * PageSize;
    const int64_t piece = std::min(end - at, PageSize - in);
    uint8_t* p = PageOf(*h, page);
    if (p == nullptr) return Failure(errno, f.Name);
    std::memcpy(p + in, from + (at - offset), static_cast<size_t>(piece));
    at += piece;
  }
  h->Bytes = std::max(h->Bytes, offset + length);
  return SpillIfDue();
}

int HeldRead(PlatformFile& f, int64_t offset, void* bytes, int length) {
  if (Unit.Broken != StatusOk) return Unit.Broken;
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
      std::memcpy(to + (at - offset), found->second.get() + in, static_cast<size_t>(piece));
    } else {
      // Not held: the file's own bytes below LeastBytes, zeros above.
      const int64_t real = std::clamp<int64_t>(h.LeastBytes - at, 0, piece);
      if (!ReadAt(h.Fd, at, to + (at - offset), static_cast<size_t>(real))) return Failure(errno, f.Name);
      std::memset(to + (at - offset) + real, 0, static_cast<size_t>(piece - real));
    }
    at += piece;
  }
  return StatusOk;
}

int HeldResize(PlatformFile& f, int64_t bytes) {
  if (Unit.Broken != StatusOk) return Unit.Broken;
  if (f.Held == nullptr && !Writable(f)) return Failure(EBADF, f.Name);
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  // What lies beyond the shorter length is the unit's from now on: zeros
  // until it writes there again.
  const int64_t shorter = std::min(h->Bytes, bytes);
  h->LeastBytes = std::min(h->LeastBytes, shorter);
  h->LastPage = -1;
  for (auto it = h->Pages.lower_bound((shorter + PageSize - 1) / PageSize); it != h->Pages.end();) {
    LetGoOfPage(std::move(it->second));
    it = h->Pages.erase(it);
    Unit.HeldBytes -= PageSize;
  }
  if (auto last = h->Pages.find(shorter / PageSize); last != h->Pages.end())
    std::memset(last->second.get() + shorter % PageSize, 0, static_cast<size_t>(PageSize - shorter % PageSize));
  h->Bytes = bytes;
  return StatusOk;
}

int HeldCreate(PlatformFile& f, bool made) {
  const bool first = f.Held == nullptr;
  HeldFile* h = nullptr;
  if (int status = Hold(f, h)) return status;
  if (first && made && h->Pages.empty() && !h->Written) h->Existed = false;
  return HeldResize(f, 0);
}

int64_t HeldBytes(const PlatformFile& f) { return f.Held->Bytes; }

void LetGoOfHeldFile(PlatformFile& f) {
  if (f.Held != nullptr) f.Held->Handles.erase(&f);
  f.Held = nullptr;
}

int UnitOfWorkCommit() {
  if (!Unit.Open) return StatusOk;
  Unit.Open = false;  // the commit's own writes go to the disk
  if (Unit.Broken != StatusOk) {
    // A spill failed and the files were put back then; UnitOfWorkFailedFile
    // and Untouched still tell of it.
    Release();
    return Unit.Broken;
  }
  Unit.FailedFile.clear();
  Unit.Untouched = true;
  bool changed = false;
  for (auto& h : Unit.Files) changed = changed || h->Changed();
  if (!changed) {
    Release();
    return StatusOk;
  }
  const int status = WriteOut(true);
  if (status != StatusOk) PutBack();
  // The handles still open see the files' new lengths through their mappings.
  if (status == StatusOk)
    for (auto& h : Unit.Files)
      for (PlatformFile* f : h->Handles) f->Bytes = h->Bytes;
  Release();
  return status;
}

// --- the recovery ----------------------------------------------------------

namespace {

// What the journal names, handed over as it is read: each file before its
// originals. A step that fails ends the reading with its status.
struct JournalReading {
  std::function<int(uint32_t file, const std::string& path, int64_t start)> File;
  std::function<int(uint32_t file, int64_t offset, const uint8_t* bytes, size_t length)> Original;
};

// Version 1: the body read whole and checked, then handed over.
bool ReadJournalOne(int fd, const uint8_t* header, const JournalReading& reading, int& status) {
  if (Get(header + 40, 8) != Fnv1a(header, 40)) return false;
  const uint64_t length = Get(header + 24, 8);
  if (length >= (uint64_t(1) << 40)) return false;
  std::vector<uint8_t> body(length);
  if (!ReadAt(fd, HeaderBytes, body.data(), body.size()) || Get(header + 32, 8) != Fnv1a(body.data(), body.size()))
    return false;
  const uint32_t files = static_cast<uint32_t>(Get(header + 16, 4));
  const uint32_t pages = static_cast<uint32_t>(Get(header + 20, 4));
  size_t at = 0;
  auto has = [&](size_t n) { return at + n <= body.size(); };
  // Checked whole before anything is handed over, as it always was.
  std::vector<std::pair<std::string, int64_t>> named;
  for (uint32_t i = 0; i < files; ++i) {
    if (!has(2)) return false;
    const size_t n = Get(&body[at], 2);
    at += 2;
    if (!has(n + 8)) return false;
    named.emplace_back(std::string(reinterpret_cast<const char*>(&body[at]), n), static_cast<int64_t>(Get(&body[at + n], 8)));
    at += n + 8;
  }
  const size_t imagesAt = at;
  for (uint32_t i = 0; i < pages; ++i) {
    if (!has(16)) return false;
    const size_t n = Get(&body[at + 12], 4);
    if (Get(&body[at], 4) >= files || !has(16 + n)) return false;
    at += 16 + n;
  }
  status = StatusOk;
  for (uint32_t i = 0; i < files && status == StatusOk; ++i) status = reading.File(i, named[i].first, named[i].second);
  at = imagesAt;
  for (uint32_t i = 0; i < pages && status == StatusOk; ++i) {
    const size_t n = Get(&body[at + 12], 4);
    status = reading.Original(static_cast<uint32_t>(Get(&body[at], 4)), static_cast<int64_t>(Get(&body[at + 4], 8)),
                              &body[at + 16], n);
    at += 16 + n;
  }
  return true;
}

// One segment's records handed over; false when they do not parse.
bool HandOverSegment(const std::vector<uint8_t>& body, uint32_t records, std::vector<bool>& known,
                     const JournalReading& reading, int& status) {
  size_t at = 0;
  auto has = [&](size_t n) { return at + n <= body.size(); };
  for (uint32_t r = 0; r < records && status == StatusOk; ++r) {
    if (!has(5)) return false;
    const uint8_t kind = body[at];
    const uint32_t file = static_cast<uint32_t>(Get(&body[at + 1], 4));
    at += 5;
    if (file > 65535) return false;
    if (kind == 'F') {
      if (!has(2)) return false;
      const size_t n = Get(&body[at], 2);
      if (!has(2 + n + 8)) return false;
      const std::string path(reinterpret_cast<const char*>(&body[at + 2]), n);
      const int64_t start = static_cast<int64_t>(Get(&body[at + 2 + n], 8));
      at += 2 + n + 8;
      if (known.size() <= file) known.resize(file + 1, false);
      known[file] = true;
      status = reading.File(file, path, start);
    } else if (kind == 'P') {
      if (!has(12)) return false;
      const int64_t offset = static_cast<int64_t>(Get(&body[at], 8));
      const size_t n = Get(&body[at + 8], 4);
      at += 12;
      if (!has(n) || file >= known.size() || !known[file] || offset < 0) return false;
      status = reading.Original(file, offset, &body[at], n);
      at += n;
    } else {
      return false;
    }
  }
  return at == body.size();
}

// Version 2: segment after segment, as long as each is whole.
void ReadSegments(int fd, uint64_t salt, const JournalReading& reading, int& status) {
  int64_t at = HeaderBytes;
  std::vector<bool> known;
  std::vector<uint8_t> body;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  for (uint32_t sequence = 0; status == StatusOk; ++sequence) {
    uint8_t head[SegmentHeaderBytes];
    if (at + int64_t(SegmentHeaderBytes) > st.st_size) return;
    if (!ReadAt(fd, at, head, sizeof head)) return;
    if (std::memcmp(head, SegmentMagic, sizeof SegmentMagic) != 0 || Get(head + 8, 8) != salt ||
        Get(head + 16, 4) != sequence || Get(head + 40, 8) != Checksum(head, 40))
      return;
    const uint64_t length = Get(head + 24, 8);
    if (length > MostSegmentBody || at + int64_t(SegmentHeaderBytes + length) > st.st_size) return;
    body.resize(length);
    if (!ReadAt(fd, at + int64_t(SegmentHeaderBytes), body.data(), body.size()) ||
        Get(head + 32, 8) != Checksum(body.data(), body.size()))
      return;
    if (!HandOverSegment(body, static_cast<uint32_t>(Get(head + 20, 4)), known, reading, status)) return;
    at += int64_t(SegmentHeaderBytes + length);
  }
}

// The journal at path read, its files and originals handed over; false
// when there is none to roll back (no file, a cleared or torn header).
bool ReadJournal(const std::string& path, const JournalReading& reading, int& status) {
  status = StatusOk;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t header[HeaderBytes];
  bool sound = ReadAt(fd, 0, header, HeaderBytes) && std::memcmp(header, Magic, sizeof Magic) == 0;
  if (sound && Get(header + 8, 4) == 1) {
    sound = ReadJournalOne(fd, header, reading, status);
  } else if (sound && Get(header + 8, 4) == 2) {
    sound = Get(header + 24, 8) == Checksum(header, 24);
    if (sound) ReadSegments(fd, Get(header + 16, 8), reading, status);
  } else {
    sound = false;
  }
  close(fd);
  return sound;
}

const JournalReading Nothing{[](uint32_t, const std::string&, int64_t) { return StatusOk; },
                             [](uint32_t, int64_t, const uint8_t*, size_t) { return StatusOk; }};

}  // namespace

bool JournalPending(std::string_view journalName) {
  int status;
  return ReadJournal(JournalHost(journalName), Nothing, status);
}

bool ReadJournalCover(const std::string& path, JournalCover& cover) {
  cover = JournalCover{};
  std::map<uint32_t, size_t> at;
  JournalReading reading{[&](uint32_t file, const std::string& name, int64_t start) {
                           at[file] = cover.Files.size();
                           cover.Files.push_back({name, start, {}});
                           return StatusOk;
                         },
                         [&](uint32_t file, int64_t offset, const uint8_t*, size_t length) {
                           cover.Files[at[file]].Saved.emplace_back(offset, static_cast<int64_t>(length));
                           return StatusOk;
                         }};
  int status;
  return ReadJournal(path, reading, status);
}

int JournalRollBack(std::string_view journalName, bool& rolledBack) {
  rolledBack = false;
  Unit.FailedFile.clear();
  const std::string name(journalName);
  const std::string path = JournalHost(journalName);
  struct Named {
    std::string Path;
    int64_t Start = 0;
    int Fd = -1;
  };
  std::vector<Named> files;  // in the order the journal names them
  std::map<uint32_t, size_t> at;
  auto openFile = [&](Named& f) -> int {
    if (f.Fd < 0) f.Fd = OpenCreating(f.Path, O_RDWR | O_CREAT);
    return f.Fd < 0 ? Failure(errno, f.Path) : StatusOk;
  };
  JournalReading reading{[&](uint32_t file, const std::string& named, int64_t start) {
                           at[file] = files.size();
                           files.push_back({named, start, -1});
                           return StatusOk;
                         },
                         [&](uint32_t file, int64_t offset, const uint8_t* bytes, size_t length) -> int {
                           Named& f = files[at[file]];
                           if (f.Start < 0) return StatusOk;  // the file goes, and its bytes with it
                           if (int status = openFile(f)) return status;
                           return WriteAt(f.Fd, f.Path, offset, bytes, length);
                         }};
  int status = StatusOk;
  const bool whole = ReadJournal(path, reading, status);
  auto closeAll = [&] {
    for (Named& f : files)
      if (f.Fd >= 0) close(f.Fd);
  };
  if (!whole) {
    closeAll();
    return StatusOk;
  }
  rolledBack = true;
  std::set<std::string> folders;
  for (Named& f : files) {
    if (status != StatusOk) break;
    folders.insert(FolderOf(f.Path));
    if (f.Start == JournalRemadeStart) continue;  // its owner makes it again
    if (f.Start < 0) {
      // Made by the unit: taken away again.
      if (unlink(f.Path.c_str()) != 0 && errno != ENOENT) {
        status = Failure(errno, f.Path);
        break;
      }
      WatchStep({DurableStepKind::Remove, nullptr, f.Path, 0, nullptr});
      continue;
    }
    status = openFile(f);
    if (status == StatusOk) status = ResizeFd(f.Fd, f.Path, f.Start);
    if (status == StatusOk) status = SyncFd(f.Fd, f.Path);
  }
  closeAll();
  if (status != StatusOk) return status;
  for (const std::string& folder : folders)
    if (int failed = SyncFolder(folder)) return failed;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Failure(errno, name);
  const std::vector<uint8_t> cleared(HeaderBytes, 0);
  status = WriteAt(fd, name, 0, cleared.data(), cleared.size());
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
