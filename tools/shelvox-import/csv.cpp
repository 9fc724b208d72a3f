// RFC 4180 records, read byte by byte: the quote, the comma and the line
// ends are ASCII, so UTF-8 text passes through untouched.
#include "shelvox-import.h"

namespace {

bool LineEnd(char c) { return c == '\r' || c == '\n'; }

// Past one line end (CR LF, LF, or a CR alone) at i.
size_t SkipLineEnd(std::string_view text, size_t i) {
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
  return i + 1;
}

}  // namespace

void StartCsv(CsvCursor& cursor, std::string_view text) {
  cursor = CsvCursor{};
  cursor.Text = text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") cursor.At = 3;
}

bool NextCsvRecord(CsvCursor& cursor, CsvRecord& record, std::vector<ImportProblem>& problems) {
  const std::string_view text = cursor.Text;
  const size_t n = text.size();
  size_t& i = cursor.At;
  int& line = cursor.Line;
  while (!cursor.Ended && i < n && LineEnd(text[i])) {  // empty lines
    i = SkipLineEnd(text, i);
    ++line;
  }
  if (cursor.Ended || i >= n) return false;
  // The fields' strings are kept from record to record and refilled, so a
  // long file costs no allocation per field.
  record.Line = line;
  size_t used = 0;
  bool bad = false;
  for (;;) {
    if (record.Fields.size() <= used) record.Fields.emplace_back();
    std::string& field = record.Fields[used++];
    field.clear();
    const int column = static_cast<int>(used);
    if (i < n && text[i] == '"') {
      const int startLine = line;
      ++i;
      bool closed = false;
      while (i < n) {
        // Up to the next quote in one piece, counting the lines on the way.
        const size_t quote = text.find('"', i);
        const size_t stop = quote == std::string_view::npos ? n : quote;
        for (size_t j = i; j < stop; ++j) {
          const char c = text[j];
          if (c == '\n' || (c == '\r' && (j + 1 >= n || text[j + 1] != '\n'))) ++line;
        }
        field.append(text.substr(i, stop - i));
        i = stop;
        if (i >= n) break;
        if (i + 1 < n && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      if (!closed) {
        problems.push_back({startLine, column, "", "the quoted field is never closed"});
        cursor.Ended = true;
        record.Fields.resize(used);
        record.Broken = true;
        return false;
      }
      if (i < n && text[i] != ',' && !LineEnd(text[i])) {
        problems.push_back({line, column, "", "text after the closing quote"});
        bad = true;
        while (i < n && text[i] != ',' && !LineEnd(text[i])) ++i;
      }
    } else {
      const size_t start = i;
      while (i < n && text[i] != ',' && !LineEnd(text[i])) ++i;
      const std::string_view piece = text.substr(start, i - start);
      field.assign(piece);  // whole, not a byte at a time
      if (piece.find('"') != std::string_view::npos) {
        problems.push_back({line, column, "", "a quote inside a field that does not begin with one "
                                              "(quote the whole field and double the quote)"});
        bad = true;
      }
    }
    if (i < n && text[i] == ',') {
      ++i;
      continue;
    }
    if (i < n) {
      i = SkipLineEnd(text, i);
      ++line;
    }
    break;
  }
  record.Fields.resize(used);
  record.Broken = bad;
  return true;
}

bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records,
              std::vector<ImportProblem>& problems) {
  records.clear();
  const size_t problemsBefore = problems.size();
  CsvCursor cursor;
  StartCsv(cursor, text);
  CsvRecord record;
  while (NextCsvRecord(cursor, record, problems)) records.push_back(record);
  return problems.size() == problemsBefore;
}
