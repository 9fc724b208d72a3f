/*
 * Feeds scripted keys to the keyboard calls and checks which codes come out and in what order.
 * ReadKey takes a code, while KeyPressed and ScriptRemaining only look. The reset before each test
 * gives it an empty script to start from.
 */
#include <gtest/gtest.h>
#include <platform/platform.h>

class PlatformKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformReset(); }
};

TEST_F(PlatformKeyboardTest, ScriptedKeysArriveAsCodesWithExtendedKeysAsZeroAndScanCode) {
  ScriptKeys("a\x82\r");
  ScriptKey(Key::Up);
  ScriptKey(Key::ShiftTab);
  ScriptKey(Key::F10);
  // Three plain codes and three extended keys of two codes each make nine.
  const uint8_t expected[] = {'a', 0x82, 13, 0, 72, 0, 15, 0, 68};
  EXPECT_EQ(ScriptRemaining(), std::size(expected));
  for (uint8_t code : expected) EXPECT_EQ(ReadKey(), code);
  EXPECT_EQ(ScriptRemaining(), 0u);
}

TEST_F(PlatformKeyboardTest, KeyPressedTellsWithoutTakingTheCode) {
  EXPECT_FALSE(KeyPressed());
  ScriptKeys("x");
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ScriptRemaining(), 1u);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(PlatformKeyboardTest, AScanCodeLeftWaitingIsTheNextKeyRead) {
  ScriptKey(Key::F2);
  ScriptKeys("y");
  EXPECT_EQ(ReadKey(), 0);  // a pause reads only the 0
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 60);
  EXPECT_EQ(ReadKey(), 'y');
}

TEST_F(PlatformKeyboardTest, ScriptClearDropsEverythingNotYetRead) {
  ScriptKey(Key::Down);
  // Down put two codes in the script, and the clear must drop both.
  EXPECT_TRUE(KeyPressed());
  ScriptClear();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(PlatformKeyboardTest, ReadingFromAnEmptyScriptFailsShowingTheScreen) {
  GotoXY(3, 4);
  WriteText("WHAT THE USER SAW");
  try {
    ReadKey();
    FAIL() << "ReadKey returned from an empty script";
  } catch (const KeyScriptEmpty& e) {
    std::string message = e.what();
    // GotoXY takes the column first and counts from 1: row 4 is labelled 04, and column 3 leaves
    // two blanks before the text.
    EXPECT_NE(message.find("04|  WHAT THE USER SAW"), std::string::npos) << message;
  }
}

TEST(PlatformUpCase, OnlyTheLettersAToZChange) {
  // The counter is an int because a uint8_t would wrap to 0 and never reach 256.
  for (int code = 0; code < 256; ++code) {
    const bool small = code >= 'a' && code <= 'z';
    EXPECT_EQ(UpCase(static_cast<uint8_t>(code)), small ? code - 32 : code) << code;
  }
}
