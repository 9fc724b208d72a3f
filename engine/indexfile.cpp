// Index files and the page buffer they share: 16 slots, each holding a page
// of any index as it lies on disk, reused least recently used first. Pages
// are written back when their slot is reused, when their index is committed
// (they stay in their slots, clean) and when their index is closed.
//
// Every page read from disk is checked here, at the one place pages are
// read, so the search and update steps may trust counts, key lengths and
// children of any page they are handed.
#include <engine/engine.h>

#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void RequireKeyLength(int keyLength) {
  if (keyLength < 1 || keyLength > MaxKeyLength)
    ProgramMistake("engine: key length " + std::to_string(keyLength) + " outside 1.." +
                   std::to_string(MaxKeyLength));
}

// The one place a slot's owner and page change, in the slot and its tag.
void TagSlot(PageSlot& slot, IndexFile* owner, int16_t page) {
  slot.Owner = owner;
  slot.Page = page;
  const int n = SlotNumber(slot);
  Engine.Tags.Owner[n] = owner;
  Engine.Tags.Page[n] = page;
}

// The page number stays behind, as a note of what the slot held last.
void EmptySlot(PageSlot& slot) {
  TagSlot(slot, nullptr, slot.Page);
  slot.Modified = false;
}

// Slots still naming this handle belong to a file it no longer stands for
// (it was never closed); they must not answer for the new file.
void ForgetSlotsOf(const IndexFile& ix) {
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix) EmptySlot(slot);
  }
}

// The rules one page can be held to by itself. Deeper damage (a loop, a
// shared subtree, order across pages) is caught by the depth bound of each
// descent or left to IndexCheck.
bool PageLooksSound(const IndexFile& ix, int16_t p, const PageBytes& page) {
  const int count = page.Count();
  if (count > MaxItems) return false;
  if (p == ix.Root ? count < 1 : count < MinItems) return false;
  // Every page read passes here: the faults are gathered without a branch
  // per item, and a leaf (most pages read) is asked only for zero children.
  const int keyLength = ix.KeyLength;
  const uint8_t* item = page.Item(1);
  const uint8_t* const end = page.Item(count + 1);
  bool bad = false;
  if (page.Child(0) == 0) {
    int children = 0;
    for (; item != end; item += page.ItemSize) {
      bad |= item[4] > keyLength;
      children |= item[2] | item[3];
    }
    bad |= children != 0;
  } else {
    const int slots = ix.SlotCount;
    auto badChild = [&](int child) { return child < 1 || child >= slots || child == p; };
    bad |= badChild(page.Child(0));
    for (; item != end; item += page.ItemSize) {
      bad |= item[4] > keyLength;
      bad |= badChild(GetWord(item + 2));
    }
  }
  return !bad;
}

// What RecFileWrite does with the page: its bytes written as they are.
void WriteBack(PageSlot& slot) {
  IndexFile& owner = *slot.Owner;
  owner.Modified = true;  // its header is due at the next commit or close
  EngineIoStatus = static_cast<int16_t>(FileWriteRecord(owner.File, slot.Page, slot.Bytes));
  EngineIoCheck(owner, slot.Page);
  slot.Modified = false;
}

// The least recently used slot, emptied (written back first if modified).
PageSlot& ReuseSlot() {
  PageSlot& slot = Engine.PageBuffer[Engine.RecencyOrder[0]];
  if (slot.Owner != nullptr && slot.Modified) WriteBack(slot);
  EmptySlot(slot);
  return slot;
}

}  // namespace

void ResetPageBuffer() {
  std::memset(Engine.PageBuffer, 0, sizeof Engine.PageBuffer);
  for (int i = 0; i < BufferSlots; i++) {
    EmptySlot(Engine.PageBuffer[i]);
    Engine.RecencyOrder[i] = i;
  }
}

int SlotNumber(const PageSlot& slot) { return static_cast<int>(&slot - Engine.PageBuffer); }

void TouchSlot(int slot) {
  if (Engine.RecencyOrder[BufferSlots - 1] == slot) return;
  int at = 0;
  while (Engine.RecencyOrder[at] != slot) at++;
  for (; at < BufferSlots - 1; at++) Engine.RecencyOrder[at] = Engine.RecencyOrder[at + 1];
  Engine.RecencyOrder[BufferSlots - 1] = slot;
}

void MarkPageModified(PageSlot& slot) { slot.Modified = true; }

void PackPage(const PageImage& image, int keyLength, uint8_t* record) {
  PageBytes page{record, keyLength + 5};
  page.SetCount(image.Count);
  page.SetChild(0, image.Items[0].Child);
  for (int i = 1; i <= MaxItems; i++) {
    const PageItem& item = image.Items[i];
    uint8_t* out = page.Item(i);
    PutWord(out, item.Ref);
    PutWord(out + 2, item.Child);
    out[4] = item.KeyLen;
    std::memcpy(out + 5, item.Key, keyLength);
  }
}

void UnpackPage(const uint8_t* record, int keyLength, PageImage& image) {
  const PageBytes page{const_cast<uint8_t*>(record), keyLength + 5};
  image.Count = static_cast<uint8_t>(page.Count());
  image.Items[0].Child = page.Child(0);
  for (int i = 1; i <= MaxItems; i++) {
    PageItem& item = image.Items[i];
    item.Ref = page.Ref(i);
    item.Child = page.Child(i);
    item.KeyLen = static_cast<uint8_t>(page.KeyLen(i));
    std::memcpy(item.Key, page.Key(i), keyLength);
  }
}

namespace {

// The slot holding page p of ix, or -1. The page numbers of all slots are
// compared at once; only a slot with the right number is asked its owner.
int FindSlot(const IndexFile& ix, int16_t p) {
  unsigned candidates = 0;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi16(p);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Engine.Tags.Page));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Engine.Tags.Page + 8));
  const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(low, want), _mm_cmpeq_epi16(high, want));
  candidates = static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  for (int i = 0; i < BufferSlots; i++) candidates |= unsigned(Engine.Tags.Page[i] == p) << i;
#endif
  while (candidates != 0) {
    const int i = std::countr_zero(candidates);
    if (Engine.Tags.Owner[i] == &ix) return i;
    candidates &= candidates - 1;
  }
  return -1;
}

}  // namespace

PageSlot& FetchPage(IndexFile& ix, int16_t p) {
  // Walks and the update steps ask again and again for the page they just
  // had; it is already at the most recently used end.
  const int latest = Engine.RecencyOrder[BufferSlots - 1];
  if (Engine.Tags.Page[latest] == p && Engine.Tags.Owner[latest] == &ix) return Engine.PageBuffer[latest];
  const int held = FindSlot(ix, p);
  if (held >= 0) {
    TouchSlot(held);
    return Engine.PageBuffer[held];
  }
  if (p < 1 || p >= ix.SlotCount) EngineDamaged(ix, p);
  PageSlot& slot = ReuseSlot();
  // What RecFileRead does, into the slot.
  EngineIoStatus = static_cast<int16_t>(FileReadRecord(ix.File, p, slot.Bytes));
  EngineIoCheck(ix, p);
  if (!PageLooksSound(ix, p, PageBytes{slot.Bytes, ix.KeyLength + 5})) EngineDamaged(ix, p);
  TagSlot(slot, &ix, p);
  slot.Modified = false;
  TouchSlot(SlotNumber(slot));
  return slot;
}

PageSlot& NewPage(IndexFile& ix, int16_t& p) {
  PageSlot& slot = ReuseSlot();
  // The items a new page does not use yet go to disk as zeros, not as what
  // the slot held before: bytes of another page, perhaps of another index.
  std::memset(slot.Bytes, 0, static_cast<size_t>(IndexRecLen(ix.KeyLength)));
  RecFileAllocate(ix, p);
  // A free list that hands out a page still held in the buffer runs through
  // the tree: following it would give one page two places.
  if (FindSlot(ix, p) >= 0) EngineDamaged(ix, p);
  TagSlot(slot, &ix, p);
  slot.Modified = false;
  TouchSlot(SlotNumber(slot));
  return slot;
}

void FreePage(PageSlot& slot) {
  RecFileDelete(*slot.Owner, slot.Page);
  EmptySlot(slot);
}

void IndexCreate(IndexFile& ix, std::string_view name, int keyLength, int duplicates) {
  RequireKeyLength(keyLength);
  ForgetSlotsOf(ix);
  RecFileCreate(ix, name.substr(0, MaxNameLength), IndexRecLen(keyLength));
  ix.Duplicates = duplicates != 0;
  ix.KeyLength = static_cast<int16_t>(keyLength);
  ix.Root = 0;
  ix.Depth = 0;
}

void IndexOpen(IndexFile& ix, std::string_view name, int keyLength, int duplicates) {
  RequireKeyLength(keyLength);
  ForgetSlotsOf(ix);
  RecFileOpen(ix, name.substr(0, MaxNameLength), IndexRecLen(keyLength));
  ix.Duplicates = duplicates != 0;
  ix.KeyLength = static_cast<int16_t>(keyLength);
  ix.Root = ix.SavedRoot;
  ix.Depth = 0;
  if (EngineOk && (ix.Root < 0 || ix.Root >= ix.SlotCount)) EngineDamaged(ix, 0);
}

void IndexClose(IndexFile& ix) {
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner != &ix) continue;
    if (slot.Modified) WriteBack(slot);
    TagSlot(slot, nullptr, slot.Page);
  }
  if (ix.SavedRoot != ix.Root) ix.Modified = true;
  ix.SavedRoot = ix.Root;
  RecFileClose(ix);
}

void IndexCommit(IndexFile& ix) {
  // Through the same write-back as a reused slot, so the pages reach the
  // disk exactly as they would at close.
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix && slot.Modified) WriteBack(slot);
  }
  if (ix.SavedRoot != ix.Root) ix.Modified = true;
  ix.SavedRoot = ix.Root;
  RecFileCommit(ix);
}

bool IndexCurrentEntry(IndexFile& ix, int16_t& ref, std::string& key) {
  if (ix.Depth < 1) return false;
  const PathEntry& at = ix.PagePath[ix.Depth];
  const PageBytes page = PageIn(FetchPage(ix, at.Page));
  if (at.Item < 1 || at.Item > page.Count()) return false;
  ref = page.Ref(at.Item);
  key.assign(page.KeyView(at.Item));
  return true;
}

void IndexReload(IndexFile& ix) {
  ForgetSlotsOf(ix);
  RecFileReload(ix);
  ix.Root = ix.SavedRoot;
  ix.Depth = 0;
  if (ix.Root < 0 || ix.Root >= ix.SlotCount) EngineDamaged(ix, 0);
}

void IndexReturnTo(IndexFile& ix, int16_t ref, const std::string& key) {
  const bool ok = EngineOk;
  int16_t r = ref;
  std::string k = key;
  IndexFind(ix, r, k);
  if (ix.Duplicates) {
    // The first entry not below (key, ref), then one back unless it is that
    // entry; with no such entry, the last one.
    bool found = EngineOk;
    while (found && k == key && r < ref) {
      IndexNext(ix, r, k);
      found = EngineOk;
    }
    if (found ? k != key || r != ref : ix.Depth > 0) {
      IndexPrev(ix, r, k);
    } else if (!found) {
      IndexRewind(ix);
      IndexPrev(ix, r, k);
    }
  }
  EngineOk = ok;
}
