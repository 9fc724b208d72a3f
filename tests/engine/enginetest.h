// Shared helpers of the engine tests: a fresh temporary directory per test,
// file bytes, and the fatal stop as the screen shows it.
#pragma once

#include <engine/engine.h>
#include <gtest/gtest.h>
#include <tests/support/testdir.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class EngineTest : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-engine"};
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    PlatformReset();
    EngineInit();
  }
};

inline std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline int16_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

inline void PutWordAt(std::vector<uint8_t>& bytes, size_t at, int16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value & 0xFF);
  bytes.at(at + 1) = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

inline std::string Trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// What an end of program left: its code and the screen rows 1 to 5.
struct Stop {
  int Code;
  std::vector<std::string> Rows;  // Rows[0] is row 1, trailing blanks removed
};

template <typename Body>
Stop RunToStop(Body body) {
  Stop stop;
  stop.Code = CatchProgramEnd(body);
  for (int row = 1; row <= 5; row++) stop.Rows.push_back(Trimmed(RowText(row)));
  return stop;
}

// The four lines of the fatal stop, starting on row 1 of a fresh screen;
// words: what the system said went wrong, when it said it ("disk full").
inline std::vector<std::string> FatalRows(int status, const std::string& file, int record,
                                          const std::string& words = "") {
  return {"", "TORVAL-access I/O error " + std::to_string(status) + (words.empty() ? "" : ": " + words),
          "File " + file + " Record " + std::to_string(record), "Program aborted", ""};
}

// Offset of page p's item i (1-32) in an index file of key length k.
inline size_t ItemOffset(int k, int p, int i) {
  return size_t(p) * IndexRecLen(k) + 3 + size_t(i - 1) * (k + 5);
}
inline size_t PageOffset(int k, int p) { return size_t(p) * IndexRecLen(k); }

// The keys an index holds, in order, as a walk with IndexNext finds them.
inline std::vector<std::string> WalkKeys(IndexFile& ix) {
  std::vector<std::string> keys;
  for (const auto& entry : IndexWalk(ix)) keys.push_back(entry.first);
  return keys;
}

// Keys of one page, as buffered or read.
inline std::vector<std::string> PageKeys(IndexFile& ix, int16_t p) {
  const PageBytes page = PageIn(FetchPage(ix, p));
  std::vector<std::string> keys;
  for (int i = 1; i <= page.Count(); i++) keys.emplace_back(page.KeyView(i));
  return keys;
}
