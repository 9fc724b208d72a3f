// Index files and the page buffer they share: 16 slots, each holding a page
// of any index as it lies on disk, reused least recently used first. Pages
// are written back when their slot is reused, when their index is committed
// (they stay in their slots, clean) and when their index is closed.
// An index opened while the engine holds pages keeps its own pages instead
// (HeldPages) and writes the changed ones at its commit and close.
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
// (it was never closed); they must not answer for the new file. So do the
// pages it held.
void ForgetSlotsOf(IndexFile& ix) {
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix) EmptySlot(slot);
  }
  ix.Held.reset();
  ix.Holding = false;
}

// From now on the handle holds its pages, when the engine does.
void StartHolding(IndexFile& ix) {
  ix.Holding = Engine.HoldPages;
  if (ix.Holding) ix.Held = std::make_shared<HeldPages>();
}

// The held page p of ix, or nullptr.
PageSlot* HeldPage(const IndexFile& ix, int16_t p) {
  const std::vector<PageSlot*>& byPage = ix.Held->ByPage;
  return p >= 0 && size_t(p) < byPage.size() ? byPage[size_t(p)] : nullptr;
}

// A place for page p of ix among its held pages: a spare one, or new bytes
// from the last block.
PageSlot& HoldPage(IndexFile& ix, int16_t p) {
  constexpr size_t PagesABlock = 64;
  HeldPages& held = *ix.Held;
  PageSlot* slot;
  if (!held.Spare.empty()) {
    slot = held.Spare.back();
    held.Spare.pop_back();
  } else {
    const size_t bytes = size_t(IndexRecLen(ix.KeyLength));
    if (held.BytesLeft < bytes) {
      held.Bytes.emplace_back(new uint8_t[bytes * PagesABlock]);  // not zeroed: every page is filled before use
      held.BytesLeft = bytes * PagesABlock;
    }
    held.Slots.push_back(PageSlot{});
    slot = &held.Slots.back();
    slot->Bytes = held.Bytes.back().get() + (bytes * PagesABlock - held.BytesLeft);
    held.BytesLeft -= bytes;
  }
  slot->Owner = &ix;
  slot->Page = p;
  slot->Modified = false;
  if (held.ByPage.size() <= size_t(p)) held.ByPage.resize(size_t(p) + 1 + held.ByPage.size() / 2, nullptr);
  held.ByPage[size_t(p)] = slot;
  return *slot;
}

// The changed held pages written, in page order, each run of neighbouring
// pages in one write; they stay held, now unchanged.
void WriteHeldPages(IndexFile& ix) {
  HeldPages& held = *ix.Held;
  if (!held.Changed) return;
  constexpr int Run = 256;
  const void* run[Run];
  int16_t first = 0;
  int count = 0;
  auto writeRun = [&] {
    if (count == 0) return;
    ix.Modified = true;  // its header is due at the next commit or close
    EngineIoStatus = static_cast<int16_t>(FileWriteRecords(ix.File, first, count, run));
    EngineIoCheck(ix, first);
    count = 0;
  };
  for (size_t p = 1; p < held.ByPage.size(); p++) {
    PageSlot* slot = held.ByPage[p];
    if (slot == nullptr || !slot->Modified) continue;
    if (count > 0 && (size_t(first) + size_t(count) != p || count == Run)) writeRun();
    if (count == 0) first = static_cast<int16_t>(p);
    run[count++] = slot->Bytes;
    slot->Modified = false;
  }
  writeRun();
  held.Changed = false;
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
  std::memset(Engine.SlotBytes, 0, sizeof Engine.SlotBytes);
  for (int i = 0; i < BufferSlots; i++) {
    Engine.PageBuffer[i].Bytes = Engine.SlotBytes[i];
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

void MarkPageModified(PageSlot& slot) {
  slot.Modified = true;
  if (slot.Owner->Holding) slot.Owner->Held->Changed = true;
}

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
  if (ix.Holding) {
    if (PageSlot* held = HeldPage(ix, p)) return *held;
    if (p < 1 || p >= ix.SlotCount) EngineDamaged(ix, p);
    PageSlot& slot = HoldPage(ix, p);
    EngineIoStatus = static_cast<int16_t>(FileReadRecord(ix.File, p, slot.Bytes));
    EngineIoCheck(ix, p);
    if (!PageLooksSound(ix, p, PageBytes{slot.Bytes, ix.KeyLength + 5})) EngineDamaged(ix, p);
    return slot;
  }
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
  if (ix.Holding) {
    RecFileAllocate(ix, p);
    if (HeldPage(ix, p) != nullptr) EngineDamaged(ix, p);
    PageSlot& slot = HoldPage(ix, p);
    std::memset(slot.Bytes, 0, static_cast<size_t>(IndexRecLen(ix.KeyLength)));
    return slot;
  }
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
  IndexFile& owner = *slot.Owner;
  RecFileDelete(owner, slot.Page);
  if (owner.Holding) {
    owner.Held->ByPage[size_t(slot.Page)] = nullptr;
    owner.Held->Spare.push_back(&slot);
    slot.Owner = nullptr;
    slot.Modified = false;
    return;
  }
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
  ix.AppendsWait = false;
  StartHolding(ix);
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
  ix.AppendsWait = false;
  if (EngineOk) StartHolding(ix);
}

void IndexClose(IndexFile& ix) {
  if (ix.Holding) {
    WriteHeldPages(ix);
    ix.Held.reset();
    ix.Holding = false;
  }
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner != &ix) continue;
    if (slot.Modified) WriteBack(slot);
    TagSlot(slot, nullptr, slot.Page);
  }
  if (ix.SavedRoot != ix.Root) ix.Modified = true;
  ix.SavedRoot = ix.Root;
  RecFileClose(ix);
}

bool IndexWriteOut(IndexFile& ix) {
  // Through the same write-back as a reused slot, so the pages reach the
  // disk exactly as they would at close.
  if (ix.Holding) WriteHeldPages(ix);
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix && slot.Modified) WriteBack(slot);
  }
  if (ix.SavedRoot != ix.Root) ix.Modified = true;
  ix.SavedRoot = ix.Root;
  return RecFileWriteOut(ix);
}

void IndexCommit(IndexFile& ix) {
  if (IndexWriteOut(ix)) RecFileSyncOut(ix);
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
  StartHolding(ix);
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
