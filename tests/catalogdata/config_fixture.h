// SHLV.CNF files made for a test, and configure's reader run on them, for
// the tests of both readers.
#pragma once

#include <catalogdata/catalogdata.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"


inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines joined with CR LF, each line ended.
inline std::string Lines(std::initializer_list<std::string> lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

inline const std::string ExampleFile = Lines({"TORVAL Systems Corporate Library", "Information Division", "C:\\CAT\\",
                                       "C:\\CAT\\", "SHLVBOOK", "SHLVSUBJ", "SHLVNOTE", "Y", "T.."});

class ConfigFileTest : public TempDirTest {
 protected:
  CatalogSettings RunConfigureReader(std::vector<std::string> args = {"configure"}) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    CatalogSettings settings;
    Found = ReadConfigureSettings(settings, static_cast<int>(argv.size()), argv.data());
    return settings;
  }
  bool Found = false;
};
