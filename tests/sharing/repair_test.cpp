// A book record that the engine cannot have written (zero-filled, or with a
// reference number that is empty or not a number): shelvox-check reports
// it, the recovery deletes it and rebuilds the indexes, and no catalog
// lists it.
#include "durability.h"

#include <fstream>

namespace {

using namespace durability_test;

struct ImpossibleCase {
  const char* Name;
  bool ZeroFilled;    // all zeros: a file whose length reached the disk but not its last page
  std::string RefNo;  // otherwise: a live record with this reference number
};
void PrintTo(const ImpossibleCase& c, std::ostream* os) { *os << c.Name; }

class ImpossibleBook : public DurableLibrary, public ::testing::WithParamInterface<ImpossibleCase> {};

TEST_P(ImpossibleBook, IsReportedByTheCheckAndRemovedByTheRecovery) {
  const ImpossibleCase& c = GetParam();
  BookImage image{};
  if (!c.ZeroFilled) {
    BookRecord ghost;
    ghost.RefNo = c.RefNo;
    ghost.Title = Padded("Ghost", TitleLength);
    image = EncodeBookRecord(ghost);
  }
  std::ofstream(CatalogFileName(CatalogFileId::BookFile), std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  const changing_test::ToolRun check = changing_test::RunCheckTool(Dir.Path);
  EXPECT_EQ(check.Code, 1) << check.Out;
  EXPECT_NE(check.Out.find("book record 4 cannot be an item"), std::string::npos) << check.Out;

  // A cut-off unit's mark: the next run recovers.
  std::vector<uint8_t> lock = FileBytes(LockFileName);
  lock.resize(LockRecordSize, 0);
  lock[0] = 1;
  std::ofstream(LockFileName, std::ios::binary).write(reinterpret_cast<const char*>(lock.data()), LockRecordSize);
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Recovered);
  EXPECT_EQ(RecoveryRepairs, 1);
  EXPECT_EQ(v.Problems, std::vector<std::string>{});
  std::vector<std::string> titles;
  for (const auto& [n, book] : v.Contents.Books) titles.push_back(Trimmed(book.Title));
  EXPECT_EQ(titles, (std::vector<std::string>{"Emma", "Agnes Grey", "Sylvie and Bruno"}));
  EXPECT_EQ(PartsOf(v, *v.Items.at(7)), std::make_pair(1, 3));
  const changing_test::ToolRun after = changing_test::RunCheckTool(Dir.Path);
  EXPECT_EQ(after.Code, 0) << after.Out;
}

const ImpossibleCase ImpossibleCases[] = {
    {"ZeroFilled", true, ""},
    {"BlankReferenceNumber", false, "     "},
    {"LettersInTheReferenceNumber", false, "  A12"},
};
INSTANTIATE_TEST_SUITE_P(Records, ImpossibleBook, ::testing::ValuesIn(ImpossibleCases),
                         [](const ::testing::TestParamInfo<ImpossibleCase>& info) { return info.param.Name; });

}  // namespace
