// The keyword index against the data: the entries the items' words give
// under the configured KeywordSource, recomputed from the three data files,
// and those the index holds.
#include "shelvox-check.h"

#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

struct KeywordCheckState {
  CatalogData Data;                    // live records of the data files read
  std::vector<KeywordEntry> Entries;   // the index, in key order
  bool Read = false;                   // everything above was read to its end
} Words;

bool WithSubjects = false, WithNotes = false;

const CatalogFileId WordFiles[] = {CatalogFileId::BookFile, CatalogFileId::SubjectFile, CatalogFileId::NoteFile,
                                   CatalogFileId::KeywordIndex};

int ReadForKeywordCheck(int, char**) {
  for (CatalogFileId id : {CatalogFileId::BookFile, CatalogFileId::KeywordIndex})
    if (!OpenCatalogFileReadOnly(id)) return 0;
  if (WithSubjects && !OpenCatalogFileReadOnly(CatalogFileId::SubjectFile)) return 0;
  if (WithNotes && !OpenCatalogFileReadOnly(CatalogFileId::NoteFile)) return 0;
  CatalogFileSet& s = CatalogFiles;
  for (int16_t n = 1; n > 0 && n < s.BookFile.SlotCount; ++n) {
    BookRecord book;
    ReadBookRecord(s.BookFile, n, book);
    if (book.Status == 0) Words.Data.Books.emplace_back(n, book);
  }
  if (WithSubjects) {
    for (int16_t n = 1; n > 0 && n < s.SubjectFile.SlotCount; ++n) {
      SubjectRecord subject;
      ReadSubjectRecord(s.SubjectFile, n, subject);
      if (subject.Status == 0) Words.Data.Subjects.push_back(subject);
    }
  }
  if (WithNotes) {
    for (int16_t n = 1; n > 0 && n < s.NoteFile.SlotCount; ++n) {
      NoteRecord note;
      ReadNoteRecord(s.NoteFile, n, note);
      if (note.Status == 0) Words.Data.Notes.push_back(note);
    }
  }
  for (const auto& [key, ref] : IndexWalk(s.KeywordIndex)) Words.Entries.push_back({key, ref});
  Words.Read = true;
  return 0;
}

std::string Num(size_t n) { return std::to_string(n); }

}  // namespace

void CheckKeywordIndex(const std::function<bool(CatalogFileId)>& sound,
                       const std::function<void(const std::string&)>& missing,
                       const std::function<void(const std::string&)>& stray) {
  const KeywordSourceSet sources = ConfiguredKeywordSources();
  WithSubjects = sources.Subjects;
  WithNotes = sources.Notes;
  for (CatalogFileId id : {CatalogFileId::BookFile, CatalogFileId::KeywordIndex})
    if (!sound(id)) return;
  if ((WithSubjects && !sound(CatalogFileId::SubjectFile)) || (WithNotes && !sound(CatalogFileId::NoteFile))) return;
  Words = KeywordCheckState{};
  EngineInit();
  char name[] = "shelvox-check";
  char* argv[] = {name, nullptr};
  RunProgram(1, argv, ReadForKeywordCheck);
  const bool stopped = ScreenKeptAfterEnd();
  for (CatalogFileId id : WordFiles) {
    RecordFile& f = CatalogFileHandle(id);
    if (f.File.Fd >= 0) FileClose(f.File);  // never the engine's close: it would write
  }
  EngineInit();
  if (stopped) PlatformReset();
  if (!Words.Read) return;

  const std::vector<KeywordEntry> exact = KeywordEntriesOfData(Words.Data, sources);
  std::vector<KeywordEntry> absent, extra;
  auto less = [](const KeywordEntry& a, const KeywordEntry& b) { return a.Key != b.Key ? a.Key < b.Key : a.Ref < b.Ref; };
  std::set_difference(exact.begin(), exact.end(), Words.Entries.begin(), Words.Entries.end(),
                      std::back_inserter(absent), less);
  std::set_difference(Words.Entries.begin(), Words.Entries.end(), exact.begin(), exact.end(),
                      std::back_inserter(extra), less);
  if (!absent.empty()) {
    std::set<std::string> items;
    for (const KeywordEntry& e : absent) items.insert(KeywordRefNoOfKey(e.Key));
    missing("incomplete: " + Num(absent.size()) + " keyword" + (absent.size() == 1 ? "" : "s") + " of " +
            Num(items.size()) + " item" + (items.size() == 1 ? "" : "s") +
            " not in it (first: " + KeywordOfKey(absent.front().Key) + " of item " +
            KeywordRefNoOfKey(absent.front().Key).substr(KeywordRefNoOfKey(absent.front().Key).find_first_not_of(' ')) +
            "); \"Rebuild indexes\" fills it in");
  }
  if (!extra.empty())
    stray(Num(extra.size()) + " entr" + (extra.size() == 1 ? "y is" : "ies are") +
          " no word of its item under KEYWORD source \"" + CatalogConfig.KeywordSource +
          "\" (a changed setting or a stale index); \"Rebuild indexes\" makes it exact");
  Words = KeywordCheckState{};
}
