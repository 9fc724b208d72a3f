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

bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records,
              std::vector<ImportProblem>& problems) {
  records.clear();
  const size_t problemsBefore = problems.size();
  size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  int line = 1;
  const size_t n = text.size();
  size_t fieldsBefore = 0;  // records mostly have as many fields as the one before
  while (i < n) {
    if (LineEnd(text[i])) {  // an empty line
      i = SkipLineEnd(text, i);
      ++line;
      continue;
    }
    CsvRecord record{line, {}, false};
    record.Fields.reserve(fieldsBefore);
    bool bad = false;
    for (;;) {
      std::string field;
      const int column = static_cast<int>(record.Fields.size()) + 1;
      if (i < n && text[i] == '"') {
        const int startLine = line;
        ++i;
        bool closed = false;
        while (i < n) {
          const char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) ++line;
          field += c;
          ++i;
        }
        if (!closed) {
          problems.push_back({startLine, column, "", "the quoted field is never closed"});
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
        field.assign(text.substr(start, i - start));  // whole, not a byte at a time
        if (field.find('"') != std::string::npos) {
          problems.push_back({line, column, "", "a quote inside a field that does not begin with one "
                                                "(quote the whole field and double the quote)"});
          bad = true;
        }
      }
      record.Fields.push_back(std::move(field));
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
    record.Broken = bad;
    fieldsBefore = record.Fields.size();
    records.push_back(std::move(record));
  }
  return problems.size() == problemsBefore;
}
