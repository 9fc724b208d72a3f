// The change function's tests: a library filled through the adding code's
// own save, the function driven with scripted keys, the pauses it makes,
// and the check that every file is sound and every live record is reached
// from its indexes (shelvox-check itself, then each catalog entry against
// the record it leads to).
#pragma once

#include "catalog_library.h"

#include <cstdio>
#include <set>

namespace changing_test {

using browse_test::Enter;
using browse_test::Esc;
using browse_test::Ext;
using browse_test::TestItem;
using browse_test::Times;

inline const std::string PgUp = Ext(Key::PgUp), PgDn = Ext(Key::PgDn);

// An item whose call letters are its author's first three characters, as
// the form makes them when the author field is passed.
inline TestItem Item(int refNo, const std::string& author, const std::string& title,
                     std::vector<std::string> subjects = {}, const std::string& notes1 = "",
                     const std::string& notes2 = "") {
  TestItem item;
  item.RefNo = refNo;
  item.Author = author;
  item.Title = title;
  item.ClassNo = "100." + std::to_string(refNo);
  item.CallLetters = author.substr(0, 3);
  item.Subjects = std::move(subjects);
  item.Notes1 = notes1;
  item.Notes2 = notes2;
  return item;
}

// The keys of a reference number typed at the prompt.
inline std::string Typed(const std::string& refNo) { return FieldKeys(refNo, RefNoLength); }
inline std::string Typed(int refNo) { return Typed(std::to_string(refNo)); }

// The keys of one pass of the form in alter mode, which has no reference
// number field: the fields from the date on.
inline std::string AlterPassKeys(TypedItem item) {
  item.RefNo = "";
  return PassKeys(item).substr(1);
}

struct Pause {
  int Ms;             // its length
  std::string Row21;  // rows 21 and 24 (from column 2, trailing blanks off) as the pause showed them
  std::string Row24;
};

struct ToolRun {
  int Code;         // exit code
  std::string Out;  // standard output and standard error
};

inline ToolRun RunCheckTool(const std::string& dir) {
  const char* binary = std::getenv("SHELVOX_BINARY_DIR");
  std::string tool = binary ? std::string(binary) + "/tools/shelvox-check/shelvox-check"
                            : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path() /
                               "tools/shelvox-check/shelvox-check")
                                  .string();
  const std::string line = "cd '" + dir + "' && ASAN_OPTIONS=detect_leaks=0 '" + tool + "' 2>&1";
  ToolRun run{-1, ""};
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, got);
  const int status = pclose(pipe);
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline std::string Body(const std::string& key) { return key.empty() ? key : key.substr(0, key.size() - 1); }

// Every entry of a catalog index leads to one of the records, under the key
// that record gives by the adding rule or the rebuild's (one of its ties),
// and every record has exactly one entry.
inline void ExpectEntriesMatch(const char* index, const IndexEntries& entries,
                               const std::map<int16_t, std::pair<std::string, std::string>>& keysOf) {
  std::map<int16_t, int> seen;
  for (const auto& [key, ref] : entries) {
    ++seen[ref];
    auto it = keysOf.find(ref);
    if (it == keysOf.end()) {
      ADD_FAILURE() << index << ": an entry leads to record " << ref << ", which is not a live record of an item";
      continue;
    }
    EXPECT_TRUE(KeyWithinTies(key, it->second.first) || KeyWithinTies(key, it->second.second))
        << index << ": the entry of record " << ref << " has a key the record does not give";
  }
  for (const auto& [ref, keys] : keysOf) EXPECT_EQ(seen[ref], 1) << index << ": entries of record " << ref;
}

// The files closed as leaving closes them, then checked.
inline void ExpectCatalogSound(const std::string& dir) {
  CloseOpenCatalogFiles();
  const ToolRun run = RunCheckTool(dir);
  EXPECT_EQ(run.Code, 0) << run.Out;
  EXPECT_NE(run.Out.find(" 0 damaged, 0 missing, 0 warnings"), std::string::npos) << run.Out;

  const CatalogContents c = ReadCatalog();
  std::map<std::string, int16_t> bookOf;  // RefNo -> book record, as BookRefIndex has it
  for (const auto& [key, ref] : c.Entries.at(CatalogFileId::BookRefIndex)) bookOf[key] = ref;
  std::map<int16_t, std::pair<std::string, std::string>> authorKeys, titleKeys, subjectKeys;
  for (const auto& [n, book] : c.Books) {
    authorKeys[n] = {MakeAuthorCatalogKey(book.Author, book.Title), MakeRebuildAuthorCatalogKey(book.Author, book.Title)};
    titleKeys[n] = {MakeTitleCatalogKey(book.Author, book.Title), MakeTitleCatalogKey(book.Author, book.Title)};
  }
  for (const auto& [s, subject] : c.Subjects) {
    auto it = bookOf.find(subject.RefNo);
    if (it == bookOf.end()) {
      ADD_FAILURE() << "subject record " << s << " belongs to no item";
      continue;
    }
    const BookRecord& book = c.Books.at(it->second);
    subjectKeys[s] = {MakeSubjectCatalogKey(subject.Subject, MakeAuthorCatalogKey(book.Author, book.Title),
                                            MakeTitleCatalogKey(book.Author, book.Title)),
                      MakeRebuildSubjectCatalogKey(subject.Subject, book.Author, book.Title)};
  }
  for (const auto& [n, notes] : c.Notes) EXPECT_TRUE(bookOf.count(notes.RefNo)) << "notes record " << n << " belongs to no item";
  ExpectEntriesMatch("AuthorIndex", c.Entries.at(CatalogFileId::AuthorIndex), authorKeys);
  ExpectEntriesMatch("TitleIndex", c.Entries.at(CatalogFileId::TitleIndex), titleKeys);
  ExpectEntriesMatch("SubjectIndex", c.Entries.at(CatalogFileId::SubjectIndex), subjectKeys);
}

class ChangeLibrary : public browse_test::Library {
 protected:
  std::vector<Pause> Pauses;

  void SetUp() override {
    Library::SetUp();
    Changing = {};
    SetTodayForTest(2024, 3, 15);
    SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
    ObserveDelaysForTest([this](int ms) { Pauses.push_back({ms, Trimmed(RowText(21, 2, 78)), Trimmed(RowText(24, 2, 78))}); });
  }

  // Each item stored as S on the adding form stores it; an author given as
  // "" stays empty, as when ESC was pressed before the field was reached.
  void StoreExactly(const std::vector<TestItem>& items) {
    OpenCatalogFiles();
    for (const TestItem& item : items) {
      ItemForm = ItemFormState{};
      BookRecord& book = ItemForm.Book;
      book.RefNo = FormatRefNo(item.RefNo);
      book.Author = item.Author.empty() ? "" : Padded(item.Author, AuthorLength);
      book.Title = Padded(item.Title, TitleLength);
      book.Publisher = Padded(item.Publisher, PublisherLength);
      book.Source = Padded(item.Source, SourceLength);
      book.ClassNo = Padded(item.ClassNo, ClassNoLength);
      book.CallLetters = Padded(item.CallLetters, CallLettersLength);
      book.CopyrightYear = Padded(item.Copyright, CopyrightYearLength);
      book.Cost = item.Cost;
      book.CatalogDate = item.Date;
      ItemForm.NoteLines[0] = Padded(item.Notes1, NoteLineLength);
      ItemForm.NoteLines[1] = Padded(item.Notes2, NoteLineLength);
      for (int i = 0; i < MaxItemSubjects; ++i)
        ItemForm.SubjectLines[i] =
            Padded(i < static_cast<int>(item.Subjects.size()) ? item.Subjects[i] : "", SubjectLength);
      ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved) << item.Title;
    }
    CloseCatalogFiles();
  }

  // The change function on keys until they run out: the screen then shows
  // where it waits. Files left open by the run before are closed first.
  void Change(const std::string& keys) {
    CloseOpenCatalogFiles();
    ScriptClear();
    ScriptKeys(keys);
    Pauses.clear();
    EXPECT_THROW(RunChanging(), KeyScriptEmpty);
  }

  // The change function on keys that end it (ESC at the prompt): back at
  // the menu, every file closed.
  void ChangeToEnd(const std::string& keys) {
    CloseOpenCatalogFiles();
    ScriptClear();
    ScriptKeys(keys);
    Pauses.clear();
    RunChanging();
    EXPECT_EQ(ScriptRemaining(), 0u);
  }

  // The book record of a reference number, from a closed set.
  int16_t BookRecordOf(int refNo) {
    const CatalogContents c = ReadCatalog();
    for (const auto& [key, ref] : c.Entries.at(CatalogFileId::BookRefIndex))
      if (key == FormatRefNo(refNo)) return ref;
    return 0;
  }
};

// The reference number the item screen shows (row 5, column 27).
inline std::string ShownRefNo() { return RowText(5, 27, 5); }
inline std::string ShownTitle() {
  std::string title = RowText(8, 5, 70);
  while (!title.empty() && title.back() == '_') title.pop_back();
  return title;
}
inline bool AtThePrompt() { return RowText(12, 20, 27) == "Enter Reference Number ... " && RowText(7, 5, 7) != "Title :"; }

// What the catalog holds of one item: its book record, notes and subjects
// in record-number order, and its entries.
struct StoredItem {
  int16_t Record = 0;
  BookRecord Book;
  std::vector<std::pair<int16_t, NoteRecord>> Notes;
  std::vector<std::pair<int16_t, SubjectRecord>> Subjects;
  IndexEntries Author, Title, Subject;  // the item's entries in the three catalog indexes
};

inline StoredItem ReadItem(const CatalogContents& c, int refNo) {
  StoredItem item;
  const std::string refText = FormatRefNo(refNo);
  for (const auto& [key, ref] : c.Entries.at(CatalogFileId::BookRefIndex))
    if (key == refText) item.Record = ref;
  if (item.Record == 0) return item;
  item.Book = c.Books.at(item.Record);
  std::set<int16_t> subjectRecords;
  for (const auto& [n, notes] : c.Notes)
    if (notes.RefNo == refText) item.Notes.emplace_back(n, notes);
  for (const auto& [s, subject] : c.Subjects)
    if (subject.RefNo == refText) {
      item.Subjects.emplace_back(s, subject);
      subjectRecords.insert(s);
    }
  for (const auto& entry : c.Entries.at(CatalogFileId::AuthorIndex))
    if (entry.second == item.Record) item.Author.push_back(entry);
  for (const auto& entry : c.Entries.at(CatalogFileId::TitleIndex))
    if (entry.second == item.Record) item.Title.push_back(entry);
  for (const auto& entry : c.Entries.at(CatalogFileId::SubjectIndex))
    if (subjectRecords.count(entry.second)) item.Subject.push_back(entry);
  return item;
}

}  // namespace changing_test
