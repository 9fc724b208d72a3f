// Small helpers shared by the catalog-data tests.
#pragma once

#include <gtest/gtest.h>
#include <platform/platform.h>
#include <tests/support/testdir.h>

#include <string>
#include <string_view>

// "86 28 E4" -> the three bytes.
inline std::string Hex(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Each test runs in a fresh temporary directory of its own.
class TempDirTest : public ::testing::Test {
 protected:
  TempDir Dir{"catalogdata"};
  void SetUp() override {
    PlatformReset();
    ASSERT_TRUE(Dir.Enter());
  }
};
