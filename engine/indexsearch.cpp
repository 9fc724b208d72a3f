// Index search and traversal. The current entry of an index is a path of
// (page, item) pairs from the root, not a buffer slot, so it survives pages
// leaving and re-entering the buffer while other files are used. Item 0 on
// the way down stands for the leftmost child; item j >= 1 means the walk has
// passed entry j of that page and is inside the subtree to its right.
#include <engine/engine.h>

#include <bit>
#include <cstring>

namespace {

// Big-end-first integers of 8 and 4 bytes, so that one integer compare
// orders them as bytes.
inline uint64_t Big64(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}
inline uint32_t Big32(const uint8_t* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap32(x);
  return x;
}

// Keys compared bytewise unsigned; a proper prefix sorts first. Eight bytes
// at a time; the last piece is read ending at the last common byte, over
// bytes already found equal, so that no read goes past either key.
inline int CompareKeys(const uint8_t* a, int aLen, const uint8_t* b, int bLen) {
  const int common = aLen < bLen ? aLen : bLen;
  // Most keys of a page differ in their first byte.
  if (common > 0 && a[0] != b[0]) return int(a[0]) - int(b[0]);
  if (common >= 8) {
    int i = 0;
    for (; i + 8 < common; i += 8) {
      const uint64_t x = Big64(a + i), y = Big64(b + i);
      if (x != y) return x < y ? -1 : 1;
    }
    const uint64_t x = Big64(a + common - 8), y = Big64(b + common - 8);
    if (x != y) return x < y ? -1 : 1;
  } else if (common >= 4) {
    uint32_t x = Big32(a), y = Big32(b);
    if (x == y) x = Big32(a + common - 4), y = Big32(b + common - 4);
    if (x != y) return x < y ? -1 : 1;
  } else {
    for (int i = 1; i < common; i++) {
      if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    }
  }
  return aLen - bLen;
}

inline int CompareItem(const uint8_t* key, int keyLen, int16_t r, const uint8_t* item,
                       bool duplicates) {
  int c = CompareKeys(key, keyLen, item + 5, item[4]);
  if (c != 0) return c;
  // Widened, so that the order by data reference holds for every pair.
  return duplicates ? int(r) - int(GetWord(item)) : 0;
}

void CopyItem(const PageBytes& page, int i, int16_t& ref, std::string& key) {
  ref = page.Ref(i);
  key.assign(page.KeyView(i));
}

PageBytes Fetched(IndexFile& ix, int16_t p) { return PageIn(FetchPage(ix, p)); }

// One level deeper on the path; a path longer than any tree can be is a loop.
void PushPath(IndexFile& ix, int16_t page, int16_t item) {
  if (ix.Depth >= MaxDepth) EngineDamaged(ix, page);
  ix.Depth++;
  ix.PagePath[ix.Depth] = {page, item};
}

}  // namespace

void ClipKey(std::string& key, int keyLength) {
  if (key.size() > static_cast<size_t>(keyLength)) key.resize(keyLength);
}

int CompareEntry(std::string_view key, std::string_view itemKey, int16_t ref, int16_t itemRef,
                 bool duplicates) {
  int c = CompareKeys(reinterpret_cast<const uint8_t*>(key.data()), int(key.size()),
                      reinterpret_cast<const uint8_t*>(itemKey.data()), int(itemKey.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return duplicates ? int(ref) - int(itemRef) : 0;
}

bool SearchPage(const PageBytes& page, std::string_view key, int16_t r, bool duplicates,
                int& smaller) {
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  const int kLen = int(key.size());
  // Halving without stopping at an equal item, so that the number of steps
  // is fixed by the count and the loop is not a guess per step. The last
  // item found not below the entry is the one after the smaller ones.
  int below = 0;
  int len = page.Count();
  int last = 1;  // comparison with that item; none yet
  while (len > 0) {
    const int half = len / 2;
    const int c = CompareItem(k, kLen, r, page.Item(below + half + 1), duplicates);
    if (c > 0) {
      below += half + 1;
      len -= half + 1;
    } else {
      last = c;
      len = half;
    }
  }
  smaller = below;
  return last == 0;
}

void LocateKey(IndexFile& ix, int16_t& ref, std::string& key) {
  ClipKey(key, ix.KeyLength);
  EngineOk = false;
  ix.Depth = 0;
  int16_t p = ix.Root;
  while (p != 0 && !EngineOk) {
    PushPath(ix, p, 0);
    const PageBytes page = Fetched(ix, p);
    int smaller;
    if (SearchPage(page, key, 0, ix.Duplicates, smaller)) {
      smaller++;
      ref = page.Ref(smaller);
      EngineOk = true;
    }
    p = page.Child(smaller);
    ix.PagePath[ix.Depth].Item = static_cast<int16_t>(smaller);
  }
  if (!EngineOk && ix.Depth > 0) {
    while (ix.Depth > 1 && ix.PagePath[ix.Depth].Item == 0) ix.Depth--;
    if (ix.PagePath[ix.Depth].Item == 0) ix.Depth = 0;
  }
}

// Without duplicates, not found: ref and key unchanged, the greatest smaller
// entry current (or none), so IndexNext gives the first greater entry. With
// duplicates, not found: the first greater entry, when there is one, is
// current and its key and ref are handed back.
void IndexFind(IndexFile& ix, int16_t& ref, std::string& key) {
  LocateKey(ix, ref, key);
  if (EngineOk || !ix.Duplicates) return;
  std::string sought = key;
  IndexNext(ix, ref, key);
  EngineOk = EngineOk && key == sought;
}

void IndexSeek(IndexFile& ix, int16_t& ref, std::string& key) {
  LocateKey(ix, ref, key);
  if (!EngineOk) IndexNext(ix, ref, key);
}

void IndexNext(IndexFile& ix, int16_t& ref, std::string& key) {
  int16_t p;
  if (ix.Depth == 0) {
    p = ix.Root;
  } else {
    const PathEntry& at = ix.PagePath[ix.Depth];
    p = Fetched(ix, at.Page).Child(at.Item);
  }
  while (p != 0) {
    PushPath(ix, p, 0);
    p = Fetched(ix, p).Child(0);
  }
  if (ix.Depth != 0) {
    PageBytes page = Fetched(ix, ix.PagePath[ix.Depth].Page);
    while (ix.Depth > 1 && ix.PagePath[ix.Depth].Item == page.Count()) {
      ix.Depth--;
      page = Fetched(ix, ix.PagePath[ix.Depth].Page);
    }
    PathEntry& at = ix.PagePath[ix.Depth];
    if (at.Item < page.Count()) {
      at.Item++;
      CopyItem(page, at.Item, ref, key);
    } else {
      ix.Depth = 0;
    }
  }
  EngineOk = ix.Depth != 0;
}

void IndexPrev(IndexFile& ix, int16_t& ref, std::string& key) {
  int16_t p;
  if (ix.Depth == 0) {
    p = ix.Root;
  } else {
    PathEntry& at = ix.PagePath[ix.Depth];
    const PageBytes page = Fetched(ix, at.Page);
    at.Item--;
    p = page.Child(at.Item);
  }
  while (p != 0) {
    const PageBytes page = Fetched(ix, p);
    PushPath(ix, p, static_cast<int16_t>(page.Count()));
    p = page.Child(page.Count());
  }
  if (ix.Depth != 0) {
    PageBytes page = Fetched(ix, ix.PagePath[ix.Depth].Page);
    while (ix.Depth > 1 && ix.PagePath[ix.Depth].Item == 0) {
      ix.Depth--;
      page = Fetched(ix, ix.PagePath[ix.Depth].Page);
    }
    const PathEntry& at = ix.PagePath[ix.Depth];
    if (at.Item >= 1) {
      CopyItem(page, at.Item, ref, key);
    } else {
      ix.Depth = 0;
    }
  }
  EngineOk = ix.Depth != 0;
}

void IndexRewind(IndexFile& ix) { ix.Depth = 0; }

std::vector<std::pair<std::string, int16_t>> IndexWalk(IndexFile& ix) {
  std::vector<std::pair<std::string, int16_t>> entries;
  IndexRewind(ix);
  int16_t ref = 0;
  std::string key;
  for (;;) {
    IndexNext(ix, ref, key);
    if (!EngineOk) break;
    entries.emplace_back(key, ref);
  }
  return entries;
}
