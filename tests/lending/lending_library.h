// A library for the lending tests: the catalog made by the import from a
// few items, the lending files created as circulation creates them, and
// patrons and loans made through the desk's own operations, each in a
// session of its own as the program runs them.
#pragma once

#include <lending/lending.h>
#include <tests/sharing/sharing.h>

#include <unistd.h>

#include <fstream>

namespace lending_test {

// A number as stored (right-aligned in blanks) as the desk shows it.
inline std::string Bare(const std::string& text) { return TrimBlanks(text); }

// The day the tests' loans go out on.
inline const LoanDate Day0{2027, 1, 4};

inline void FreshLendingRun() {
  FreshRun();
  LendingFiles = {};
  LendingConfig = {};
  LendingConfig.LoanLimit = 3;
  SetTodayForTest(Day0.Year, Day0.Month, Day0.Day);
}

// Items from to last, "Title n" by "Author n", added to the catalog by the
// import; a fresh run afterwards.
inline void ImportItems(int from, int last) {
  std::string csv = "refno,author,title\n";
  for (int i = from; i <= last; ++i)
    csv += std::to_string(i) + ",Author " + std::to_string(i) + ",Title " + std::to_string(i) + "\n";
  std::ofstream("items.csv") << csv;
  FreshLendingRun();
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(ImportCatalogCsv("items.csv", sink, sink), 0);
  std::fclose(sink);
  FreshLendingRun();
  CatalogConfig = LibrarySettings("Lending Test Library", "Desk", 'N');
}

// Items 1 to count.
inline void MakeCatalog(int count) {
  CatalogConfig = LibrarySettings("Lending Test Library", "Desk", 'N');
  CreateLibraryFiles();
  ImportItems(1, count);
}

inline void MakeLendingFiles() {
  ASSERT_TRUE(BeginWriting());
  CreateLendingFiles();
  EndWriting();
}

// One operation of the desk, in its own writer session, committed.
template <typename Operation>
auto AtDesk(Operation operation) {
  EXPECT_EQ(BeginLendingWrite(), LendingAccess::Ready);
  auto result = operation();
  EndLendingAccess();
  return result;
}

// A look-up in a reader's visit.
template <typename Query>
auto Looking(Query query) {
  EXPECT_EQ(BeginLendingRead(), LendingAccess::Ready);
  auto result = query();
  EndLendingAccess();
  return result;
}

inline PatronOutcome AddPatron(const std::string& number, const std::string& name, const std::string& group = "",
                               const std::string& contact = "") {
  PatronRecord p;
  p.Number = number;
  p.Name = name;
  p.Group = group;
  p.Contact = contact;
  return AtDesk([&] { return StorePatron(p, 0, TodayLoanDate()); });
}

inline CheckOutResult Lend(const std::string& patron, long refNo, LoanDate day = Day0, bool override = false) {
  return AtDesk([&] { return CheckOut(PatronNumberOf(patron), FormatRefNo(refNo), day, override); });
}

inline CheckInResult Return(long refNo, LoanDate day) {
  return AtDesk([&] { return CheckIn(FormatRefNo(refNo), day); });
}

// The rules of lending.h and every file's integrity, as one list of faults.
inline std::vector<std::string> LendingFaults() {
  return Looking([] {
    std::vector<std::string> faults = LendingRulesHold();
    for (const LendingFileEntry& e : LendingFileTable) {
      const IntegrityReport r =
          e.IsIndex ? IndexCheck(LendingFiles.*e.Index) : RecFileCheck(LendingHandle(e.Id));
      for (const std::string& p : r.Problems) faults.push_back(std::string(e.Name) + ": " + p);
    }
    return faults;
  });
}

// A library folder of the test's own: items 1-6, the lending files, two
// patrons.
class LendingLibrary : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-lending"};
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    FreshLendingRun();
    MakeCatalog(6);
    MakeLendingFiles();
    ASSERT_EQ(AddPatron("1001", "Okafor, Ada", "5B"), PatronOutcome::Saved);
    ASSERT_EQ(AddPatron("1002", "McIntyre, Ewan", "STAFF"), PatronOutcome::Saved);
  }
  void TearDown() override { EndLendingAccess(); }
};

}  // namespace lending_test

namespace lending_test {

// Every loan as "item patron", in item order.
inline std::vector<std::string> Holdings2() {
  return Looking([] {
    std::vector<std::string> lines;
    for (const auto& [key, ref] : IndexWalk(LendingFiles.LoanRefIndex)) {
      const FoundLoan l = FindLoan(key);
      lines.push_back(Bare(l.Loan.RefNo) + " " + Bare(l.Loan.Patron));
    }
    return lines;
  });
}

}  // namespace lending_test
