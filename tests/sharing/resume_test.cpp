// An import cut off after some of its units: the items of the units that
// committed are stored, SHLV.IMP says how far it got, and a second run of
// the same list goes on from the first item not stored, storing each item
// once, whether the list gives reference numbers or not.
#include "durability.h"

#include <tests/support/shell.h>

#include <fstream>

namespace {

using namespace durability_test;

struct ResumeCase {
  const char* Name;
  bool Numbered;     // the list gives reference numbers (else the next numbers are taken)
  bool AsTheProgram;  // both runs through the command line's entry, ImportCatalogFile
  bool Marc = false;  // a MARCXML file of records from another catalog (so without numbers)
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
std::string ListName = "list.csv";

// The import of the list in units of two items.
int ImportListTo(std::FILE* out, std::FILE* err) {
  ImportBatchItems = 2;
  ImportUnitMs = 0;
  return AsTheProgram ? ImportCatalogFile(ListName, ImportFormat::Guess, MarcImportOptions{}, out, err)
                      : ImportCatalogCsv(ListName, out, err);
}

void ImportList() {
  std::FILE* sink = std::fopen("/dev/null", "w");
  ImportListTo(sink, sink);
  std::fclose(sink);
}

TEST_P(CutImport, ASecondRunGoesOnFromTheFirstItemNotStored) {
  const ResumeCase& c = GetParam();
  AsTheProgram = c.AsTheProgram || c.Marc;
  ListName = c.Marc ? "list.xml" : "list.csv";
  std::ofstream list(ListName);
  if (c.Marc) {
    list << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n";
    for (int i = 0; i < 6; ++i)
      list << "<record><leader>00000nam a2200000 a 4500</leader><datafield tag=\"245\" ind1=\"0\" ind2=\"0\">"
           << "<subfield code=\"a\">Listed " << i << "</subfield></datafield></record>\n";
    list << "</collection>\n";
  } else {
    list << "refno,title\n";
    for (int i = 0; i < 6; ++i) list << (c.Numbered ? std::to_string(20 + i) : "") << ",Listed " << i << "\n";
  }
  list.close();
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
  const std::string resumed = c.Marc ? "an earlier run of list.xml stored 2 items, through record 2; going on after it"
                                     : "an earlier run of list.csv stored 2 items, through line 3; going on after it";
  EXPECT_NE(ImportOutput(err).find(resumed), std::string::npos)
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

// The refusals of rows before the cut are the first run's, whether the row
// check or the reading of the list found them: the second run neither
// writes them to its rejects nor counts them.
TEST_F(DurableLibrary, ARejectRunGoneOnAfterACutSaysItsRejectsLackTheEarlierRunsRefusals) {
  std::ofstream("list.csv") << "refno,title\nabc,Refused\n\"7\"x,Refused by its quotes\n,Listed 0\n,Listed 1\n"
                               ",Listed 2\n,Listed 3\n";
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
  EXPECT_EQ(importWithRejects(err, err), 0) << ImportOutput(err);
  EXPECT_NE(ImportOutput(err).find("rejects.csv will not hold the rows refused through line 5: the earlier run "
                                   "ended before writing them"),
            std::string::npos)
      << ImportOutput(err);
  std::fclose(err);
  EXPECT_FALSE(std::filesystem::exists("rejects.csv")) << ReadAll("rejects.csv");
}

// The command line's entry once kept no SHLV.IMP, and a MARC file never
// did: a second run stored the list again from its start.
const ResumeCase ResumeCases[] = {{"WithReferenceNumbers", true, false},
                                  {"WithoutReferenceNumbers", false, false},
                                  {"ThroughTheCommandLinesEntry", false, true},
                                  {"MarcRecordsFromAnotherCatalog", false, true, true}};
INSTANTIATE_TEST_SUITE_P(Lists, CutImport, ::testing::ValuesIn(ResumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.Name; });

}  // namespace
