// Rules of the commit, the recovery and the rebuild that the crash sweeps
// cannot tell apart from their faults: a committed change leaves no intent
// behind, a change cut off after it was marked rolled forward is kept and
// one cut off before is undone, a recovery cut off is done again by the
// next run, a reader keeps its place over another program's commit, and
// the rebuild's room check counts the space the old indexes give back.
#include "durability.h"

#include <fstream>

namespace {

using namespace durability_test;

// Item 7's title, notes and subjects as the next run finds them.
std::string ItemSeven(const LibraryVerdict& v) {
  const BookRecord& book = *v.Items.at(7);
  std::string s = Trimmed(book.Title) + " |";
  for (const auto& [n, note] : v.Contents.Notes)
    if (note.RefNo == book.RefNo) s += " " + Trimmed(note.Line1);
  s += " |";
  for (const auto& [n, subject] : v.Contents.Subjects)
    if (subject.RefNo == book.RefNo) s += " " + Trimmed(subject.Subject);
  return s;
}
const std::string SevenBefore = "Agnes Grey | Second copy | GOVERNESSES FAMILIES YORKSHIRE";
const std::string SevenChanged = "Wildfell Hall | Second copy | GOVERNESSES FAMILIES YORKSHIRE";

using Rules = DurableLibrary;

TEST_F(Rules, ACommittedChangeLeavesNoIntentForALaterRecoveryToUndo) {
  InChild([] {
    FreshRun();
    ChangeOnTheForm();
  });
  FreshRun();
  EXPECT_EQ(ReadChangeIntent().State, ChangeIntentState::None);
  CutOffAdd();  // the next unit is cut off: its recovery must leave the change be
  ASSERT_TRUE(LibraryMarkedForRecovery());
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Recovered);
  ASSERT_EQ(v.Problems, std::vector<std::string>{});
  EXPECT_EQ(ItemSeven(v), SevenChanged);
}

// The change of item 7 cut where its intent's header is written: whether
// the recovery keeps the change or writes the old records back.
struct ChangeCut {
  const char* Name;
  ChangeIntentState Header;  // the header write the cut falls on
  FaultKind How;
  ChangeIntentState Left;  // what the cut leaves in SHLV.LCK
  const std::string* Found;
};
void PrintTo(const ChangeCut& c, std::ostream* os) { *os << c.Name; }

class CutChange : public DurableLibrary, public ::testing::WithParamInterface<ChangeCut> {};

TEST_P(CutChange, IsRecoveredAsTheIntentSays) {
  const ChangeCut& c = GetParam();
  ASSERT_GT(CutAt(ChangeOnTheForm, IntentHeader(c.Header), c.How), 0);
  FreshRun();
  ASSERT_EQ(ReadChangeIntent().State, c.Left);
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_TRUE(v.Recovered);
  ASSERT_EQ(v.Problems, std::vector<std::string>{});
  EXPECT_EQ(ItemSeven(v), *c.Found);
  FreshRun();
  EXPECT_EQ(ReadChangeIntent().State, ChangeIntentState::None);
}

const ChangeCut ChangeCuts[] = {
    {"JustPending", ChangeIntentState::Pending, FaultKind::EndAfterWrite, ChangeIntentState::Pending, &SevenBefore},
    // Every new record is written, but the intent still says pending.
    {"AllWrittenNotYetRolledForward", ChangeIntentState::RolledForward, FaultKind::EndBeforeWrite,
     ChangeIntentState::Pending, &SevenBefore},
    {"RolledForward", ChangeIntentState::RolledForward, FaultKind::EndAfterWrite, ChangeIntentState::RolledForward,
     &SevenChanged},
};
INSTANTIATE_TEST_SUITE_P(Cuts, CutChange, ::testing::ValuesIn(ChangeCuts),
                         [](const ::testing::TestParamInfo<ChangeCut>& info) { return info.param.Name; });

// The recovery of a cut-off add, itself cut off at its first write, in its
// middle (the rebuild under way) and at its last (the mark cleared): the
// next run recovers again and finds every item whole.
TEST_F(Rules, ARecoveryCutOffIsDoneAgainByTheNextRun) {
  CutOffAdd();
  const FolderBytes marked = TakeFolder();
  const std::vector<Step> steps = RecordRun(OpenToRead);
  long writes = 0;
  for (const Step& s : steps) writes = std::max(writes, s.WriteNumber);
  ASSERT_GT(writes, 3);
  for (const long cut : {1L, writes / 2, writes}) {
    PutFolder(marked);
    EXPECT_EQ(InChild([cut] {
                FreshRun();
                SetFaultForTest(FaultKind::EndBeforeWrite, cut);
                OpenToRead();
              }),
              FaultExitCode);
    FreshRun();
    EXPECT_TRUE(LibraryMarkedForRecovery()) << "cut at write " << cut;
    const LibraryVerdict v = OpenAsNextRun();
    EXPECT_TRUE(v.Recovered) << "cut at write " << cut;
    EXPECT_EQ(v.Problems, std::vector<std::string>{}) << "cut at write " << cut;
    for (long k : {5L, 7L, 9L}) EXPECT_TRUE(v.Items.count(k)) << "cut at write " << cut << ": item " << k;
  }
}

// A reader in the title catalog (a unique index) or on an item's subjects
// (a reference index with duplicates) keeps its place while another
// program commits around it: items filed before it, enough to split the
// pages, or its own entry gone.
struct PlaceCase {
  const char* Name;
  CatalogFileId Index;
  std::string Key;         // the reader's entry (its key's start, for a title)
  int Further;             // entries stepped on from the first at or after Key
  bool Gone;               // the other program removes the entry itself
  std::string Next;        // the title (or the subject) of the record the reader steps to next
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }

class ReaderPlace : public DurableLibrary, public ::testing::WithParamInterface<PlaceCase> {};

// Items 100 on, filed before every title of the library in units of
// eight, and item 7 given a new title or not.
void OtherProgramCommits(bool changeSeven) {
  std::string csv = "refno,title,subject1\n";
  for (long refNo = 100; refNo < 160; ++refNo) csv += std::to_string(refNo) + ",Aardvark " + std::to_string(refNo) + ",ANIMALS\n";
  std::ofstream("more.csv") << csv;
  FreshRun();
  ImportBatchItems = 8;
  ImportUnitMs = 0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (ImportCatalogCsv("more.csv", sink, sink) != 0) _exit(4);
  std::fclose(sink);
  if (changeSeven) {
    FreshRun();
    ChangeOnTheForm();
  }
}

TEST_P(ReaderPlace, IsKeptOverAnotherProgramsCommit) {
  const PlaceCase& c = GetParam();
  FreshRun();
  BeginReading();
  OpenCatalogFiles();
  IndexFile& ix = CatalogFiles.*CatalogFileInfo(c.Index).Index;
  std::string key = c.Key;
  int16_t ref = 0;
  IndexSeek(ix, ref, key);
  for (int i = 0; i < c.Further; ++i) IndexNext(ix, ref, key);
  ASSERT_TRUE(EngineOk);
  const std::string at = key;
  ScriptAction([&] { EXPECT_EQ(InChild([&] { OtherProgramCommits(c.Gone); }), 0); });
  ScriptKeys("x");
  ReadKey();
  int16_t r = 0;
  std::string k;
  if (!c.Gone) {
    ASSERT_TRUE(IndexCurrentEntry(ix, r, k));
    EXPECT_EQ(k, at);
    EXPECT_EQ(r, ref);
  }
  IndexNext(ix, r, k);
  ASSERT_TRUE(EngineOk);
  BookRecord book;
  if (c.Index == CatalogFileId::SubjectRefIndex) {
    SubjectRecord subject;
    ReadSubjectRecord(CatalogFiles.SubjectFile, r, subject);
    EXPECT_EQ(Trimmed(subject.Subject), c.Next);
  } else {
    ReadBookRecord(CatalogFiles.BookFile, r, book);
    EXPECT_EQ(Trimmed(book.Title), c.Next);
  }
  CloseCatalogFiles();
  EndReading();
}

const PlaceCase PlaceCases[] = {
    {"TitleStillThere", CatalogFileId::TitleIndex, MakeTitleCatalogKey("Bronte, Anne", "Agnes Grey"), 0, false,
     "Emma"},
    {"TitleGone", CatalogFileId::TitleIndex, MakeTitleCatalogKey("Bronte, Anne", "Agnes Grey"), 0, true, "Emma"},
    // Item 7's subjects by record order: GOVERNESSES, FAMILIES, YORKSHIRE;
    // the reader on the second of the three equal keys.
    {"SubjectAmongEqualKeys", CatalogFileId::SubjectRefIndex, FormatRefNo(7), 1, false, "YORKSHIRE"},
};
INSTANTIATE_TEST_SUITE_P(Readers, ReaderPlace, ::testing::ValuesIn(PlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.Name; });

// The rebuild on a disk with no free space at all: it can go on only on
// the room the old index files give back when they are made anew, and
// does when they hold more than the new ones can take.
TEST_F(Rules, TheRebuildsRoomCheckCountsTheSpaceTheOldIndexesFree) {
  for (const bool oldIndexesLarge : {false, true}) {
    for (const CatalogFileEntry& entry : CatalogFileTable)
      if (entry.IsIndex) std::filesystem::resize_file(CatalogFileName(entry.Id), oldIndexesLarge ? 1 << 20 : 0);
    FreshRun();
    SetFreeSpaceForTest([](std::string_view) { return 0.0; });
    ASSERT_TRUE(BeginWriting());
    const RebuildResult result = RebuildCatalogIndexes(RebuildHooks{});
    EndWriting();
    for (int p = 0; p < RebuildPhaseCount; ++p) {
      // Without the book phase the subject phase is not tried.
      const RebuildOutcome refused =
          p == static_cast<int>(RebuildPhase::Subject) ? RebuildOutcome::Skipped : RebuildOutcome::IndexNotCreated;
      EXPECT_EQ(result.Phases[static_cast<size_t>(p)].Outcome, oldIndexesLarge ? RebuildOutcome::Done : refused)
          << RebuildPhaseName(static_cast<RebuildPhase>(p)) << ", "
          << (oldIndexesLarge ? "old indexes of a megabyte each" : "old indexes emptied");
    }
  }
  const CatalogContents c = ReadCatalog();
  std::vector<int16_t> titled;
  for (const auto& [key, ref] : c.Entries.at(CatalogFileId::TitleIndex)) titled.push_back(ref);
  std::vector<int16_t> books;
  for (const auto& [n, book] : c.Books) books.push_back(n);
  std::sort(titled.begin(), titled.end());
  EXPECT_EQ(titled, books) << "every item in the rebuilt title catalog";
}

}  // namespace
