// RFC 4180 reading: quoting, line ends and the places where it breaks.
#include <tools/shelvox-import/shelvox-import.h>

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

std::vector<Fields> FieldsOf(const std::vector<CsvRecord>& records) {
  std::vector<Fields> out;
  for (const CsvRecord& r : records) out.push_back(r.Fields);
  return out;
}

TEST(ParseCsv, ReadsQuotedFieldsAndEveryLineEnd) {
  struct Case {
    std::string Text;
    std::vector<Fields> Records;
    std::vector<int> Lines;  // line each record starts on
  };
  const Case cases[] = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},  // LF, no line end at the end
      {"\xEF\xBB\xBF" "a\n", {{"a"}}, {1}},            // byte-order mark
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}, {1}},
      {"\"two\r\nlines\",z\nnext\n", {{"two\r\nlines", "z"}, {"next"}}, {1, 3}},
      {"a,,\n,\n", {{"a", "", ""}, {"", ""}}, {1, 2}},
      {"a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},        // empty lines skipped, still counted
      {"\"\"\n", {{""}}, {1}},
      {"caf\xC3\xA9,\"\xC3\xB1\"\n", {{"caf\xC3\xA9", "\xC3\xB1"}}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<CsvRecord> records;
    std::vector<ImportProblem> problems;
    EXPECT_TRUE(ParseCsv(c.Text, records, problems)) << c.Text;
    EXPECT_TRUE(problems.empty()) << c.Text;
    EXPECT_EQ(FieldsOf(records), c.Records) << c.Text;
    std::vector<int> lines;
    for (const CsvRecord& r : records) lines.push_back(r.Line);
    EXPECT_EQ(lines, c.Lines) << c.Text;
  }
}

TEST(ParseCsv, BrokenQuotingIsReportedWithLineAndColumn) {
  struct Case {
    std::string Text;
    int Line, Column;
    std::string Reason;  // part of it
  };
  const Case cases[] = {
      {"a,b\nx,say \"hi\"\n", 2, 2, "a quote inside a field"},
      {"a,b\n\"x\"y,z\n", 2, 1, "text after the closing quote"},
      {"a,b\nc,d\n\"open,\nmore\n", 3, 1, "never closed"},
  };
  for (const Case& c : cases) {
    std::vector<CsvRecord> records;
    std::vector<ImportProblem> problems;
    EXPECT_FALSE(ParseCsv(c.Text, records, problems)) << c.Text;
    ASSERT_EQ(problems.size(), 1u) << c.Text;
    EXPECT_EQ(problems[0].Line, c.Line) << c.Text;
    EXPECT_EQ(problems[0].Column, c.Column) << c.Text;
    EXPECT_NE(problems[0].Reason.find(c.Reason), std::string::npos) << problems[0].Reason;
  }
  // A broken record is kept, marked, so the header stays the first record.
  std::vector<CsvRecord> records;
  std::vector<ImportProblem> problems;
  ParseCsv("a,b\nx,y\"\nc,d\n", records, problems);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].Broken);
  EXPECT_TRUE(records[1].Broken);
  EXPECT_FALSE(records[2].Broken);
}

// The import reads its rows twice, checking and then storing: the second
// reading gives the same rows, and the file's own problems come once.
TEST(CsvRowReader, ReadsTheSameRowsAgainAndTellsTheFilesProblemsOnce) {
  const std::string text =
      "title,shelf,cost\n"
      "First,a,1.00\n"
      "Sec\"ond,b,2.00\n"   // broken quoting: left out
      "Third,c\n"           // a field short: left out
      "\"Fourth, with comma\",d,4.00\n";
  CsvRowReader reader(text);
  auto readAll = [&reader](std::vector<ImportProblem>* problems) {
    std::vector<std::pair<int, std::string>> rows;
    ImportRow row;
    reader.Rewind();
    while (reader.Next(row, problems))
      rows.emplace_back(row.Line, row.Fields[size_t(ImportColumn::Title)] + "|" +
                                      row.Fields[size_t(ImportColumn::Cost)] + "|" +
                                      row.Fields[size_t(ImportColumn::Author)]);
    return rows;
  };
  std::vector<ImportProblem> problems;
  const auto first = readAll(&problems);
  using Rows = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(first, (Rows{{2, "First|1.00|"}, {5, "Fourth, with comma|4.00|"}}));
  std::vector<std::pair<int, int>> where;
  for (const ImportProblem& p : problems) where.emplace_back(p.Line, p.Column);
  EXPECT_EQ(where, (std::vector<std::pair<int, int>>{{1, 2}, {3, 1}, {4, 0}}));
  EXPECT_EQ(problems[1].Name, "title");  // named after the header's column
  EXPECT_EQ(readAll(nullptr), first);

  // What the whole-file reading gives, row for row.
  ImportSource source;
  ReadCsvRows(text, source);
  ASSERT_EQ(source.Rows.size(), 2u);
  EXPECT_EQ(source.Rows[1].Fields[size_t(ImportColumn::Title)], "Fourth, with comma");
  EXPECT_EQ(source.Rows[1].ColumnOf[size_t(ImportColumn::Cost)], 3);
  EXPECT_EQ(source.Problems.size(), problems.size());
}

}  // namespace
