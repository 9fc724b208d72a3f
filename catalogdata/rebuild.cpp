// The index rebuild: the seven index files re-created empty and filled again from
// the three data files, phase by phase. The callers' screens and console
// lines go through the hooks; nothing here draws or reads a key.
#include <catalogdata/catalogdata.h>
#include <catalogdata/unitjournal.h>

#include <algorithm>
#include <iterator>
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

// The engine's key variable of every insert and find, kept across calls.
std::string Key;

// What the subject keys take of each book's sort keys, by book record
// number, as the BOOK phase made them: the SUBJECT phase neither reads the
// book again nor recomputes its keys. Empty for a record not seen.
std::vector<std::string> SubjectKeyTails;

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

void FillBook(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  BookRecord book;
  const int16_t last = LastRecord(s.BookFile);
  SubjectKeyTails.assign(static_cast<size_t>(last) + 1, {});
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadBookRecord(s.BookFile, i, book);
    if (book.Status != 0 || BookRecordImpossible(book)) continue;  // never listed
    Key = book.RefNo;
    IndexInsert(s.BookRefIndex, i, Key);  // a second live RefNo is refused, silently
    const ItemSortKeys keys = MakeItemSortKeys(book.Author, book.Title);
    SubjectKeyTails[static_cast<size_t>(n)] = RebuildSubjectKeyTail(keys);
    InsertWithTieByte(s.AuthorIndex, RebuildAuthorCatalogKeyOf(keys), i);
    InsertWithTieByte(s.TitleIndex, TitleCatalogKeyOf(keys), i);
    Indexed(hooks, RebuildPhase::Book, i, result);
  }
}

void FillSubject(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  SubjectRecord subject;
  BookRecord book;
  // A book the BOOK phase did not see (none should be) is read here; the
  // subjects of an item usually lie together, so it is read once.
  int16_t keysOf = 0;
  std::string tail;
  const int16_t last = LastRecord(s.SubjectFile);
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadSubjectRecord(s.SubjectFile, i, subject);
    if (subject.Status != 0) continue;
    Key = subject.RefNo;
    IndexInsert(s.SubjectRefIndex, i, Key);
    Key = subject.RefNo;
    int16_t bookNo = 0;
    IndexFind(s.BookRefIndex, bookNo, Key);
    if (EngineOk) {  // a subject without its book stays out of the subject catalog
      const bool known = bookNo > 0 && static_cast<size_t>(bookNo) < SubjectKeyTails.size() &&
                         !SubjectKeyTails[static_cast<size_t>(bookNo)].empty();
      if (known) {
        InsertWithTieByte(s.SubjectIndex, RebuildSubjectCatalogKeyOf(subject.Subject,
                                                                     SubjectKeyTails[static_cast<size_t>(bookNo)]), i);
      } else {
        if (bookNo != keysOf) {
          ReadBookRecord(s.BookFile, bookNo, book);
          tail = RebuildSubjectKeyTail(MakeItemSortKeys(book.Author, book.Title));
          keysOf = bookNo;
        }
        InsertWithTieByte(s.SubjectIndex, RebuildSubjectCatalogKeyOf(subject.Subject, tail), i);
      }
    }
    Indexed(hooks, RebuildPhase::Subject, i, result);
  }
}

void FillNotes(const RebuildHooks& hooks, RebuildPhaseResult& result) {
  CatalogFileSet& s = CatalogFiles;
  NoteRecord note;
  const int16_t last = LastRecord(s.NoteFile);
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadNoteRecord(s.NoteFile, i, note);
    if (note.Status != 0) continue;
    Key = note.RefNo;
    IndexInsert(s.NoteRefIndex, i, Key);
    Indexed(hooks, RebuildPhase::Notes, i, result);
  }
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
  BookRecord book;
  const int16_t last = LastRecord(s.BookFile);
  for (int n = 1; n <= last; ++n) {
    const int16_t i = static_cast<int16_t>(n);
    ReadBookRecord(s.BookFile, i, book);
    if (book.Status != 0 || BookRecordImpossible(book)) continue;  // never listed
    // A key already there (a second live book with the same RefNo) is kept.
    if (!InsertItemKeywords(ItemKeywordsOf(texts, book, sources), book.RefNo, i)) ++result.ItemsLeftOut;
    Indexed(hooks, RebuildPhase::Keyword, i, result);
  }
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
  if (created) BeginCatalogUnit();
  for (int k = 0; created && k < work.IndexCount; ++k) {
    CreateCatalogFile(work.Indexes[k]);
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
  SubjectKeyTails.clear();  // only this run's BOOK phase may fill them
  for (const PhaseWork& work : PhaseTable) {
    RebuildPhaseResult& phase = result.Phases[static_cast<size_t>(work.Phase)];
    phase = RunPhase(work, result, hooks);
    if (hooks.PhaseFinished) hooks.PhaseFinished(work.Phase, phase);
    if (phase.Outcome == RebuildOutcome::DataFileMissing && work.EndsIfMissing) break;
  }
  SubjectKeyTails = {};
  return result;
}
