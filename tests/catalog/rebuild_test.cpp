// "Rebuild indexes": the question, the three phases and what they show, the
// keys they file, missing data files, index files that cannot be created,
// and after every scenario the integrity of every file and indexes equal to
// the ones the data files prescribe.
#include "catalog_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using Id = CatalogFileId;

// A text-mode attribute byte: the low half, 0x0E, is the foreground and the high half, 0, the
// background.
constexpr uint8_t YellowOnBlack = 0x0E;

// A book record as the form stores it: every text padded to its field.
BookRecord Book(int refNo, const std::string& author, const std::string& title) {
  // The author goes in exactly as given, so a test can store a truly empty text. The title and the
  // other texts are padded here.
  BookRecord b;
  b.RefNo = FormatRefNo(refNo);
  b.Author = author;
  b.Title = Padded(title, TitleLength);
  b.Publisher = Padded("PUB", PublisherLength);
  b.Source = Padded("GIFT", SourceLength);
  b.ClassNo = Padded("100", ClassNoLength);
  b.CallLetters = Padded("ABC", CallLettersLength);
  b.CopyrightYear = Padded("1990", CopyrightYearLength);
  b.CatalogDate = {1, 2, 90};
  return b;
}
// Pads the author to its full width, as typing on the form does. An empty author becomes 25
// blanks, which is not the same value as the empty text Book(…, "", …) stores; the blank-author
// and empty-author tests depend on that difference.
BookRecord TypedBook(int refNo, const std::string& author, const std::string& title) {
  return Book(refNo, Padded(author, AuthorLength), title);
}
SubjectRecord Subject(int refNo, const std::string& subject) {
  return {0, FormatRefNo(refNo), Padded(subject, SubjectLength)};
}
// Only the first of the two note lines carries text; the second is a full line of blanks.
NoteRecord Note(int refNo, const std::string& line) {
  return {0, FormatRefNo(refNo), Padded(line, NoteLineLength), Padded("", NoteLineLength)};
}

// The records of one data file in record order; those numbered in Deleted
// are deleted after all are written (so they hold free-list links).
struct DataFiles {
  // Position in each vector decides the record number: a fresh file numbers from 1, so Books[0]
  // becomes record 1.
  std::vector<BookRecord> Books;
  std::vector<SubjectRecord> Subjects;
  std::vector<NoteRecord> Notes;
  // These are record numbers, not reference numbers. The two differ as soon as a test gives its
  // items other reference numbers than 1, 2, 3 and so on.
  std::set<int16_t> DeletedBooks, DeletedSubjects, DeletedNotes;
};

// Each data file written afresh with the records; the indexes stay as they are.
void WriteDataFiles(const DataFiles& d) {
  // One lambda serves the three record types; only the add function and the vector differ. A
  // failed ASSERT inside it leaves the lambda alone, so the calls for the other files still run.
  auto write = [](Id id, auto& records, const std::set<int16_t>& deleted, auto add) {
    CreateCatalogFile(id);
    ASSERT_TRUE(EngineOk);
    // The table entry holds a pointer to member, which picks the file's slot in CatalogFiles at
    // run time.
    RecordFile& f = CatalogFiles.*CatalogFileInfo(id).Record;
    for (const auto& record : records) {
      // Receives the number the engine gave the record. The value isn't needed here, because the
      // tests count on numbers in vector order.
      int16_t n = 0;
      add(f, n, record);
    }
    // Deleting in a separate pass keeps vector positions and record numbers in step. With ten
    // books and {4, 7} deleted, the live ones are 1, 2, 3, 5, 6, 8, 9 and 10.
    for (int16_t n : deleted) RecFileDelete(f, n);
    CloseCatalogFile(id);
  };
  write(Id::BookFile, d.Books, d.DeletedBooks, AddBookRecord);
  write(Id::SubjectFile, d.Subjects, d.DeletedSubjects, AddSubjectRecord);
  write(Id::NoteFile, d.Notes, d.DeletedNotes, AddNoteRecord);
}

// A small catalog of four items with notes and subjects, two of them by
// the same author with the same title.
DataFiles FourItems() {
  // Records 1 and 3 share author and title, so their catalog keys differ only in the tie byte.
  // Record 4 has a blank author, which takes the special path of the author key. The data gives 4
  // book, 5 subject and 2 note entries, the counts YesAnswer checks.
  DataFiles d;
  d.Books = {TypedBook(1, "Baker, Ann", "Birds of the Coast"), TypedBook(2, "Carter, Bob", "Castles"),
             TypedBook(3, "Baker, Ann", "Birds of the Coast"), TypedBook(4, "", "Anonymous Tales")};
  d.Subjects = {Subject(1, "BIRDS"), Subject(1, "NATURE"), Subject(2, "ARCHITECTURE"),
                Subject(3, "BIRDS"), Subject(4, "FOLKLORE")};
  d.Notes = {Note(1, "Illustrated"), Note(3, "Second copy")};
  return d;
}

// A folder that sits under an index's name does not count as that file, so the helpers below pass
// over it instead of opening it.
bool Exists(Id id) { return fs::is_regular_file(CatalogFileName(id)); }

// Reads the live records of a data file, keyed by record number. The map's ascending order matters
// to PrescribedIndexes, which hands out tie bytes as it walks. A missing file gives an empty map.
// The file is opened and closed here, so a caller must not be holding it open.
template <typename Record, typename Read>
std::map<int16_t, Record> LiveOf(Id id, Read read) {
  std::map<int16_t, Record> records;
  if (!Exists(id)) return records;
  OpenCatalogFile(id);
  records = LiveRecords<Record>(CatalogFiles.*CatalogFileInfo(id).Record, read);
  CloseCatalogFile(id);
  return records;
}

// The entries of one index as the engine lists them, in key order. A missing index gives an empty
// list, so a comparison with the prescribed entries fails with a message rather than stopping on a
// file that cannot be opened.
IndexEntries EntriesOf(Id id) {
  if (!Exists(id)) return {};
  OpenCatalogFile(id);
  IndexEntries entries = AllEntries(CatalogFiles.*CatalogFileInfo(id).Index);
  CloseCatalogFile(id);
  return entries;
}

// Every catalog file that is there passes the engine's integrity check.
void ExpectEveryFileSound() {
  // An index that fails to open ends this function at the ASSERT, and the files after it in the
  // table go unchecked; the calling test itself carries on.
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    if (!Exists(entry.Id)) continue;
    OpenCatalogFile(entry.Id);
    ASSERT_TRUE(EngineOk) << CatalogFileName(entry.Id);
    // Index and data files have different checks, and only the matching member pointer of the
    // table entry may be followed.
    const IntegrityReport report =
        entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index) : RecFileCheck(CatalogFiles.*entry.Record);
    CloseCatalogFile(entry.Id);
    // Joined into one string so that a failure names each problem the engine found, not just the
    // file.
    std::string problems;
    for (const std::string& p : report.Problems) problems += p + "; ";
    EXPECT_TRUE(report.Ok) << CatalogFileName(entry.Id) << ": " << problems;
  }
}

// Inserts as InsertWithTieByte does, into a model of a unique index.
void TieInto(std::map<std::string, int16_t>& index, std::string key, int16_t ref) {
  // The key is a copy whose last byte is overwritten with 0, 1, 2 and so on until the map accepts
  // it. For FourItems the shared author and title give record 1 tie byte 0 and record 3 tie byte
  // 1. After 256 equal keys the record is left out without a word. The key must not be empty, as
  // back() needs a last byte.
  for (int tie = 0; tie <= 255; ++tie) {
    key.back() = static_cast<char>(tie);
    if (index.emplace(key, ref).second) return;
  }
}

// std::string compares its characters as unsigned bytes, so the map's order is plain byte order
// and a tie byte of 255 sorts after 0. That makes the list comparable with EntriesOf.
IndexEntries Listed(const std::map<std::string, int16_t>& index) { return {index.begin(), index.end()}; }

// The six indexes as the data files prescribe them: live records in record
// order, tie bytes in that order, the first of equal reference numbers.
std::map<Id, IndexEntries> PrescribedIndexes() {
  // Works out the expected entries from the data files alone and never looks at the index files,
  // so a rebuild is judged against an independent result. Record numbers ascend in all three maps.
  const auto books = LiveOf<BookRecord>(Id::BookFile, ReadBookRecord);
  const auto subjects = LiveOf<SubjectRecord>(Id::SubjectFile, ReadSubjectRecord);
  const auto notes = LiveOf<NoteRecord>(Id::NoteFile, ReadNoteRecord);
  // Five indexes hold unique keys and are modelled as maps. The subject reference index holds one
  // entry for each subject record, equal keys included, and so needs a list.
  std::map<std::string, int16_t> bookRef, author, title, subject, noteRef;
  std::vector<std::pair<std::string, int16_t>> subjectRef;
  for (const auto& [n, b] : books) {
    // emplace leaves an existing key alone, so of two books numbered 5 the one with the lower
    // record number stays. The author and title entries below are still made for both.
    bookRef.emplace(b.RefNo, n);
    TieInto(author, MakeRebuildAuthorCatalogKey(b.Author, b.Title), n);
    TieInto(title, MakeTitleCatalogKey(b.Author, b.Title), n);
  }
  // Every live subject gets a reference entry, but a catalog entry only if its book is found,
  // since that key also needs the book's author and title. With duplicate reference numbers the
  // author and title come from the first such book.
  for (const auto& [n, s] : subjects) {
    subjectRef.emplace_back(s.RefNo, n);
    auto book = bookRef.find(s.RefNo);
    if (book == bookRef.end()) continue;
    const BookRecord& b = books.at(book->second);
    TieInto(subject, MakeRebuildSubjectCatalogKey(s.Subject, b.Author, b.Title), n);
  }
  for (const auto& [n, r] : notes) noteRef.emplace(r.RefNo, n);
  // Pairs sort by key and then by record number. Reference numbers 5, 9, 5 in records 1, 2, 3
  // become (5, 1), (5, 3), (9, 2).
  std::sort(subjectRef.begin(), subjectRef.end());
  return {{Id::BookRefIndex, Listed(bookRef)}, {Id::AuthorIndex, Listed(author)},
          {Id::TitleIndex, Listed(title)},     {Id::SubjectRefIndex, subjectRef},
          {Id::SubjectIndex, Listed(subject)}, {Id::NoteRefIndex, Listed(noteRef)}};
}

// The keyword index as the data files prescribe it under the configured
// KeywordSource.
void ExpectKeywordsAsPrescribed() {
  // Gathers the live records of the three data files and has KeywordEntriesOfData derive the
  // entries. Books keep their record numbers because keyword entries refer back to them; subjects
  // and notes are passed without theirs.
  CatalogData data;
  for (const auto& entry : LiveOf<BookRecord>(Id::BookFile, ReadBookRecord)) data.Books.push_back(entry);
  for (const auto& [n, s] : LiveOf<SubjectRecord>(Id::SubjectFile, ReadSubjectRecord)) data.Subjects.push_back(s);
  for (const auto& [n, r] : LiveOf<NoteRecord>(Id::NoteFile, ReadNoteRecord)) data.Notes.push_back(r);
  IndexEntries prescribed;
  for (const KeywordEntry& e : KeywordEntriesOfData(data, ConfiguredKeywordSources()))
    prescribed.emplace_back(e.Key, e.Ref);
  // Two empty lists would compare equal, so this keeps the check below from passing on a catalog
  // that yields no keywords at all.
  EXPECT_FALSE(prescribed.empty());
  EXPECT_EQ(EntriesOf(Id::KeywordIndex), prescribed);
}

// Accepts only the six indexes PrescribedIndexes models; at() throws for another, such as the
// keyword index, which ExpectKeywordsAsPrescribed covers.
void ExpectIndexesAsPrescribed(const std::vector<Id>& which) {
  const auto prescribed = PrescribedIndexes();
  for (Id id : which) EXPECT_EQ(EntriesOf(id), prescribed.at(id)) << CatalogFileName(id);
}

// Must stay above Causes, whose DiskFull entry copies it: objects like these are initialised in
// the order they are defined, and a later definition would be copied before it has its contents.
const std::vector<Id> RebuiltSix = {Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex,
                                    Id::SubjectRefIndex, Id::SubjectIndex, Id::NoteRefIndex};

// A descriptor of zero or more means an open file. RunRebuild uses this to check that a rebuild
// leaves no file open on whichever path it ended.
bool AllClosed() {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const RecordFile& f = entry.IsIndex ? CatalogFiles.*entry.Index : CatalogFiles.*entry.Record;
    if (f.File.Fd >= 0) return false;
  }
  return true;
}

// Built from the byte range, so zero bytes are kept and two texts are equal only if the files
// match in length and in every byte.
std::string FileText(Id id) {
  const std::vector<uint8_t> bytes = FileBytes(CatalogFileName(id));
  return std::string(bytes.begin(), bytes.end());
}

// Each test runs in a fresh library with scripted keys and a screen it can read back. RunRebuild
// is for runs that return to the menu, RunUntilWait for stopping at a question or message to look
// at the screen. After RunUntilWait, call CloseOpenCatalogFiles before touching the files or
// running again, since the run was cut off midway.
class Rebuild : public CatalogLibrary {
 protected:
  void SetUp() override {
    MakeLibrary(LibrarySettings("Rebuild Library", "Branch", 'Y'));
    ColorMode = true;
    CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
    BuildTitleLines();
    // A fixed figure makes the tests independent of the real disk. The DiskFull case swaps in zero
    // and must put this figure back before its repair run.
    SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
  }
  // Needed for tests that end right after RunUntilWait, where the exception may leave catalog
  // files open for the next test.
  void TearDown() override { CloseOpenCatalogFiles(); }

  // The menu function on keys that it uses up; it must return by itself.
  void RunRebuild(const std::string& keys) {
    // Drops keys left over from an earlier run, which would otherwise answer this run's question.
    ScriptClear();
    ScriptKeys(keys);
    RebuildIndexes();
    // Checks the count of keys from both sides: a key too many remains here, and a key too few
    // makes the script throw out of the rebuild.
    EXPECT_EQ(ScriptRemaining(), 0u);
    EXPECT_TRUE(AllClosed());
  }
  // The menu function until the keys run out: it waits at a message.
  void RunUntilWait(const std::string& keys) {
    ScriptClear();
    ScriptKeys(keys);
    // The script throws when a key is wanted and none is left. The screen then still shows what
    // the user would be looking at while the program waits.
    EXPECT_THROW(RebuildIndexes(), KeyScriptEmpty);
  }
};

// Takes row before column, as RowText does. CellChar and CellAttr take column before row, so
// Shown(20, 10, …) and CellAttr(10, 20) look at the same place.
std::string Shown(int row, int col, int length) { return Trimmed(RowText(row, col, length)); }

// ---------------------------------------------------------------------------
// The question
// ---------------------------------------------------------------------------

TEST_F(Rebuild, QuestionOnTheFrame) {
  WriteDataFiles(FourItems());
  // With no keys at all the run stops at the question itself.
  RunUntilWait("");
  EXPECT_EQ(Shown(12, 10, 60), "Are you sure you want to REBUILD INDEXES?");
  EXPECT_EQ(RowText(13, 10, 36), "  This could take awhile. (Y/N) ... ");
  EXPECT_EQ(CellChar(1, 2), 0xB0);                   // the frame
  EXPECT_NE(Shown(1, 1, 80).find("S H E L V O X"), std::string::npos);
}

// The parameter is a std::string with explicit lengths because extended keys start with a zero
// byte; as a C string "\0P" would be empty.
class Answer : public Rebuild, public testing::WithParamInterface<std::string> {};

TEST_P(Answer, OtherThanYesLeavesEveryFileByteForByte) {
  WriteDataFiles(FourItems());  // the indexes are empty: a rebuild would fill them
  const auto before = AllFileBytes();
  // RunRebuild also requires both bytes of an extended key to be used up.
  RunRebuild(GetParam());
  EXPECT_EQ(AllFileBytes(), before);
  ExpectEveryFileSound();
}
// An extended key is one answer: its scan code (Down, End) must not be left
// for the menu, where it would move the highlight or choose a line.
INSTANTIATE_TEST_SUITE_P(Keys, Answer,
                         testing::Values("N", "n", "x", "\x1B", "\r", " ", "Z", std::string("\0P", 2),
                                         std::string("\0O", 2)));

class YesAnswer : public Rebuild, public testing::WithParamInterface<const char*> {};

TEST_P(YesAnswer, RebuildsFromTheDataFiles) {
  WriteDataFiles(FourItems());
  // Taken after the data files are written but before the run, so the later comparison shows that
  // this rebuild changed the index.
  const std::string keyword = FileText(Id::KeywordIndex);
  RunRebuild(GetParam());
  ExpectIndexesAsPrescribed(RebuiltSix);
  EXPECT_EQ(EntriesOf(Id::BookRefIndex).size(), 4u);
  // All five subject records belong to a book in the catalog, so none is dropped as an orphan.
  EXPECT_EQ(EntriesOf(Id::SubjectIndex).size(), 5u);
  EXPECT_EQ(EntriesOf(Id::NoteRefIndex).size(), 2u);
  EXPECT_NE(FileText(Id::KeywordIndex), keyword);  // re-created and filled from the books
  EXPECT_FALSE(EntriesOf(Id::KeywordIndex).empty());
  ExpectEveryFileSound();
  // The last phase's texts stay; no closing message.
  EXPECT_EQ(Shown(12, 10, 60), "Rebuilding KEYWORD Index");
  // The 4 is the record number of the last book handled, not a count.
  EXPECT_EQ(Shown(13, 10, 60), "Adding KEYWORDS of BOOK Number 4");
}
INSTANTIATE_TEST_SUITE_P(Keys, YesAnswer, testing::Values("Y", "y"));

// ---------------------------------------------------------------------------
// The phases on the screen
// ---------------------------------------------------------------------------

// What row 13 shows at each record number, from the number's column.
std::vector<std::string> NumbersShown;
// The watchers below are free functions put in as hooks, so what they record lives at file level.
// WatchedRebuild empties the three lists before each run.
std::vector<uint8_t> NumberAttrs;
std::vector<std::string> PhasesSeen;
// The column where the number starts on row 13. The labels start in column 10: "Adding BOOK
// Number" is 18 characters long and ends in column 27, so after one blank the number is at 29.
int NumberColumn = 29;

// Calls the real screen hook first and then reads back what it drew, so the list holds the actual
// screen and not what the watcher expects.
void WatchPhase(RebuildPhase phase) {
  RebuildScreenHooks.PhaseStarted(phase);
  PhasesSeen.push_back(std::string("start ") + RebuildPhaseName(phase) + " | " + Shown(12, 10, 60) + " | " +
                       Shown(13, 10, 60));
  // The keyword label is 30 characters long and ends in column 39, giving 41. Subject and notes
  // share column 32, though the notes label is two characters shorter.
  NumberColumn = phase == RebuildPhase::Book ? 29 : phase == RebuildPhase::Keyword ? 41 : 32;
}
void WatchNumber(RebuildPhase phase, int16_t n) {
  RebuildScreenHooks.RecordIndexed(phase, n);
  NumbersShown.push_back(std::string(RebuildPhaseName(phase)) + " " + Shown(13, NumberColumn, 8));
  // Reads only the first digit's cell; the attributes of the digits after it are not looked at.
  NumberAttrs.push_back(CellAttr(NumberColumn, 13));
}
// Notes the event before calling the screen hook, because that hook waits for a key and throws if
// the script has none.
void WatchMissing(RebuildPhase phase, const RebuildPhaseResult& r) {
  PhasesSeen.push_back(std::string("missing ") + RebuildPhaseName(phase));
  RebuildScreenHooks.DataFileMissing(phase, r);
}

// Starts from the real screen hooks and replaces three with watchers that pass the call on; the
// others work unchanged. The rebuild is called directly, so the Y/N question isn't asked and a
// test scripts only the keys for messages.
RebuildResult WatchedRebuild() {
  NumbersShown.clear();
  NumberAttrs.clear();
  PhasesSeen.clear();
  RebuildHooks hooks = RebuildScreenHooks;
  hooks.PhaseStarted = WatchPhase;
  hooks.RecordIndexed = WatchNumber;
  hooks.DataFileMissing = WatchMissing;
  return RebuildCatalogIndexes(hooks);
}

// The subject and notes files are empty here. Their phases still announce themselves, but only the
// book and keyword phases add to NumbersShown, eight numbers each.
TEST_F(Rebuild, DeletedBooksAreSkippedAndEachNumberShownInYellow) {
  DataFiles d;
  for (int i = 1; i <= 10; ++i) d.Books.push_back(TypedBook(i, "Author " + std::to_string(i), "Title"));
  d.DeletedBooks = {4, 7};
  WriteDataFiles(d);
  DrawTitledFrame();
  const RebuildResult r = WatchedRebuild();
  EXPECT_TRUE(RebuildComplete(r));
  // Phases is indexed in running order: 0 book, 1 subject, 2 notes, 3 keyword.
  EXPECT_EQ(r.Phases[0].RecordsIndexed, 8);
  EXPECT_EQ(NumbersShown,
            (std::vector<std::string>{"BOOK 1", "BOOK 2", "BOOK 3", "BOOK 5", "BOOK 6", "BOOK 8", "BOOK 9", "BOOK 10",
                                      "KEYWORD 1", "KEYWORD 2", "KEYWORD 3", "KEYWORD 5", "KEYWORD 6", "KEYWORD 8",
                                      "KEYWORD 9", "KEYWORD 10"}));
  for (uint8_t attr : NumberAttrs) EXPECT_EQ(attr, YellowOnBlack);
  for (Id id : {Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex}) EXPECT_EQ(EntriesOf(id).size(), 8u);
  EXPECT_EQ(PhasesSeen, (std::vector<std::string>{
                            "start BOOK | Rebuilding BOOK Index | Adding BOOK Number",
                            "start SUBJECT | Rebuilding SUBJECT Index | Adding SUBJECT Number",
                            "start NOTES | Rebuilding NOTES Index | Adding NOTES Number",
                            "start KEYWORD | Rebuilding KEYWORD Index | Adding KEYWORDS of BOOK Number",
                        }));
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectEveryFileSound();
}

TEST_F(Rebuild, PhaseTextsInTheirPlacesAndAttributes) {
  WriteDataFiles(FourItems());
  ScriptKeys("Y");
  RebuildIndexes();
  // Colour mode: the heading emphasised, the counting label plain.
  EXPECT_EQ(CellAttr(10, 12), 0x0E);
  EXPECT_EQ(CellAttr(10, 13), 0x07);
  // Column 41 is where the keyword phase puts its number, and that phase ran last.
  EXPECT_EQ(CellAttr(41, 13), YellowOnBlack);
  EXPECT_EQ(Shown(13, 41, 10), "4");
}

// A subject number of five digits ends in column 36, one column past the
// notes phase's texts: the notes phase starts on a cleared row.
TEST_F(Rebuild, NoDigitOfTheSubjectPhaseIsLeftOnTheNotesRow) {
  // Drives the screen hooks directly, without a catalog of 12345 subjects. The five digits fill
  // columns 32 to 36.
  DrawTitledFrame();
  RebuildScreenHooks.PhaseStarted(RebuildPhase::Subject);
  RebuildScreenHooks.RecordIndexed(RebuildPhase::Subject, 12345);
  EXPECT_EQ(Shown(13, 10, 60), "Adding SUBJECT Number 12345");
  RebuildScreenHooks.PhaseStarted(RebuildPhase::Notes);
  EXPECT_EQ(Shown(13, 10, 60), "Adding NOTES Number");
  RebuildScreenHooks.RecordIndexed(RebuildPhase::Notes, 7);
  // Three blanks because the notes label ends in column 28 while its number starts in column 32.
  EXPECT_EQ(Shown(13, 10, 60), "Adding NOTES Number   7");
  // Columns 1 and 80 belong to the frame, so clearing the row must stop short of both.
  EXPECT_EQ(CellChar(1, 13), 0xB0);  // the frame stays
  EXPECT_EQ(CellChar(80, 13), 0xB0);
}

// ---------------------------------------------------------------------------
// The keys filed
// ---------------------------------------------------------------------------

TEST_F(Rebuild, EqualKeysGetTieBytesInRecordOrderWhateverTheyHadBefore) {
  DataFiles d;
  d.Books = {TypedBook(1, "Baker, Ann", "Birds"), TypedBook(2, "Baker, Ann", "Birds")};
  WriteDataFiles(d);
  // Before: the second record holds tie byte 0, the first tie byte 1.
  OpenCatalogFile(Id::AuthorIndex);
  OpenCatalogFile(Id::TitleIndex);
  // Inserting record 2 first is what gives it tie byte 0, the reverse of record order. A rebuild
  // that kept or reused the old entries would fail the checks below.
  for (int16_t n : {2, 1}) {
    InsertWithTieByte(CatalogFiles.AuthorIndex, MakeAuthorCatalogKey(d.Books[0].Author, d.Books[0].Title), n);
    InsertWithTieByte(CatalogFiles.TitleIndex, MakeTitleCatalogKey(d.Books[0].Author, d.Books[0].Title), n);
  }
  CloseCatalogFile(Id::AuthorIndex);
  CloseCatalogFile(Id::TitleIndex);
  RunRebuild("Y");
  for (Id id : {Id::AuthorIndex, Id::TitleIndex}) {
    const IndexEntries e = EntriesOf(id);
    ASSERT_EQ(e.size(), 2u) << CatalogFileName(id);
    EXPECT_EQ(e[0].first.back(), '\0');
    EXPECT_EQ(e[0].second, 1);
    EXPECT_EQ(e[1].first.back(), '\1');
    EXPECT_EQ(e[1].second, 2);
    // Apart from the tie byte the two keys must be identical; otherwise the order seen above would
    // come from the text and not from the tie.
    EXPECT_EQ(e[0].first.substr(0, e[0].first.size() - 1), e[1].first.substr(0, e[1].first.size() - 1));
  }
  ExpectEveryFileSound();
}

TEST_F(Rebuild, BlankAuthorIsFiledUnderItsTitleAlone) {
  DataFiles d;
  d.Books = {TypedBook(1, "", "Mountains High")};  // 25 blanks, as left blank on the form
  d.Subjects = {Subject(1, "MOUNTAINS")};
  WriteDataFiles(d);
  const std::string titleKey = MakeTitleKey(d.Books[0].Title);
  // Adding files it under the all-zero author key.
  ASSERT_EQ(MakeAuthorCatalogKey(d.Books[0].Author, d.Books[0].Title).substr(0, 18), std::string(18, '\0'));
  RunRebuild("Y");
  const IndexEntries author = EntriesOf(Id::AuthorIndex);
  ASSERT_EQ(author.size(), 1u);
  // The key is 24 bytes: the first 23 of the title key, then the tie byte, 0 because it is the
  // only entry.
  EXPECT_EQ(author[0].first, titleKey.substr(0, 23) + std::string(1, '\0'));
  // The subject key takes the author key itself: 25 blanks give zero bytes.
  const IndexEntries subject = EntriesOf(Id::SubjectIndex);
  ASSERT_EQ(subject.size(), 1u);
  // The subject's own key, 8 bytes of author key, the first byte of the title key, and the tie
  // byte.
  EXPECT_EQ(subject[0].first,
            MakeSubjectKey(d.Subjects[0].Subject) + std::string(8, '\0') + titleKey.substr(0, 1) + std::string(1, '\0'));
  ExpectEveryFileSound();
}

TEST_F(Rebuild, EmptyAuthorGetsEightZeroBytesInItsSubjectKeys) {
  DataFiles d;
  d.Books = {Book(1, "", "Anonymous Tales")};  // never edited: an empty text
  d.Subjects = {Subject(1, "FOLKLORE"), Subject(1, "TALES")};
  WriteDataFiles(d);
  const std::string titleKey = MakeTitleKey(d.Books[0].Title);
  // Adding would take the first 8 bytes of the title key here.
  ASSERT_NE(titleKey.substr(0, 8), std::string(8, '\0'));
  RunRebuild("Y");
  const IndexEntries subject = EntriesOf(Id::SubjectIndex);
  ASSERT_EQ(subject.size(), 2u);
  for (const auto& [key, ref] : subject) {
    // Layout of the 40 bytes: 0 to 29 subject, 30 to 37 author, 38 first title byte, 39 tie byte.
    // Both ties are 0 because the two subjects differ.
    ASSERT_EQ(key.size(), 40u);
    EXPECT_EQ(key.substr(30, 8), std::string(8, '\0'));
    EXPECT_EQ(key[38], titleKey[0]);
    EXPECT_EQ(key[39], '\0');
  }
  // In the author index an empty author ends up under the same kind of key as 25 blanks do.
  EXPECT_EQ(EntriesOf(Id::AuthorIndex)[0].first, titleKey.substr(0, 23) + std::string(1, '\0'));
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectEveryFileSound();
}

TEST_F(Rebuild, DuplicateReferenceNumbersAndSubjectsWithoutABook) {
  DataFiles d;
  d.Books = {TypedBook(5, "Able, A", "First"), TypedBook(5, "Brown, B", "Second")};
  d.Subjects = {Subject(5, "ONE"), Subject(9, "ORPHAN"), Subject(5, "TWO")};
  d.Notes = {Note(5, "first notes"), Note(5, "second notes")};
  WriteDataFiles(d);
  RunRebuild("Y");
  EXPECT_EQ(EntriesOf(Id::BookRefIndex), (IndexEntries{{FormatRefNo(5), 1}}));
  EXPECT_EQ(EntriesOf(Id::AuthorIndex).size(), 2u);  // the second still has its catalog entries
  EXPECT_EQ(EntriesOf(Id::TitleIndex).size(), 2u);
  EXPECT_EQ(EntriesOf(Id::NoteRefIndex), (IndexEntries{{FormatRefNo(5), 1}}));
  // The orphan keeps its entry by reference number, 9 for record 2, and is missing only from the
  // subject catalog checked next.
  EXPECT_EQ(EntriesOf(Id::SubjectRefIndex),
            (IndexEntries{{FormatRefNo(5), 1}, {FormatRefNo(5), 3}, {FormatRefNo(9), 2}}));
  const IndexEntries subject = EntriesOf(Id::SubjectIndex);
  ASSERT_EQ(subject.size(), 2u);  // the orphan is left out
  for (const auto& [key, ref] : subject) EXPECT_NE(ref, 2);
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectEveryFileSound();
}

// ---------------------------------------------------------------------------
// Missing data files
// ---------------------------------------------------------------------------

TEST_F(Rebuild, MissingBookFileEndsBeforeAnythingIsRecreated) {
  WriteDataFiles(FourItems());
  fs::remove(CatalogFileName(Id::BookFile));
  const auto before = AllFileBytes();
  RunUntilWait("Y");
  EXPECT_EQ(Shown(20, 10, 60), "*** UNABLE TO OPEN MASTER AT THIS TIME  ***");
  EXPECT_EQ(RowText(21, 20, 35), "Press <ENTER> to return to Menu... ");
  EXPECT_EQ(CellAttr(10, 20), 0x0E);
  CloseOpenCatalogFiles();
  // One key answers the question and the other the message.
  RunRebuild("Y\r");
  EXPECT_EQ(AllFileBytes(), before);
  ExpectEveryFileSound();
}

TEST_F(Rebuild, MissingSubjectFileGoesOnWithTheNotesAndKeepsTheSubjectIndexes) {
  WriteDataFiles(FourItems());
  // Without this first run the subject indexes would be empty, and finding them unchanged later
  // would prove little.
  RunRebuild("Y");  // subject indexes with contents
  fs::remove(CatalogFileName(Id::SubjectFile));
  // The added third note shows that the notes phase really ran after the missing subject file: it
  // must report 3 records, where the old index held 2.
  DataFiles changed = FourItems();
  changed.Notes.push_back(Note(4, "New notes"));
  CreateCatalogFile(Id::NoteFile);
  for (const NoteRecord& n : changed.Notes) {
    int16_t at = 0;
    AddNoteRecord(CatalogFiles.NoteFile, at, n);
  }
  CloseCatalogFile(Id::NoteFile);
  const std::string subjectRef = FileText(Id::SubjectRefIndex), subjectIx = FileText(Id::SubjectIndex);

  RunUntilWait("Y");
  EXPECT_EQ(Shown(20, 10, 60), "***  UNABLE TO LOCATE SUBJECT FILE  ***");
  EXPECT_EQ(RowText(21, 20, 30), "Press <ENTER> to continue ... ");
  CloseOpenCatalogFiles();

  // Runs with only the key for the message, as WatchedRebuild asks no question, and lets r be
  // const.
  const RebuildResult r = [] {
    ScriptKeys("\r");
    return WatchedRebuild();
  }();
  EXPECT_EQ(ScriptRemaining(), 0u);
  EXPECT_EQ(Shown(20, 2, 77), "");  // cleared after the key
  EXPECT_EQ(Shown(21, 2, 77), "");
  EXPECT_EQ(PhasesSeen, (std::vector<std::string>{"start BOOK | Rebuilding BOOK Index | Adding BOOK Number",
                                                  "missing SUBJECT",
                                                  "start NOTES | Rebuilding NOTES Index | Adding NOTES Number",
                                                  "start KEYWORD | Rebuilding KEYWORD Index | Adding KEYWORDS of BOOK Number"}));
  // Slot 1 is the subject phase. It has no "start" line in PhasesSeen because the missing file is
  // reported before its heading is drawn.
  EXPECT_EQ(r.Phases[1].Outcome, RebuildOutcome::DataFileMissing);
  EXPECT_EQ(r.Phases[1].FailedFile, Id::SubjectFile);
  EXPECT_EQ(r.Phases[2].Outcome, RebuildOutcome::Done);
  EXPECT_EQ(r.Phases[2].RecordsIndexed, 3);
  EXPECT_FALSE(RebuildComplete(r));
  EXPECT_TRUE(AllClosed());
  EXPECT_EQ(FileText(Id::SubjectRefIndex), subjectRef);
  EXPECT_EQ(FileText(Id::SubjectIndex), subjectIx);
  // The two subject indexes are left out on purpose: with no subject file the prescribed lists are
  // empty, while the files keep their old entries.
  ExpectIndexesAsPrescribed({Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex, Id::NoteRefIndex});
  ExpectEveryFileSound();
}

TEST_F(Rebuild, MissingNotesFileEndsAfterTheSubjectPhase) {
  WriteDataFiles(FourItems());
  fs::remove(CatalogFileName(Id::NoteFile));
  const std::string noteRef = FileText(Id::NoteRefIndex);
  RunUntilWait("Y");
  EXPECT_EQ(Shown(20, 10, 60), "***  UNABLE TO LOCATE NOTES FILE  ***");
  EXPECT_EQ(RowText(21, 20, 40), "Press <ENTER> to return to continue ... ");
  // The heading on row 12 is still the subject phase's, so the message comes before the notes
  // phase draws its own.
  EXPECT_EQ(Shown(12, 10, 60), "Rebuilding SUBJECT Index");
  CloseOpenCatalogFiles();
  // The x shows that a key other than Enter also dismisses the message.
  RunRebuild("Yx");
  EXPECT_EQ(Shown(20, 2, 77), "");
  EXPECT_EQ(Shown(21, 2, 77), "");
  EXPECT_EQ(FileText(Id::NoteRefIndex), noteRef);
  ExpectIndexesAsPrescribed({Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex, Id::SubjectRefIndex,
                             Id::SubjectIndex});
  ExpectEveryFileSound();
}

// ---------------------------------------------------------------------------
// Repairs
// ---------------------------------------------------------------------------

struct IndexDamage {
  const char* Name;
  Id File;
  bool Delete;  // false: its pages overwritten with bytes no page can hold
};

// GoogleTest finds this by its name and argument type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const IndexDamage& d, std::ostream* os) { *os << d.Name; }

class DamagedIndex : public Rebuild, public testing::WithParamInterface<IndexDamage> {};

TEST_P(DamagedIndex, IsRepaired) {
  WriteDataFiles(FourItems());
  RunRebuild("Y");
  const std::string name = CatalogFileName(GetParam().File);
  if (GetParam().Delete) {
    fs::remove(name);
  } else {
    // Overwrites the first 3000 bytes, header included, so the rebuild cannot take anything from
    // the old header.
    const std::string garbage(3000, '\xFF');
    // Opening for both reading and writing keeps the existing contents instead of cutting the file
    // to zero length. The stream is closed at the end of this block, before the next rebuild opens
    // the file.
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);  // header and first pages
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  RunRebuild("Y");
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectEveryFileSound();
}

// Deletion is tried on each of the six indexes, overwriting on four of them. The names become part
// of the test names, so they must be unique and made of letters and digits.
const IndexDamage Damages[] = {
    {"BookRefGone", Id::BookRefIndex, true},    {"AuthorGone", Id::AuthorIndex, true},
    {"TitleGone", Id::TitleIndex, true},        {"SubjectRefGone", Id::SubjectRefIndex, true},
    {"SubjectGone", Id::SubjectIndex, true},    {"NoteRefGone", Id::NoteRefIndex, true},
    {"BookRefGarbage", Id::BookRefIndex, false}, {"TitleGarbage", Id::TitleIndex, false},
    {"SubjectGarbage", Id::SubjectIndex, false}, {"NoteRefGarbage", Id::NoteRefIndex, false},
};
INSTANTIATE_TEST_SUITE_P(Rebuild, DamagedIndex, testing::ValuesIn(Damages),
                         [](const testing::TestParamInfo<IndexDamage>& info) { return info.param.Name; });

// Shows that a rebuilt index works for ordinary adding and that what adding wrote agrees with the
// data files after another rebuild. Item 7 is the third with this author and title, so its
// prescribed tie byte is 2.
TEST_F(Rebuild, AdditionsAfterARebuildKeepTheCatalogSound) {
  WriteDataFiles(FourItems());
  RunRebuild("Y");
  OpenCatalogFiles();
  ItemForm = ItemFormState{};
  ItemForm.Book = TypedBook(7, "Baker, Ann", "Birds of the Coast");
  // Each line gets full-width blanks, as on an untouched form, before the first one is filled.
  for (std::string& line : ItemForm.SubjectLines) line = Padded("", SubjectLength);
  ItemForm.SubjectLines[0] = Padded("BIRDS", SubjectLength);
  ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved);
  ItemForm.Book = TypedBook(3, "Someone", "Duplicate");  // 3 is taken: refused through the rebuilt index
  EXPECT_EQ(SaveNewItem(), SaveOutcome::Duplicate);
  CloseCatalogFiles();
  RunRebuild("Y");
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectEveryFileSound();
}

// ---------------------------------------------------------------------------
// Index files that cannot be created
// ---------------------------------------------------------------------------

// The library's reference and keyword indexes in the folder ix/, beside the
// data folder.
void MoveIndexesIntoFolder() {
  // The path is set before the files are created, so that CreateLibraryFiles puts the indexes
  // concerned in the new folder. With two folders a cause can block one group of indexes and leave
  // the other writable.
  fs::create_directory("ix");
  CatalogConfig.IndexPath = "ix/";
  CreateLibraryFiles();
}

// This index stays in the data folder, so the causes that spoil it do not touch the ones in ix/.
const std::string TitleIndexName = "SHLVBOOK.IX2";

// One obstacle and what it must lead to. Make sets it up after a good rebuild and Remove undoes
// it. Both are plain function pointers, so their lambdas can capture nothing.
struct Cause {
  const char* Name;
  void (*Make)();
  void (*Remove)();
  bool Unprivileged;  // only a user without root's rights meets it
  // In phase order: book, subject, notes, keyword. Each IndexNotCreated also stands for one
  // message the test has to dismiss.
  std::array<RebuildOutcome, RebuildPhaseCount> Outcomes;
  Id BookFailed;      // the file the book phase names
  int BookStatus;
  const char* BookReason;
  std::vector<Id> Kept;  // byte for byte as before
};

using O = RebuildOutcome;

// In each case the book phase fails and the subject phase is skipped, while notes and keyword are
// still tried and fail only if the obstacle reaches their own index. Kept leaves out files that
// Make itself removes and those a later phase rebuilds.
const Cause Causes[] = {
    {"IndexFolderGone", [] { fs::remove_all("ix"); }, [] { fs::create_directory("ix"); }, false,
     {O::IndexNotCreated, O::Skipped, O::IndexNotCreated, O::IndexNotCreated}, Id::BookRefIndex, StatusPathNotFound, "path not found",
     {Id::AuthorIndex, Id::TitleIndex, Id::SubjectIndex}},
    {"FolderInPlaceOfAnIndex",
     [] {
       // The file has to go first, since a folder can't be created while a file holds its name.
       fs::remove(TitleIndexName);
       fs::create_directory(TitleIndexName);
     },
     [] { fs::remove(TitleIndexName); }, false, {O::IndexNotCreated, O::Skipped, O::Done, O::Done}, Id::TitleIndex,
     StatusAccessDenied, "access denied",
     {Id::BookRefIndex, Id::AuthorIndex, Id::SubjectRefIndex, Id::SubjectIndex}},
    {"DiskFull", [] { SetFreeSpaceForTest([](std::string_view) { return 0.0; }); },
     [] { SetFreeSpaceForTest([](std::string_view) { return 65535.0; }); }, false,
     {O::IndexNotCreated, O::Skipped, O::IndexNotCreated, O::IndexNotCreated}, Id::BookRefIndex, StatusShortWrite,
     "not enough room on the disk", RebuiltSix},
    {"ReadOnlyIndexFile", [] { chmod(TitleIndexName.c_str(), 0444); }, [] { chmod(TitleIndexName.c_str(), 0644); },
     true, {O::IndexNotCreated, O::Skipped, O::Done, O::Done}, Id::TitleIndex, StatusAccessDenied, "access denied",
     {Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex, Id::SubjectRefIndex, Id::SubjectIndex}},
    {"NewIndexInAFolderThatCannotBeWritten",
     [] {
       // A folder without write permission refuses new files but lets existing ones be written.
       // Removing these two forces the book and notes phases to create files, so they fail; the
       // keyword index is still there, so its phase succeeds. The removals must come before chmod,
       // as deleting needs write permission on the folder too.
       fs::remove("ix/SHLVBOOK.IX0");
       fs::remove("ix/SHLVNOTE.IX0");
       chmod("ix", 0555);
     },
     [] { chmod("ix", 0755); }, true, {O::IndexNotCreated, O::Skipped, O::IndexNotCreated, O::Done}, Id::BookRefIndex,
     StatusAccessDenied, "access denied", {Id::AuthorIndex, Id::TitleIndex, Id::SubjectIndex}},
};

void PrintTo(const Cause& c, std::ostream* os) { *os << c.Name; }

class CannotCreate : public Rebuild, public testing::WithParamInterface<Cause> {};

TEST_P(CannotCreate, StopsThePhaseClosesEverythingAndRunningAgainRepairs) {
  const Cause& cause = GetParam();
  // Root ignores the permission bits these cases set, so the refusal would never happen.
  if (cause.Unprivileged && geteuid() == 0) GTEST_SKIP() << "root writes where the test needs a refusal";
  MoveIndexesIntoFolder();
  WriteDataFiles(FourItems());
  // Fills the indexes from four items, so that the files in Kept have contents worth comparing.
  RunRebuild("Y");
  DataFiles more;  // more than the old index pages hold: the room is short
  for (int i = 1; i <= 40; ++i) {
    more.Books.push_back(TypedBook(i, "Writer " + std::to_string(i), "Work " + std::to_string(i)));
    // The remainder by 7 spreads 40 subjects over seven topics, so each topic has five or six
    // entries that share the subject part of their key.
    more.Subjects.push_back(Subject(i, "TOPIC " + std::to_string(i % 7)));
    more.Notes.push_back(Note(i, "notes " + std::to_string(i)));
  }
  // From here the data no longer matches the indexes. A phase that refilled an index listed in
  // Kept would change its bytes and be caught.
  WriteDataFiles(more);
  std::map<Id, std::string> kept;
  // Must be read before Make, and compared only after all the failing runs.
  for (Id id : cause.Kept) kept[id] = FileText(id);
  cause.Make();

  RunUntilWait("Y");
  EXPECT_EQ(Shown(20, 10, 69), "***  UNABLE TO CREATE BOOK INDEX  ***");
  EXPECT_EQ(CellAttr(10, 20), 0x0E);
  EXPECT_EQ(Shown(21, 10, 69), CatalogFileName(cause.BookFailed) + ": " + cause.BookReason);
  EXPECT_EQ(RowText(22, 20, 30), "Press <ENTER> to continue ... ");
  EXPECT_EQ(Shown(12, 10, 60), "Rebuilding BOOK Index");
  CloseOpenCatalogFiles();

  // With empty hooks the same failure runs without messages or keys, so the result can be examined
  // by itself.
  const RebuildResult r = RebuildCatalogIndexes({});
  EXPECT_TRUE(AllClosed());
  for (int p = 0; p < RebuildPhaseCount; ++p) EXPECT_EQ(r.Phases[p].Outcome, cause.Outcomes[p]) << p;
  EXPECT_EQ(r.Phases[0].FailedFile, cause.BookFailed);
  EXPECT_EQ(r.Phases[0].FailedFileName, CatalogFileName(cause.BookFailed));
  EXPECT_EQ(r.Phases[0].FailureStatus, cause.BookStatus);
  // The index failure comes before the first book is filed, even where an index other than the
  // first is the one that fails.
  EXPECT_EQ(r.Phases[0].RecordsIndexed, 0);
  EXPECT_FALSE(RebuildComplete(r));

  // From the menu: one key per message, then back to the menu.
  int messages = 0;
  // Counts true as 1. IndexFolderGone has three phases that could not create an index, so it needs
  // three Enter keys; FolderInPlaceOfAnIndex needs one. A skipped phase shows no message.
  for (O outcome : cause.Outcomes) messages += outcome == O::IndexNotCreated;
  RunRebuild("Y" + std::string(static_cast<size_t>(messages), '\r'));
  for (int row = 20; row <= 22; ++row) EXPECT_EQ(Shown(row, 2, 77), "") << row;
  // By now three runs have met the obstacle, and none may have altered these files.
  for (const auto& [id, bytes] : kept) EXPECT_EQ(FileText(id), bytes) << CatalogFileName(id);
  // A notes phase that reports Done must have filed the 40 new notes in spite of the failed book
  // phase.
  if (cause.Outcomes[2] == O::Done) ExpectIndexesAsPrescribed({Id::NoteRefIndex});
  // Without the book phase the keyword phase reads the books itself.
  if (cause.Outcomes[3] == O::Done) ExpectKeywordsAsPrescribed();

  cause.Remove();
  // Checked after Remove, so that files can be opened again, but before the next rebuild: the
  // failed runs themselves must leave every existing file sound.
  ExpectEveryFileSound();
  // Once the obstacle is gone, one ordinary run must bring the indexes into line with the 40
  // items, with no other repair step.
  RunRebuild("Y");
  ExpectIndexesAsPrescribed(RebuiltSix);
  ExpectKeywordsAsPrescribed();
  ExpectEveryFileSound();
}
INSTANTIATE_TEST_SUITE_P(Rebuild, CannotCreate, testing::ValuesIn(Causes),
                         [](const testing::TestParamInfo<Cause>& info) { return info.param.Name; });

}  // namespace
