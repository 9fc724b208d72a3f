// Index files and the page buffer they share: 16 slots, each able to hold a
// page of any index in the uniform 40-character form, reused least recently
// used first. Pages are written back only when their slot is reused or their
// index is closed.
//
// Every page read from disk is checked here, at the one place pages are
// read, so the search and update steps may trust counts, key lengths and
// children of any page they are handed.
#include <engine/engine.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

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
  Engine.Tags[SlotNumber(slot)] = {owner, page};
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
bool PageLooksSound(const IndexFile& ix, int16_t p, const PageImage& image) {
  int count = image.Count;
  if (count > MaxItems) return false;
  if (p == ix.Root ? count < 1 : count < MinItems) return false;
  // Every page read passes here: the faults are gathered without a branch
  // per item, and a leaf (most pages read) is asked only for zero children.
  const int keyLength = ix.KeyLength;
  bool bad = false;
  for (int i = 1; i <= count; i++) bad |= image.Items[i].KeyLen > keyLength;
  if (image.Items[0].Child == 0) {
    for (int i = 1; i <= count; i++) bad |= image.Items[i].Child != 0;
  } else {
    const int slots = ix.SlotCount;
    for (int i = 0; i <= count; i++) {
      const int child = image.Items[i].Child;
      bad |= child < 1 || child >= slots || child == p;
    }
  }
  return !bad;
}

// A page and its key length on the way between a slot and the file, which
// packs and unpacks it where the record lies.
struct PageMove {
  PageImage* Image;
  int KeyLength;
};

void PackInto(uint8_t* record, const void* context) {
  const PageMove& move = *static_cast<const PageMove*>(context);
  PackPage(*move.Image, move.KeyLength, record);
}

void UnpackFrom(const uint8_t* record, void* context) {
  const PageMove& move = *static_cast<const PageMove*>(context);
  UnpackPage(record, move.KeyLength, *move.Image);
}

// What RecFileWrite does with a packed page, the page packed in place.
void WriteBack(PageSlot& slot) {
  IndexFile& owner = *slot.Owner;
  owner.Modified = true;  // its header is due at the next commit or close
  PageMove move{&slot.Image, owner.KeyLength};
  EngineIoStatus = static_cast<int16_t>(FileWriteRecordWith(owner.File, slot.Page, PackInto, &move));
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

namespace {

// An item in memory begins with the same bytes as on disk (data reference,
// child, key length, key) on a little-endian machine, so one copy of K + 5
// bytes moves it; the copies are made for each key length, so that each is
// a few fixed moves.
constexpr bool ItemsAsOnDisk = std::endian::native == std::endian::little &&
                               offsetof(PageItem, Ref) == 0 && offsetof(PageItem, Child) == 2 &&
                               offsetof(PageItem, KeyLen) == 4 && offsetof(PageItem, Key) == 5;

template <int K>
void PackFor(const PageImage& image, uint8_t* record) {
  record[0] = image.Count;
  PutWord(record + 1, image.Items[0].Child);
  uint8_t* out = record + 3;
  for (int i = 1; i <= MaxItems; i++, out += K + 5) {
    const PageItem& item = image.Items[i];
    if constexpr (ItemsAsOnDisk) {
      std::memcpy(out, &item, K + 5);
    } else {
      PutWord(out, item.Ref);
      PutWord(out + 2, item.Child);
      out[4] = item.KeyLen;
      std::memcpy(out + 5, item.Key, K);
    }
  }
}

template <int K>
void UnpackFor(const uint8_t* record, PageImage& image) {
  image.Count = record[0];
  image.Items[0].Child = GetWord(record + 1);
  const uint8_t* in = record + 3;
  for (int i = 1; i <= MaxItems; i++, in += K + 5) {
    PageItem& item = image.Items[i];
    if constexpr (ItemsAsOnDisk) {
      std::memcpy(&item, in, K + 5);
    } else {
      item.Ref = GetWord(in);
      item.Child = GetWord(in + 2);
      item.KeyLen = in[4];
      std::memcpy(item.Key, in + 5, K);
    }
  }
}

using PackStep = void (*)(const PageImage&, uint8_t*);
using UnpackStep = void (*)(const uint8_t*, PageImage&);

template <int... Ks>
constexpr std::array<PackStep, MaxKeyLength + 1> PackSteps(std::integer_sequence<int, Ks...>) {
  return {nullptr, &PackFor<Ks + 1>...};
}
template <int... Ks>
constexpr std::array<UnpackStep, MaxKeyLength + 1> UnpackSteps(std::integer_sequence<int, Ks...>) {
  return {nullptr, &UnpackFor<Ks + 1>...};
}
constexpr auto PackByKeyLength = PackSteps(std::make_integer_sequence<int, MaxKeyLength>{});
constexpr auto UnpackByKeyLength = UnpackSteps(std::make_integer_sequence<int, MaxKeyLength>{});

}  // namespace

void PackPage(const PageImage& image, int keyLength, uint8_t* record) {
  PackByKeyLength[keyLength](image, record);
}

void UnpackPage(const uint8_t* record, int keyLength, PageImage& image) {
  UnpackByKeyLength[keyLength](record, image);
}

PageSlot& FetchPage(IndexFile& ix, int16_t p) {
  // Walks and the update steps ask again and again for the page they just
  // had; it is already at the most recently used end.
  int latest = Engine.RecencyOrder[BufferSlots - 1];
  if (Engine.Tags[latest].Owner == &ix && Engine.Tags[latest].Page == p)
    return Engine.PageBuffer[latest];
  for (int i = 0; i < BufferSlots; i++) {
    if (Engine.Tags[i].Owner == &ix && Engine.Tags[i].Page == p) {
      TouchSlot(i);
      return Engine.PageBuffer[i];
    }
  }
  if (p < 1 || p >= ix.SlotCount) EngineDamaged(ix, p);
  PageSlot& slot = ReuseSlot();
  // What RecFileRead does, the page unpacked where it lies.
  PageMove move{&slot.Image, ix.KeyLength};
  EngineIoStatus = static_cast<int16_t>(FileReadRecordWith(ix.File, p, UnpackFrom, &move));
  EngineIoCheck(ix, p);
  if (!PageLooksSound(ix, p, slot.Image)) EngineDamaged(ix, p);
  TagSlot(slot, &ix, p);
  slot.Modified = false;
  TouchSlot(SlotNumber(slot));
  return slot;
}

PageSlot& NewPage(IndexFile& ix, int16_t& p) {
  PageSlot& slot = ReuseSlot();
  RecFileAllocate(ix, p);
  // A free list that hands out a page still held in the buffer runs through
  // the tree: following it would give one page two places.
  for (const PageSlot& other : Engine.PageBuffer) {
    if (other.Owner == &ix && other.Page == p) EngineDamaged(ix, p);
  }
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
  const PageImage& page = FetchPage(ix, at.Page).Image;
  if (at.Item < 1 || at.Item > page.Count) return false;
  const PageItem& item = page.Items[at.Item];
  ref = item.Ref;
  key.assign(reinterpret_cast<const char*>(item.Key), item.KeyLen);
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
