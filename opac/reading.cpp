// The catalog as a request reads it: one request at a time (the engine's
// buffer and current entries are program-wide), the files opened read-only
// under the shared data lock for the request and closed after it, so each
// request sees every commit made before it and none half made.
#include "opac.h"

#include <lending/lending.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex CatalogAccess;

// The shared data lock, waited for at most LockWaitMs: a probe of its own
// holds it shared while BeginReading takes the reader's lock, so no writer
// can come between. False when a writer's unit did not end in time.
bool BeginReadingWithin(int ms) {
  PlatformFile probe;
  if (FileOpenReadOnly(probe, LockFilePath(), LockRecordSize) != StatusOk) {
    BeginReading(false);  // no lock file to wait on (BeginReading finds none either)
    return true;
  }
  bool locked = false;
  for (int waited = 0;; waited += 20) {
    locked = FileLockByte(probe, DataLockByte, LockMode::Shared, false);
    if (locked || waited >= ms) break;
    PauseMilliseconds(20);
  }
  // A crashed writer's library is left as it is: this reader never writes.
  if (locked) BeginReading(false);
  FileClose(probe);
  return locked;
}

// What one request does with the files, between the lock and the close.
template <typename Body>
ReadOutcome ReadCatalog(std::string& problem, Body body) {
  std::lock_guard<std::mutex> hold(CatalogAccess);
  if (!BeginReadingWithin(LockWaitMs)) return ReadOutcome::Busy;
  ReadOutcome outcome = ReadOutcome::Done;
  if (LibraryLock.MarkFound) {
    outcome = ReadOutcome::NeedsRepair;
  } else {
    std::string missing;
    const int code = CatchProgramEnd([&] {
      if (!OpenCatalogFilesReadOnly(missing)) {
        problem = ShownText(missing);
        outcome = ReadOutcome::Missing;
        return;
      }
      body();
      CloseCatalogFilesReadOnly();
    });
    if (code >= 0) {
      // The engine's stop on a file it could not read: the message it
      // wrote on the (undrawn) screen becomes the problem, and the next
      // request starts from a clean engine.
      problem.clear();
      for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = RowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) problem += (problem.empty() ? "" : " ") + text;
      }
      ScreenReset();
      CloseLoansReadOnly();
      CloseOpenFilesOfTheSet();
      EngineInit();
      outcome = ReadOutcome::Failed;
    }
  }
  EndReading();
  return outcome;
}

// What a reader is told of each item's loan, read under the request's
// lock from the loan files opened read-only for the moment: the due date,
// never who has it. A library without lending files lends nothing.
void ReadLoanTexts(const std::vector<std::pair<const BookRecord*, std::string*>>& items) {
  if (!OpenLoansReadOnly()) return;
  for (const auto& [book, text] : items) {
    LoanRecord loan;
    if (ItemOnLoan(book->RefNo, loan)) *text = OnLoanText(loan);
  }
  CloseLoansReadOnly();
}

IndexFile& IndexOf(char catalog) {
  switch (catalog) {
    case 'A': return CatalogFiles.AuthorIndex;
    case 'S': return CatalogFiles.SubjectIndex;
    case 'K': return CatalogFiles.KeywordIndex;
    default: return CatalogFiles.TitleIndex;
  }
}

// The variables of one walk through a catalog.
struct WalkState {
  std::string Key;
  int16_t Ref = 0;
  int16_t BookRecNo = 0;
  BookRecord Book;
  SubjectRecord Subject;
};

CatalogWalk WalkOver(char catalog, WalkState& s, const std::vector<std::string>& words) {
  // A keyword search lists the entries of its words only.
  return {catalog, IndexOf(catalog), s.Key, s.Ref, s.BookRecNo, s.Book, s.Subject, words, catalog == 'K'};
}

ListEntry EntryOf(const CatalogWalk& walk) {
  ListEntry entry{walk.Key, walk.Book, {}, {}};
  if (walk.Catalog == 'S') entry.Heading = walk.Subject.Subject;
  if (walk.Catalog == 'K') entry.Heading = ShownKeywordOf(walk.Key, walk.Book);
  return entry;
}

// The entry at the index's position (or the next one shown), else the
// last one shown before it.
bool TakeEntryHere(CatalogWalk& walk) {
  if (ReadWalkEntry(walk) || StepWalk(walk, true)) return true;
  return StepWalk(walk, false);
}

// The first entry the catalog shows.
bool FirstEntry(CatalogWalk& walk) {
  if (walk.Catalog == 'K') return FindFirstKeywordMatch(walk);
  IndexRewind(walk.Index);
  return StepWalk(walk, true);
}

// The entry shown next after (forward) or before the entry of key, read;
// false when there is none. The entry of key itself may be gone by now (a
// writer deleted it): the neighbours are found all the same.
bool EntryBeyond(CatalogWalk& walk, const std::string& key, bool forward) {
  walk.Key = key;
  IndexSeek(walk.Index, walk.Ref, walk.Key);
  if (!EngineOk) {
    // Every entry is smaller: the last one precedes it, none follows.
    if (forward) return false;
    IndexRewind(walk.Index);
    return StepWalk(walk, false);
  }
  if (forward && walk.Key != key.substr(0, static_cast<size_t>(walk.Index.KeyLength)))
    return ReadWalkEntry(walk) || StepWalk(walk, true);
  return StepWalk(walk, forward);
}

void ReadPage(char catalog, const std::vector<std::string>& words, ListStart start, const std::string& key,
              ListPage& page) {
  WalkState state;
  CatalogWalk walk = WalkOver(catalog, state, words);
  bool found = false;
  switch (start) {
    case ListStart::At:
      if (catalog == 'K') {
        found = FindFirstKeywordMatch(walk);
      } else {
        // The first entry at or after the key, else the last: as the
        // catalog's opening and its typed search find it.
        walk.Key = key;
        IndexSeek(walk.Index, walk.Ref, walk.Key);
        if (!EngineOk) {
          page.PastEnd = true;
          IndexRewind(walk.Index);
          IndexPrev(walk.Index, walk.Ref, walk.Key);
        }
        found = EngineOk && TakeEntryHere(walk);
      }
      page.Empty = !found;
      break;
    case ListStart::After:
      found = EntryBeyond(walk, key, true);
      break;
    case ListStart::Before: {
      // Up to a page of entries before it; fewer, and the page is the
      // catalog's first, as the browser's previous page is.
      std::vector<ListEntry> back;
      if (EntryBeyond(walk, key, false)) {
        back.push_back(EntryOf(walk));
        while (static_cast<int>(back.size()) < PageEntries && StepWalk(walk, false)) back.push_back(EntryOf(walk));
      }
      if (static_cast<int>(back.size()) == PageEntries) {
        page.Entries.assign(back.rbegin(), back.rend());
        page.MoreBefore = EntryBeyond(walk, page.Entries.front().Key, false);
        page.MoreAfter = EntryBeyond(walk, page.Entries.back().Key, true);
        return;
      }
      found = FirstEntry(walk);
      break;
    }
  }
  if (!found) return;
  page.Entries.push_back(EntryOf(walk));
  while (static_cast<int>(page.Entries.size()) < PageEntries && StepWalk(walk, true))
    page.Entries.push_back(EntryOf(walk));
  page.MoreBefore = EntryBeyond(walk, page.Entries.front().Key, false);
  page.MoreAfter = EntryBeyond(walk, page.Entries.back().Key, true);
}

}  // namespace

ReadOutcome ReadListPage(char catalog, const std::vector<std::string>& words, ListStart start,
                         const std::string& key, ListPage& page, std::string& problem) {
  page = ListPage{};
  return ReadCatalog(problem, [&] {
    ReadPage(catalog, words, start, key, page);
    std::vector<std::pair<const BookRecord*, std::string*>> items;
    for (ListEntry& entry : page.Entries) items.emplace_back(&entry.Book, &entry.OnLoan);
    ReadLoanTexts(items);
  });
}

ReadOutcome ReadItemCard(const std::string& refNo, ItemCard& card, std::string& problem) {
  card = ItemCard{};
  return ReadCatalog(problem, [&] {
    std::string key = RightAlignRefNo(refNo);
    int16_t ref = 0;
    IndexFind(CatalogFiles.BookRefIndex, ref, key);
    if (!EngineOk) return;
    ReadBookRecord(CatalogFiles.BookFile, ref, card.Book);
    if (card.Book.Status != 0) return;
    card.Found = true;
    card.Texts = ItemTextsInFiles(card.Book);
    ReadLoanTexts({{&card.Book, &card.OnLoan}});
  });
}
