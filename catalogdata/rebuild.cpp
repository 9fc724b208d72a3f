// The index rebuild: the seven index files re-created empty and filled again from
// the three data files, phase by phase. The callers' screens and console
// lines go through the hooks; nothing here draws or reads a key.
#include <catalogdata/backgroundinserts.h>
#include <catalogdata/catalogdata.h>
#include <catalogdata/unitjournal.h>
#include <platform/journal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Id = CatalogFileId;

constexpr int MaxPhaseFiles = 3;  // indexes a phase re-creates, files it reads beside its data file
constexpr int NoPhase = -1;

// What a phase works on. Files of a list past its count are not used.
struct PhaseWork {
  RebuildPhase Phase;
  Id Data;                             // the data file passed over
  std::array<Id, MaxPhaseFiles> Reads;  // opened beside it, read only by the fill
  int ReadCount;
  std::array<Id, MaxPhaseFiles> Indexes;  // re-created empty, in this order
  int IndexCount;
  int Needs;                           // the phase that must be Done first; NoPhase
  void (*Fill)(const RebuildHooks& hooks, RebuildPhaseResult& result);
  bool EndsIfMissing;                  // a missing data file ends the whole rebuild
  int EntriesPerRecord = 1;            // index entries a data record gives, for the room estimate
};

// This run made SHLV.RBD and takes it away at its end.
bool RebuildMarkMade = false;

std::string RebuildMarkHost() {
  std::string host;
  ResolveName(CatalogConfig.DataPath + RebuildMarkFileName, host);
  return host;
}

// SHLV.RBD made and on the disk, its name too; false when it cannot be.
bool MakeRebuildMark() {
  const std::string name = CatalogConfig.DataPath + RebuildMarkFileName;
  PlatformFile f;
  if (FileCreate(f, name, 1) != StatusOk) return false;
  const bool synced = FileSync(f) == StatusOk && SyncFolderOf(name) == StatusOk;
  FileClose(f);
  return synced;
}

// The engine's key variable of every insert and find, kept across calls.
std::string Key;

// Field offsets of the subject and notes images (catalogdata/records.h).
constexpr int StatusAt = 0, RefNoAt = 2, SubjectAt = 8;

// What the BOOK phase learnt of the books, for the phases after it in the
// same run: the SUBJECT phase neither reads a book again nor recomputes its
// keys, and the KEYWORD phase does not read the book file a second time.
struct BooksSeen {
  bool Complete = false;  // the BOOK phase passed over every record
  // Per RefNo in BookRefIndex (the first live book of each): what the
  // subject keys take of its sort keys.
  std::unordered_map<uint64_t, std::array<char, RebuildSubjectKeyTailLength>> Tails;
  // Every live book the BOOK phase indexed, in record order: its number and
  // where its RefNo and title lie in Texts.
  struct Book {
    int16_t N;
    uint8_t RefNoLength, TitleLength;
    uint32_t At;
  };
  std::vector<Book> Books;
  std::string Texts;
};
BooksSeen Seen;

// The keys made of each distinct subject heading in a run: headings repeat
// across a catalog far more often than not.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
std::unordered_map<std::string, std::array<char, SubjectKeyLength>, TextHash, std::equal_to<>> SubjectKeys;

void Indexed(const RebuildHooks& hooks, RebuildPhase phase, int16_t n, RebuildPhaseResult& result) {
  ++result.RecordsIndexed;
  if (hooks.RecordIndexed) hooks.RecordIndexed(phase, n);
}

// RecFileSize counts the header; a count that wrapped past 32,767 slots
// gives no record numbers at all rather than negative ones.
int16_t LastRecord(RecordFile& f) {
  const int16_t slots = RecFileSize(f);
  return slots > 0 ? static_cast<int16_t>(slots - 1) : 0;
}

// Record n of f into image, which holds the record: the fields are taken
// where they lie, with nothing decoded that a phase does not use.
template <size_t Size>
void ReadImage(RecordFile& f, int16_t n, std::array<uint8_t, Size>& image) {
  if (f.File.RecLen != static_cast<int>(Size)) ProgramMistake("rebuild: " + f.File.Name + " read with another layout");
  RecFileRead(f, n, image.data());
}

void FillBook(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  BookRecord book;
  const int16_t last = LastRecord(s.BookFile);
  Seen = BooksSeen{};
  Seen.Books.reserve(static_cast<size_t>(last));
  Seen.Tails.reserve(static_cast<size_t>(last));
  char authorKey[AuthorKeyLength], titleKey[TitleKeyLength];
  // The two catalog indexes are filled on a thread of their own while the
  // books are read; the RefNo index stays here, its answer is needed.
  BackgroundInserts catalogs;
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadBookIndexFields(s.BookFile, i, book);
    if (book.Status != 0 || RefNoImpossible(book.RefNo)) continue;  // never listed
    Key = book.RefNo;
    IndexInsert(s.BookRefIndex, i, Key);  // a second live RefNo is refused, silently
    const bool first = EngineOk;
    MakeAuthorKeyInto(book.Author, authorKey);
    MakeTitleKeyInto(book.Title, titleKey);
    if (first) {
      std::array<char, RebuildSubjectKeyTailLength> tail;
      RebuildSubjectKeyTailInto(authorKey, titleKey, tail.data());
      Seen.Tails.emplace(OrderedNumber(book.RefNo), tail);
    }
    RebuildAuthorCatalogKeyInto(authorKey, titleKey, AuthorAboveBlank(book.Author), Key);
    catalogs.InsertWithTieByte(s.AuthorIndex, Key, i);
    TitleCatalogKeyInto(titleKey, authorKey, Key);
    catalogs.InsertWithTieByte(s.TitleIndex, Key, i);
    Seen.Books.push_back({i, static_cast<uint8_t>(book.RefNo.size()), static_cast<uint8_t>(book.Title.size()),
                          static_cast<uint32_t>(Seen.Texts.size())});
    Seen.Texts += book.RefNo;
    Seen.Texts += book.Title;
    Indexed(hooks, RebuildPhase::Book, i, result);
  }
  catalogs.Finish();
  Seen.Complete = true;
}

void FillSubject(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  SubjectImage image;
  const int16_t last = LastRecord(s.SubjectFile);
  BackgroundInserts catalog;  // the subject catalog, while the subjects are read
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadImage(s.SubjectFile, i, image);
    if (GetWord(image.data() + StatusAt) != 0) continue;
    const std::string_view refNo = FieldTextView(image.data() + RefNoAt, RefNoLength);
    Key.assign(refNo);
    IndexInsert(s.SubjectRefIndex, i, Key);
    // Its book as BookRefIndex has it: the first live book of the RefNo. A
    // subject without its book stays out of the subject catalog.
    const auto book = Seen.Tails.find(OrderedNumber(refNo));
    if (book != Seen.Tails.end()) {
      const std::string_view subject = FieldTextView(image.data() + SubjectAt, SubjectLength);
      auto made = SubjectKeys.find(subject);
      if (made == SubjectKeys.end()) {
        made = SubjectKeys.emplace(std::string(subject), std::array<char, SubjectKeyLength>{}).first;
        MakeSubjectKeyInto(subject, made->second.data());
      }
      RebuildSubjectCatalogKeyInto(made->second.data(), book->second.data(), Key);
      catalog.InsertWithTieByte(s.SubjectIndex, Key, i);
    }
    Indexed(hooks, RebuildPhase::Subject, i, result);
  }
  catalog.Finish();
}

void FillNotes(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  NoteImage image;
  const int16_t last = LastRecord(s.NoteFile);
  BackgroundInserts refNos;
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadImage(s.NoteFile, i, image);
    if (GetWord(image.data() + StatusAt) != 0) continue;
    refNos.Insert(s.NoteRefIndex, FieldTextView(image.data() + RefNoAt, RefNoLength), i);
    Indexed(hooks, RebuildPhase::Notes, i, result);
  }
  refNos.Finish();
}

// The live records of a data file of the set that the keyword phase reads
// beside the book file; none when the file is not there.
template <typename Record, typename Read>
std::vector<Record> LiveRecordsOf(Id id, RecordFile& f, Read read) {
  std::vector<Record> records;
  OpenCatalogFile(id);
  if (!EngineOk) return records;
  Record record;
  const int16_t last = LastRecord(f);
  for (int n = 1; n <= last; ++n) {
    read(f, static_cast<int16_t>(n), record);
    if (record.Status == 0) records.push_back(record);
  }
  CloseCatalogFile(id);
  return records;
}

void FillKeyword(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  const KeywordSourceSet sources = ConfiguredKeywordSources();
  std::vector<SubjectRecord> subjects;
  std::vector<NoteRecord> notes;
  if (sources.Subjects) subjects = LiveRecordsOf<SubjectRecord>(Id::SubjectFile, s.SubjectFile, ReadSubjectRecord);
  if (sources.Notes) notes = LiveRecordsOf<NoteRecord>(Id::NoteFile, s.NoteFile, ReadNoteRecord);
  const CatalogTexts texts = TextsByRefNo(subjects, notes);
  std::string keys;
  // The words are found here while the keys go in on a thread of their own.
  // A key already there (a second live book with the same RefNo) is kept.
  BackgroundInserts keywords;
  auto index = [&](int16_t i, std::string_view refNo, std::string_view title) {
    keys.clear();
    AppendItemKeywordKeys(texts, title, refNo, sources, keys);
    keywords.InsertKeywordKeys(keys, i);
    Indexed(hooks, RebuildPhase::Keyword, i, result);
  };
  if (Seen.Complete) {  // the books as the BOOK phase read them
    for (const BooksSeen::Book& book : Seen.Books) {
      const std::string_view at = std::string_view(Seen.Texts).substr(book.At);
      index(book.N, at.substr(0, book.RefNoLength), at.substr(book.RefNoLength, book.TitleLength));
    }
    result.ItemsLeftOut += keywords.Finish();
    return;
  }
  BookRecord book;
  const int16_t last = LastRecord(s.BookFile);
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadBookIndexFields(s.BookFile, i, book);
    if (book.Status != 0 || RefNoImpossible(book.RefNo)) continue;  // never listed
    index(i, book.RefNo, book.Title);
  }
  result.ItemsLeftOut += keywords.Finish();
}

// Keywords an item has, for the room estimate: a title's words, about.
constexpr int KeywordsPerItemEstimate = 12;

// In the order they run; by RebuildPhase.
const PhaseWork PhaseTable[] = {
    {RebuildPhase::Book, Id::BookFile, {}, 0,
     {Id::BookRefIndex, Id::AuthorIndex, Id::TitleIndex}, 3, NoPhase, FillBook, true},
    {RebuildPhase::Subject, Id::SubjectFile, {Id::BookFile, Id::BookRefIndex}, 2,
     {Id::SubjectRefIndex, Id::SubjectIndex}, 2, static_cast<int>(RebuildPhase::Book), FillSubject, false},
    {RebuildPhase::Notes, Id::NoteFile, {}, 0, {Id::NoteRefIndex}, 1, NoPhase, FillNotes, false},
    {RebuildPhase::Keyword, Id::BookFile, {}, 0, {Id::KeywordIndex}, 1, NoPhase, FillKeyword, false,
     KeywordsPerItemEstimate},
};
static_assert(std::size(PhaseTable) == RebuildPhaseCount, "one row per phase, in RebuildPhase order");

RecordFile& Handle(Id id) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  return entry.IsIndex ? static_cast<RecordFile&>(CatalogFiles.*entry.Index) : CatalogFiles.*entry.Record;
}

bool IsOpen(Id id) { return Handle(id).File.Fd >= 0; }

// Every file the phase may have opened or created, if it is open.
void CloseWork(const PhaseWork& work) {
  for (int k = 0; k < work.IndexCount; ++k)
    if (IsOpen(work.Indexes[k])) CloseCatalogFile(work.Indexes[k]);
  for (int k = 0; k < work.ReadCount; ++k)
    if (IsOpen(work.Reads[k])) CloseCatalogFile(work.Reads[k]);
  if (IsOpen(work.Data)) CloseCatalogFile(work.Data);
}

void Fail(RebuildPhaseResult& result, RebuildOutcome outcome, Id file, int status, std::string reason) {
  result.Outcome = outcome;
  result.FailedFile = file;
  result.FailedFileName = CatalogFileName(file);
  result.FailureStatus = status;
  result.FailureReason = std::move(reason);
}

// The largest a freshly filled index of `entries` entries can grow: every
// page but the root holds at least 16 items, and a rebuild frees no page.
int64_t LargestIndexBytes(Id id, int64_t entries) {
  const int64_t pages = 1 + entries / MinItems;
  return (1 + pages) * IndexRecLen(CatalogFileInfo(id).Length);
}

// What can be known before anything is emptied: each index that is there
// can be opened for writing (not a folder gone, not a read-only file, not a
// folder in its place), and each directory has room for the phase's indexes
// at their largest, counting the space the old files give back. False, with
// the failure in result, when one of them fails.
bool IndexesCanBeCreated(const PhaseWork& work, int64_t entries, RebuildPhaseResult& result) {
  struct Room {
    std::string Path;   // the configured directory
    int64_t Need = 0;   // bytes the phase's indexes there may take
    int64_t Freed = 0;  // bytes their old files hold now
    Id Largest = Id::BookRefIndex;  // the index named when the room is short
    int64_t LargestNeed = -1;
  };
  std::vector<Room> rooms;
  for (int k = 0; k < work.IndexCount; ++k) {
    const Id id = work.Indexes[k];
    const CatalogFileEntry& entry = CatalogFileInfo(id);
    const std::string name = CatalogFileName(id).substr(0, MaxNameLength);
    PlatformFile probe;
    int64_t size = 0;
    int status = FileOpen(probe, name, IndexRecLen(entry.Length));
    if (status == StatusOk) {
      FileSizeBytes(probe, size);
      FileClose(probe);
    } else if (status != StatusFileNotFound) {  // not found in a folder that is there: created below
      Fail(result, RebuildOutcome::IndexNotCreated, id, status, StatusReason(status));
      return false;
    }
    const std::string& path =
        entry.Directory == FileDirectory::Data ? CatalogConfig.DataPath : CatalogConfig.IndexPath;
    auto room = std::find_if(rooms.begin(), rooms.end(), [&](const Room& r) { return r.Path == path; });
    if (room == rooms.end()) room = rooms.insert(rooms.end(), Room{path});
    const int64_t need = LargestIndexBytes(id, entries);
    room->Need += need;
    room->Freed += size;
    if (need > room->LargestNeed) {
      room->LargestNeed = need;
      room->Largest = id;
    }
  }
  for (const Room& room : rooms) {
    const double freeBytes = FreeSpaceKB(room.Path) * 1024.0;
    if (static_cast<double>(room.Need - room.Freed) > freeBytes) {
      Fail(result, RebuildOutcome::IndexNotCreated, room.Largest, StatusShortWrite, "not enough room on the disk");
      return false;
    }
  }
  return true;
}

RebuildPhaseResult RunPhase(const PhaseWork& work, const RebuildResult& sofar, const RebuildHooks& hooks) {
  RebuildPhaseResult result;
  const RebuildPhase phase = work.Phase;
  if (work.Needs != NoPhase && sofar.Phases[work.Needs].Outcome != RebuildOutcome::Done) {
    result.Outcome = RebuildOutcome::Skipped;
    return result;
  }

  OpenCatalogFile(work.Data);
  if (!EngineOk) {
    Fail(result, RebuildOutcome::DataFileMissing, work.Data, StatusFileNotFound, StatusReason(StatusFileNotFound));
    if (hooks.DataFileMissing) hooks.DataFileMissing(phase, result);
    return result;
  }
  if (hooks.PhaseStarted) hooks.PhaseStarted(phase);
  for (int k = 0; k < work.ReadCount; ++k) {
    OpenCatalogFile(work.Reads[k]);
    if (!EngineOk) {  // gone since the phase that made it: the phase cannot be done
      CloseWork(work);
      Fail(result, RebuildOutcome::DataFileMissing, work.Reads[k], StatusFileNotFound,
           StatusReason(StatusFileNotFound));
      if (hooks.DataFileMissing) hooks.DataFileMissing(phase, result);
      return result;
    }
  }

  const int64_t entries = int64_t{LastRecord(Handle(work.Data))} * work.EntriesPerRecord;
  bool created = IndexesCanBeCreated(work, entries, result);
  // Each phase is one unit of work, committed at its end: a crash in it
  // leaves the library marked for recovery, one after it the phase done.
  // In a unit of its own the phase remakes its indexes whole, once
  // SHLV.RBD is on the disk to have them made again after a cut; inside
  // another's unit (the recovery's) the journal keeps their old bytes.
  bool remake = created && !UnitOfWorkOpen() && LibraryLock.Access == LibraryAccess::Writing &&
                !LibraryLock.Recovering && (RebuildMarkMade || (RebuildMarkMade = MakeRebuildMark()));
  if (created) BeginCatalogUnit();
  remake = remake && UnitOfWorkOpen();
  for (int k = 0; created && k < work.IndexCount; ++k) {
    CreateCatalogFile(work.Indexes[k]);
    if (EngineOk && remake) UnitOfWorkRemade(Handle(work.Indexes[k]).File);
    if (!EngineOk) {
      Fail(result, RebuildOutcome::IndexNotCreated, work.Indexes[k], EngineIoStatus, StatusReason(EngineIoStatus));
      created = false;
    }
  }
  if (!created) {
    CommitCatalogUnit();
    CloseWork(work);
    if (hooks.IndexNotCreated) hooks.IndexNotCreated(phase, result);
    return result;
  }

  work.Fill(hooks, result);
  CommitCatalogUnit();
  CloseWork(work);
  result.Outcome = RebuildOutcome::Done;
  return result;
}

}  // namespace

const char* RebuildPhaseName(RebuildPhase phase) {
  switch (phase) {
    case RebuildPhase::Book: return "BOOK";
    case RebuildPhase::Subject: return "SUBJECT";
    case RebuildPhase::Notes: return "NOTES";
    case RebuildPhase::Keyword: return "KEYWORD";
  }
  return "?";
}

bool RebuildComplete(const RebuildResult& result) {
  return std::all_of(result.Phases.begin(), result.Phases.end(),
                     [](const RebuildPhaseResult& p) { return p.Outcome == RebuildOutcome::Done; });
}

RebuildResult RebuildCatalogIndexes(const RebuildHooks& hooks) {
  RebuildResult result;
  Seen = BooksSeen{};  // only this run's BOOK phase may fill it
  RebuildMarkMade = false;  // each run makes its own mark (one cut short may have left one)
  for (const PhaseWork& work : PhaseTable) {
    RebuildPhaseResult& phase = result.Phases[static_cast<size_t>(work.Phase)];
    phase = RunPhase(work, result, hooks);
    if (hooks.PhaseFinished) hooks.PhaseFinished(work.Phase, phase);
    if (phase.Outcome == RebuildOutcome::DataFileMissing && work.EndsIfMissing) break;
  }
  Seen = BooksSeen{};
  SubjectKeys = {};
  if (RebuildMarkMade) ClearRebuildMark();
  return result;
}

bool RebuildMarked() {
  std::error_code error;
  return std::filesystem::exists(RebuildMarkHost(), error);
}

void ClearRebuildMark() {
  // One left behind only has a later recovery make the indexes once more.
  std::error_code error;
  std::filesystem::remove(RebuildMarkHost(), error);
  RebuildMarkMade = false;
}
