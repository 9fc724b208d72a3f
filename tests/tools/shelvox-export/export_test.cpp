// The export: its column texts, CSV quoting and MARC indicators as tables;
// the program on the demo list (the CSV round trip, a range, the MARC
// records read back by yaz-marcdump in both formats, the MARC round trip).
#include <tests/support/shell.h>
#include <tests/support/testdir.h>
#include <tools/shelvox-export/shelvox-export.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const std::string Export = SHELVOX_EXPORT_PATH;
const std::string Import = SHELVOX_IMPORT_PATH;

// A library folder made by the demo-library tool, filled from a list.
void MakeLibrary(const std::string& folder, const std::string& list) {
  ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " " + folder + " >/dev/null"), 0);
  ASSERT_EQ(Shell("cd " + folder + " && " + Import + " " + list + " >/dev/null"), 0) << list;
}

TEST(ExportValues, DatesCostsAndArticles) {
  struct DateCase {
    CatalogDate Date;
    const char* Text;
  };
  for (const DateCase& c : std::initializer_list<DateCase>{
           {{9, 3, 91}, "1991-09-03"},
           {{1, 1, 0}, "2000-01-01"},
           {{12, 31, 49}, "2049-12-31"},
           {{6, 15, 50}, "1950-06-15"},
           {{2, 29, 91}, "022991"},  // the date editor's February 29 of any year
           {{2, 29, 92}, "1992-02-29"},
           {{2, 29, 0}, "2000-02-29"},  // a century year divisible by 400 has it
           {{2, 29, 50}, "022950"},
           {{0, 0, 26}, "000026"},   // no date
       })
    EXPECT_EQ(DateText(c.Date), c.Text) << c.Text;

  struct CostCase {
    double Cost;
    const char* Text;
  };
  for (const CostCase& c : std::initializer_list<CostCase>{
           {0, "0.00"}, {12.5, "12.50"}, {8.95, "8.95"}, {9999.99, "9999.99"},
           {99999.5, "99999.5"}, {9999999, "9999999"}})
    EXPECT_EQ(CostText(c.Cost), c.Text) << c.Text;

  struct TitleCase {
    const char* Title;
    int NonFiling;
  };
  for (const TitleCase& c : std::initializer_list<TitleCase>{
           {"The Hobbit", 4}, {"THE TIMES", 4}, {"An Essay", 3}, {"A Tale", 2}, {"Animal Farm", 0},
           {"the hobbit", 0}, {"Theory", 0}, {"1984", 0}, {"", 0}})
    EXPECT_EQ(NonFilingCharacters(c.Title), c.NonFiling) << c.Title;
}

TEST(ExportValues, CsvFieldsQuotedOnlyWhereTheImportNeedsIt) {
  ItemValues v;
  v[ItemColumn::RefNo] = "7";
  v[ItemColumn::Author] = "Tolkien, J. R. R.";
  v[ItemColumn::Title] = "Say \"when\"";
  v[ItemColumn::Publisher] = " Leading";
  v[ItemColumn::Notes1] = "plain text";
  EXPECT_EQ(CsvLine(v), "7,,\"Tolkien, J. R. R.\",\"Say \"\"when\"\"\",\" Leading\",,,,plain text,,,,,,,,\r\n");
  EXPECT_EQ(CsvHeader(),
            "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
            "subject1,subject2,subject3,subject4,subject5\r\n");
}

// The stored texts as the columns give them: trailing blanks gone, the
// reference number without its alignment, the first five subjects.
TEST(ExportValues, StoredItemToColumns) {
  StoredItem item;
  item.Book.RefNo = "   42";
  item.Book.Author = PadTo("Garc\xA1" "a M\xA0rquez, Gabriel", AuthorLength);
  item.Book.Title = PadTo("Cien a\xA4os", TitleLength);
  item.Book.CallLetters = "Gar";
  item.Book.Cost = 12.5;
  item.Book.CatalogDate = {3, 7, 91};
  item.HasNotes = true;
  item.Note.Line1 = PadTo("First", NoteLineLength);
  item.Note.Line2 = PadTo("", NoteLineLength);
  item.Subjects = {"A", "B", "C", "D", "E", "F"};
  const ItemValues v = ValuesOf(item);
  EXPECT_EQ(v[ItemColumn::RefNo], "42");
  EXPECT_EQ(v[ItemColumn::Author], "Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel");
  EXPECT_EQ(v[ItemColumn::Title], "Cien a\xC3\xB1os");
  EXPECT_EQ(v[ItemColumn::Date], "1991-03-07");
  EXPECT_EQ(v[ItemColumn::Cost], "12.50");
  EXPECT_EQ(v[ItemColumn::Notes1], "First");
  EXPECT_EQ(v[ItemColumn::Notes2], "");
  EXPECT_EQ(v[ItemColumn::Subject5], "E");
  EXPECT_EQ(v.MoreSubjects, std::vector<std::string>{"F"});
  // MARC carries them all.
  std::string bytes, problem;
  ASSERT_TRUE(MarcRecordOf(v, ExportFormat::MarcXml, bytes, problem)) << problem;
  size_t subjects = 0;
  for (size_t at = bytes.find("tag=\"650\""); at != std::string::npos; at = bytes.find("tag=\"650\"", at + 1))
    ++subjects;
  EXPECT_EQ(subjects, 6u) << bytes;

  // Call letters blanked on the form: one blank, which the import keeps
  // blank instead of taking the author's letters; without an author, empty.
  item.Book.CallLetters = "   ";
  EXPECT_EQ(ValuesOf(item)[ItemColumn::CallLetters], " ");
  item.Book.Author = std::string(AuthorLength, ' ');
  EXPECT_EQ(ValuesOf(item)[ItemColumn::CallLetters], "");
}

class ExportProgram : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-export"};
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    MakeLibrary("demo", SHELVOX_SAMPLE_LIST);
  }
};

TEST_F(ExportProgram, CsvRoundTripGivesTheSameFile) {
  ASSERT_EQ(Shell("cd demo && " + Export + " >../first.csv 2>../err.txt"), 0) << ReadAll("err.txt");
  EXPECT_EQ(ReadAll("err.txt"), "shelvox-export: 63 items written\n");
  MakeLibrary("again", Dir.Path + "/first.csv");
  ASSERT_EQ(Shell("cd again && " + Export + " --csv --output ../second.csv 2>/dev/null"), 0);
  const std::string first = ReadAll("first.csv");
  EXPECT_EQ(first, ReadAll("second.csv"));
  // The first item of the sample list, numbered and with the call letters
  // the form gave it.
  EXPECT_NE(first.find("\r\n1,1991-09-03,\"Tolkien, J. R. R.\",\"The Hobbit, or There and Back Again\","
                       "Allen & Unwin,1937,Purchase,8.95,Illustrated by the author,,823.912,Tol,FANTASY FICTION,"
                       "MIDDLE EARTH (IMAGINARY PLACE),DRAGONS -- FICTION,,\r\n"),
            std::string::npos)
      << first.substr(0, 600);
}

// February 29 of a century year through the import and the export: 1900 has
// none, 2000 has one (a year divisible by 400).
TEST_F(ExportProgram, CenturyLeapDaysImportedAndExported) {
  std::ofstream("days.csv") << "refno,title,date\n1,Nineteen hundred,1900-02-29\n";
  ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " days >/dev/null"), 0);
  EXPECT_EQ(Shell("cd days && " + Import + " ../days.csv >/dev/null 2>../err.txt"), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "../days.csv:2: column 3 (date): bad date \"1900-02-29\": no such day\n"
            "shelvox-import: 1 problem found; nothing imported\n");
  std::ofstream("days.csv") << "refno,title,date\n2,Two thousand,2000-02-29\n3,Typed,022900\n";
  ASSERT_EQ(Shell("cd days && " + Import + " ../days.csv >/dev/null 2>../err.txt"), 0) << ReadAll("err.txt");
  ASSERT_EQ(Shell("cd days && " + Export + " >../days-out.csv 2>/dev/null"), 0);
  const std::string out = ReadAll("days-out.csv");
  EXPECT_NE(out.find("\r\n2,2000-02-29,,Two thousand,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n3,2000-02-29,,Typed,"), std::string::npos) << out;
}

// A notes entry that leads to a record on the free list (a delete cut off
// between the record and its index entry): the free record's bytes are no
// notes of the item.
TEST_F(ExportProgram, NotesEntryLeadingToAFreedRecordWritesNoNotes) {
  ASSERT_TRUE(std::filesystem::exists("demo/SHLVNOTE.DAT"));
  ASSERT_EQ(chdir("demo"), 0);
  ASSERT_TRUE(ReadConfigureSettings(CatalogConfig, 0, nullptr));
  EngineInit();
  OpenCatalogFile(CatalogFileId::NoteFile);
  OpenCatalogFile(CatalogFileId::NoteRefIndex);
  ASSERT_TRUE(EngineOk);
  int16_t m = 0;
  std::string key = "    1";
  IndexFind(CatalogFiles.NoteRefIndex, m, key);
  ASSERT_TRUE(EngineOk) << "item 1 has notes";
  RecFileDelete(CatalogFiles.NoteFile, m);
  CloseCatalogFile(CatalogFileId::NoteRefIndex);
  CloseCatalogFile(CatalogFileId::NoteFile);
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(Shell("cd demo && " + Export + " --to 1 >../one.csv 2>/dev/null"), 0);
  EXPECT_NE(ReadAll("one.csv").find("\r\n1,1991-09-03,\"Tolkien, J. R. R.\",\"The Hobbit, or There and Back "
                                    "Again\",Allen & Unwin,1937,Purchase,8.95,,,823.912,Tol,"),
            std::string::npos)
      << ReadAll("one.csv");
}

TEST_F(ExportProgram, RangeInReferenceNumberOrder) {
  ASSERT_EQ(Shell("cd demo && " + Export + " --from 9 --to=11 >../range.csv 2>/dev/null"), 0);
  const std::string text = ReadAll("range.csv");
  std::vector<std::string> refNos;
  for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size(); at = text.find("\r\n", at + 2))
    refNos.push_back(text.substr(at + 2, text.find(',', at + 2) - at - 2));
  EXPECT_EQ(refNos, (std::vector<std::string>{"9", "10", "11"}));
  // No items in a range: the header alone.
  ASSERT_EQ(Shell("cd demo && " + Export + " --from 900 >../none.csv 2>/dev/null"), 0);
  EXPECT_EQ(ReadAll("none.csv"), CsvHeader());
}

// --loans: one more column, the due date of an item that is out; a library
// without lending files says so and leaves the column empty.
TEST_F(ExportProgram, LoansColumnHoldsTheDueDateOfWhatIsOut) {
  const std::string demoLibrary = SHELVOX_DEMO_LIBRARY_PATH;
  ASSERT_EQ(Shell("cd demo && " + demoLibrary + " --loans >/dev/null 2>&1"), 0);
  ASSERT_EQ(Shell("cd demo && " + Export + " --loans --from 1 --to 3 >../loans.csv 2>../loans.err"), 0)
      << ReadAll("loans.err");
  const std::string text = ReadAll("loans.csv");
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    rows.push_back(text.substr(at, end - at));
  ASSERT_EQ(rows.size(), 4u) << text;
  EXPECT_EQ(rows[0], CsvHeader().substr(0, CsvHeader().size() - 2) + ",loan_due");
  auto lastField = [](const std::string& row) { return row.substr(row.rfind(',') + 1); };
  // Items 1 and 2 are lent by the demo, 3 is not.
  for (int i : {1, 2}) {
    const std::string due = lastField(rows[static_cast<size_t>(i)]);
    ASSERT_EQ(due.size(), 10u) << rows[static_cast<size_t>(i)];
    EXPECT_EQ(due[4], '-');
    EXPECT_EQ(due[7], '-');
  }
  EXPECT_EQ(lastField(rows[3]), "");
  EXPECT_EQ(ReadAll("loans.err"), "shelvox-export: 3 items written\n");

  std::filesystem::remove("demo/LOANS.DAT");
  ASSERT_EQ(Shell("cd demo && " + Export + " --loans --to 1 >../none.csv 2>../none.err"), 0);
  EXPECT_NE(ReadAll("none.err").find("--loans: no lending files here"), std::string::npos) << ReadAll("none.err");
  const std::string none = ReadAll("none.csv");
  EXPECT_EQ(none.substr(none.size() - 3), ",\r\n") << none;
}

TEST_F(ExportProgram, MarcReadBackByYazInBothFormats) {
  ASSERT_EQ(Shell("cd demo && " + Export + " --marc --to 1 >../one.mrc 2>/dev/null"), 0);
  ASSERT_EQ(Shell("cd demo && " + Export + " --marcxml --to 1 >../one.xml 2>/dev/null"), 0);
  ASSERT_EQ(Shell("yaz-marcdump -f utf-8 -t utf-8 -o line one.mrc >iso.txt 2>iso.err"), 0) << ReadAll("iso.err");
  ASSERT_EQ(Shell("yaz-marcdump -i marcxml -o line one.xml >xml.txt 2>xml.err"), 0) << ReadAll("xml.err");
  const std::string line = ReadAll("iso.txt");
  for (const char* field : {"001 1\n", "008 910903s1937    xx |||||||||||||| ||und d\n", "082 04 $a 823.912\n",
                            "090    $a 823.912 $b Tol\n", "100 1  $a Tolkien, J. R. R.\n",
                            "245 14 $a The Hobbit, or There and Back Again\n",
                            "260    $b Allen & Unwin $c 1937\n", "500    $a Illustrated by the author\n",
                            "541    $a Purchase $h 8.95\n", "650  4 $a FANTASY FICTION\n",
                            "650  4 $a DRAGONS -- FICTION\n"})
    EXPECT_NE(line.find(field), std::string::npos) << field << " in\n" << line;
  EXPECT_EQ(line.substr(5, 19), "nam a22001697u 4500");
  // The same record, but for the lengths that ISO 2709 alone carries.
  const std::string xml = ReadAll("xml.txt");
  EXPECT_EQ(xml.substr(xml.find('\n')), line.substr(line.find('\n')));
}

TEST_F(ExportProgram, MarcOfTheWholeCatalogIsValid) {
  ASSERT_EQ(Shell("cd demo && " + Export + " --marc -o ../all.mrc 2>/dev/null"), 0);
  ASSERT_EQ(Shell("cd demo && " + Export + " --marcxml -o ../all.xml 2>/dev/null"), 0);
  // -n: parse only; a record YAZ cannot read fails the run.
  EXPECT_EQ(Shell("yaz-marcdump -n all.mrc 2>err.txt && test ! -s err.txt"), 0) << ReadAll("err.txt");
  EXPECT_EQ(Shell("yaz-marcdump -i marcxml -o line all.xml | grep -c '^001 ' >count.txt"), 0);
  EXPECT_EQ(ReadAll("count.txt"), "63\n");
}

// The demo list out as MARC, into an empty library and out again: the same
// records, and the same catalog as CSV.
TEST_F(ExportProgram, MarcRoundTripOfTheDemoList) {
  ASSERT_EQ(Shell("cd demo && " + Export + " --marc -o ../first.mrc 2>/dev/null && " + Export +
                  " -o ../first.csv 2>/dev/null"),
            0);
  ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " again >/dev/null"), 0);
  ASSERT_EQ(Shell("cd again && " + Import + " ../first.mrc >/dev/null 2>../err.txt"), 0) << ReadAll("err.txt");
  ASSERT_EQ(Shell("cd again && " + Export + " --marc -o ../second.mrc 2>/dev/null && " + Export +
                  " -o ../second.csv 2>/dev/null"),
            0);
  EXPECT_EQ(ReadAll("first.mrc"), ReadAll("second.mrc"));
  EXPECT_EQ(ReadAll("first.csv"), ReadAll("second.csv"));
}

TEST_F(ExportProgram, WrongCommandLinesAndAFolderWithoutALibrary) {
  for (const char* args : {"--from", "--from 1x", "--to 123456", "--from 5 --to 4", "--csv --marc", "extra",
                           "--marc=1"})
    EXPECT_EQ(Shell("cd demo && " + Export + " " + args + " >/dev/null 2>&1"), 2) << args;
  EXPECT_EQ(Shell(Export + " >/dev/null 2>err.txt"), 1);
  EXPECT_EQ(ReadAll("err.txt"), "shelvox-export: no SHLV.CNF here; run it in a library folder\n");
}

}  // namespace

namespace {

std::FILE* NowhereOut() {
  static std::FILE* file = std::fopen("/dev/null", "w");
  return file;
}

// A run interrupted at its first look for a key, after the first item.
void ExportInterruptedAfterOneItem() {
  ScriptClear();
  ScriptAction([] { raise(SIGTERM); });
  char name[] = "shelvox-export";
  char* argv[] = {name, nullptr};
  std::exit(RunProgram(1, argv, [](int, char**) { return ExportCatalog(ExportFormat::Csv, "", "", NowhereOut(), stderr); }));
}

// SIGTERM (or SIGINT) between items: the run ends with code 1 and says that
// the output stops short, instead of ending silently.
TEST_F(ExportProgram, AnInterruptBetweenItemsIsToldAndEndsWithCodeOne) {
  ASSERT_EQ(chdir("demo"), 0);
  EXPECT_EXIT(ExportInterruptedAfterOneItem(), ::testing::ExitedWithCode(1),
              "shelvox-export: interrupted after 1 item; the output is incomplete\n");
}

}  // namespace
