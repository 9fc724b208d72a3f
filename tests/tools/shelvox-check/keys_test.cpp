// shelvox-check recomputing the catalog keys: libraries damaged in ways that
// keep every tree rule (the engine makes the fixtures), each caught and
// named; libraries that are sound, past 256 equal keys too, pass.
#include <catalogdata/catalogdata.h>
#include <gtest/gtest.h>
#include <tests/support/testdir.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The path is put in single quotes so that blanks in the build folder survive the shell; callers
// append arguments after the closing quote. With SHELVOX_BINARY_DIR unset the path starts at
// /tools.
std::string Tool(const std::string& folderAndName) {
  const char* dir = std::getenv("SHELVOX_BINARY_DIR");
  return "'" + std::string(dir ? dir : "") + "/tools/" + folderAndName + "'";
}

struct ToolRun {
  // The command's exit code, or -1 when no pipe could be opened or a signal ended the shell.
  int Code;
  std::string Out;
};

ToolRun RunIn(const fs::path& dir, const std::string& command) {
  // The && keeps the command from running in the wrong folder when cd fails. 2>&1 merges the error
  // output, so one search in Out covers both streams.
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  std::FILE* pipe = popen(line.c_str(), "r");
  ToolRun r{-1, ""};
  if (!pipe) return r;
  char buffer[4096];
  // The output is read to its end before pclose, which waits for the shell; closing earlier could
  // end a tool that is still writing.
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Out.append(buffer, got);
  const int status = pclose(pipe);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Two capital digits a byte, high half first: 0xC3 becomes "C3". The unsigned loop variable
// matters, as a negative char would index outside the table.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a tool is started on it.
void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every test gets a new demo library in its own folder. A test changes it through the engine
// (Edit) or as raw bytes (WriteFile), then runs shelvox-check on it as a separate process.
class KeyCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path.empty());
    Library = fs::path(Dir.Path) / "library";
    ToolRun made = RunIn(Dir.Path, Tool("shelvox-demo-library/shelvox-demo-library") + " library");
    // A fatal failure in SetUp keeps the test body from running on a library that was never made.
    ASSERT_EQ(made.Code, 0) << made.Out;
  }
  void Import(const std::string& csv) {
    WriteFile(Library / "items.csv", csv);
    ToolRun r = RunIn(Library, Tool("shelvox-import/shelvox-import") + " items.csv");
    ASSERT_EQ(r.Code, 0) << r.Out;
  }
  void ImportSample() {
    const char* source = std::getenv("SHELVOX_SOURCE_DIR");
    ToolRun r = RunIn(Library, Tool("shelvox-import/shelvox-import") + " '" + std::string(source ? source : "") +
                                   "/samples/demo-catalog.csv'");
    ASSERT_EQ(r.Code, 0) << r.Out;
  }
  // The library's files opened in this process, changed by edit, closed.
  void Edit(const std::function<void()>& edit) {
    // The engine calls below are given no folder, so they need the library as current directory;
    // the old one is restored at the end.
    const fs::path back = fs::current_path();
    ASSERT_EQ(chdir(Library.c_str()), 0);
    PlatformReset();
    EngineInit();
    ASSERT_TRUE(ReadConfigureSettings(CatalogConfig, 0, nullptr));
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      OpenCatalogFile(entry.Id);
      ASSERT_TRUE(EngineOk) << entry.Handle;
    }
    edit();
    // Closed before Edit returns, because the checking tool is another process and reads the files
    // from the disk.
    for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
    ASSERT_EQ(chdir(back.c_str()), 0);
  }
  ToolRun Check() { return RunIn(Library, Tool("shelvox-check/shelvox-check")); }

  TempDir Dir{"shelvox-keycheck"};
  fs::path Library;
};

// The n-th entry (from 1) of an index: key and data reference.
std::pair<std::string, int16_t> EntryAt(IndexFile& ix, int n) {
  // Counting starts at the first entry wherever the index stood before; n calls of IndexNext then
  // leave the n-th key and reference.
  IndexRewind(ix);
  int16_t ref = 0;
  std::string key;
  for (int i = 0; i < n; ++i) IndexNext(ix, ref, key);
  return {key, ref};
}

// One byte of an entry's key flipped where the order of the entries does
// not depend on it (re-inserted, so the tree keeps every rule). The last
// two bytes are left alone: there a changed key may be a tie of its own.
struct Flip {
  const char* Name;
  // A pointer to member, so that the table can name an index without touching CatalogFiles; the
  // test applies it once the files are open.
  IndexFile CatalogFileSet::*Index;
  size_t Byte;        // which byte of the key
  const char* File;   // the index file's name
  // A printf format: %s takes the key in hex, %d the record number.
  const char* Entry;  // how the finding names the entry and its record
};

const Flip Flips[] = {
    {"Title", &CatalogFileSet::TitleIndex, 35, "SHLVBOOK.IX2", "title entry %s leads to book record %d"},
    {"Author", &CatalogFileSet::AuthorIndex, 20, "SHLVBOOK.IX1", "author entry %s leads to book record %d"},
    {"Subject", &CatalogFileSet::SubjectIndex, 36, "SHLVSUBJ.IX1", "subject entry %s leads to subject record %d"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Flip& f, std::ostream* os) { *os << f.Name; }

class FlippedKeyByte : public KeyCheck, public testing::WithParamInterface<Flip> {};

TEST_P(FlippedKeyByte, IsCaughtThoughTheOrderHolds) {
  const Flip& flip = GetParam();
  ImportSample();
  std::string stored, flipped;
  int16_t ref = 0;
  Edit([&] {
    IndexFile& ix = CatalogFiles.*flip.Index;
    // Assigned to variables outside the lambda, since the expected messages are built after the
    // files are closed.
    std::tie(stored, ref) = EntryAt(ix, 10);
    std::string key = stored;
    IndexRemove(ix, ref, key);
    ASSERT_TRUE(EngineOk);
    flipped = stored;
    // Exclusive-or with 0x10 turns over exactly one bit, so the byte is sure to differ: 'A' (0x41)
    // becomes 'Q' (0x51).
    flipped[flip.Byte] = static_cast<char>(flipped[flip.Byte] ^ 0x10);
    key = flipped;
    // The reference stays the same, so the entry still leads to its own record and only the key is
    // wrong.
    IndexInsert(ix, ref, key);
    ASSERT_TRUE(EngineOk);
    // The tree check must still pass here; otherwise the tool could report a broken tree, and the
    // test would not show that keys are compared with records.
    ASSERT_TRUE(IndexCheck(ix).Ok);
  });
  const ToolRun r = Check();
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find(std::string(flip.File) + "  DAMAGED"), std::string::npos) << r.Out;
  char entry[200];
  std::snprintf(entry, sizeof entry, flip.Entry, Hex(flipped).c_str(), ref);
  EXPECT_NE(r.Out.find("\n    " + std::string(entry) + " ("), std::string::npos) << entry << "\n" << r.Out;
  // The key recomputed from the record must be the one the entry had before the flip.
  EXPECT_NE(r.Out.find("whose record gives the key " + Hex(stored) + "\n"), std::string::npos) << r.Out;
  // The nine other files stay OK, so the damage is put down to the changed index alone.
  EXPECT_NE(r.Out.find("10 files: 9 OK, 1 damaged"), std::string::npos) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(KeyCheck, FlippedKeyByte, testing::ValuesIn(Flips),
                         [](const testing::TestParamInfo<Flip>& info) { return info.param.Name; });

TEST_F(KeyCheck, SwappedBookRecordsAreCaughtInEveryCatalog) {
  ImportSample();
  const fs::path file = Library / "SHLVBOOK.DAT";
  std::string bytes = FileText(file);
  // Record n starts at n * BookRecordSize, so these are the offsets of records 1 and 2. The
  // indexes are left as they were, and their entries now lead to each other's book.
  const size_t first = BookRecordSize, second = 2 * BookRecordSize;
  const std::string one = bytes.substr(first, BookRecordSize);
  bytes.replace(first, BookRecordSize, bytes.substr(second, BookRecordSize));
  bytes.replace(second, BookRecordSize, one);
  WriteFile(file, bytes);
  const ToolRun r = Check();
  EXPECT_EQ(r.Code, 1) << r.Out;
  for (const char* name : {"SHLVBOOK.IX0", "SHLVBOOK.IX1", "SHLVBOOK.IX2"})
    EXPECT_NE(r.Out.find(std::string(name) + "  DAMAGED"), std::string::npos) << name << "\n" << r.Out;
  EXPECT_NE(r.Out.find("    author entry "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("    title entry "), std::string::npos) << r.Out;
}

TEST_F(KeyCheck, SwappedTitleIndexPagesAreCaught) {
  ImportSample();
  const fs::path file = Library / "SHLVBOOK.IX2";
  std::string bytes = FileText(file);
  const size_t page = static_cast<size_t>(IndexRecLen(TitleCatalogKeyLength));
  std::vector<size_t> leaves;
  // Page 0 is passed over and a partial page at the end is not counted. A page is taken as a leaf
  // when its first byte is not zero and the next two are.
  for (size_t p = 1; (p + 1) * page <= bytes.size(); ++p)
    if (bytes[p * page] != 0 && bytes[p * page + 1] == 0 && bytes[p * page + 2] == 0) leaves.push_back(p);
  ASSERT_GE(leaves.size(), 2u);
  const std::string a = bytes.substr(leaves[0] * page, page);
  // Both pieces are one page long, so the file keeps its size and the other pages their places.
  bytes.replace(leaves[0] * page, page, bytes.substr(leaves[1] * page, page));
  bytes.replace(leaves[1] * page, page, a);
  WriteFile(file, bytes);
  const ToolRun r = Check();
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("SHLVBOOK.IX2  DAMAGED"), std::string::npos) << r.Out;
}

TEST_F(KeyCheck, AnItemMissingFromACatalogIsNamed) {
  ImportSample();
  int16_t ref = 0;
  std::string refNo;
  Edit([&] {
    std::string key;
    std::tie(key, ref) = EntryAt(CatalogFiles.AuthorIndex, 5);
    // Only the index entry goes; the book record stays, and is read next for the reference number
    // the finding must show.
    IndexRemove(CatalogFiles.AuthorIndex, ref, key);
    ASSERT_TRUE(EngineOk);
    BookRecord book;
    ReadBookRecord(CatalogFiles.BookFile, ref, book);
    // The finding shows the number without the leading blanks it has in the record.
    refNo = book.RefNo.substr(book.RefNo.find_first_not_of(' '));
  });
  const ToolRun r = Check();
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("    book record " + std::to_string(ref) + " (reference number " + refNo +
                       ") has no author entry\n"),
            std::string::npos)
      << r.Out;
}

TEST_F(KeyCheck, ItemsPast256UnderOneKeyAreSound) {
  std::string csv = "author,title,subject1\n";
  // The rows are identical, so 260 items share one author and one title, four more than 256.
  for (int i = 0; i < 260; ++i) csv += "Editors,Monthly Gazette,periodicals\n";
  Import(csv);
  const ToolRun r = Check();
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("10 files: 10 OK, 0 damaged, 0 missing, 0 warnings"), std::string::npos) << r.Out;
}

TEST_F(KeyCheck, FileSetsSharingAFileAreNeitherCheckedNorRebuilt) {
  ImportSample();
  std::string config = FileText(Library / "SHLV.CNF");
  const size_t at = config.find("SHLVNOTE");
  ASSERT_NE(at, std::string::npos);
  // Both names have eight characters, so the rest of the configuration keeps its place. The new
  // name differs from SHLVSUBJ only in case, and must still count as the same file.
  config.replace(at, 8, "shlvsubj");
  WriteFile(Library / "SHLV.CNF", config);
  const std::string before = FileText(Library / "SHLVSUBJ.IX0");
  for (const char* args : {"", " --rebuild"}) {
    const ToolRun r = RunIn(Library, Tool("shelvox-check/shelvox-check") + args);
    EXPECT_EQ(r.Code, 1) << r.Out;
    EXPECT_NE(r.Out.find("shelvox-check: Two catalog files of SHLV.CNF are one file on the disk:\n"
                         "shelvox-check:   shlvsubj.DAT (notes file)\n"
                         "shelvox-check:   SHLVSUBJ.DAT (subject file)\n"),
              std::string::npos)
        << r.Out;
  }
  // The refused --rebuild must have left the index byte for byte as it was.
  EXPECT_EQ(FileText(Library / "SHLVSUBJ.IX0"), before);
}

}  // namespace
