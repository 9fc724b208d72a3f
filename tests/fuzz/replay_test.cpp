// The seed corpus of every fuzz target, fed through the target: each file
// must pass (a broken promise aborts the test program).
#include <fuzz/fuzz.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The parameter does double duty: it names the folder under fuzz/corpus and is the name
// FuzzTargetNamed looks up.
class CorpusReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusReplay, EveryFileRunsThroughTheTarget) {
  // getenv gives null when the variable is unset, so the check has to stop the test before a path
  // is built from the pointer.
  const char* source = std::getenv("SHELVOX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path folder = fs::path(source) / "fuzz" / "corpus" / GetParam();
  const FuzzTarget target = FuzzTargetNamed(GetParam());
  ASSERT_NE(target, nullptr);
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  // Without this floor an emptied folder would pass, since the loop below would run no target at
  // all.
  ASSERT_GE(files.size(), 3u) << folder;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

// GoogleTest takes these strings as test name suffixes too, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::Values("files", "config", "csv", "marc", "keys"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
