// Crash sweeps: each writer's small workload (three items typed on the form,
// ten imported in batches of three, the ten in one unit that spills at
// every page, the menu's rebuild of ten items) is cut at every one of its
// record writes in turn (the process ended just before or just after the
// write, or the write failing as on a full disk, or a sync failing), and the
// library is then opened as the next run would open it. It must be sound,
// hold every item whose commit had finished, hold a cut-off item whole or
// not at all, and offer a reference number above every one in use.
#include "sharing.h"

#include <platform/journal.h>

#include <cerrno>
#include <fstream>

namespace {

// One item of a workload: reference number i, notes when i is odd, i % 3
// subjects.
struct PlannedItem {
  long RefNo;
  bool Notes;
  int Subjects;
};

PlannedItem Planned(long i) { return {i, i % 2 == 1, static_cast<int>(i % 3)}; }

struct Workload {
  std::string Name;
  std::function<void()> Run;       // in the library folder, as a fresh program would
  int Items;                       // items 1..Items, as Planned gives them
  std::vector<int> CommittedItems; // items stored once the k-th commit is done (k from 1)
  int Before = 0;                  // items 1..Before stored before the run
};

TypedItem FormItem(long i) {
  const PlannedItem p = Planned(i);
  TypedItem item;
  item.Title = "Item " + std::to_string(i) + " of the sweep";
  item.Author = "Author " + std::to_string(i);
  item.Notes1 = p.Notes ? "Notes of " + std::to_string(i) : " ";
  for (int s = 0; s < p.Subjects; ++s) item.Subjects.push_back("Subject " + std::to_string(s + 1));
  return item;
}

Workload FormWorkload() {
  return {"form",
          [] {
            std::string keys;
            for (long i = 1; i <= 3; ++i) keys += PassKeys(FormItem(i)) + "S";
            ScriptKeys(keys + "\x1b" "E");
            RunAdding();
          },
          3,
          {1, 2, 3}};
}

std::string ImportCsv(int items) {
  std::string csv = "refno,author,title,notes1,subject1,subject2\n";
  for (long i = 1; i <= items; ++i) {
    const PlannedItem p = Planned(i);
    csv += std::to_string(i) + ",Author " + std::to_string(i) + ",Item " + std::to_string(i) + "," +
           (p.Notes ? "Notes of " + std::to_string(i) : "") + "," + (p.Subjects >= 1 ? "Subject 1" : "") + "," +
           (p.Subjects >= 2 ? "Subject 2" : "") + "\n";
  }
  return csv;
}

Workload ImportWorkload() {
  return {"import",
          [] {
            ImportBatchItems = 3;
            ImportUnitMs = 0;  // units of three items, however long they take
            std::FILE* sink = std::fopen("/dev/null", "w");
            ImportCatalogCsv("items.csv", sink, sink);
            std::fclose(sink);
          },
          10,
          {3, 6, 9, 10}};
}

// The same ten items in one unit that spills at every page it takes on.
Workload SpillingImportWorkload() {
  return {"spilling import",
          [] {
            ImportBatchItems = 64;
            ImportUnitMs = 0;
            SetUnitHoldLimitForTest(1);
            std::FILE* sink = std::fopen("/dev/null", "w");
            ImportCatalogCsv("items.csv", sink, sink);
            std::fclose(sink);
          },
          10,
          {10}};
}

// The rebuild from the menu on a library of ten items, a unit per phase.
Workload RebuildWorkload() {
  return {"rebuild",
          [] {
            ScriptKeys("Y");
            RebuildIndexes();
          },
          10,
          std::vector<int>(RebuildPhaseCount, 10),
          10};
}

enum class Cut { EndBefore, EndAfter, DiskFull, SyncFails };

// A sweep in three parts (cuts 1, 4, 7 ...; 2, 5, 8 ...; 3, 6, 9 ...), so
// each part is a short test of its own that runs beside the others.
struct SweepCase {
  const char* Name;
  Workload (*Make)();
  Cut How;
  int Part;  // the first cut; then every third
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.Name; }

class CrashSweep : public ::testing::TestWithParam<SweepCase>, protected SweepFolders {
 protected:
  CrashSweep() : SweepFolders("shelvox-crash") {}
  using SweepFolders::Run;  // the folder, not the test\'s Run()

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterTemplate());
    FreshRun();
    CatalogConfig = LibrarySettings("Sweep", "", 'Y');
    CreateLibraryFiles();
    std::ofstream("items.csv") << ImportCsv(10);
  }

  void Sweep(const Workload& w, Cut cut, int part) {
    if (w.Before > 0) {
      // The items there before, imported into the template once.
      ASSERT_EQ(chdir(Template.c_str()), 0);
      FreshRun();
      ImportBatchItems = 64;
      std::FILE* sink = std::fopen("/dev/null", "w");
      ASSERT_EQ(ImportCatalogCsv("items.csv", sink, sink), 0);
      std::fclose(sink);
      FreshRun();
    }
    FreshCopy();
    long writes = 0, syncs = 0;
    const std::vector<CommitPoint> commits = TraceCommits(w.Run, writes, syncs);
    ASSERT_EQ(commits.size(), w.CommittedItems.size()) << w.Name << ": commits of the whole run";
    const long last = cut == Cut::SyncFails ? syncs : writes;
    ASSERT_GT(last, 0);
    for (long n = part; n <= last; n += 3) {
      FreshCopy();
      InChild([&] {
        FreshRun();
        switch (cut) {
          case Cut::EndBefore: SetFaultForTest(FaultKind::EndBeforeWrite, n); break;
          case Cut::EndAfter: SetFaultForTest(FaultKind::EndAfterWrite, n); break;
          case Cut::DiskFull: SetFaultForTest(FaultKind::FailWrite, n, ENOSPC); break;
          case Cut::SyncFails: SetFaultForTest(FaultKind::FailSync, n, EIO); break;
        }
        w.Run();
      });
      // Writes that reached the file: all before the n-th, and the n-th too
      // when the end came after it.
      const long done = cut == Cut::EndAfter ? n : n - 1;
      int committed = w.Before;
      for (size_t k = 0; k < commits.size(); ++k)
        if ((cut == Cut::SyncFails ? commits[k].Syncs : commits[k].Writes) <= done) committed = w.CommittedItems[k];
      const LibraryVerdict v = OpenAsNextRun();
      const std::string at = w.Name + " cut at " + (cut == Cut::SyncFails ? "sync " : "write ") + std::to_string(n);
      ASSERT_TRUE(v.Problems.empty()) << at << ":\n  " << ::testing::PrintToString(v.Problems);
      for (int i = 1; i <= committed; ++i) EXPECT_TRUE(v.Items.count(i)) << at << ": committed item " << i << " lost";
      for (const auto& [refNo, book] : v.Items) {
        ASSERT_TRUE(refNo >= 1 && refNo <= w.Items) << at << ": item " << refNo;
        const PlannedItem p = Planned(refNo);
        EXPECT_EQ(PartsOf(v, *book), std::make_pair(p.Notes ? 1 : 0, p.Subjects)) << at << ": item " << refNo;
      }
      if (HasFailure()) return;
    }
  }
};

// The rebuild writes each index over where it lies, with no copy of its old
// bytes: a run ended after any of its writes, or any write failing as on a
// full disk, the keyword index's pages all changing (a new KeywordSource)
// and each index many pages long, must leave the next run every index
// sound, and the keyword index the old one or the new one whole.
TEST_F(CrashSweep, ARebuildCutAnywhereLeavesNoTornIndex) {
  FreshRun();
  ImportBatchItems = 64;
  std::ofstream("items.csv") << ImportCsv(300);
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(ImportCatalogCsv("items.csv", sink, sink), 0);
  std::fclose(sink);
  FreshRun();
  auto keywords = [](const CatalogContents& c, const char* source) {
    CatalogData data;
    for (const auto& entry : c.Books) data.Books.push_back(entry);
    for (const auto& [n, subject] : c.Subjects) data.Subjects.push_back(subject);
    for (const auto& [n, note] : c.Notes) data.Notes.push_back(note);
    IndexEntries entries;
    for (const KeywordEntry& e : KeywordEntriesOfData(data, ParseKeywordSource(source)))
      entries.emplace_back(e.Key, e.Ref);
    return entries;
  };
  CatalogConfig.KeywordSource = "TSN";
  WriteConfiguration(CatalogConfig);
  auto rebuild = [] {
    ScriptKeys("Y");
    RebuildIndexes();
  };
  FreshCopy();
  long writes = 0, syncs = 0;
  ASSERT_EQ(TraceCommits(rebuild, writes, syncs).size(), size_t{RebuildPhaseCount});
  // The process ended after a write, or a write failing as on a full disk.
  for (const bool full : {false, true}) {
    for (long n = 1; n <= writes; ++n) {
      FreshCopy();
      InChild([&] {
        FreshRun();
        if (full)
          SetFaultForTest(FaultKind::FailWrite, n, ENOSPC);
        else
          SetFaultForTest(FaultKind::EndAfterWrite, n);
        rebuild();
      });
      const LibraryVerdict v = OpenAsNextRun();
      const std::string at = std::string(full ? "disk full at write " : "cut after write ") + std::to_string(n);
      ASSERT_TRUE(v.Problems.empty()) << at << ":\n  " << ::testing::PrintToString(v.Problems);
      EXPECT_EQ(v.Items.size(), 300u) << at;
      const IndexEntries& stored = v.Contents.Entries.at(CatalogFileId::KeywordIndex);
      EXPECT_TRUE(stored == keywords(v.Contents, "T") || stored == keywords(v.Contents, "TSN"))
          << at << ": the keyword index is neither the old one nor the new one";
      if (HasFailure()) return;
    }
  }
}

TEST_P(CrashSweep, NextRunFindsEveryCommittedItemAndNoHalfItem) {
  const SweepCase& c = GetParam();
  Sweep(c.Make(), c.How, c.Part);
}

const SweepCase SweepCases[] = {
    {"FormEndedBeforeWritePart1", FormWorkload, Cut::EndBefore, 1},
    {"FormEndedBeforeWritePart2", FormWorkload, Cut::EndBefore, 2},
    {"FormEndedBeforeWritePart3", FormWorkload, Cut::EndBefore, 3},
    {"FormEndedAfterWritePart1", FormWorkload, Cut::EndAfter, 1},
    {"FormEndedAfterWritePart2", FormWorkload, Cut::EndAfter, 2},
    {"FormEndedAfterWritePart3", FormWorkload, Cut::EndAfter, 3},
    {"FormDiskFullAtWritePart1", FormWorkload, Cut::DiskFull, 1},
    {"FormDiskFullAtWritePart2", FormWorkload, Cut::DiskFull, 2},
    {"FormDiskFullAtWritePart3", FormWorkload, Cut::DiskFull, 3},
    {"FormSyncFailingPart1", FormWorkload, Cut::SyncFails, 1},
    {"FormSyncFailingPart2", FormWorkload, Cut::SyncFails, 2},
    {"FormSyncFailingPart3", FormWorkload, Cut::SyncFails, 3},
    {"ImportEndedBeforeWritePart1", ImportWorkload, Cut::EndBefore, 1},
    {"ImportEndedBeforeWritePart2", ImportWorkload, Cut::EndBefore, 2},
    {"ImportEndedBeforeWritePart3", ImportWorkload, Cut::EndBefore, 3},
    {"ImportEndedAfterWritePart1", ImportWorkload, Cut::EndAfter, 1},
    {"ImportEndedAfterWritePart2", ImportWorkload, Cut::EndAfter, 2},
    {"ImportEndedAfterWritePart3", ImportWorkload, Cut::EndAfter, 3},
    {"ImportDiskFullAtWritePart1", ImportWorkload, Cut::DiskFull, 1},
    {"ImportDiskFullAtWritePart2", ImportWorkload, Cut::DiskFull, 2},
    {"ImportDiskFullAtWritePart3", ImportWorkload, Cut::DiskFull, 3},
    {"ImportSyncFailingPart1", ImportWorkload, Cut::SyncFails, 1},
    {"ImportSyncFailingPart2", ImportWorkload, Cut::SyncFails, 2},
    {"ImportSyncFailingPart3", ImportWorkload, Cut::SyncFails, 3},
    {"SpillingImportEndedBeforeWritePart1", SpillingImportWorkload, Cut::EndBefore, 1},
    {"SpillingImportEndedBeforeWritePart2", SpillingImportWorkload, Cut::EndBefore, 2},
    {"SpillingImportEndedBeforeWritePart3", SpillingImportWorkload, Cut::EndBefore, 3},
    {"SpillingImportEndedAfterWritePart1", SpillingImportWorkload, Cut::EndAfter, 1},
    {"SpillingImportEndedAfterWritePart2", SpillingImportWorkload, Cut::EndAfter, 2},
    {"SpillingImportEndedAfterWritePart3", SpillingImportWorkload, Cut::EndAfter, 3},
    {"SpillingImportDiskFullAtWritePart1", SpillingImportWorkload, Cut::DiskFull, 1},
    {"SpillingImportDiskFullAtWritePart2", SpillingImportWorkload, Cut::DiskFull, 2},
    {"SpillingImportDiskFullAtWritePart3", SpillingImportWorkload, Cut::DiskFull, 3},
    {"SpillingImportSyncFailingPart1", SpillingImportWorkload, Cut::SyncFails, 1},
    {"SpillingImportSyncFailingPart2", SpillingImportWorkload, Cut::SyncFails, 2},
    {"SpillingImportSyncFailingPart3", SpillingImportWorkload, Cut::SyncFails, 3},
    {"RebuildEndedBeforeWritePart1", RebuildWorkload, Cut::EndBefore, 1},
    {"RebuildEndedBeforeWritePart2", RebuildWorkload, Cut::EndBefore, 2},
    {"RebuildEndedBeforeWritePart3", RebuildWorkload, Cut::EndBefore, 3},
    {"RebuildEndedAfterWritePart1", RebuildWorkload, Cut::EndAfter, 1},
    {"RebuildEndedAfterWritePart2", RebuildWorkload, Cut::EndAfter, 2},
    {"RebuildEndedAfterWritePart3", RebuildWorkload, Cut::EndAfter, 3},
    {"RebuildDiskFullAtWritePart1", RebuildWorkload, Cut::DiskFull, 1},
    {"RebuildDiskFullAtWritePart2", RebuildWorkload, Cut::DiskFull, 2},
    {"RebuildDiskFullAtWritePart3", RebuildWorkload, Cut::DiskFull, 3},
    {"RebuildSyncFailingPart1", RebuildWorkload, Cut::SyncFails, 1},
    {"RebuildSyncFailingPart2", RebuildWorkload, Cut::SyncFails, 2},
    {"RebuildSyncFailingPart3", RebuildWorkload, Cut::SyncFails, 3},
};

INSTANTIATE_TEST_SUITE_P(Writers, CrashSweep, ::testing::ValuesIn(SweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.Name; });

}  // namespace
