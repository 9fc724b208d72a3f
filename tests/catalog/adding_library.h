// A library folder for tests of the adding function and of what it stores:
// SHLV.CNF and the ten catalog files made empty in a fresh temporary
// directory, keys typed on the form, and the catalog read back as records
// and index entries, or as the significant bytes of each file.
#pragma once

#include <catalog/catalog.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Settings of a library whose files lie beside SHLV.CNF.
inline CatalogSettings TestLibrarySettings() {
  CatalogSettings s;
  s.LibraryTitle = "Test Library";
  s.LibrarySubTitle = "Adding";
  s.BookFileName = "SHLVBOOK";
  s.SubjectFileName = "SHLVSUBJ";
  s.NotesFileName = "SHLVNOTE";
  s.ColorAnswer = 'Y';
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

inline void ResetCatalogProgram() {
  PlatformReset();
  EngineInit();
  CatalogProgram = {};
  ItemForm = {};
  CatalogFiles = {};
  SetTodayForTest(2024, 3, 15);
  BuildTitleLines();
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/shelvox-adding-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Dir = dir;
    ASSERT_EQ(chdir(dir), 0);
    ResetCatalogProgram();
    CatalogConfig = TestLibrarySettings();
    CreateLibraryFiles();
    // Plenty of room unless a test says otherwise.
    SetFreeSpaceForTest([](std::string_view) { return 65535.0; });
  }
  void TearDown() override {
    if (chdir("/tmp") == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(Dir, ignored);
    }
  }
  std::string Dir;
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
  std::vector<std::string> Subjects;  // up to 5; missing lines keep their value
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

inline std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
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

inline IndexEntries AllEntries(IndexFile& ix) {
  IndexEntries entries;
  IndexRewind(ix);
  int16_t ref = 0;
  std::string key;
  for (;;) {
    IndexNext(ix, ref, key);
    if (!EngineOk) break;
    entries.emplace_back(key, ref);
  }
  return entries;
}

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
