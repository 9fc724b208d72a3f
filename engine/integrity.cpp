// The integrity check of record and index files. It reads pages the way the
// engine would see them (a buffered or held page as it is there, a waiting
// append as waiting, any other from disk)
// but leaves the buffer and the handle as they were, reports every problem
// as a line of text, and never ends the program: it is meant for files that
// may be damaged.
#include <engine/engine.h>

#include <cstring>

namespace {

constexpr size_t MaxProblems = 200;  // further problems are counted, not listed

struct Checker {
  RecordFile* File;        // the file under check
  IntegrityReport Report;  // what has been found so far
  size_t Unlisted = 0;     // problems beyond MaxProblems

  void Problem(const std::string& text) {
    Report.Ok = false;
    if (Report.Problems.size() < MaxProblems)
      Report.Problems.push_back(text);
    else
      Unlisted++;
  }
  IntegrityReport Finish() {
    if (Unlisted > 0) Report.Problems.push_back("... and " + std::to_string(Unlisted) + " more");
    return Report;
  }
};

IntegrityReport FreshReport() {
  IntegrityReport r;
  r.Ok = true;
  r.Entries = 0;
  r.TreePages = 0;
  r.FreeRecords = 0;
  return r;
}

std::string Num(long n) { return std::to_string(n); }

// Walks the free list; marks each record met in onList (indexed by record
// number). Stops at the first link out of range, loop or unreadable record.
void CheckFreeList(Checker& ck, std::vector<bool>& onList) {
  RecordFile& f = *ck.File;
  if (f.SlotCount < 1) {
    ck.Problem("slot count " + Num(f.SlotCount) + " is below 1");
    return;
  }
  onList.assign(f.SlotCount, false);
  std::vector<uint8_t> record(f.File.RecLen > 0 ? f.File.RecLen : 1);
  int16_t from = 0;  // record holding the link, 0 for the header
  int16_t at = f.FreeHead;
  int32_t walked = 0;
  while (at != -1) {
    if (at < 1 || at >= f.SlotCount) {
      ck.Problem("free list link " + Num(at) + " in record " + Num(from) + " is out of range 1.." +
                 Num(f.SlotCount - 1));
      break;
    }
    if (onList[at]) {
      ck.Problem("free list loops back to record " + Num(at) + " from record " + Num(from));
      break;
    }
    onList[at] = true;
    walked++;
    int status = RecFilePeekPending(f, at, record.data()) ? 0 : FileReadRecord(f.File, at, record.data());
    if (status != 0) {
      ck.Problem("free record " + Num(at) + " cannot be read (status " + Num(status) + ")");
      break;
    }
    int16_t link = GetWord(record.data());
    if (link == 0) {
      ck.Problem("free record " + Num(at) + " has first word 0, as a live record has");
      break;
    }
    from = at;
    at = link;
  }
  ck.Report.FreeRecords = walked;
  if (walked != f.FreeCount)
    ck.Problem("free list holds " + Num(walked) + " records, FreeCount says " + Num(f.FreeCount));
}

struct TreeWalk {
  Checker* Ck;                     // where problems go
  IndexFile* Ix;                   // the index walked
  std::vector<bool> InTree;        // by page number
  const std::vector<bool>* IsFree; // by page number
  int LeafDepth = 0;               // depth of the first leaf met; 0 before
  bool HavePrev = false;           // an entry has been met
  std::string PrevKey;             // the last entry met, for the order check
  int16_t PrevRef = 0;             // its data reference
  IndexEntryVisit Each = nullptr;  // handed every entry met; nullptr: none
  void* Context = nullptr;         // for Each
};

// The page as the engine would see it: the held or buffered bytes if there
// are any (read where they lie: the walk changes nothing), else the record
// on disk copied into record. Read in its on-disk form, not unpacked.
bool ReadPage(TreeWalk& w, int16_t p, uint8_t* record, PageBytes& page) {
  page.ItemSize = w.Ix->KeyLength + 5;
  if (w.Ix->Holding) {
    const std::vector<PageSlot*>& held = w.Ix->Held->ByPage;
    if (p >= 0 && size_t(p) < held.size() && held[size_t(p)] != nullptr) {
      page.Bytes = held[size_t(p)]->Bytes;
      return true;
    }
  }
  for (const PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == w.Ix && slot.Page == p) {
      page.Bytes = slot.Bytes;
      return true;
    }
  }
  int status = FileReadRecord(w.Ix->File, p, record);
  if (status != 0) {
    w.Ck->Problem("page " + Num(p) + " cannot be read (status " + Num(status) + ")");
    return false;
  }
  page.Bytes = record;
  return true;
}

void VisitEntry(TreeWalk& w, int16_t p, int i, const PageBytes& page) {
  const int keyLen = page.KeyLen(i);
  const int len = keyLen <= w.Ix->KeyLength ? keyLen : w.Ix->KeyLength;
  const std::string_view key(reinterpret_cast<const char*>(page.Key(i)), size_t(len));
  const int16_t ref = page.Ref(i);
  w.Ck->Report.Entries++;
  if (w.Each != nullptr) w.Each(w.Context, key, ref);
  if (w.HavePrev) {
    int c = CompareEntry(key, w.PrevKey, ref, w.PrevRef, w.Ix->Duplicates);
    if (c <= 0)
      w.Ck->Problem("item " + Num(i) + " of page " + Num(p) +
                    (c == 0 ? " repeats the entry before it" : " sorts before the entry before it"));
  }
  w.HavePrev = true;
  w.PrevKey.assign(key);  // into the capacity it has: no allocation per entry
  w.PrevRef = ref;
}

void WalkPage(TreeWalk& w, int16_t p, int depth) {
  Checker& ck = *w.Ck;
  IndexFile& ix = *w.Ix;
  if (p < 1 || p >= ix.SlotCount) {
    ck.Problem("page number " + Num(p) + " is out of range 1.." + Num(ix.SlotCount - 1));
    return;
  }
  if (w.InTree[p]) {
    ck.Problem("page " + Num(p) + " is reached more than once");
    return;
  }
  w.InTree[p] = true;
  ck.Report.TreePages++;
  if ((*w.IsFree)[p]) ck.Problem("page " + Num(p) + " is in the tree and on the free list");
  if (depth > MaxDepth) {
    ck.Problem("page " + Num(p) + " lies at depth " + Num(depth) + ", deeper than " + Num(MaxDepth));
    return;
  }
  uint8_t record[IndexRecLen(MaxKeyLength)];
  PageBytes page{nullptr, 0};
  if (!ReadPage(w, p, record, page)) return;
  int count = page.Count();
  bool isRoot = p == ix.Root;
  if (count > MaxItems) {
    ck.Problem("page " + Num(p) + " has count " + Num(count) + ", more than " + Num(MaxItems));
    return;
  }
  if (isRoot ? count < 1 : count < MinItems)
    ck.Problem("page " + Num(p) + " has count " + Num(count) + (isRoot ? " (root)" : ""));
  for (int i = 1; i <= count; i++) {
    if (page.KeyLen(i) > ix.KeyLength)
      ck.Problem("item " + Num(i) + " of page " + Num(p) + " has key length " + Num(page.KeyLen(i)) +
                 ", more than " + Num(ix.KeyLength));
  }
  bool leaf = page.Child(0) == 0;
  for (int i = 1; i <= count; i++) {
    if ((page.Child(i) == 0) != leaf) {
      ck.Problem("page " + Num(p) + " mixes zero and non-zero children");
      break;
    }
  }
  if (leaf) {
    if (w.LeafDepth == 0)
      w.LeafDepth = depth;
    else if (depth != w.LeafDepth)
      ck.Problem("leaf page " + Num(p) + " lies at depth " + Num(depth) + ", another at " +
                 Num(w.LeafDepth));
  }
  for (int i = 0; i <= count; i++) {
    if (i > 0) VisitEntry(w, p, i, page);
    int16_t child = page.Child(i);
    if (child != 0) WalkPage(w, child, depth + 1);
  }
}

}  // namespace

IntegrityReport RecFileCheck(RecordFile& f) {
  Checker ck{&f, FreshReport()};
  if (f.File.Fd < 0) {
    ck.Problem("file " + f.File.Name + " is not open");
    return ck.Finish();
  }
  std::vector<bool> onList;
  CheckFreeList(ck, onList);
  return ck.Finish();
}

IntegrityReport IndexCheck(IndexFile& ix) { return IndexCheck(ix, nullptr, nullptr); }

IntegrityReport IndexCheck(IndexFile& ix, IndexEntryVisit each, void* context) {
  Checker ck{&ix, FreshReport()};
  if (ix.File.Fd < 0) {
    ck.Problem("index " + ix.File.Name + " is not open");
    return ck.Finish();
  }
  std::vector<bool> isFree;
  CheckFreeList(ck, isFree);
  if (ix.SlotCount < 1) return ck.Finish();
  TreeWalk w;
  w.Ck = &ck;
  w.Ix = &ix;
  w.InTree.assign(ix.SlotCount, false);
  w.IsFree = &isFree;
  w.Each = each;
  w.Context = context;
  if (ix.Root != 0) WalkPage(w, ix.Root, 1);
  for (int16_t p = 1; p < ix.SlotCount; p++) {
    if (!w.InTree[p] && !isFree[p]) ck.Problem("page " + Num(p) + " is neither in the tree nor free");
  }
  return ck.Finish();
}
