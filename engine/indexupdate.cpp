// Index insertion and removal, keeping the tree balanced: a full page splits
// into two pages of 16 with the middle item rising into the parent; a page
// that falls to 15 borrows from a neighbour, the right one when there is one,
// or merges with it into a page of 32.
//
// Each step fetches its pages right before it uses them. A slot reference
// held across a step stays good only because that step fetches at most two
// other pages while the held pages are the most recently used ones.
#include <engine/engine.h>

#include <cstring>
#include <string>

namespace {

// Where a step holds several slot references at once: the slot still holds
// page p of ix. Debug builds stop on a reference the buffer has moved under.
void RequireHeld([[maybe_unused]] const PageSlot& slot, [[maybe_unused]] const IndexFile& ix,
                 [[maybe_unused]] int16_t p) {
#ifndef NDEBUG
  if (slot.Owner != &ix || slot.Page != p)
    ProgramMistake("engine: page " + std::to_string(p) + " of " + ix.File.Name + " left its buffer slot while held");
#endif
}

// The state one IndexInsert or IndexRemove carries down and up the tree.
struct UpdateCall {
  IndexFile* Ix;        // the index being changed
  std::string_view Key; // the entry's key, already cut to KeyLength
  int16_t Ref;          // the entry's data reference (comparison reference)
  int ItemSize;         // bytes of an item of this index: K + 5
  int16_t FoundRef;     // removal: data reference of the entry removed
  uint8_t RisingItem[MaxKeyLength + 5];  // insertion: item on its way up into a parent
  bool Grown;           // insertion: RisingItem still has to be placed
  bool Underflow;       // removal: the page just handled holds fewer than 16 items
};

// n items from one place to another, of one page or two; the places may overlap.
void MoveItems(const UpdateCall& call, uint8_t* to, const uint8_t* from, int n) {
  if (n > 0) std::memmove(to, from, static_cast<size_t>(n) * call.ItemSize);
}

// Item `to` becomes a copy of item `from`, then takes the given child.
void CopyItemWithChild(const UpdateCall& call, uint8_t* to, const uint8_t* from, int16_t child) {
  std::memcpy(to, from, call.ItemSize);
  PutWord(to + 2, child);
}

// A tree deeper than any 16-bit page numbering allows: the pages loop.
void CheckLevel(UpdateCall& call, int level, int16_t page) {
  if (level > MaxDepth) EngineDamaged(*call.Ix, page);
}

// Places RisingItem directly after item r of page a, splitting a when it is full.
void InsertIntoPage(UpdateCall& call, int16_t a, int r) {
  IndexFile& ix = *call.Ix;
  PageSlot& as = FetchPage(ix, a);
  const PageBytes ap = PageIn(as);
  const int size = call.ItemSize;
  const int count = ap.Count();
  if (count < MaxItems) {
    MoveItems(call, ap.Item(r + 2), ap.Item(r + 1), count - r);
    std::memcpy(ap.Item(r + 1), call.RisingItem, size);
    ap.SetCount(count + 1);
    call.Grown = false;
  } else {
    int16_t b;
    PageSlot& bs = NewPage(ix, b);
    const PageBytes bp = PageIn(bs);
    // The 33 items in order; the first 16 stay, the 17th rises, the last 16
    // go to the new page.
    uint8_t all[(MaxItems + 1) * (MaxKeyLength + 5)];
    auto allItem = [&](int i) { return all + i * size; };  // i = 0..32
    MoveItems(call, allItem(0), ap.Item(1), r);
    std::memcpy(allItem(r), call.RisingItem, size);
    MoveItems(call, allItem(r + 1), ap.Item(r + 1), MaxItems - r);
    MoveItems(call, ap.Item(1), allItem(0), MinItems);
    MoveItems(call, bp.Item(1), allItem(MinItems + 1), MinItems);
    ap.SetCount(MinItems);
    bp.SetCount(MinItems);
    bp.SetChild(0, GetWord(allItem(MinItems) + 2));
    CopyItemWithChild(call, call.RisingItem, allItem(MinItems), b);
    MarkPageModified(bs);
  }
  MarkPageModified(as);
}

void InsertIntoSubtree(UpdateCall& call, int16_t a, int level) {
  if (a == 0) {
    call.Grown = true;
    uint8_t* item = call.RisingItem;
    PutWord(item, call.Ref);
    PutWord(item + 2, 0);
    item[4] = static_cast<uint8_t>(call.Key.size());
    std::memcpy(item + 5, call.Key.data(), call.Key.size());
    return;
  }
  CheckLevel(call, level, a);
  IndexFile& ix = *call.Ix;
  const PageBytes page = PageIn(FetchPage(ix, a));
  int r;
  if (SearchPage(page, call.Key, call.Ref, ix.Duplicates, r)) {
    EngineOk = false;
    call.Grown = false;
    return;
  }
  InsertIntoSubtree(call, page.Child(r), level + 1);
  if (call.Grown) InsertIntoPage(call, a, r);
}

// Page a, the child of item s of page c, holds 15 items: borrow from a
// neighbour or merge with it.
void RepairUnderflow(UpdateCall& call, int16_t c, int16_t a, int s) {
  IndexFile& ix = *call.Ix;
  // Three slots are held at once: the parent c, the short page a and its
  // neighbour b. Fetched one after the other, none can push another out.
  PageSlot& cs = FetchPage(ix, c);
  PageSlot& as = FetchPage(ix, a);
  const PageBytes cp = PageIn(cs);
  const PageBytes ap = PageIn(as);
  if (ap.Count() != MinItems - 1) EngineDamaged(ix, a);
  if (s < cp.Count()) {
    s++;
    int16_t b = cp.Child(s);
    PageSlot& bs = FetchPage(ix, b);
    RequireHeld(cs, ix, c);
    RequireHeld(as, ix, a);
    const PageBytes bp = PageIn(bs);
    const int bCount = bp.Count();
    if (bCount < MinItems) EngineDamaged(ix, b);  // a page shared by two parents
    int k = (bCount - (MinItems - 1)) / 2;
    CopyItemWithChild(call, ap.Item(MinItems), cp.Item(s), bp.Child(0));
    if (k > 0) {
      MoveItems(call, ap.Item(MinItems + 1), bp.Item(1), k - 1);
      CopyItemWithChild(call, cp.Item(s), bp.Item(k), b);
      bp.SetChild(0, bp.Child(k));
      MoveItems(call, bp.Item(1), bp.Item(k + 1), bCount - k);
      bp.SetCount(bCount - k);
      ap.SetCount(MinItems - 1 + k);
      call.Underflow = false;
      MarkPageModified(bs);
    } else {
      MoveItems(call, ap.Item(MinItems + 1), bp.Item(1), MinItems);
      MoveItems(call, cp.Item(s), cp.Item(s + 1), cp.Count() - s);
      ap.SetCount(MaxItems);
      cp.SetCount(cp.Count() - 1);
      FreePage(bs);
      call.Underflow = cp.Count() < MinItems;
    }
    MarkPageModified(as);
  } else {
    int16_t b = cp.Child(s - 1);
    PageSlot& bs = FetchPage(ix, b);
    RequireHeld(cs, ix, c);
    RequireHeld(as, ix, a);
    const PageBytes bp = PageIn(bs);
    const int bCount = bp.Count();
    if (bCount < MinItems) EngineDamaged(ix, b);
    int k = (bCount - (MinItems - 1)) / 2;
    if (k > 0) {
      MoveItems(call, ap.Item(1 + k), ap.Item(1), MinItems - 1);
      CopyItemWithChild(call, ap.Item(k), cp.Item(s), ap.Child(0));
      int t = bCount - k + 1;
      MoveItems(call, ap.Item(1), bp.Item(t + 1), k - 1);
      ap.SetChild(0, bp.Child(t));
      CopyItemWithChild(call, cp.Item(s), bp.Item(t), a);
      bp.SetCount(t - 1);
      ap.SetCount(MinItems - 1 + k);
      call.Underflow = false;
      MarkPageModified(as);
    } else {
      CopyItemWithChild(call, bp.Item(MinItems + 1), cp.Item(s), ap.Child(0));
      MoveItems(call, bp.Item(MinItems + 2), ap.Item(1), MinItems - 1);
      bp.SetCount(MaxItems);
      cp.SetCount(cp.Count() - 1);
      FreePage(as);
      call.Underflow = cp.Count() < MinItems;
    }
    MarkPageModified(bs);
  }
  MarkPageModified(cs);
}

// Replaces item m of page a by the greatest entry of subtree p, taken out of
// its leaf; the child of item m stays where it is.
void TakePredecessor(UpdateCall& call, int16_t p, int16_t a, int m, int level) {
  CheckLevel(call, level, p);
  IndexFile& ix = *call.Ix;
  PageSlot& ps = FetchPage(ix, p);
  const PageBytes pp = PageIn(ps);
  const int k = pp.Count();
  int16_t q = pp.Child(k);
  if (q != 0) {
    TakePredecessor(call, q, a, m, level + 1);
    if (call.Underflow) RepairUnderflow(call, p, q, k);
    return;
  }
  PageSlot& as = FetchPage(ix, a);
  RequireHeld(ps, ix, p);
  const PageBytes ap = PageIn(as);
  // The leaf's last item takes the child of item m, then takes its place.
  pp.SetChild(k, ap.Child(m));
  std::memcpy(ap.Item(m), pp.Item(k), call.ItemSize);
  pp.SetCount(k - 1);
  call.Underflow = k - 1 < MinItems;
  MarkPageModified(as);
  MarkPageModified(ps);
}

void RemoveFromSubtree(UpdateCall& call, int16_t a, int level) {
  if (a == 0) {
    EngineOk = false;
    call.Underflow = false;
    return;
  }
  CheckLevel(call, level, a);
  IndexFile& ix = *call.Ix;
  PageSlot& as = FetchPage(ix, a);
  const PageBytes page = PageIn(as);
  int r;
  bool found = SearchPage(page, call.Key, call.Ref, ix.Duplicates, r);
  int16_t q = page.Child(r);
  if (found) {
    int m = r + 1;
    call.FoundRef = page.Ref(m);
    if (q == 0) {
      MoveItems(call, page.Item(m), page.Item(m + 1), page.Count() - m);
      page.SetCount(page.Count() - 1);
      call.Underflow = page.Count() < MinItems;
      MarkPageModified(as);
      return;
    }
    TakePredecessor(call, q, a, m, level + 1);
  } else {
    RemoveFromSubtree(call, q, level + 1);
  }
  if (call.Underflow) RepairUnderflow(call, a, q, r);
}

// The call's fixed part; the rising item starts as zeros, so the key bytes
// past its length are zeros on disk.
UpdateCall StartCall(IndexFile& ix, int16_t ref, const std::string& key) {
  UpdateCall call{};
  call.Ix = &ix;
  call.Key = key;
  call.Ref = ref;
  call.ItemSize = ix.KeyLength + 5;
  return call;
}

}  // namespace

void IndexInsert(IndexFile& ix, int16_t ref, std::string& key) {
  ClipKey(key, ix.KeyLength);
  EngineOk = true;
  UpdateCall call = StartCall(ix, ref, key);
  InsertIntoSubtree(call, ix.Root, 1);
  if (call.Grown) {
    int16_t n;
    PageSlot& slot = NewPage(ix, n);
    const PageBytes root = PageIn(slot);
    root.SetCount(1);
    root.SetChild(0, ix.Root);
    std::memcpy(root.Item(1), call.RisingItem, call.ItemSize);
    MarkPageModified(slot);
    ix.Root = n;
  }
  ix.Depth = 0;
}

void IndexRemove(IndexFile& ix, int16_t& ref, std::string& key) {
  ClipKey(key, ix.KeyLength);
  EngineOk = true;
  UpdateCall call = StartCall(ix, ref, key);
  RemoveFromSubtree(call, ix.Root, 1);
  if (EngineOk) ref = call.FoundRef;
  if (call.Underflow) {
    PageSlot& root = FetchPage(ix, ix.Root);
    const PageBytes page = PageIn(root);
    if (page.Count() == 0) {
      ix.Root = page.Child(0);
      FreePage(root);
    }
  }
  ix.Depth = 0;
}
