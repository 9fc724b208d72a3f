// Index files and the page buffer they share: 16 slots, each able to hold a
// page of any index in the uniform 40-character form, reused least recently
// used first. Pages are written back only when their slot is reused or their
// index is closed.
//
// Every page read from disk is checked here, at the one place pages are
// read, so the search and update steps may trust counts, key lengths and
// children of any page they are handed.
#include <engine/engine.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void RequireKeyLength(int keyLength) {
  if (keyLength < 1 || keyLength > MaxKeyLength) {
    std::fprintf(stderr, "engine: key length %d outside 1..%d\n", keyLength, MaxKeyLength);
    std::abort();
  }
}

// Slots still naming this handle belong to a file it no longer stands for
// (it was never closed); they must not answer for the new file.
void ForgetSlotsOf(const IndexFile& ix) {
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix) {
      slot.Owner = nullptr;
      slot.Modified = false;
    }
  }
}

bool ChildInRange(const IndexFile& ix, int16_t child) {
  return child == 0 || (child >= 1 && child < ix.SlotCount);
}

// The rules one page can be held to by itself. Deeper damage (a loop, a
// shared subtree, order across pages) is caught by the depth bound of each
// descent or left to IndexCheck.
bool PageLooksSound(const IndexFile& ix, int16_t p, const PageImage& image) {
  int count = image.Count;
  if (count > MaxItems) return false;
  if (p == ix.Root ? count < 1 : count < MinItems) return false;
  bool leaf = image.Items[0].Child == 0;
  for (int i = 0; i <= count; i++) {
    const PageItem& item = image.Items[i];
    if (i > 0 && item.KeyLen > ix.KeyLength) return false;
    if (!ChildInRange(ix, item.Child) || item.Child == p) return false;
    if ((item.Child == 0) != leaf) return false;
  }
  return true;
}

void WriteBack(PageSlot& slot) {
  uint8_t record[IndexRecLen(MaxKeyLength)];
  IndexFile& owner = *slot.Owner;
  PackPage(slot.Image, owner.KeyLength, record);
  RecFileWrite(owner, slot.Page, record);
  slot.Modified = false;
}

// The least recently used slot, emptied (written back first if modified).
PageSlot& ReuseSlot() {
  PageSlot& slot = Engine.PageBuffer[Engine.RecencyOrder[0]];
  if (slot.Owner != nullptr && slot.Modified) WriteBack(slot);
  slot.Owner = nullptr;
  slot.Modified = false;
  return slot;
}

}  // namespace

void ResetPageBuffer() {
  std::memset(Engine.PageBuffer, 0, sizeof Engine.PageBuffer);
  for (int i = 0; i < BufferSlots; i++) {
    Engine.PageBuffer[i].Owner = nullptr;
    Engine.RecencyOrder[i] = i;
  }
}

int SlotNumber(const PageSlot& slot) { return static_cast<int>(&slot - Engine.PageBuffer); }

void TouchSlot(int slot) {
  int at = 0;
  while (Engine.RecencyOrder[at] != slot) at++;
  for (; at < BufferSlots - 1; at++) Engine.RecencyOrder[at] = Engine.RecencyOrder[at + 1];
  Engine.RecencyOrder[BufferSlots - 1] = slot;
}

void MarkPageModified(PageSlot& slot) { slot.Modified = true; }

void PackPage(const PageImage& image, int keyLength, uint8_t* record) {
  record[0] = image.Count;
  PutWord(record + 1, image.Items[0].Child);
  uint8_t* out = record + 3;
  for (int i = 1; i <= MaxItems; i++, out += keyLength + 5) {
    const PageItem& item = image.Items[i];
    PutWord(out, item.Ref);
    PutWord(out + 2, item.Child);
    out[4] = item.KeyLen;
    std::memcpy(out + 5, item.Key, keyLength);
  }
}

void UnpackPage(const uint8_t* record, int keyLength, PageImage& image) {
  image.Count = record[0];
  image.Items[0].Child = GetWord(record + 1);
  const uint8_t* in = record + 3;
  for (int i = 1; i <= MaxItems; i++, in += keyLength + 5) {
    PageItem& item = image.Items[i];
    item.Ref = GetWord(in);
    item.Child = GetWord(in + 2);
    item.KeyLen = in[4];
    std::memcpy(item.Key, in + 5, keyLength);
  }
}

PageSlot& FetchPage(IndexFile& ix, int16_t p) {
  for (PageSlot& slot : Engine.PageBuffer) {
    if (slot.Owner == &ix && slot.Page == p) {
      TouchSlot(SlotNumber(slot));
      return slot;
    }
  }
  if (p < 1 || p >= ix.SlotCount) EngineDamaged(ix, p);
  PageSlot& slot = ReuseSlot();
  uint8_t record[IndexRecLen(MaxKeyLength)];
  RecFileRead(ix, p, record);
  UnpackPage(record, ix.KeyLength, slot.Image);
  if (!PageLooksSound(ix, p, slot.Image)) EngineDamaged(ix, p);
  slot.Owner = &ix;
  slot.Page = p;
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
  slot.Owner = &ix;
  slot.Page = p;
  slot.Modified = false;
  TouchSlot(SlotNumber(slot));
  return slot;
}

void FreePage(PageSlot& slot) {
  RecFileDelete(*slot.Owner, slot.Page);
  slot.Owner = nullptr;
  slot.Modified = false;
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
    slot.Owner = nullptr;
  }
  ix.SavedRoot = ix.Root;
  RecFileClose(ix);
}
