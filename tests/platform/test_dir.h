// A fresh temporary directory for one test, made the current directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct TestDir {
  std::string Path;  // absolute path of the directory
  TestDir() {
    char name[] = "/tmp/shelvox-platform-XXXXXX";
    if (!mkdtemp(name)) ADD_FAILURE() << "mkdtemp failed";
    Path = name;
    if (chdir(name) != 0) ADD_FAILURE() << "chdir failed";
  }
  ~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
