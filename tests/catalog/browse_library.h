// A small library for the on-line catalog's tests: a fresh folder with
// SHLV.CNF and the ten catalog files, filled through the adding code's own
// save, and the catalog selection driven with scripted keys.
#pragma once

#include <catalog/catalog.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

inline std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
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

class Library : public ::testing::Test {
 protected:
  std::string Dir;

  void SetUp() override {
    PlatformReset();
    EngineInit();
    CatalogProgram = {};
    Online = {};
    ColorMode = false;
    char pattern[] = "/tmp/shelvox-browse-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    CatalogConfig = {};
    CatalogConfig.LibraryTitle = "Browse Test Library";
    CatalogConfig.LibrarySubTitle = "Readers";
    CatalogConfig.BookFileName = "SHLVBOOK";
    CatalogConfig.SubjectFileName = "SHLVSUBJ";
    CatalogConfig.NotesFileName = "SHLVNOTE";
    CatalogConfig.ColorAnswer = 'N';
    CatalogConfig.KeywordSource = "T..";
    CatalogSettings written = CatalogConfig;
    WriteConfiguration(written);
    CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
    for (int id = 0; id < CatalogFileCount; ++id) {
      CreateCatalogFile(static_cast<CatalogFileId>(id));
      ASSERT_TRUE(EngineOk) << CatalogFileTable[id].Handle;
      CloseCatalogFile(static_cast<CatalogFileId>(id));
    }
    BuildTitleLines();
  }

  void TearDown() override {
    CloseOpenCatalogFiles();
    [[maybe_unused]] int ignored = chdir("/");
    std::filesystem::remove_all(Dir);
  }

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
inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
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
