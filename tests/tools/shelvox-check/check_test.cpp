// shelvox-check run as a program on a library made and filled by the build's
// own tools: the verdicts, the exit codes, and files left byte for byte.
#include <gtest/gtest.h>
#include <tests/support/testdir.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Record lengths of two indexes (32 items of key length + 5, and 3): page n
// starts at n times this.
constexpr long BookRefPageSize = 32 * (5 + 5) + 3;  // key length 5
constexpr long AuthorPageSize = 32 * (24 + 5) + 3;  // key length 24

std::string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Tool(const std::string& folderAndName) {
  std::string quoted(1, '\'');
  quoted.append(EnvPath("SHELVOX_BINARY_DIR")).append("/tools/", 7).append(folderAndName).append(1, '\'');
  return quoted;
}

struct ToolRun {
  int Code;         // exit code
  std::string Out;  // standard output and standard error
};

ToolRun RunIn(const fs::path& dir, const std::string& command) {
  std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  std::FILE* pipe = popen(line.c_str(), "r");
  ToolRun r{-1, ""};
  if (!pipe) return r;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Out.append(buffer, got);
  int status = pclose(pipe);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ToolRun RunCheck(const fs::path& dir, const std::string& args = "") {
  return RunIn(dir, Tool("shelvox-check/shelvox-check") + args);
}

// Every file of the folder by name, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void Patch(const fs::path& file, long offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << file;
}

std::string Read(const fs::path& file, long offset, size_t length) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(offset);
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  return bytes;
}

// The report's line for a file: the line that begins with its name.
std::string LineOf(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0) return line;
  return "";
}

const char* const FileNames[] = {"SHLVBOOK.DAT", "SHLVBOOK.IX0", "SHLVNOTE.DAT", "SHLVNOTE.IX0",
                                 "SHLVSUBJ.DAT", "SHLVSUBJ.IX0", "SHLVBOOK.IX1", "SHLVBOOK.IX2",
                                 "SHLVSUBJ.IX1", "SHLVBOOK.IX3"};

class CheckTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path.empty());
    Root = Dir.Path;
    Library = Root / "library";
    ToolRun made = RunIn(Root, Tool("shelvox-demo-library/shelvox-demo-library") + " library");
    ASSERT_EQ(made.Code, 0) << made.Out;
    ToolRun filled = RunIn(Library, Tool("shelvox-import/shelvox-import") + " '" + EnvPath("SHELVOX_SOURCE_DIR") +
                                    "/samples/demo-catalog.csv'");
    ASSERT_EQ(filled.Code, 0) << filled.Out;
  }
  TempDir Dir{"shelvox-check"};
  fs::path Root;     // the test's temporary folder
  fs::path Library;  // the demo library inside it
};

TEST_F(CheckTool, HealthyLibraryIsOkAndLeftUnchanged) {
  const auto before = Snapshot(Library);
  ToolRun r = RunCheck(Library);
  EXPECT_EQ(r.Code, 0) << r.Out;
  for (const char* name : FileNames) EXPECT_NE(LineOf(r.Out, name).find(" OK "), std::string::npos) << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVBOOK.DAT").find("63 records, 0 free"), std::string::npos) << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVSUBJ.IX0").find("142 entries, 0 free"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("10 files: 10 OK, 0 damaged, 0 missing, 0 warnings"), std::string::npos) << r.Out;
  EXPECT_EQ(Snapshot(Library), before);
}

// One file damaged; the check names it, leaves the other nine OK and
// changes nothing.
struct Damage {
  const char* Name;     // the test's name
  const char* File;     // the file damaged
  long Offset;          // where
  bool SwapRefs;        // swap the data references of items 1 and 2 there; else write Bytes
  const char* Bytes;    // what is written
  const char* Finding;  // a text the report must show under the file
};

const Damage Damages[] = {
    // Page 1's count byte beyond the 32 items a page can hold.
    {"PageCountByte", "SHLVBOOK.IX1", AuthorPageSize, false, "\xFF", "page 1 has count 255, more than 32"},
    // A tree that keeps every rule, but two reference numbers lead to each
    // other's records: only the cross-check with the book file sees it.
    {"SwappedReferences", "SHLVBOOK.IX0", BookRefPageSize + 3, true, "",
     "reference number 1 leads to record 2, not to book record 1"},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.Name; }

class DamagedFile : public CheckTool, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsNamedDamagedAndNothingChanges) {
  const Damage& d = GetParam();
  const fs::path file = Library / d.File;
  if (d.SwapRefs) {
    const std::string first = Read(file, d.Offset, 2), second = Read(file, d.Offset + 10, 2);
    ASSERT_NE(first, second);
    Patch(file, d.Offset, second);
    Patch(file, d.Offset + 10, first);
  } else {
    Patch(file, d.Offset, d.Bytes);
  }
  const auto before = Snapshot(Library);
  ToolRun r = RunCheck(Library);
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(LineOf(r.Out, d.File).find(" DAMAGED "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\n    " + std::string(d.Finding) + "\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("10 files: 9 OK, 1 damaged, 0 missing"), std::string::npos) << r.Out;
  EXPECT_EQ(Snapshot(Library), before);
}

INSTANTIATE_TEST_SUITE_P(CheckTool, DamagedFile, testing::ValuesIn(Damages),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.Name; });

// "SHLVBOOK.IX3  incomplete169 entries" ran the verdict into the counts.
TEST_F(CheckTool, CountsStartInOneColumnWhateverTheVerdict) {
  // Subject and notes words asked for after the import, which took titles only.
  const fs::path config = Library / "SHLV.CNF";
  std::ifstream in(config, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  in.close();
  const size_t at = text.find("T..\r\n");
  ASSERT_NE(at, std::string::npos) << text;
  Patch(config, static_cast<long>(at), "TSN");
  ToolRun r = RunCheck(Library);
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVBOOK.IX3").find(" incomplete "), std::string::npos) << r.Out;
  for (const char* name : FileNames) {
    const std::string line = LineOf(r.Out, name);
    EXPECT_EQ(line.find_first_of("0123456789", std::string(name).size()), 26u) << r.Out;
  }
}

TEST_F(CheckTool, MissingFileIsReported) {
  fs::remove(Library / "SHLVNOTE.DAT");
  ToolRun r = RunCheck(Library);
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_EQ(LineOf(r.Out, "SHLVNOTE.DAT"), "SHLVNOTE.DAT  missing") << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVNOTE.IX0").find(" OK "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("10 files: 9 OK, 0 damaged, 1 missing"), std::string::npos) << r.Out;
}

TEST_F(CheckTool, NoConfigurationOrAnArgumentIsExitCodeTwo) {
  EXPECT_EQ(RunCheck(Root).Code, 2);  // the folder above the library: no SHLV.CNF
  EXPECT_EQ(RunCheck(Library, " extra").Code, 2);
  EXPECT_EQ(RunCheck(Library, " --rebuild extra").Code, 2);
  EXPECT_EQ(RunCheck(Root, " --rebuild").Code, 2);
}

// ---------------------------------------------------------------------------
// --rebuild: the catalog's index rebuild, then the check
// ---------------------------------------------------------------------------

const char* const RebuiltSummary = "Indexes rebuilt: BOOK 63, SUBJECT 142, NOTES 36, KEYWORD 63\n";

TEST_F(CheckTool, RebuildRepairsDeletedAndDamagedIndexesAndLeavesTheDataFiles) {
  const auto before = Snapshot(Library);
  fs::remove(Library / "SHLVBOOK.IX1");
  Patch(Library / "SHLVSUBJ.IX1", 0, std::string(2000, '\xFF'));
  ASSERT_EQ(RunCheck(Library).Code, 1);

  ToolRun r = RunCheck(Library, " --rebuild");
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("Rebuilding BOOK indexes ... 63 records\n"
                       "Rebuilding SUBJECT indexes ... 142 records\n"
                       "Rebuilding NOTES indexes ... 36 records\n"
                       "Rebuilding KEYWORD indexes ... 63 records\n" +
                       std::string(RebuiltSummary) + "\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("10 files: 10 OK, 0 damaged, 0 missing, 0 warnings"), std::string::npos) << r.Out;
  auto after = Snapshot(Library);
  // The keyword index is made anew too; the check above found it exact.
  for (const char* name : {"SHLVBOOK.DAT", "SHLVNOTE.DAT", "SHLVSUBJ.DAT", "SHLV.CNF"})
    EXPECT_EQ(after.at(name), before.at(name)) << name;

  // The same data give the same indexes, byte for byte; only the lock
  // file's commit generation counts the second run's commits.
  ToolRun again = RunCheck(Library, " --rebuild");
  EXPECT_EQ(again.Code, 0) << again.Out;
  auto afterAgain = Snapshot(Library);
  EXPECT_NE(afterAgain.at("SHLV.LCK"), after.at("SHLV.LCK"));
  afterAgain.erase("SHLV.LCK");
  after.erase("SHLV.LCK");
  EXPECT_EQ(afterAgain, after);
}

TEST_F(CheckTool, RebuildWithoutTheSubjectFileIsUnfinished) {
  fs::remove(Library / "SHLVSUBJ.DAT");
  const std::string subjectIndex = Snapshot(Library).at("SHLVSUBJ.IX1");
  ToolRun r = RunCheck(Library, " --rebuild");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("shelvox-check: SHLVSUBJ.DAT is not there: the SUBJECT indexes are left as they were\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("Rebuild incomplete: BOOK 63, SUBJECT data file missing, NOTES 36, KEYWORD 63\n"), std::string::npos)
      << r.Out;
  EXPECT_EQ(Snapshot(Library).at("SHLVSUBJ.IX1"), subjectIndex);
}

TEST_F(CheckTool, RebuildWithAnIndexThatCannotBeCreatedIsUnfinishedUntilTheCauseGoes) {
  const std::string title = Snapshot(Library).at("SHLVBOOK.IX1");
  fs::remove(Library / "SHLVBOOK.IX2");
  fs::create_directory(Library / "SHLVBOOK.IX2");
  ToolRun r = RunCheck(Library, " --rebuild");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("shelvox-check: cannot create SHLVBOOK.IX2 (access denied): the BOOK phase stopped\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("Rebuild incomplete: BOOK index not created, SUBJECT not rebuilt (needs the BOOK phase), "
                       "NOTES 36, KEYWORD 63\n"),
            std::string::npos)
      << r.Out;
  // Not emptied.
  EXPECT_EQ(fs::file_size(Library / "SHLVBOOK.IX1"), title.size());
  EXPECT_TRUE(Read(Library / "SHLVBOOK.IX1", 0, title.size()) == title);
  fs::remove(Library / "SHLVBOOK.IX2");
  ToolRun repaired = RunCheck(Library, " --rebuild");
  EXPECT_EQ(repaired.Code, 0) << repaired.Out;
  EXPECT_NE(repaired.Out.find(RebuiltSummary), std::string::npos) << repaired.Out;
}

TEST_F(CheckTool, EngineStopDuringTheRebuildIsReportedAndTheCheckStillRuns) {
  fs::remove(Library / "SHLVNOTE.DAT");
  fs::create_directory(Library / "SHLVNOTE.DAT");  // opened for writing: the engine's I/O stop
  ToolRun r = RunCheck(Library, " --rebuild");
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("shelvox-check: the rebuild stopped: TORVAL-access I/O error 5"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Rebuild stopped; run it again once the cause is removed.\n"), std::string::npos) << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVBOOK.IX1").find(" OK "), std::string::npos) << r.Out;
  EXPECT_NE(LineOf(r.Out, "SHLVNOTE.DAT").find("unreadable"), std::string::npos) << r.Out;
}

}  // namespace
