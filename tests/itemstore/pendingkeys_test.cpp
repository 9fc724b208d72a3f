// The pending-key set of the import's plan.
#include <gtest/gtest.h>
#include <itemstore/itemstore.h>

#include <string>

// The set of keys planned but not stored: every key added is held, keys
// that differ only in a byte, their length or a prefix are not, and so it
// stays while the table grows past its first size.
TEST(PendingKeys, HoldsExactlyTheKeysAdded) {
  PendingKeySet set;
  EXPECT_FALSE(PendingKeyHeld(set, "anything"));
  auto key = [](int i) {
    std::string k(40, '\0');
    k[38] = static_cast<char>(i / 256);
    k[39] = static_cast<char>(i % 256);  // tie bytes, as candidates differ
    return k;
  };
  for (int i = 0; i < 300; i += 2) AddPendingKey(set, key(i));
  AddPendingKey(set, key(0));  // again: no second copy
  EXPECT_EQ(set.Count, 150u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(PendingKeyHeld(set, key(i)), i % 2 == 0) << i;
  EXPECT_FALSE(PendingKeyHeld(set, key(2).substr(0, 39)));
  EXPECT_FALSE(PendingKeyHeld(set, key(2) + '\0'));
  AddPendingKey(set, "");
  EXPECT_TRUE(PendingKeyHeld(set, ""));

  PendingKeySet reserved;
  ReservePendingKeys(reserved, 1000, 40);
  const size_t slots = reserved.Slots.size();
  for (int i = 0; i < 1000; ++i) AddPendingKey(reserved, key(i));
  EXPECT_EQ(reserved.Slots.size(), slots);  // room was made for them all at once
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(PendingKeyHeld(reserved, key(i))) << i;
}
