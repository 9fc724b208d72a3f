// Crash sweeps of the change and the delete: a library of three items, the
// middle one with notes and eight subjects (three past the form's five, as
// a record from another catalog brings them), and one unit that changes
// that item (title, notes and every subject line, the three past the lines
// kept) or deletes it. The unit is cut at
// every one of its writes in turn (the process ended just before or just
// after the write, or the write failing as on a full disk), and the library
// is then opened as the next run would open it. It must recover, pass the
// integrity check and shelvox-check, keep the other two items whole in
// every index, and hold the middle item wholly as it was or wholly as the
// unit left it.
#include "sharing.h"

#include <configure/configure.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>
#include <tests/catalog/changing_library.h>

#include <cerrno>

namespace {

const long Middle = 2;

struct ItemText {
  std::string Title;
  std::string Notes;  // "" for none
  std::vector<std::string> Subjects;
};

ItemText Before(long i) {
  if (i == Middle)
    return {"Item 2 of the sweep",
            "Notes of 2",
            {"SUBJECT 1", "SUBJECT 2", "SUBJECT 3", "SUBJECT 4", "SUBJECT 5", "SUBJECT 6", "SUBJECT 7", "SUBJECT 8"}};
  if (i == 1) return {"Item 1 of the sweep", "Notes of 1", {"SUBJECT 1"}};
  return {"Item 3 of the sweep", "", {"SUBJECT 1", "SUBJECT 2"}};
}

// The form's five lines as the change types them; the subjects past them
// stay.
const std::vector<std::string> ChangedLines = {"NEW SUBJECT A", "NEW SUBJECT B", "NEW SUBJECT C", "", ""};
const ItemText Changed = {"Item 2 as changed",
                          "New notes of 2",
                          {"NEW SUBJECT A", "NEW SUBJECT B", "NEW SUBJECT C", "SUBJECT 6", "SUBJECT 7", "SUBJECT 8"}};

// The three items, each stored by the item store as the import stores
// them, and committed.
void StoreLibrary() {
  ASSERT_TRUE(BeginWriting());
  OpenCatalogFiles();
  for (long i = 1; i <= 3; ++i) {
    const ItemText t = Before(i);
    CatalogItem item;
    item.Book.RefNo = FormatRefNo(i);
    item.Book.Author = Padded("Author " + std::to_string(i), AuthorLength);
    item.Book.Title = Padded(t.Title, TitleLength);
    item.NoteLines = {t.Notes.empty() ? "" : Padded(t.Notes, NoteLineLength), Padded("", NoteLineLength)};
    for (size_t s = 0; s < t.Subjects.size(); ++s) {
      const std::string line = Padded(t.Subjects[s], SubjectLength);
      if (s < MaxItemSubjects)
        item.SubjectLines[s] = line;
      else
        item.MoreSubjects.push_back(line);
    }
    ASSERT_TRUE(StoreNewItem(item).Stored()) << t.Title;
  }
  CommitStoredItems();
  CloseCatalogFiles();
  WriteNextNumberFile(NextNumberFile, FormatRefNo(4));
  EndWriting();
}

// What the next run finds of item i, as text to compare.
ItemText Found(const LibraryVerdict& v, long i) {
  ItemText t;
  const BookRecord& book = *v.Items.at(i);
  t.Title = Trimmed(book.Title);
  for (const auto& [n, note] : v.Contents.Notes)
    if (note.RefNo == book.RefNo) t.Notes += (t.Notes.empty() ? "" : "|") + Trimmed(note.Line1);
  for (const auto& [n, subject] : v.Contents.Subjects)
    if (subject.RefNo == book.RefNo) t.Subjects.push_back(Trimmed(subject.Subject));
  std::sort(t.Subjects.begin(), t.Subjects.end());
  return t;
}

std::string Shown(const ItemText& t) {
  std::string s = "\"" + t.Title + "\" notes \"" + t.Notes + "\" subjects";
  for (const std::string& subject : t.Subjects) s += " \"" + subject + "\"";
  return s;
}

bool Same(const ItemText& a, ItemText b) {
  std::sort(b.Subjects.begin(), b.Subjects.end());
  std::vector<std::string> as = a.Subjects;
  std::sort(as.begin(), as.end());
  return a.Title == b.Title && a.Notes == b.Notes && as == b.Subjects;
}

// The change function's own steps on the middle item, as the form takes
// them: loaded, changed or deleted, committed, the files closed.
void OnMiddleItem(bool remove) {
  if (!BeginWriting()) return;
  OpenCatalogFiles();
  std::string key = FormatRefNo(Middle);
  int16_t r = 0;
  IndexFind(CatalogFiles.BookRefIndex, r, key);
  if (EngineOk) {
    LoadItem(r);
    if (remove) {
      if (DeleteItem() == DeleteOutcome::Deleted) CommitCatalogUnit();
    } else {
      ItemForm.Book.Title = Padded(Changed.Title, TitleLength);
      ItemForm.NoteLines[0] = Padded(Changed.Notes, NoteLineLength);
      for (int i = 0; i < MaxItemSubjects; ++i) ItemForm.SubjectLines[i] = Padded(ChangedLines[i], SubjectLength);
      if (StoreChangedItem() == SaveOutcome::Saved) CommitCatalogUnit();
    }
  }
  CloseCatalogFiles();
  EndWriting();
}

enum class Unit { Change, Delete };
enum class Cut { EndBefore, EndAfter, DiskFull };

// Each sweep in three parts (cuts 1, 4, 7 ...; 2, 5, 8 ...; 3, 6, 9 ...),
// so each part is a short test of its own.
struct SweepCase {
  const char* Name;
  Unit What;
  Cut How;
  int Part;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.Name; }

class ChangeSweep : public ::testing::TestWithParam<SweepCase>, protected SweepFolders {
 protected:
  ChangeSweep() : SweepFolders("shelvox-change-crash") {}
  using SweepFolders::Run;  // the folder, not the test\'s Run()

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnterTemplate());
    FreshRun();
    CatalogConfig = LibrarySettings("Sweep", "", 'Y');
    CreateLibraryFiles();
    FreshRun();
    StoreLibrary();
    FreshRun();
  }

  void Sweep(Unit what, Cut cut, int part) {
    const bool remove = what == Unit::Delete;
    FreshCopy();
    long writes = 0, syncs = 0;
    const std::vector<CommitPoint> commits = TraceCommits([remove] { OnMiddleItem(remove); }, writes, syncs);
    ASSERT_EQ(commits.size(), 1u) << "commits of the whole run";
    ASSERT_GT(writes, 6) << "writes of the whole run";
    // The traced run itself left the unit done.
    {
      const LibraryVerdict v = OpenAsNextRun();
      ASSERT_TRUE(v.Problems.empty()) << ::testing::PrintToString(v.Problems);
      if (remove)
        ASSERT_FALSE(v.Items.count(Middle));
      else
        ASSERT_TRUE(Same(Found(v, Middle), Changed)) << Shown(Found(v, Middle));
    }
    for (long n = part; n <= writes; n += 3) {
      FreshCopy();
      InChild([&] {
        FreshRun();
        switch (cut) {
          case Cut::EndBefore: SetFaultForTest(FaultKind::EndBeforeWrite, n); break;
          case Cut::EndAfter: SetFaultForTest(FaultKind::EndAfterWrite, n); break;
          case Cut::DiskFull: SetFaultForTest(FaultKind::FailWrite, n, ENOSPC); break;
        }
        OnMiddleItem(remove);
      });
      const long done = cut == Cut::EndAfter ? n : n - 1;
      const bool committed = commits[0].Writes <= done;
      const std::string at = std::string(remove ? "delete" : "change") + " cut at write " + std::to_string(n);
      const LibraryVerdict v = OpenAsNextRun();
      ASSERT_TRUE(v.Problems.empty()) << at << ":\n  " << ::testing::PrintToString(v.Problems);
      for (const auto& [refNo, book] : v.Items) ASSERT_TRUE(refNo >= 1 && refNo <= 3) << at << ": item " << refNo;
      for (long i : {1L, 3L}) {
        ASSERT_TRUE(v.Items.count(i)) << at << ": item " << i << " lost";
        EXPECT_TRUE(Same(Found(v, i), Before(i))) << at << ": item " << i << " is " << Shown(Found(v, i));
      }
      if (remove) {
        if (v.Items.count(Middle)) {
          EXPECT_TRUE(!committed && Same(Found(v, Middle), Before(Middle)))
              << at << ": the deleted item is " << Shown(Found(v, Middle));
        }
      } else {
        ASSERT_TRUE(v.Items.count(Middle)) << at << ": the changed item lost";
        EXPECT_TRUE(Same(Found(v, Middle), Before(Middle)) || Same(Found(v, Middle), Changed))
            << at << ": the changed item is partly changed: " << Shown(Found(v, Middle));
        if (committed) {
          EXPECT_TRUE(Same(Found(v, Middle), Changed)) << at << ": the committed change is " << Shown(Found(v, Middle));
        }
      }
      changing_test::ExpectCatalogSound(Run);
      if (HasFailure()) return;
    }
  }
};

TEST_P(ChangeSweep, NextRunFindsTheOtherItemsWholeAndTheItemWhole) {
  const SweepCase& c = GetParam();
  Sweep(c.What, c.How, c.Part);
}

// A change cut off with its journal whole, then the files made anew by
// configure: the old bytes of the item are not the new files' business, and
// a later recovery must not write them back.
using JournalLeft = ChangeSweep;
TEST_F(JournalLeft, IsDroppedWhenTheFilesAreMadeAnew) {
  bool whole = false;
  for (long n = 1; n < 200 && !whole; ++n) {
    FreshCopy();
    InChild([n] {
      FreshRun();
      SetFaultForTest(FaultKind::EndAfterWrite, n);
      OnMiddleItem(false);
    });
    FreshRun();
    whole = JournalPending(JournalFilePath());
  }
  ASSERT_TRUE(whole) << "no cut left the change's journal whole";
  ASSERT_TRUE(LibraryMarkedForRecovery());

  FreshRun();
  ScriptKeys("YY\r");
  CreateCatalogFiles();
  FreshRun();
  EXPECT_FALSE(JournalPending(JournalFilePath()));
  EXPECT_FALSE(LibraryMarkedForRecovery());
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Problems.empty()) << ::testing::PrintToString(v.Problems);
  EXPECT_TRUE(v.Items.empty());
}

const SweepCase SweepCases[] = {
    {"DeleteEndedBeforeWritePart1", Unit::Delete, Cut::EndBefore, 1},
    {"DeleteEndedBeforeWritePart2", Unit::Delete, Cut::EndBefore, 2},
    {"DeleteEndedBeforeWritePart3", Unit::Delete, Cut::EndBefore, 3},
    {"DeleteEndedAfterWritePart1", Unit::Delete, Cut::EndAfter, 1},
    {"DeleteEndedAfterWritePart2", Unit::Delete, Cut::EndAfter, 2},
    {"DeleteEndedAfterWritePart3", Unit::Delete, Cut::EndAfter, 3},
    {"DeleteDiskFullAtWritePart1", Unit::Delete, Cut::DiskFull, 1},
    {"DeleteDiskFullAtWritePart2", Unit::Delete, Cut::DiskFull, 2},
    {"DeleteDiskFullAtWritePart3", Unit::Delete, Cut::DiskFull, 3},
    {"ChangeEndedBeforeWritePart1", Unit::Change, Cut::EndBefore, 1},
    {"ChangeEndedBeforeWritePart2", Unit::Change, Cut::EndBefore, 2},
    {"ChangeEndedBeforeWritePart3", Unit::Change, Cut::EndBefore, 3},
    {"ChangeEndedAfterWritePart1", Unit::Change, Cut::EndAfter, 1},
    {"ChangeEndedAfterWritePart2", Unit::Change, Cut::EndAfter, 2},
    {"ChangeEndedAfterWritePart3", Unit::Change, Cut::EndAfter, 3},
    {"ChangeDiskFullAtWritePart1", Unit::Change, Cut::DiskFull, 1},
    {"ChangeDiskFullAtWritePart2", Unit::Change, Cut::DiskFull, 2},
    {"ChangeDiskFullAtWritePart3", Unit::Change, Cut::DiskFull, 3},
};

INSTANTIATE_TEST_SUITE_P(Units, ChangeSweep, ::testing::ValuesIn(SweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.Name; });

}  // namespace
