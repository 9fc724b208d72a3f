// The record and index engine: files of fixed-length records with a free
// list of deleted records, and B-tree index files of order 16 kept in such
// record files. An open index holds the pages it has used (HeldPages); the
// buffer of 16 pages they once shared is kept as the model whose files the
// engine's must match at every commit and close.
//
// All integers on disk are 16-bit little-endian.
//
// Record file: record n occupies bytes n * recLen .. (n + 1) * recLen - 1;
// recLen is not stored in the file (8 to 1450). Record 0 is the header,
// HeaderRecord:
//
//   OFFSET  SIZE       DESCRIPTION
//   0       2          FreeHead: first free record, -1 when the list is empty
//   2       2          FreeCount: records on the free list
//   4       2          SavedRoot: root page of an index as of the last commit
//                      or close; 0 in a plain record file and in an empty index
//   6       2          SavedSlots: record slots (header included) as of the
//                      last commit or close; 0 in a file never committed or
//                      closed. Read with the header, but no step goes by it:
//                      the slots are counted from the file's length.
//   8       recLen-8   not significant (zeros in a new file)
//
// A live record belongs to the caller (whose first word, Status, is 0 in
// every live data record). A free record holds the next free record in bytes
// 0-1 (-1 at the end of the chain); the rest is not significant. The free
// list is a stack: the record deleted last is reused first.
//
// Index file with key length K (1 to 40): a record file of record length
// 32 * (K + 5) + 3 whose records 1 and up are pages (or free pages).
//
// Page:
//   OFFSET              SIZE   DESCRIPTION
//   0                   1      count: items in use, 1-32
//   1                   2      leftmost child: page holding the keys below
//                              item 1; 0 in a leaf
//   3 + (i-1) * (K+5)   K+5    item i, i = 1..32; items past count are not
//                              significant
//
// Page item:
//   OFFSET  SIZE   DESCRIPTION
//   0       2      data reference: the record number the entry points to
//   2       2      child: page holding the keys between this item and the
//                  next; 0 in a leaf
//   4       1      key length L, 0 to K
//   5       K      key bytes; the first L are the key
//
// Tree rules (checked by IndexCheck): every page but the root holds 16 to 32
// items, the root 1 to 32, an empty index has no page and root 0; all leaves
// lie at the same depth; in a leaf every child is 0, in an inner page none
// is; keys compare bytewise unsigned, a proper prefix first; without
// duplicates each key occurs once, with duplicates equal keys are ordered by
// data reference and each (key, data reference) pair occurs once.
//
// Soft failures are reported only through EngineOk. Every other failure of a
// file operation, and every damaged page or free list met on the way, ends
// the program through EngineIoCheck with its four-line message.
#pragma once

#include <platform/platform.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr int ScratchSize = 1450;    // largest record length the engine supports
constexpr int MinRecLen = 8;         // the four header words
constexpr int MaxNameLength = 64;    // file names are cut to this many characters
constexpr int MaxKeyLength = 40;     // largest key length K of an index
constexpr int MaxItems = 32;         // items of a full page
constexpr int MinItems = 16;         // items of a page other than the root, at least
constexpr int BufferSlots = 16;      // pages held by the shared page buffer
constexpr int MaxDepth = 5;          // levels a tree can have with 16-bit page numbers

// EngineIoStatus of a page or free list whose bytes are impossible: a count,
// key length or child out of range, a loop in the tree or in the free list.
// The platform's numbers are 2-5, 100, 101 and 103.
constexpr int16_t StatusDamagedFile = 120;
// EngineIoStatus of a record file that has no record number left: record
// numbers are signed 16-bit, so a file holds at most MaxSlots slots (record
// 0 included) and the next number after 32,766 is refused, never wrapped.
constexpr int16_t StatusFileFull = 121;
constexpr int16_t MaxSlots = 32767;

// Record length of an index file of key length K.
constexpr int IndexRecLen(int keyLength) { return MaxItems * (keyLength + 5) + 3; }

// A signed 16-bit little-endian word of a header, page or record image.
inline int16_t GetWord(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, int16_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

// ---------------------------------------------------------------------------
// Record files
// ---------------------------------------------------------------------------

// Handle of an open record file. While the file is open the header words live
// here; record 0 on disk is brought up to date by a commit (RecFileCommit,
// IndexCommit) and by RecFileClose, and only when the handle wrote something:
// a file opened only for reading is never written.
//
// Records written one after the other at the end of the file (by RecFileAdd,
// or by RecFileWrite to numbers RecFileAllocate handed out) wait in
// Pending and go out in one write: when the appends of all files reach
// PendingLimit bytes, before any other write to a record file, and at every
// commit and close. They go out file by file in the order of FlushRank,
// lowest first, so a caller whose records of one file stand for whole sets of
// records in others (a book record for its notes and subjects) gives that
// file the highest rank: a crash then never leaves it ahead of the others.
// Reads see the waiting records as written. A waiting append takes its
// blocks on the disk at once (ahead, in steps of ReserveStep bytes), so a
// full disk stops the program at the append, as a write there would.

// The engine's page buffer knows an index by the address of its handle, so a
// handle stays where it is while its file is open.
struct RecordFile {
  PlatformFile File;        // name as bound (at most 64 characters), open state, recLen
  int16_t FreeHead = -1;    // first free record; -1 when the free list is empty
  int16_t FreeCount = 0;    // records on the free list
  int16_t SavedRoot = 0;    // root page of an index as of the last commit or close; 0 in a plain file
  int16_t SavedSlots = 0;   // slot count written at the last commit or close
  int16_t SlotCount = 0;    // slots including record 0 = number of the next appended record
  bool Modified = false;    // written since it was opened or last committed: header and sync due
  int FlushRank = 0;        // order among files when waiting appends go out
  bool AppendsWait = false;      // a plain record file (an index writes its pages itself)
  int16_t WrittenEnd = 0;        // records written so far, waiting ones included
  int64_t ReservedEnd = 0;       // bytes of the file whose blocks waiting appends have taken
  int16_t PendingFirst = 0;      // first record of Pending
  std::vector<uint8_t> Pending;  // appended records not yet written, recLen bytes each
};
constexpr size_t PendingLimit = 1 << 20;
constexpr int64_t ReserveStep = 1 << 16;

// Each thread's own: inserts a caller has made on a thread of its own
// report there, never into the caller's reading.
extern thread_local bool EngineOk;          // set by create, open, find, seek, next, previous, insert, remove
extern thread_local int16_t EngineIoStatus; // status of the most recent file operation; 0 for success

// EngineOk false when the file cannot be created (the handle is then not open).
void RecFileCreate(RecordFile& f, std::string_view name, int recLen);
// EngineOk false when there is no file of that name (status 2); other open
// failures end the program, as does a file of more than MaxSlots slots
// (StatusDamagedFile: the engine never makes one).
void RecFileOpen(RecordFile& f, std::string_view name, int recLen);
// The header words and SlotCount of a file already open in f.File, as
// RecFileOpen takes them (a reader that opens the file itself, read-only
// say, gets the same handle); a file of more than MaxSlots slots stops as
// RecFileOpen does.
void RecFileLoadHeader(RecordFile& f);
void RecFileClose(RecordFile& f);  // header written when the handle wrote anything, file closed
void RecFileRead(RecordFile& f, int16_t n, void* buffer);   // buffer of recLen bytes
void RecFileWrite(RecordFile& f, int16_t n, const void* buffer);
void RecFileAdd(RecordFile& f, int16_t& n, const void* buffer);  // n := the record's number
void RecFileDelete(RecordFile& f, int16_t n);               // 1 <= n < SlotCount, live
int16_t RecFileSize(RecordFile& f);                         // SlotCount
// The number for a new record: the top of the free list, else the end of the
// file; a file of MaxSlots slots with an empty free list ends the program
// through EngineIoCheck with StatusFileFull. A free list that leads to a live
// record (first word 0) or runs past FreeCount is a header left stale by a
// run that did not close the file: it is dropped and the record appended.
void RecFileAllocate(RecordFile& f, int16_t& n);
// Returns when EngineIoStatus is 0; otherwise shows the four-line message,
// keeps the screen and ends the program with exit code 0, closing nothing.
// When the system said why (a full disk, say), the words follow the status.
void EngineIoCheck(RecordFile& f, int16_t n);
// Ends the program through EngineIoCheck with StatusDamagedFile.
[[noreturn]] void EngineDamaged(RecordFile& f, int16_t n);
void EngineInit();  // once at program start: empties the page buffer

// Commit points. A modified file's header is written with the words of the
// moment (the same bytes a close would write) and the file synced to the
// disk; a file that was not modified is left alone. Failures are fatal.
void RecFileCommit(RecordFile& f);
// The commit in its two steps, for a caller committing several files: every
// file written first, so the disk takes them all at once, then each synced.
// RecFileWriteOut writes what the commit writes (every file's waiting
// appends, the header), starts the disk on it and says whether the file has
// a sync due; RecFileSyncOut waits for that sync. RecFileCommit is the two.
bool RecFileWriteOut(RecordFile& f);
void RecFileSyncOut(RecordFile& f);
// A reader's view brought up to date after another program committed: the
// header words and the size read again. The handle must not be modified.
void RecFileReload(RecordFile& f);
// Every file's waiting appends written (see RecordFile). A caller that syncs
// a record file itself calls this first.
void RecFileFlushAppends();
// Record n of f when it is a waiting append (copied into buffer); false when
// it is not, and the disk holds it as written.
bool RecFilePeekPending(const RecordFile& f, int16_t n, void* buffer);

// ---------------------------------------------------------------------------
// Index files
// ---------------------------------------------------------------------------

struct PageSlot;

// The pages an index holds while it is open, when the engine holds pages
// (Engine.HoldPages): every page it fetched or made, each in its on-disk
// form, found by its number. A changed page is written once, at the commit
// or the close, in page order; a page is read from the disk and checked
// only the first time it is fetched. What the files hold at every commit and
// close is what the 16-slot buffer gives (the buffer only decides when a page
// is written, never its bytes or the file's length).
struct HeldPages {
  std::vector<PageSlot*> ByPage;                  // by page number; nullptr: not held
  std::deque<PageSlot> Slots;                     // every held or spare page, at a fixed place
  std::vector<PageSlot*> Spare;                   // pages freed, their bytes ready for another
  std::vector<std::unique_ptr<uint8_t[]>> Bytes;  // the pages' bytes, in blocks
  size_t BytesLeft = 0;                           // unused bytes of the last block
  bool Changed = false;                           // some held page is modified
};

struct PathEntry {
  int16_t Page;  // page number on the way to the current entry
  int16_t Item;  // item of that page: the current entry at the last level;
                 // above it, the item whose child the way follows (0: leftmost)
};

// Handle of an open index. Key length and duplicates flag are not stored in
// the file: the caller gives the same two values at every create and open.
struct IndexFile : RecordFile {
  bool Duplicates = false;             // equal keys allowed, ordered by data reference
  int16_t KeyLength = 0;               // K, 1-40
  int16_t Root = 0;                    // root page; 0 for an empty index
  int16_t Depth = 0;                   // valid entries of PagePath, 0-5; 0: no current entry
  PathEntry PagePath[MaxDepth + 1]{};  // [1..Depth] from the root to the current entry; [0] unused
  bool Holding = false;                // pages held here, not in the 16-slot buffer
  std::shared_ptr<HeldPages> Held;     // while Holding
};

// EngineOk as RecFileCreate; key length 1-40, duplicates: 0 no, else yes.
void IndexCreate(IndexFile& ix, std::string_view name, int keyLength, int duplicates);
void IndexOpen(IndexFile& ix, std::string_view name, int keyLength, int duplicates);
void IndexClose(IndexFile& ix);  // its pages written back, header written, file closed
// Its modified pages written back (they stay in the buffer, now clean), then
// SavedRoot := Root and RecFileCommit.
void IndexCommit(IndexFile& ix);
// IndexCommit's writing half, as RecFileWriteOut; RecFileSyncOut completes it.
bool IndexWriteOut(IndexFile& ix);
// The current entry's data reference and key; false when there is none.
bool IndexCurrentEntry(IndexFile& ix, int16_t& ref, std::string& key);
// The header read again and the index's buffered pages dropped (unmodified
// pages of a reader); no current entry.
void IndexReload(IndexFile& ix);
// Makes the entry (key, ref) current again, or when it is gone, the greatest
// entry before it (none when there is none: IndexNext then gives the first).
// EngineOk unchanged.
void IndexReturnTo(IndexFile& ix, int16_t ref, const std::string& key);

// Every operation taking a key first cuts the caller's variable to KeyLength.
// Found: the entry is current, ref := its data reference; with duplicates the
// entry of smallest data reference. Not found without duplicates: ref and key
// unchanged, the greatest smaller entry current (IndexNext then gives the
// first greater one). Not found with duplicates: the first greater entry, if
// any, is current and its key and ref are handed back.
void IndexFind(IndexFile& ix, int16_t& ref, std::string& key);
// First entry not less than key; ref and key := its own (key unchanged on an
// exact match without duplicates). Failure: every entry is smaller.
void IndexSeek(IndexFile& ix, int16_t& ref, std::string& key);
// Entry after the current one (the first without one); failure: none left,
// ref and key unchanged, no current entry.
void IndexNext(IndexFile& ix, int16_t& ref, std::string& key);
// Entry before the current one (the last without one).
void IndexPrev(IndexFile& ix, int16_t& ref, std::string& key);
void IndexRewind(IndexFile& ix);  // no current entry; EngineOk unchanged
// Every entry, (key, data reference) in index order, as IndexRewind and
// IndexNext step through them; afterwards there is no current entry.
std::vector<std::pair<std::string, int16_t>> IndexWalk(IndexFile& ix);
// EngineOk false: the key (the pair, with duplicates) is present; nothing changed.
void IndexInsert(IndexFile& ix, int16_t ref, std::string& key);
// EngineOk true: removed, ref := its data reference. Without duplicates the
// entry with the key whatever ref holds; with duplicates exactly (key, ref).
void IndexRemove(IndexFile& ix, int16_t& ref, std::string& key);

// ---------------------------------------------------------------------------
// The page buffer: 16 slots shared by all open indexes, least recently used
// slot reused first, whether or not another slot is empty. A page reaches
// the disk when its slot is reused, when its index is committed
// (IndexCommit, which keeps it in the buffer, clean) and when its index is
// closed.
// ---------------------------------------------------------------------------

// A page in the uniform form for every key length: for the integrity check
// and for tests that build or read pages item by item.
struct PageItem {
  int16_t Ref;                   // data reference
  int16_t Child;                 // page of the keys between this item and the next; 0 in a leaf
  uint8_t KeyLen;                // key length, 0 to K
  uint8_t Key[MaxKeyLength];     // the first KeyLen bytes are the key
};
struct PageImage {
  uint8_t Count;                 // items in use, 0-32
  PageItem Items[MaxItems + 1];  // items 1..32; only Items[0].Child is used: the leftmost child
};

// A slot holds its page exactly as the page lies on disk for the owner's key
// length, so that a page moves between file and slot in one copy and is
// searched and changed where it lies.
struct PageSlot {
  uint8_t* Bytes;    // the first IndexRecLen(K) are the page
  IndexFile* Owner;  // index whose page it holds; nullptr when the slot is empty
  int16_t Page;      // page number within the owner
  bool Modified;     // the bytes differ from the page on disk
};

// The bytes of a page read and written where they lie: a count byte, the
// leftmost child, then items of K + 5 bytes (data reference, child, key
// length, key).
struct PageBytes {
  uint8_t* Bytes;  // the page record
  int ItemSize;    // K + 5

  int Count() const { return Bytes[0]; }
  void SetCount(int n) const { Bytes[0] = static_cast<uint8_t>(n); }
  uint8_t* Item(int i) const { return Bytes + 3 + (i - 1) * ItemSize; }  // i = 1..32
  int16_t Ref(int i) const { return GetWord(Item(i)); }
  // Child of item i; item 0 stands for the leftmost child.
  int16_t Child(int i) const { return GetWord(i == 0 ? Bytes + 1 : Item(i) + 2); }
  void SetChild(int i, int16_t child) const { PutWord(i == 0 ? Bytes + 1 : Item(i) + 2, child); }
  int KeyLen(int i) const { return Item(i)[4]; }
  const uint8_t* Key(int i) const { return Item(i) + 5; }
  std::string_view KeyView(int i) const {
    return {reinterpret_cast<const char*>(Key(i)), static_cast<size_t>(KeyLen(i))};
  }
};
// The page in a slot, read with its owner's key length.
inline PageBytes PageIn(PageSlot& slot) { return {slot.Bytes, slot.Owner->KeyLength + 5}; }

// Owner and page of every slot once more, the page numbers side by side so
// that looking for a page compares all sixteen at once and asks the owner
// only of a slot whose number matches. The page steps set both copies
// together and nothing else writes either.
struct SlotTags {
  int16_t Page[BufferSlots];             // as PageSlot::Page, by slot number
  const IndexFile* Owner[BufferSlots];   // as PageSlot::Owner
};

struct EngineState {
  uint8_t ScratchRecord[ScratchSize];  // record 0 on create/open/close, free-list links
  PageSlot PageBuffer[BufferSlots];    // the page slots shared by all open indexes, numbered 0-15
  uint8_t SlotBytes[BufferSlots][IndexRecLen(MaxKeyLength)];  // their pages' bytes
  int RecencyOrder[BufferSlots];       // slot numbers, least recently used first
  SlotTags Tags;
  // Indexes opened from now on hold their pages, and appends wait (see
  // HeldPages, RecordFile); off, every page goes through the 16-slot
  // buffer and every record is written when the caller writes it. On at
  // EngineInit; off is the model the files must match at every commit.
  bool HoldPages = true;
  std::vector<RecordFile*> PendingFiles;  // files with waiting appends, in no order
  size_t PendingBytes = 0;                // their bytes in all
};
extern EngineState Engine;

// The engine's own page steps (used by the index modules and by tests). A
// slot handed out stays valid until the buffer reuses that slot: each fetch
// or new page reuses the least recently used one, so a page fetched more
// recently than BufferSlots - 1 other pages is still where it was handed out.
// FetchPage checks every page it reads from disk and ends the program with
// StatusDamagedFile on an impossible one.
PageSlot& FetchPage(IndexFile& ix, int16_t p);
PageSlot& NewPage(IndexFile& ix, int16_t& p);  // bytes all zeros: the caller fills them
void MarkPageModified(PageSlot& slot);
void FreePage(PageSlot& slot);                 // onto the owner's free list; slot emptied
void TouchSlot(int slot);                      // to the most recently used end
void ResetPageBuffer();                        // all slots empty; order 0, 1, ..., 15
int SlotNumber(const PageSlot& slot);          // 0-15
// Between the uniform form and the on-disk record of key length K.
void PackPage(const PageImage& image, int keyLength, uint8_t* record);
void UnpackPage(const uint8_t* record, int keyLength, PageImage& image);

// The engine's own search steps.
void ClipKey(std::string& key, int keyLength);
// Sign only: keys bytewise unsigned, a proper prefix first; equal keys give
// ref - itemRef with duplicates, 0 without.
int CompareEntry(std::string_view key, std::string_view itemKey, int16_t ref, int16_t itemRef,
                 bool duplicates);
// Halving search of one page with comparison reference r. Returns true when
// item smaller + 1 equals the entry; smaller := the number of items below it.
bool SearchPage(const PageBytes& page, std::string_view key, int16_t r, bool duplicates,
                int& smaller);
void LocateKey(IndexFile& ix, int16_t& ref, std::string& key);

// ---------------------------------------------------------------------------
// Integrity check: reads, never repairs and never ends the program. Pages in
// the buffer or held are seen as they are there, waiting appends as waiting,
// others as on disk; nothing held is changed.
// ---------------------------------------------------------------------------

struct IntegrityReport {
  bool Ok;                            // no problem found
  std::vector<std::string> Problems;  // one line each, in the order found
  int32_t Entries;                    // entries met in the tree walk (index)
  int32_t TreePages;                  // pages reached from the root (index)
  int32_t FreeRecords;                // records on the free list, as walked
};
// Header and free list: links in range, no loop, count equal to FreeCount.
IntegrityReport RecFileCheck(RecordFile& f);
// The free list as above, and the tree rules: every page reached once,
// counts, leaf depth, children, order, key lengths, free pages apart from
// the tree, pages neither in the tree nor free.
IntegrityReport IndexCheck(IndexFile& ix);
// The same check, handing each entry met to each in the walk's order (key
// order when the report is Ok), so that a caller needing the entries reads
// the tree once.
using IndexEntryVisit = void (*)(void* context, std::string_view key, int16_t ref);
IntegrityReport IndexCheck(IndexFile& ix, IndexEntryVisit each, void* context);
