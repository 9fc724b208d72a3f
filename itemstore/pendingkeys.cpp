// The set of catalog keys planned but not inserted yet: open addressing on
// the keys' hashes (linear probing), the keys end to end in one string.
#include <itemstore/itemstore.h>

#include <functional>

namespace {

// Answers whether a key was added before, using a slot table that points into one shared byte
// string. Adding and asking both hash the key and probe from the slot its low bits select; adding
// first enlarges the table if needed. No key is ever removed, so a probe may stop at the first
// empty slot.
uint64_t KeyHash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>{}(key);
  return h == 0 ? 1 : h;  // 0 marks an empty slot
}

bool SameKey(const PendingKeySet& set, const PendingKeySlot& slot, uint64_t hash, std::string_view key) {
  return slot.Hash == hash && slot.Length == key.size() &&
         std::string_view(set.Bytes).substr(slot.Offset, slot.Length) == key;
}

// The slot holding key, or the empty one where it would go.
size_t SlotOf(const PendingKeySet& set, uint64_t hash, std::string_view key) {
  // The mask works because the slot count is a power of two; the table must not be empty here.
  const size_t mask = set.Slots.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (set.Slots[i].Hash != 0 && !SameKey(set, set.Slots[i], hash, key)) i = (i + 1) & mask;
  return i;
}

// Slots move by their stored hashes; the keys are distinct and their offsets stay valid, so no key
// bytes are read.
void Grow(PendingKeySet& set, size_t slots) {
  std::vector<PendingKeySlot> old = std::move(set.Slots);
  set.Slots.assign(slots, PendingKeySlot{});
  const size_t mask = slots - 1;
  for (const PendingKeySlot& slot : old) {
    if (slot.Hash == 0) continue;
    size_t i = static_cast<size_t>(slot.Hash) & mask;
    while (set.Slots[i].Hash != 0) i = (i + 1) & mask;
    set.Slots[i] = slot;
  }
}

// At least twice as many slots as keys: 8 keys fit in 16, 9 need 32. The spare slots let every
// probe end.
size_t SlotsFor(size_t keys) {
  size_t slots = 16;
  while (slots < keys * 2) slots *= 2;
  return slots;
}

}  // namespace

void PrefetchPendingKey(const PendingKeySet& set, std::string_view key) {
  if (set.Slots.empty()) return;
  __builtin_prefetch(&set.Slots[static_cast<size_t>(KeyHash(key)) & (set.Slots.size() - 1)]);
}

bool PendingKeyHeld(const PendingKeySet& set, std::string_view key) {
  if (set.Count == 0) return false;
  const uint64_t hash = KeyHash(key);
  return set.Slots[SlotOf(set, hash, key)].Hash != 0;
}

void AddPendingKey(PendingKeySet& set, std::string_view key) {
  // Growing comes before the lookup, since it would invalidate the slot reference taken below.
  if (set.Slots.size() < SlotsFor(set.Count + 1)) Grow(set, SlotsFor(set.Count + 1));
  const uint64_t hash = KeyHash(key);
  PendingKeySlot& slot = set.Slots[SlotOf(set, hash, key)];
  if (slot.Hash != 0) return;
  // The offset is the length of Bytes before the key is appended.
  slot = {hash, static_cast<uint32_t>(set.Bytes.size()), static_cast<uint32_t>(key.size())};
  set.Bytes.append(key);
  ++set.Count;
}

void ReservePendingKeys(PendingKeySet& set, size_t keys, size_t bytesPerKey) {
  if (set.Slots.size() < SlotsFor(keys)) Grow(set, SlotsFor(keys));
  set.Bytes.reserve(keys * bytesPerKey);
}
