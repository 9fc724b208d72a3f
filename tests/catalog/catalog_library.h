// Library folders for the catalog program's tests: SHLV.CNF and the ten
// catalog files made empty in a fresh temporary directory; for the adding
// tests, keys typed on the form and the catalog read back as records and
// index entries, or as the significant bytes of each file; for the on-line
// catalog's tests (namespace browse_test), items stored through the adding
// code's own save and the catalog selection driven with scripted keys.
#pragma once

#include <catalog/catalog.h>
#include <gtest/gtest.h>
#include <tests/support/testdir.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// The library
// ---------------------------------------------------------------------------

// Settings of a library whose files lie beside SHLV.CNF.
inline CatalogSettings LibrarySettings(const std::string& title, const std::string& subTitle,
                                       char colourAnswer) {
  CatalogSettings s;
  s.LibraryTitle = title;
  s.LibrarySubTitle = subTitle;
  s.BookFileName = "SHLVBOOK";
  s.SubjectFileName = "SHLVSUBJ";
  s.NotesFileName = "SHLVNOTE";
  s.ColorAnswer = colourAnswer;
  s.KeywordSource = "T..";
  return s;
}

// SHLV.CNF and the ten files created empty and closed, from CatalogConfig.
inline void CreateLibraryFiles() {
  WriteConfiguration(CatalogConfig);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    CreateCatalogFile(entry.Id);
    ASSERT_TRUE(EngineOk) << CatalogFileName(entry.Id);
  }
  for (const CatalogFileEntry& entry : CatalogFileTable) CloseCatalogFile(entry.Id);
}

// The program-wide state of every part of the catalog program, fresh.
inline void ResetCatalogProgram() {
  PlatformReset();
  EngineInit();
  CatalogProgram = {};
  ItemForm = {};
  Changing = {};
  CatalogFiles = {};
  Online = {};
  PrintList = {};
  ColorMode = false;
}

// A test in a library folder of its own, its current directory.
class CatalogLibrary : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-catalog"};

  // A fresh program in the folder, and the library made there with settings.
  // A lock file an earlier run left goes too: the library is new.
  void MakeLibrary(const CatalogSettings& settings) {
    ASSERT_TRUE(Dir.Enter());
    ResetCatalogProgram();
    CatalogConfig = settings;
    std::filesystem::remove(LockFilePath());
    CreateLibraryFiles();
  }
};

// The text without trailing blanks; blanks added up to width.
inline std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// ---------------------------------------------------------------------------
// The adding tests' library
// ---------------------------------------------------------------------------

// CenteredTitle stays empty: the form's frame shows no library title.
class LibraryTest : public CatalogLibrary {
 protected:
  void SetUp() override {
    MakeLibrary(LibrarySettings("Test Library", "Adding", 'Y'));
    SetTodayForTest(2024, 3, 15);
    BuildTitleLines();
    // Plenty of room unless a test says otherwise.
    SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
  }
};

// ---------------------------------------------------------------------------
// Typing on the form
// ---------------------------------------------------------------------------

// One field's keys: the text, then ENTER unless the text fills the field
// (which ends it by itself). An empty text is ENTER alone: the field keeps
// what it holds.
inline std::string FieldKeys(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : text + "\r";
}

// The values typed for one item, field by field; "" keeps a field's value.
struct TypedItem {
  std::string RefNo, Date, Author, Title, Publisher, Copyright, Source, Cost;
  std::string Notes1, Notes2, ClassNo, CallLetters;
  std::vector<std::string> Subjects;  // typed: up to 5, missing lines keep their value; Store takes more
};

// The keys of one whole pass through the fields of the add form.
inline std::string PassKeys(const TypedItem& item) {
  std::string keys;
  keys += FieldKeys(item.RefNo, RefNoLength);
  keys += FieldKeys(item.Date, 6);
  keys += FieldKeys(item.Author, AuthorLength);
  keys += FieldKeys(item.Title, TitleLength);
  keys += FieldKeys(item.Publisher, PublisherLength);
  keys += FieldKeys(item.Copyright, CopyrightYearLength);
  keys += FieldKeys(item.Source, SourceLength);
  keys += FieldKeys(item.Cost, 7);
  keys += FieldKeys(item.Notes1, NoteLineLength);
  keys += FieldKeys(item.Notes2, NoteLineLength);
  keys += FieldKeys(item.ClassNo, ClassNoLength);
  keys += FieldKeys(item.CallLetters, CallLettersLength);
  for (size_t i = 0; i < MaxItemSubjects; ++i)
    keys += FieldKeys(i < item.Subjects.size() ? item.Subjects[i] : "", SubjectLength);
  return keys;
}

// Runs body until the key script runs dry; true when it did (the screen then
// shows where the form waited for the next key).
inline bool RunUntilKeysRunOut(const std::function<void()>& body) {
  try {
    body();
  } catch (const KeyScriptEmpty&) {
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Reading the catalog back
// ---------------------------------------------------------------------------

using IndexEntries = std::vector<std::pair<std::string, int16_t>>;  // (key, data reference), in key order

struct CatalogContents {
  std::map<int16_t, BookRecord> Books;        // live records by record number
  std::map<int16_t, NoteRecord> Notes;
  std::map<int16_t, SubjectRecord> Subjects;
  std::map<CatalogFileId, IndexEntries> Entries;  // every index of the set
};

inline IndexEntries AllEntries(IndexFile& ix) { return IndexWalk(ix); }

template <typename Record, typename Read>
std::map<int16_t, Record> LiveRecords(RecordFile& f, Read read) {
  std::map<int16_t, Record> records;
  for (int16_t n = 1; n < RecFileSize(f); ++n) {
    Record record;
    read(f, n, record);
    if (record.Status == 0) records[n] = record;
  }
  return records;
}

// Opens the set (the screen is cleared), reads everything, closes it again.
inline CatalogContents ReadCatalog() {
  CatalogContents c;
  OpenCatalogFiles();
  c.Books = LiveRecords<BookRecord>(CatalogFiles.BookFile, ReadBookRecord);
  c.Notes = LiveRecords<NoteRecord>(CatalogFiles.NoteFile, ReadNoteRecord);
  c.Subjects = LiveRecords<SubjectRecord>(CatalogFiles.SubjectFile, ReadSubjectRecord);
  for (const CatalogFileEntry& entry : CatalogFileTable)
    if (entry.IsIndex) c.Entries[entry.Id] = AllEntries(CatalogFiles.*entry.Index);
  CloseCatalogFiles();
  return c;
}

// The catalog holds exactly the items of refNos, in that order of record
// numbers, with all their author, title and reference entries, and every file
// passes its integrity check.
inline void ExpectSavedItemsWhole(const std::vector<std::string>& refNos) {
  const CatalogContents c = ReadCatalog();
  IndexEntries refs;
  std::vector<std::string> books;
  for (const auto& [n, book] : c.Books) {
    books.push_back(book.RefNo);
    refs.emplace_back(book.RefNo, n);
  }
  EXPECT_EQ(books, refNos);
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(c.Entries.at(CatalogFileId::BookRefIndex), refs);
  EXPECT_EQ(c.Entries.at(CatalogFileId::AuthorIndex).size(), refNos.size());
  EXPECT_EQ(c.Entries.at(CatalogFileId::TitleIndex).size(), refNos.size());
  OpenCatalogFiles();
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const IntegrityReport report =
        entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index) : RecFileCheck(CatalogFiles.*entry.Record);
    EXPECT_TRUE(report.Ok) << entry.Handle << ": " << (report.Problems.empty() ? "" : report.Problems[0]);
  }
  CloseCatalogFiles();
}

// KeywordIndex as the files hold it, and the index built from scratch from
// the data files with the sources of CatalogConfig (entries in key order).
inline std::pair<IndexEntries, IndexEntries> KeywordIndexAndItsData() {
  const CatalogContents c = ReadCatalog();
  CatalogData data;
  for (const auto& [n, book] : c.Books) data.Books.emplace_back(n, book);
  for (const auto& [n, subject] : c.Subjects) data.Subjects.push_back(subject);
  for (const auto& [n, note] : c.Notes) data.Notes.push_back(note);
  IndexEntries exact;
  for (const KeywordEntry& e : KeywordEntriesOfData(data, ConfiguredKeywordSources())) exact.emplace_back(e.Key, e.Ref);
  return {c.Entries.at(CatalogFileId::KeywordIndex), exact};
}

// The keywords of an index's entries as "WORD refno" texts, for messages.
inline std::vector<std::string> KeywordTexts(const IndexEntries& entries) {
  std::vector<std::string> texts;
  for (const auto& [key, ref] : entries) texts.push_back(KeywordOfKey(key) + " " + KeywordRefNoOfKey(key));
  return texts;
}

#define EXPECT_KEYWORD_INDEX_EXACT()                                       \
  do {                                                                     \
    const auto [stored, exact] = KeywordIndexAndItsData();                 \
    EXPECT_EQ(KeywordTexts(stored), KeywordTexts(exact));                  \
    EXPECT_EQ(stored, exact);                                              \
  } while (0)

inline std::vector<uint8_t> FileBytes(const std::string& name) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(name, error);
  if (error) return {};
  std::vector<uint8_t> bytes(size);
  std::ifstream(name, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  return bytes;
}

// The bytes of all ten files and SHLV.NXT, by name.
inline std::map<std::string, std::vector<uint8_t>> AllFileBytes() {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const CatalogFileEntry& entry : CatalogFileTable) files[CatalogFileName(entry.Id)] = FileBytes(CatalogFileName(entry.Id));
  if (std::filesystem::exists(NextNumberFileName)) files[NextNumberFileName] = FileBytes(NextNumberFileName);
  return files;
}

inline int16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// What of a closed file counts: its header words, then record by record
// the significant bytes only (a text up to its length, a page up to its
// count and each key up to its length; of a free record its link).
inline std::string SignificantBytes(CatalogFileId id, const std::string& name) {
  const CatalogFileEntry& entry = CatalogFileInfo(id);
  const std::vector<uint8_t> bytes = FileBytes(name);
  const size_t recLen = entry.IsIndex ? IndexRecLen(entry.Length) : entry.Length;
  std::string out(bytes.begin(), bytes.begin() + std::min<size_t>(8, bytes.size()));
  const size_t records = bytes.size() / recLen;
  std::vector<bool> free(records, false);
  for (int16_t at = bytes.size() >= 2 ? Word(bytes, 0) : -1; at > 0 && size_t(at) < records && !free[at];
       at = Word(bytes, size_t(at) * recLen))
    free[at] = true;
  for (size_t n = 1; n < records; ++n) {
    const uint8_t* record = bytes.data() + n * recLen;
    out += "|" + std::to_string(n) + ":";
    if (free[n]) {
      out.append(reinterpret_cast<const char*>(record), 2);
      continue;
    }
    if (entry.IsIndex) {
      PageImage page;
      UnpackPage(record, entry.Length, page);
      out += std::to_string(page.Count) + "," + std::to_string(page.Items[0].Child);
      for (int i = 1; i <= page.Count; ++i) {
        const PageItem& item = page.Items[i];
        out += ";" + std::to_string(item.Ref) + "," + std::to_string(item.Child) + ",";
        out.append(reinterpret_cast<const char*>(item.Key), item.KeyLen);
      }
    } else if (id == CatalogFileId::BookFile) {
      BookImage image;
      std::copy(record, record + recLen, image.begin());
      BookImage canonical = EncodeBookRecord(DecodeBookRecord(image));
      out.append(canonical.begin(), canonical.end());
    } else if (id == CatalogFileId::NoteFile) {
      NoteImage image;
      std::copy(record, record + recLen, image.begin());
      NoteImage canonical = EncodeNoteRecord(DecodeNoteRecord(image));
      out.append(canonical.begin(), canonical.end());
    } else {
      SubjectImage image;
      std::copy(record, record + recLen, image.begin());
      SubjectImage canonical = EncodeSubjectRecord(DecodeSubjectRecord(image));
      out.append(canonical.begin(), canonical.end());
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The on-line catalog's tests
// ---------------------------------------------------------------------------

namespace browse_test {

// One item as the form would give it to the save.
struct TestItem {
  int RefNo;                          // reference number
  std::string Author;                 // up to 25
  std::string Title;                  // up to 70
  std::string ClassNo;                // up to 10, upper case
  std::string CallLetters;            // up to 3
  std::vector<std::string> Subjects;  // up to 5, upper case
  std::string Notes1 = {};            // notes line 1; empty: no notes record
  std::string Notes2 = {};            // notes line 2
  double Cost = 0;                    // dollars
  CatalogDate Date = {1, 2, 90};      // month, day, two-digit year
  std::string Publisher = "PUBLISHER";
  std::string Source = "GIFT";
  std::string Copyright = "1990";
};

// Thirteen items in the same order in all three of their positions: ref
// number, author and title. Titles 10 and 11 share their first 22 typed
// characters, for the search tests.
inline std::vector<TestItem> ThirteenItems() {
  return {
      {1, "Baker, Ann", "Birds of the Coast", "598.2", "BAK", {"BIRDS", "NATURE"}},
      {2, "Carter, Bob", "Castles in Spain", "728.8", "CAR", {"ARCHITECTURE", "SPAIN"}},
      {3, "Dalton, Cy", "Deep Sea Life", "591.77", "DAL", {"OCEANS"}},
      {4, "Evans, Dee", "Early Music", "780.9", "EVA", {"MUSIC"}},
      {5, "Fisher, Eve", "Farming Today", "630", "FIS", {"AGRICULTURE"}},
      {6, "Grant, Fay", "Gardens of Kent", "712", "GRA", {"GARDENS", "ENGLAND"}},
      {7, "Hughes, Gil", "Hills and Valleys", "551.4", "HUG", {"GEOGRAPHY"}},
      {8, "Irwin, Hal", "Islands of Greece", "914.95", "IRW", {"GREECE", "ISLANDS"}},
      {9, "Jones, Ivy", "Jazz Age", "781.65", "JON", {"MUSIC"}},
      {10, "Klein, Jo", "Kites and Kiting Book A", "796.15", "KLE", {"HOBBIES"}},
      {11, "Kline, Max", "Kites and Kiting Book MA", "796.16", "KLI", {}},
      {12, "Lewis, Kim", "Lakes of the North", "551.48", "LEW", {"LAKES"}},
      {13, "Moore, Lou", "Mountains High", "551.43", "MOO", {"MOUNTAINS"}},
  };
}

// An extended key as the keyboard gives it: 0, then the scan code.
inline std::string Ext(Key key) { return std::string{'\0', static_cast<char>(key)}; }
inline std::string Times(const std::string& keys, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += keys;
  return all;
}
inline const std::string Up = Ext(Key::Up), Down = Ext(Key::Down), PgUp = Ext(Key::PgUp),
                         PgDn = Ext(Key::PgDn), F2 = Ext(Key::F2), F3 = Ext(Key::F3),
                         F4 = Ext(Key::F4), F5 = Ext(Key::F5), F6 = Ext(Key::F6);
inline const std::string Enter = "\r", Esc = "\x1B";

class Library : public CatalogLibrary {
 protected:
  void SetUp() override {
    MakeLibrary(LibrarySettings("Browse Test Library", "Readers", 'N'));
    CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
    BuildTitleLines();
  }

  void TearDown() override { CloseOpenCatalogFiles(); }

  // Each item stored as S on the adding form stores it.
  void Store(const std::vector<TestItem>& items) {
    OpenCatalogFiles();
    for (const TestItem& item : items) {
      ItemForm = ItemFormState{};
      BookRecord& book = ItemForm.Book;
      book.RefNo = FormatRefNo(item.RefNo);
      book.Author = Padded(item.Author, AuthorLength);
      book.Title = Padded(item.Title, TitleLength);
      book.Publisher = Padded(item.Publisher, PublisherLength);
      book.Source = Padded(item.Source, SourceLength);
      book.ClassNo = Padded(item.ClassNo, ClassNoLength);
      book.CallLetters = Padded(item.CallLetters, CallLettersLength);
      book.CopyrightYear = Padded(item.Copyright, CopyrightYearLength);
      book.Cost = item.Cost;
      book.CatalogDate = item.Date;
      ItemForm.NoteLines[0] = item.Notes1.empty() ? "" : Padded(item.Notes1, NoteLineLength);
      ItemForm.NoteLines[1] = item.Notes1.empty() ? "" : Padded(item.Notes2, NoteLineLength);
      for (int i = 0; i < MaxItemSubjects; ++i)
        ItemForm.SubjectLines[i] =
            Padded(i < static_cast<int>(item.Subjects.size()) ? item.Subjects[i] : "", SubjectLength);
      // Past the fifth: as a looked-up record's subjects, kept off the form.
      for (size_t i = MaxItemSubjects; i < item.Subjects.size(); ++i)
        ItemForm.MoreSubjects.push_back(Padded(item.Subjects[i], SubjectLength));
      ItemForm.MoreSubjectsTitle = book.Title;
      ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved) << item.Title;
    }
    CloseCatalogFiles();
  }

  // The catalog selection on keys until they run out: the screen then shows
  // what the reader sees while the program waits for the next key. Files
  // left open by the run before are closed first.
  void Run(const std::string& keys) {
    CloseOpenCatalogFiles();
    ScriptClear();
    ScriptKeys(keys);
    MainState = 'S';
    EXPECT_THROW(CatalogSelection(), KeyScriptEmpty);
  }

  // Runs the selection on keys that end it ("M" at the end): back in the
  // main loop's hands, every catalog file closed.
  void RunToEnd(const std::string& keys) {
    CloseOpenCatalogFiles();
    ScriptClear();
    ScriptKeys(keys);
    MainState = 'S';
    CatalogSelection();
    EXPECT_EQ(ScriptRemaining(), 0u);
  }
};

// The browser's list line n: rows 3n and 3n + 1 from column 3, without
// trailing blanks.
inline std::string Upper(int line) { return Trimmed(RowText(3 * line, 3, 76)); }
inline std::string Lower(int line) { return Trimmed(RowText(3 * line + 1, 3, 76)); }

// The title on each of the seven lines of the title catalog, "" for an
// empty line: "Birds of the Coast" ...
inline std::vector<std::string> TitleLines() {
  std::vector<std::string> lines;
  for (int line = 1; line <= ListLineCount; ++line) {
    const std::string upper = Upper(line);
    lines.push_back(upper.size() > 12 ? upper.substr(12) : Trimmed(upper));
  }
  return lines;
}

}  // namespace browse_test
