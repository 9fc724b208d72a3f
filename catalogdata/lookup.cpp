// Finding entries in the catalogs: search keys, the keyword search, the
// entries a list shows, and the read-only open of the file set.
#include <catalogdata/lookup.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The zero bytes stand where a full catalog key goes on after its sort key, so the result sorts at
// or before every entry with the same sort key. For the author catalog that is 18 bytes of sort
// key and 6 zeros, 24 in all.
std::string TypedSearchKey(char catalog, std::string_view text) {
  const std::string padded = std::string(text) + std::string(40, ' ');
  switch (catalog) {
    case 'A': return MakeAuthorKey(padded) + std::string(6, '\0');
    case 'T': return MakeTitleKey(padded) + std::string(10, '\0');
    default: return MakeSubjectKey(padded) + std::string(10, '\0');
  }
}

// Unlike TypedSearchKey this adds no zero bytes, so the key is shorter than a full catalog key.
std::string OpeningLetterKey(char catalog, char letter) {
  const std::string opening = std::string(1, letter) + std::string(70, ' ');
  switch (catalog) {
    case 'A': return MakeAuthorKey(opening);
    case 'T': return MakeTitleKey(opening);
    default: return MakeSubjectKey(opening);
  }
}

// The second pass, with false, also lets through the words the first one drops. Only the first of
// them is kept, so a text of several stop words searches for one.
std::vector<std::string> KeywordSearchWords(std::string_view text) {
  std::vector<std::string> words = KeywordWords(text);
  if (words.empty()) {
    std::vector<std::string> all = KeywordWords(text, false);
    if (!all.empty()) words.push_back(all.front());
  }
  return words;
}

// Every searched word must begin some word of the item; an empty list matches any item. Call it
// only for an entry inside the first word's run, since a short first word is not looked up again
// here.
bool ItemHasKeywordWords(const BookRecord& book, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  std::vector<std::string> own;
  const ItemTexts texts = ItemTextsInFiles(book);
  const KeywordSourceSet sources = ConfiguredKeywordSources();
  auto take = [&](const std::string& text) {
    // Taken with false, as in the fallback of KeywordSearchWords, so that a stop word searched for
    // can be found among the item's words.
    for (std::string& word : KeywordWords(text, false)) own.push_back(std::move(word));
  };
  if (sources.Title) take(texts.Title);
  if (sources.Subjects)
    for (const std::string& subject : texts.Subjects) take(subject);
  if (sources.Notes)
    for (const std::string& line : texts.Notes) take(line);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& wanted = words[i];
    // A longer first word is still compared: PHOTOSYNTHESIS and PHOTOSYNTHETIC share the run of
    // PHOTOSYN, and only the full texts tell them apart.
    if (i == 0 && wanted.size() <= KeywordWordChars) continue;  // the key holds all of it
    if (std::none_of(own.begin(), own.end(), [&](const std::string& w) { return w.rfind(wanted, 0) == 0; }))
      return false;
  }
  return true;
}

// The prefix test comes before the comparison because a longer word sorts after its own beginning.
// With head CAT, CATALOG gives 0, CAR gives -1 and DOG gives 1. With no words the head is empty
// and every key gives 0.
int KeywordRunPlace(std::string_view key, const std::vector<std::string>& words) {
  const std::string word = KeywordOfKey(key);
  const std::string head = words.empty() ? std::string() : words.front().substr(0, KeywordWordChars);
  if (word.rfind(head, 0) == 0) return 0;
  return word < head ? -1 : 1;
}

std::string ShownKeywordOf(std::string_view key, const BookRecord& book) {
  const bool ok = EngineOk;
  std::string shown = KeywordOfKey(key);
  for (const std::string& word : ItemKeywords(ItemTextsInFiles(book), AllKeywordSources)) {
    if (SameKeyword(word, key)) {
      shown = word;
      break;
    }
  }
  EngineOk = ok;
  return shown;
}

bool ReadWalkEntry(CatalogWalk& walk) {
  CatalogFileSet& files = CatalogFiles;
  if (walk.Catalog == 'K') {
    // An entry whose book is gone or is another item's (a stale index) is
    // passed over, as are those a narrowed walk does not show.
    if (walk.Ref < 1 || walk.Ref >= RecFileSize(files.BookFile)) return false;
    walk.BookRecNo = walk.Ref;
    ReadBookRecord(files.BookFile, walk.Ref, walk.Book);
    // The number in the key is compared with the record's own, because a record slot may by now
    // hold another item.
    if (walk.Book.Status != 0 || walk.Book.RefNo != KeywordRefNoOfKey(walk.Key)) return false;
    if (walk.Narrowed && (KeywordRunPlace(walk.Key, walk.Words) != 0 || !ItemHasKeywordWords(walk.Book, walk.Words)))
      return false;
    EngineOk = true;  // the look at the item's texts does not end the step
    return true;
  }
  if (walk.Catalog != 'S') {
    walk.BookRecNo = walk.Ref;
    ReadBookRecord(files.BookFile, walk.Ref, walk.Book);
    return true;
  }
  ReadSubjectRecord(files.SubjectFile, walk.Ref, walk.Subject);
  std::string refNo = walk.Subject.RefNo;
  IndexFind(files.BookRefIndex, walk.BookRecNo, refNo);
  // EngineOk stays false here, yet the walk goes on: StepWalk tests it only straight after its own
  // index step.
  if (!EngineOk) return false;
  ReadBookRecord(files.BookFile, walk.BookRecNo, walk.Book);
  return true;
}

bool StepWalk(CatalogWalk& walk, bool forward) {
  do {
    if (forward)
      IndexNext(walk.Index, walk.Ref, walk.Key);
    else
      IndexPrev(walk.Index, walk.Ref, walk.Key);
    if (!EngineOk) return false;
    // A narrowed walk ends where the run of its first word ends.
    if (walk.Catalog == 'K' && walk.Narrowed) {
      // Only leaving the run in the direction of travel ends the walk. Stepping back from beyond
      // the run gives 1, which ReadWalkEntry passes over until the run is reached.
      const int place = KeywordRunPlace(walk.Key, walk.Words);
      if ((forward && place > 0) || (!forward && place < 0)) {
        // Makes the end of the run look to the caller like the end of the index.
        EngineOk = false;
        return false;
      }
    }
  } while (!ReadWalkEntry(walk));
  return true;
}

// An empty word list returns before Key, Ref or the index position is touched.
bool FindFirstKeywordMatch(CatalogWalk& walk) {
  if (walk.Words.empty()) return false;
  walk.Key = KeywordSearchKey(walk.Words.front());
  IndexSeek(walk.Index, walk.Ref, walk.Key);
  while (EngineOk && KeywordRunPlace(walk.Key, walk.Words) == 0) {
    // ReadWalkEntry checks the words only in a narrowed walk, so they are checked here for a walk
    // that is not narrowed yet.
    if (ReadWalkEntry(walk) && ItemHasKeywordWords(walk.Book, walk.Words)) return true;
    IndexNext(walk.Index, walk.Ref, walk.Key);
  }
  return false;
}

std::string CardCostText(double cost) {
  char field[64];
  // Rounding first settles exact halves, which printf may round to even: 0.125 becomes 12.5, then
  // 13, and is written as 0.13.
  std::snprintf(field, sizeof field, "%11.2f", std::round(cost * 100.0) / 100.0);
  std::string text = field;
  return text.substr(text.find_first_not_of(' '));
}

namespace {

// A read-only descriptor on a file long enough to hold its header record.
bool OpenDescriptorReadOnly(RecordFile& file, const std::string& name, int recLen) {
  if (FileOpenReadOnly(file.File, name.substr(0, MaxNameLength), recLen) != StatusOk) return false;
  int64_t bytes = 0;
  // Checked before any header is loaded, so that a file cut short is reported as unusable instead
  // of reaching the engine's read.
  if (FileSizeBytes(file.File, bytes) != StatusOk || bytes < recLen) {
    FileClose(file.File);
    return false;
  }
  file.Modified = false;
  return true;
}

bool OpenForReading(const CatalogFileEntry& entry) {
  const std::string name = CatalogFileName(entry.Id);
  if (entry.IsIndex) return OpenIndexReadOnly(CatalogFiles.*entry.Index, name, entry.Length, entry.Duplicates);
  return OpenRecordFileReadOnly(CatalogFiles.*entry.Record, name, entry.Length);
}

}  // namespace

bool OpenCatalogFilesReadOnly(std::string& missing) {
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    if (!OpenForReading(entry)) {
      missing = CatalogFileName(entry.Id);
      // Closes the files opened by earlier turns of the loop, so a failure leaves none of the set
      // open.
      CloseCatalogFilesReadOnly();
      return false;
    }
  }
  return true;
}

void CloseCatalogFilesReadOnly() { CloseOpenFilesOfTheSet(); }

bool OpenRecordFileReadOnly(RecordFile& file, const std::string& name, int recLen) {
  if (!OpenDescriptorReadOnly(file, name, recLen)) return false;
  RecFileLoadHeader(file);
  return true;
}

bool OpenIndexReadOnly(IndexFile& index, const std::string& name, int keyLength, bool duplicates) {
  if (!OpenDescriptorReadOnly(index, name, IndexRecLen(keyLength))) return false;
  index.Duplicates = duplicates;
  // The same length gave IndexRecLen the record size above, so the handle's key length and page
  // size agree. Both come from the caller, not from the file.
  index.KeyLength = static_cast<int16_t>(keyLength);
  IndexReload(index);  // the header, the root, no current entry, no stale pages
  return true;
}
