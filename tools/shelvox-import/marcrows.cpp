// MARC 21 files as import rows: each ISO 2709 record's structure checked and
// read through the MARC library (marc/marc.h), or every record of a MARCXML
// file; each bibliographic record mapped to an item's fields there, and
// turned into a row here, with the form's limits told (--cut) or left for
// the check to refuse. Every subject is kept, however many.
#include "shelvox-import.h"

namespace {

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The first width characters (whole UTF-8 sequences), trailing blanks trimmed.
std::string CutTo(const std::string& utf8, size_t width) {
  size_t n = 0, i = 0;
  for (; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (n == width) break;
      ++n;
    }
  }
  std::string text = utf8.substr(0, i);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct MarcReading {
  ImportSource& Source;
  const MarcImportOptions& Options;
  int Records = 0;          // records met, bibliographic or not
  int NotBibliographic = 0;  // of them skipped
};

void Set(ImportRow& row, ImportColumn c, const std::string& text, int tag) {
  row.Fields[static_cast<size_t>(c)] = text;
  row.ColumnOf[static_cast<size_t>(c)] = tag;
}

}  // namespace

ImportRow RowOfMappedItem(const MappedItem& item, int line, const std::string& where, bool cut,
                          std::vector<std::string>& notices, std::vector<ImportProblem>& problems) {
  ImportRow row;
  row.Line = line;
  row.Fields = item.Fields;
  row.ColumnOf = item.TagOf;
  // Call letters of a 090 left as the record gives them; without one they
  // come from the author, as the check makes them for an empty field.
  if (!item.CallLettersGiven) Set(row, ImportColumn::CallLetters, "", 0);
  std::vector<std::string> notes = item.Notes, subjects = item.Subjects;
  auto tooMany = [&](std::vector<std::string>& list, size_t room, const char* what, int tag) {
    if (list.size() <= room) return;
    if (cut) {
      notices.push_back(where + std::to_string(list.size()) + " " + what + "; the first " + std::to_string(room) +
                        " kept");
      list.resize(room);
    } else {
      problems.push_back({line, tag, what,
                          std::to_string(list.size()) + " " + what + "; the catalog keeps " + std::to_string(room) +
                              " (--cut keeps the first " + std::to_string(room) + ")"});
    }
  };
  tooMany(notes, NoteLineCount, "notes (500)", 500);
  for (size_t i = 0; i < notes.size() && i < NoteLineCount; ++i)
    Set(row, static_cast<ImportColumn>(static_cast<int>(ImportColumn::Notes1) + static_cast<int>(i)), notes[i], 500);
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (i < MaxItemSubjects)
      Set(row, static_cast<ImportColumn>(static_cast<int>(ImportColumn::Subject1) + static_cast<int>(i)), subjects[i],
          650);
    else
      row.MoreSubjects.push_back(subjects[i]);
  }

  if (cut) {
    struct Width {
      ImportColumn Column;
      size_t Characters;
    };
    static const Width widths[] = {
        {ImportColumn::Author, AuthorLength},       {ImportColumn::Title, TitleLength},
        {ImportColumn::Publisher, PublisherLength}, {ImportColumn::Copyright, CopyrightYearLength},
        {ImportColumn::Source, SourceLength},       {ImportColumn::Notes1, NoteLineLength},
        {ImportColumn::Notes2, NoteLineLength},     {ImportColumn::ClassNo, ClassNoLength},
        {ImportColumn::CallLetters, CallLettersLength}, {ImportColumn::Subject1, SubjectLength},
        {ImportColumn::Subject2, SubjectLength},    {ImportColumn::Subject3, SubjectLength},
        {ImportColumn::Subject4, SubjectLength},    {ImportColumn::Subject5, SubjectLength},
    };
    for (const Width& w : widths) {
      std::string& text = row.Fields[static_cast<size_t>(w.Column)];
      const size_t n = Characters(text);
      if (n <= w.Characters) continue;
      text = CutTo(text, w.Characters);
      notices.push_back(where + ImportColumnName(w.Column) + " cut from " + std::to_string(n) + " to " +
                        std::to_string(w.Characters) + " characters");
    }
    for (size_t i = 0; i < row.MoreSubjects.size(); ++i) {
      std::string& text = row.MoreSubjects[i];
      const size_t n = Characters(text);
      if (n <= SubjectLength) continue;
      text = CutTo(text, SubjectLength);
      notices.push_back(where + MoreSubjectName(i) + " cut from " + std::to_string(n) + " to " +
                        std::to_string(SubjectLength) + " characters");
    }
  }
  return row;
}

namespace {

void AddRecord(MarcReading& reading, const MarcRecord& r, size_t at, size_t length, std::string xml = "") {
  const int number = ++reading.Records;
  if (!IsBibliographic(r)) {
    ++reading.NotBibliographic;
    return;
  }
  const std::string where = reading.Source.Name + ": record " + std::to_string(number) + ": ";
  ImportRow row = RowOfMappedItem(MapMarcRecord(r, MarcOrigin::OwnExport), number, where, reading.Options.Cut,
                                  reading.Source.Notices, reading.Source.Problems);
  row.At = at;
  row.Length = length;
  row.Xml = std::move(xml);
  reading.Source.Rows.push_back(std::move(row));
}

void ReadIso2709(MarcReading& reading, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Line ends or blanks some writers put between records.
    if (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ') {
      ++at;
      continue;
    }
    const int number = reading.Records + 1;
    MarcRecord record;
    std::string problem;
    size_t length = 0;
    const std::string_view rest = bytes.substr(at);
    if (ReadIso2709Record(rest, reading.Options.Charset, record, problem, length)) {
      AddRecord(reading, record, at, length);
      at += length;
      continue;
    }
    // A record whose length and terminator are sound is refused alone, and
    // reading goes on after it.
    if (length >= 26 && length <= rest.size() && rest[length - 1] == 0x1D) {
      ++reading.Records;
      reading.Source.Problems.push_back({number, 0, "", "not a sound ISO 2709 record: " + problem});
      ImportRow bad;
      bad.Line = number;
      bad.At = at;
      bad.Length = length;
      bad.Refused = true;
      reading.Source.Rows.push_back(std::move(bad));
      at += length;
      continue;
    }
    if (reading.Records > 0 && !LooksLikeIso2709(rest)) {
      // Bytes after the last record that start no record: one problem of
      // their own.
      reading.Source.Problems.push_back({0, 0, "", std::to_string(rest.size()) + " bytes after record " +
                                                       std::to_string(reading.Records) +
                                                       " are no ISO 2709 record; they are left out"});
      reading.Source.StrayBytes = true;
    } else {
      reading.Source.Problems.push_back({number, 0, "", "not an ISO 2709 record (at byte " +
                                                            std::to_string(at + 1) + "): " + problem +
                                                            "; reading stops here"});
    }
    break;
  }
}

void ReadMarcXml(MarcReading& reading, std::string_view bytes) {
  std::vector<MarcRecord> records;
  std::vector<int> bad;
  std::vector<std::string> xml;
  std::string problem;
  int line = 0;
  if (!ReadMarcXmlRecords(bytes, records, bad, problem, line, &xml)) {
    // A problem found while reading XML counts lines of the file, not records.
    reading.Source.Problems.push_back({line, 0, "", problem});
    return;
  }
  size_t next = 0;
  const int total = static_cast<int>(records.size() + bad.size());
  for (int number = 1; number <= total; ++number) {
    std::string own = static_cast<size_t>(number) <= xml.size() ? xml[static_cast<size_t>(number - 1)] : "";
    if (std::find(bad.begin(), bad.end(), number) != bad.end()) {
      ++reading.Records;
      reading.Source.Problems.push_back({number, 0, "", "not a MARCXML record"});
      ImportRow refused;
      refused.Line = number;
      refused.Xml = std::move(own);
      refused.Refused = true;
      reading.Source.Rows.push_back(std::move(refused));
      continue;
    }
    AddRecord(reading, records[next++], 0, 0, std::move(own));
  }
}

}  // namespace

void ReadMarcRows(std::string_view bytes, bool xml, const MarcImportOptions& options, ImportSource& source) {
  source.RecordNumbered = true;
  // Without YAZ no record can be read: one problem for the file, not one
  // for each record.
  std::string unreadable;
  if (!MarcModuleOpen(unreadable)) {
    source.Problems.push_back({0, 0, "", unreadable});
    return;
  }
  MarcReading reading{source, options, 0, 0};
  if (xml)
    ReadMarcXml(reading, bytes);
  else
    ReadIso2709(reading, bytes);
  if (reading.NotBibliographic > 0)
    source.Notices.push_back(source.Name + ": " + std::to_string(reading.NotBibliographic) + " of " +
                             std::to_string(reading.Records) +
                             " records skipped: authority, classification, holdings or community records "
                             "(leader/06), which describe no item");
}
