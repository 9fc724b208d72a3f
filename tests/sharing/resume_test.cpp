// An import cut off after some of its units: the items of the units that
// committed are stored, SHLV.IMP says how far it got, and a second run of
// the same list goes on from the first item not stored, storing each item
// once, whether the list gives reference numbers or not.
#include "durability.h"

#include <fstream>

namespace {

using namespace durability_test;

struct ResumeCase {
  const char* Name;
  bool Numbered;     // the list gives reference numbers (else the next numbers are taken)
  bool AsTheProgram;  // both runs through the command line's entry, ImportCatalogFile
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.Name; }

class CutImport : public DurableLibrary, public ::testing::WithParamInterface<ResumeCase> {};

std::string ImportOutput(std::FILE* err) {
  std::rewind(err);
  std::string text;
  for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
  return text;
}

bool AsTheProgram = false;

// The import of list.csv in units of two items.
int ImportListTo(std::FILE* out, std::FILE* err) {
  ImportBatchItems = 2;
  ImportUnitMs = 0;
  return AsTheProgram ? ImportCatalogFile("list.csv", ImportFormat::Guess, MarcImportOptions{}, out, err)
                      : ImportCatalogCsv("list.csv", out, err);
}

void ImportList() {
  std::FILE* sink = std::fopen("/dev/null", "w");
  ImportListTo(sink, sink);
  std::fclose(sink);
}

TEST_P(CutImport, ASecondRunGoesOnFromTheFirstItemNotStored) {
  const ResumeCase& c = GetParam();
  AsTheProgram = c.AsTheProgram;
  std::ofstream csv("list.csv");
  csv << "refno,title\n";
  for (int i = 0; i < 6; ++i) csv << (c.Numbered ? std::to_string(20 + i) : "") << ",Listed " << i << "\n";
  csv.close();
  std::ofstream(NextNumberFileName, std::ios::binary) << "\x05" + FormatRefNo(10);
  // Cut as the second unit's journal is written: the first unit (two items) is stored.
  int journals = 0;
  const WritePick journal = JournalHeader(true);
  ASSERT_GT(CutAt(ImportList, [&](const Step& s) { return journal(s) && ++journals == 2; },
                  FaultKind::EndBeforeWrite),
            0);
  ASSERT_TRUE(std::filesystem::exists(ImportProgressFileName));

  FreshRun();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(ImportListTo(err, err), 0) << ImportOutput(err);
  EXPECT_NE(ImportOutput(err).find("an earlier run of list.csv stored 2 items, through line 3; going on after it"),
            std::string::npos)
      << ImportOutput(err);
  std::fclose(err);
  EXPECT_FALSE(std::filesystem::exists(ImportProgressFileName)) << "kept after the whole list was stored";

  const LibraryVerdict v = OpenAsNextRun();
  ASSERT_EQ(v.Problems, std::vector<std::string>{});
  std::vector<std::string> titles;
  for (const auto& [n, book] : v.Contents.Books) titles.push_back(Trimmed(book.Title));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Agnes Grey", "Emma", "Listed 0", "Listed 1", "Listed 2", "Listed 3",
                                               "Listed 4", "Listed 5", "Sylvie and Bruno"}));
}

TEST_F(DurableLibrary, ARejectRunGoneOnAfterACutSaysItsRejectsLackTheEarlierRunsRefusals) {
  std::ofstream("list.csv") << "refno,title\nabc,Refused\n,Listed 0\n,Listed 1\n,Listed 2\n,Listed 3\n";
  std::ofstream(NextNumberFileName, std::ios::binary) << "\x05" + FormatRefNo(10);
  auto importWithRejects = [](std::FILE* out, std::FILE* err) {
    ImportBatchItems = 2;
    ImportUnitMs = 0;
    return ImportCatalogFile("list.csv", ImportFormat::Csv, MarcImportOptions{}, out, err, false, "rejects.csv");
  };
  int journals = 0;
  const WritePick journal = JournalHeader(true);
  ASSERT_GT(CutAt(
                [&] {
                  std::FILE* sink = std::fopen("/dev/null", "w");
                  importWithRejects(sink, sink);
                  std::fclose(sink);
                },
                [&](const Step& s) { return journal(s) && ++journals == 2; }, FaultKind::EndBeforeWrite),
            0);
  ASSERT_FALSE(std::filesystem::exists("rejects.csv"));

  FreshRun();
  std::FILE* err = std::tmpfile();
  importWithRejects(err, err);
  EXPECT_NE(ImportOutput(err).find("rejects.csv will not hold the rows refused through line 4: the earlier run "
                                   "ended before writing them"),
            std::string::npos)
      << ImportOutput(err);
  std::fclose(err);
}

// The command line's entry once kept no SHLV.IMP: a second run stored the
// list again from its start.
const ResumeCase ResumeCases[] = {{"WithReferenceNumbers", true, false},
                                  {"WithoutReferenceNumbers", false, false},
                                  {"ThroughTheCommandLinesEntry", false, true}};
INSTANTIATE_TEST_SUITE_P(Lists, CutImport, ::testing::ValuesIn(ResumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.Name; });

}  // namespace
