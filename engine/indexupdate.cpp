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
  int16_t FoundRef;     // removal: data reference of the entry removed
  PageItem RisingItem;  // insertion: item on its way up into a parent
  bool Grown;           // insertion: RisingItem still has to be placed
  bool Underflow;       // removal: the page just handled holds fewer than 16 items
};

void CopyItems(PageItem* to, const PageItem* from, int n) {
  if (n > 0) std::memmove(to, from, sizeof(PageItem) * n);
}

// A tree deeper than any 16-bit page numbering allows: the pages loop.
void CheckLevel(UpdateCall& call, int level, int16_t page) {
  if (level > MaxDepth) EngineDamaged(*call.Ix, page);
}

// Places RisingItem directly after item r of page a, splitting a when it is full.
void InsertIntoPage(UpdateCall& call, int16_t a, int r) {
  IndexFile& ix = *call.Ix;
  PageSlot& as = FetchPage(ix, a);
  PageImage& ap = as.Image;
  if (ap.Count < MaxItems) {
    CopyItems(&ap.Items[r + 2], &ap.Items[r + 1], ap.Count - r);
    ap.Items[r + 1] = call.RisingItem;
    ap.Count++;
    call.Grown = false;
  } else {
    int16_t b;
    PageSlot& bs = NewPage(ix, b);
    PageImage& bp = bs.Image;
    // The 33 items in order; the first 16 stay, the 17th rises, the last 16
    // go to the new page.
    PageItem all[MaxItems + 1];
    CopyItems(&all[0], &ap.Items[1], r);
    all[r] = call.RisingItem;
    CopyItems(&all[r + 1], &ap.Items[r + 1], MaxItems - r);
    CopyItems(&ap.Items[1], &all[0], MinItems);
    PageItem up = all[MinItems];
    CopyItems(&bp.Items[1], &all[MinItems + 1], MinItems);
    ap.Count = MinItems;
    bp.Count = MinItems;
    bp.Items[0].Child = up.Child;
    up.Child = b;
    call.RisingItem = up;
    MarkPageModified(bs);
  }
  MarkPageModified(as);
}

void InsertIntoSubtree(UpdateCall& call, int16_t a, int level) {
  if (a == 0) {
    call.Grown = true;
    PageItem& item = call.RisingItem;
    item.Ref = call.Ref;
    item.Child = 0;
    item.KeyLen = static_cast<uint8_t>(call.Key.size());
    std::memcpy(item.Key, call.Key.data(), call.Key.size());
    return;
  }
  CheckLevel(call, level, a);
  IndexFile& ix = *call.Ix;
  const PageImage& page = FetchPage(ix, a).Image;
  int r;
  if (SearchPage(page, call.Key, call.Ref, ix.Duplicates, r)) {
    EngineOk = false;
    call.Grown = false;
    return;
  }
  InsertIntoSubtree(call, page.Items[r].Child, level + 1);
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
  PageImage& cp = cs.Image;
  PageImage& ap = as.Image;
  if (ap.Count != MinItems - 1) EngineDamaged(ix, a);
  if (s < cp.Count) {
    s++;
    int16_t b = cp.Items[s].Child;
    PageSlot& bs = FetchPage(ix, b);
    RequireHeld(cs, ix, c);
    RequireHeld(as, ix, a);
    PageImage& bp = bs.Image;
    if (bp.Count < MinItems) EngineDamaged(ix, b);  // a page shared by two parents
    int k = (bp.Count - (MinItems - 1)) / 2;
    ap.Items[MinItems] = cp.Items[s];
    ap.Items[MinItems].Child = bp.Items[0].Child;
    if (k > 0) {
      CopyItems(&ap.Items[MinItems + 1], &bp.Items[1], k - 1);
      cp.Items[s] = bp.Items[k];
      cp.Items[s].Child = b;
      bp.Items[0].Child = bp.Items[k].Child;
      CopyItems(&bp.Items[1], &bp.Items[k + 1], bp.Count - k);
      bp.Count = static_cast<uint8_t>(bp.Count - k);
      ap.Count = static_cast<uint8_t>(MinItems - 1 + k);
      call.Underflow = false;
      MarkPageModified(bs);
    } else {
      CopyItems(&ap.Items[MinItems + 1], &bp.Items[1], MinItems);
      CopyItems(&cp.Items[s], &cp.Items[s + 1], cp.Count - s);
      ap.Count = MaxItems;
      cp.Count--;
      FreePage(bs);
      call.Underflow = cp.Count < MinItems;
    }
    MarkPageModified(as);
  } else {
    int16_t b = cp.Items[s - 1].Child;
    PageSlot& bs = FetchPage(ix, b);
    RequireHeld(cs, ix, c);
    RequireHeld(as, ix, a);
    PageImage& bp = bs.Image;
    if (bp.Count < MinItems) EngineDamaged(ix, b);
    int k = (bp.Count - (MinItems - 1)) / 2;
    if (k > 0) {
      CopyItems(&ap.Items[1 + k], &ap.Items[1], MinItems - 1);
      ap.Items[k] = cp.Items[s];
      ap.Items[k].Child = ap.Items[0].Child;
      int t = bp.Count - k + 1;
      CopyItems(&ap.Items[1], &bp.Items[t + 1], k - 1);
      ap.Items[0].Child = bp.Items[t].Child;
      cp.Items[s] = bp.Items[t];
      cp.Items[s].Child = a;
      bp.Count = static_cast<uint8_t>(t - 1);
      ap.Count = static_cast<uint8_t>(MinItems - 1 + k);
      call.Underflow = false;
      MarkPageModified(as);
    } else {
      bp.Items[MinItems + 1] = cp.Items[s];
      bp.Items[MinItems + 1].Child = ap.Items[0].Child;
      CopyItems(&bp.Items[MinItems + 2], &ap.Items[1], MinItems - 1);
      bp.Count = MaxItems;
      cp.Count--;
      FreePage(as);
      call.Underflow = cp.Count < MinItems;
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
  int k = ps.Image.Count;
  int16_t q = ps.Image.Items[k].Child;
  if (q != 0) {
    TakePredecessor(call, q, a, m, level + 1);
    if (call.Underflow) RepairUnderflow(call, p, q, k);
    return;
  }
  PageSlot& as = FetchPage(ix, a);
  RequireHeld(ps, ix, p);
  PageItem& last = ps.Image.Items[k];
  last.Child = as.Image.Items[m].Child;
  as.Image.Items[m] = last;
  ps.Image.Count--;
  call.Underflow = ps.Image.Count < MinItems;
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
  PageImage& page = as.Image;
  int r;
  bool found = SearchPage(page, call.Key, call.Ref, ix.Duplicates, r);
  int16_t q = page.Items[r].Child;
  if (found) {
    int m = r + 1;
    call.FoundRef = page.Items[m].Ref;
    if (q == 0) {
      CopyItems(&page.Items[m], &page.Items[m + 1], page.Count - m);
      page.Count--;
      call.Underflow = page.Count < MinItems;
      MarkPageModified(as);
      return;
    }
    TakePredecessor(call, q, a, m, level + 1);
  } else {
    RemoveFromSubtree(call, q, level + 1);
  }
  if (call.Underflow) RepairUnderflow(call, a, q, r);
}

}  // namespace

void IndexInsert(IndexFile& ix, int16_t ref, std::string& key) {
  ClipKey(key, ix.KeyLength);
  EngineOk = true;
  UpdateCall call{};
  call.Ix = &ix;
  call.Key = key;
  call.Ref = ref;
  InsertIntoSubtree(call, ix.Root, 1);
  if (call.Grown) {
    int16_t n;
    PageSlot& slot = NewPage(ix, n);
    slot.Image.Count = 1;
    slot.Image.Items[0].Child = ix.Root;
    slot.Image.Items[1] = call.RisingItem;
    MarkPageModified(slot);
    ix.Root = n;
  }
  ix.Depth = 0;
}

void IndexRemove(IndexFile& ix, int16_t& ref, std::string& key) {
  ClipKey(key, ix.KeyLength);
  EngineOk = true;
  UpdateCall call{};
  call.Ix = &ix;
  call.Key = key;
  call.Ref = ref;
  RemoveFromSubtree(call, ix.Root, 1);
  if (EngineOk) ref = call.FoundRef;
  if (call.Underflow) {
    PageSlot& root = FetchPage(ix, ix.Root);
    if (root.Image.Count == 0) {
      ix.Root = root.Image.Items[0].Child;
      FreePage(root);
    }
  }
  ix.Depth = 0;
}
