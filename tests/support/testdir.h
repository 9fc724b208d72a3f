// A fresh temporary directory for one test: /tmp/<prefix>-XXXXXX, made the
// current directory on Enter, and removed with all it holds when the test
// object goes (after TearDown, so whatever TearDown closes is closed first).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

struct TempDir {
  std::string Path;      // absolute path of the directory; empty when it could not be made
  std::string CameFrom;  // the current directory before the first Enter; empty until then

  explicit TempDir(const std::string& prefix = "shelvox") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    else
      Path = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Makes the directory the current one until the end; false when that failed.
  bool Enter() {
    if (Path.empty()) return false;
    if (CameFrom.empty()) {
      std::error_code ignored;
      CameFrom = std::filesystem::current_path(ignored).string();
    }
    return chdir(Path.c_str()) == 0;
  }

  // Out of the directory again (back where the test started), then the tree
  // goes. Best effort: a program the test ran in tmux may still be writing
  // into it while its pane closes.
  ~TempDir() {
    if (!CameFrom.empty() && chdir(CameFrom.c_str()) != 0 && chdir("/") != 0)
      ADD_FAILURE() << "cannot leave " << Path;
    if (Path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};
