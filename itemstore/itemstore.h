// The item store: a new item stored, a stored item changed or deleted, each
// as one whole change of the ten catalog files. The add and change forms,
// the import and every other program that writes items call it; none of
// them writes an item's records or entries itself. It draws nothing and
// reads no key: it takes an item and answers with a result, whose refusals
// the caller words.
//
// An item is its book record, its two notes lines, its five subject lines
// and any subjects past them, with the texts as the form's editors return
// them (padded to their field widths, upper case where the form
// upper-cases). A notes line 1 that is empty or begins with a blank means
// no notes record; a subject that is empty or begins with a blank is no
// subject. The record files hold any number of subject records for a
// RefNo: a record from another catalog often brings more than the form's
// five lines, and every one of them is stored and filed.
//
// The unit of work. Every write of the store is made inside a unit of work
// of the lock layer (BeginCatalogUnit), which the store begins itself when
// none is under way, and which the caller ends with CommitStoredItems once
// it has stored what belongs together (the form: one item; the import: a
// batch). Three rules keep a unit cut off by a crash whole or absent:
//
//   - Nothing is written before every test has passed: the duplicate test,
//     the room in the three data files, a free tie for every catalog key,
//     and, for a unit of its own, the room on the disk for its commit. A
//     refused item leaves every file as it was.
//   - Every write of a store, a change or a delete is held by the unit and
//     reaches the files only at its commit, through the journal: a unit
//     cut off anywhere, by a kill or a power cut, leaves the library as its
//     last commit left it, with the whole item or nothing of it.
//
// The keyword entries are written last of an item's writes and are left
// out when KeywordIndex has no room for them (KeywordsLeftOut): the item is
// stored all the same.
//
// The engine reports through EngineOk; the store reads it right after each
// call and hands on only results.
#pragma once

#include <catalogdata/catalogdata.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int NoteLineCount = 2;  // notes lines of an item

// An item as a form or a tool gives it to the store.
struct CatalogItem {
  BookRecord Book;                                        // Status and NotesMark are set by the store
  std::array<std::string, NoteLineCount> NoteLines;       // up to 59 each
  std::array<std::string, MaxItemSubjects> SubjectLines;  // up to 40 each; blank = no subject
  // Subjects past the five lines, stored after them by StoreNewItem and
  // StoreCheckedItem. A change keeps the stored item's own instead
  // (StoredItemPlace::MoreSubjects), which the form never shows.
  std::vector<std::string> MoreSubjects = {};             // up to 40 each, as the lines
};

// The notes mark a stored item gets: the first character of notes line 1,
// a blank (no notes record) when the line is empty.
char NotesMarkOf(const CatalogItem& item);

// What storing or changing an item came to.
enum class SaveOutcome {
  Saved,            // records and index entries written
  Duplicate,        // RefNo is already in BookRefIndex; nothing written
  BookFileFull,     // no record number left in the book file; nothing written
  NoteFileFull,     // none left in the notes file for the item's notes; nothing written
  SubjectFileFull,  // too few left in the subject file for its subjects; nothing written
  AuthorIndexFull,  // no free tie for the author-catalog key (the tie rule); nothing written
  TitleIndexFull,   // none for the title-catalog key; nothing written
  SubjectIndexFull, // none for one of the subject-catalog keys; nothing written
  NoRoomOnDisk,     // the disk has no room for the item's commit; nothing written
};

// Where a stored item lies in the files: what a change or a delete needs
// to find all of it again. FindStoredItem fills it; a store and a change
// leave it describing the item as stored.
struct StoredItemPlace {
  int16_t RecordNumber = 0;                  // the book record
  bool HadNotes = false;                     // the item has a notes record
  SavedItemKeys Keys;                        // its catalog entries' keys, tie bytes included; empty = no entry
  std::vector<int16_t> SubjectRecords;       // every subject record of its RefNo, ascending; the first five are the lines
  std::vector<SubjectRecord> MoreSubjects;   // the records past those five, which an item's lines do not hold
  std::vector<std::string> MoreSubjectKeys;  // their SubjectIndex keys as found; empty = no entry
};

// The answer to a store or a change.
struct StoreResult {
  SaveOutcome Outcome = SaveOutcome::Saved;
  StoredItemPlace Place;          // Saved: where the item now lies
  int16_t NoteRecord = 0;         // Saved: its notes record; 0 = none
  bool KeywordsLeftOut = false;   // Saved: KeywordIndex had no room for its keywords
  bool Stored() const { return Outcome == SaveOutcome::Saved; }
};
// A result of nothing stored, for the reason given.
StoreResult Refused(SaveOutcome reason);

enum class DeleteOutcome {
  Deleted,      // the item's records and entries are gone
  NotIndexed,   // RefNo is not in BookRefIndex: nothing changed
  OtherRecord,  // RefNo leads to another book record: nothing changed
};

// ---------------------------------------------------------------------------
// Storing, changing, deleting. Each needs the file set open under the
// writer's session (BeginWriting) and leaves its unit open for the caller's
// CommitStoredItems.
// ---------------------------------------------------------------------------

// A new item, with every test first (the duplicate RefNo, the room in the
// three data files, the ties, the disk's room unless a unit is under way).
StoreResult StoreNewItem(const CatalogItem& item);

// An item's catalog keys as planned, ties included: those of its book
// record and its five lines, and those of its subjects past the lines (one
// for each of CatalogItem::MoreSubjects that begins with a character, in
// their order).
struct PlannedItemKeys {
  SavedItemKeys Keys;
  std::vector<std::string> MoreSubjectKeys;
};

// A new item checked before (the import checks a whole file first, under
// the session lock it stores under): its RefNo is taken as free, the data
// files' room as checked, and its keys, ties included, as planned
// (PlanItemKeys with the pending keys of the items stored before it). The
// same writes as StoreNewItem, so the files come out the same.
StoreResult StoreCheckedItem(const CatalogItem& item, const PlannedItemKeys& planned);

// The stored item at book record r into item and place. Its entries are
// looked up by data reference (LocateItemEntry), since entries written by
// the index rebuild follow the rebuild's key rules.
void FindStoredItem(int16_t r, CatalogItem& item, StoredItemPlace& place);

// The item at place changed to item (same RefNo): the room in the notes and
// subject files beyond what the item frees, a free tie for every key; then
// the old keywords out, the old entries and records removed
// (RemoveStoredEntries), the book record rewritten in place, notes,
// subjects and entries stored anew, the new keywords in. Refused with nothing changed when a file or an index has
// no room. Saved: place describes the item as stored.
StoreResult ChangeStoredItem(StoredItemPlace& place, const CatalogItem& item);

// The item with RefNo refNo at place deleted: its keywords, entries and
// records, then its BookRefIndex entry and book record. Refused unless
// refNo leads to place.RecordNumber.
DeleteOutcome DeleteStoredItem(StoredItemPlace& place, const std::string& refNo);

// A unit begun for several stores to share (the import's batch), once the
// caller has found room on the disk for all of them (RoomForCatalogUnit):
// the stores then ask no room of their own. Nothing when a unit is under
// way.
void BeginItemUnit();
// The commit of the unit the store's calls wrote in: the lock layer's
// commit point (CommitCatalogUnit). Nothing when no unit is under way.
void CommitStoredItems();

// ---------------------------------------------------------------------------
// The parts, for the checks a caller makes before it stores
// ---------------------------------------------------------------------------

// True when an item with RefNo refNo is stored: the duplicate test of
// StoreNewItem, for a caller that checks before it stores.
bool RefNoInCatalog(const std::string& refNo);

// Keys handed out but not inserted yet, only ever added to and asked for.
// A whole file's keys live end to end in one string, found through a table
// of their hashes: two allocations in all, and a question that misses
// mostly reads one slot.
struct PendingKeySlot {
  uint64_t Hash = 0;    // of the key; 0: the slot is empty
  uint32_t Offset = 0;  // where the key starts in Bytes
  uint32_t Length = 0;
};
struct PendingKeySet {
  std::vector<PendingKeySlot> Slots;  // a power of two of them, at most half in use
  std::string Bytes;                  // the keys
  size_t Count = 0;                   // keys in the set
};
bool PendingKeyHeld(const PendingKeySet& set, std::string_view key);
// The place PendingKeyHeld will look at for key asked for from memory
// ahead, so that the wait overlaps other work (a large set is mostly not
// in the cache).
void PrefetchPendingKey(const PendingKeySet& set, std::string_view key);
void AddPendingKey(PendingKeySet& set, std::string_view key);  // no effect when held
void ReservePendingKeys(PendingKeySet& set, size_t keys, size_t bytesPerKey);

// Catalog keys handed out for items not stored yet (the import plans a
// whole file before it writes), one set per catalog index.
struct PendingCatalogKeys {
  PendingKeySet Author;   // AuthorIndex keys
  PendingKeySet Title;    // TitleIndex keys
  PendingKeySet Subject;  // SubjectIndex keys
};

// The keys an item would be stored under in the three catalog indexes, the
// tie of each chosen as InsertWithTieByte would choose it, with the keys in
// pending (when given) counted as in use; the keys chosen are added to
// pending. Subjects that do not begin with a character get no key; the
// lines are planned first, then MoreSubjects. Returns SaveOutcome::Saved
// when every key can be filed, else the index that has no free tie (keys
// then incomplete). Needs the file set open.
SaveOutcome PlanItemKeys(const CatalogItem& item, PlannedItemKeys& keys, PendingCatalogKeys* pending = nullptr);

// The subjects of item that are stored, in the order they are stored: the
// lines that begin with a character, then such MoreSubjects.
std::vector<std::string> StoredSubjectsOf(const CatalogItem& item);
// The same into subjects (its strings reused), and their number alone.
void StoredSubjectsInto(const CatalogItem& item, std::vector<std::string>& subjects);
int StoredSubjectCount(const CatalogItem& item);

// Numbers for count new records, taken as the engine hands them out (free
// list first), in ascending order: records written to them in the order of
// a form read back in that order, whatever order deletes left the free
// list in. Ask RoomForRecords first.
std::vector<int16_t> TakeRecordNumbers(RecordFile& f, int count);

// The key of index's entry whose data reference is r, searched among the
// tie candidates of key (KeyWithinTies), then among those of rebuildKey
// (the same key by the index rebuild's rule; empty: none), and when
// neither holds it, over the whole index. Empty when no entry leads to r.
std::string LocateItemEntry(IndexFile& index, const std::string& key, int16_t r,
                            const std::string& rebuildKey);

// What the item at place has in the files besides its book record and its
// BookRefIndex entry: its catalog entries (each only while it still leads
// to the item's records), its notes record and every subject record of
// refNo, each with its reference-index entry. place is left empty of them.
void RemoveStoredEntries(StoredItemPlace& place, const std::string& refNo);

// The free-space rule of adding: kilobytes a drive needs before items are
// added, and the free kilobytes for a configured path (a drive letter,
// "C:" or "C:\CAT\", asks DiskFreeKB of that letter; any other path asks
// that directory; 65535 when nothing can be asked).
constexpr double MinFreeKBToAdd = 6.0;
double AddingFreeKB(const std::string& configuredPath);
