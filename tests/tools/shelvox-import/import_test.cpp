// The import: items stored exactly as typed ones, bad files refused whole,
// the free-space and record-number checks, and the tool as a program.
#include <tests/catalog/catalog_library.h>
#include <tests/support/shell.h>
#include <tools/shelvox-import/shelvox-import.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// Names all 17 columns in the order the rows below rely on. A row written under it needs 16
// commas, empty fields included, because a row whose field count differs from the header's is
// refused. It must stay above SameItemsCsv, which is built from it when the program starts.
const std::string Header =
    "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
    "subject1,subject2,subject3,subject4,subject5\n";

// Binary mode keeps the line ends and raw bytes as the test wrote them. The stream is a temporary,
// so the file is flushed and closed before the caller goes on to read it.
void WriteText(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// What one in-process run of the import printed and returned.
struct ImportResult {
  int Code;         // exit code
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs the import inside the test process on a CSV written to the current folder, so a test must
// already stand in the library folder it means. The name passed here is also the one the messages
// begin with, as in "items.csv:3: column 4".
ImportResult Import(const std::string& csvText, const std::string& csvName = "items.csv") {
  WriteText(csvName, csvText);
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  // Memory streams stand in for standard output and standard error, which keeps the two texts
  // apart and lets a test compare each exactly.
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);
  ImportResult r;
  r.Code = ImportCatalogCsv(csvName, out, err);
  // The buffer pointers and lengths are only certain to be up to date after a flush or close, so
  // both streams are closed before the texts are copied. The buffers then belong to this function,
  // which frees them.
  std::fclose(out);
  std::fclose(err);
  r.Out.assign(outBuf, outLen);
  r.Err.assign(errBuf, errLen);
  std::free(outBuf);
  std::free(errBuf);
  std::filesystem::remove(csvName);
  return r;
}

// ---------------------------------------------------------------------------
// Typed and imported: the same files
// ---------------------------------------------------------------------------

// Three items, first as CSV, then as the keys that type them on the form
// (fields carried over from the item before are typed over or blanked).
const std::string SameItemsCsv =
    Header +
    "10,1990-03-15,\"Tolkien, J. R. R.\",The Hobbit,Allen & Unwin,1937,Gift,12.50,First edition,Maps,"
    "823.912,,fantasy fiction,,dragons,,\n"
    ",,\"Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel\",Cien a\xC3\xB1os de soledad,,,,,,,863.64,GGM,"
    "magic realism (literature),,,,\n"
    "7,011592,,National Geographic,,,,2.95,,,,,geography -- periodicals,,,,travel\n";

// Must stay in step with SameItemsCsv, item by item. The two spell the same values differently on
// purpose: 1990-03-15 in the CSV is 031590 here, and UTF-8 accents there are single code page 437
// bytes here.
std::string SameItemsKeys() {
  TypedItem hobbit;
  hobbit.RefNo = "10";
  hobbit.Date = "031590";
  hobbit.Author = "Tolkien, J. R. R.";
  hobbit.Title = "The Hobbit";
  hobbit.Publisher = "Allen & Unwin";
  hobbit.Copyright = "1937";
  hobbit.Source = "Gift";
  hobbit.Cost = "12.50";
  hobbit.Notes1 = "First edition";
  hobbit.Notes2 = "Maps";
  hobbit.ClassNo = "823.912";
  // Position matters: the empty second entry puts "dragons" in the third subject field, as the CSV
  // row has it in subject3. An empty subject gets no record, so this item adds two.
  hobbit.Subjects = {"fantasy fiction", "", "dragons"};

  TypedItem cien;  // the number offered, today's date, no notes
  // The CSV row leaves its date empty, so the import fills in the current date. The keys have to
  // name the same day, and the test checks it as month 3, day 15, year 24.
  cien.Date = "031524";
  // 0xA1 and 0xA0 are the accented i and a of code page 437. The literal is split after the first
  // because the letter a is a hex digit and would otherwise be read as part of the escape.
  cien.Author = "Garc\xA1" "a M\xA0rquez, Gabriel";
  cien.Title = "Cien a\xA4os de soledad";
  cien.Publisher = cien.Copyright = cien.Source = " ";
  cien.Cost = "0";
  cien.Notes1 = cien.Notes2 = " ";
  cien.ClassNo = "863.64";
  cien.CallLetters = "GGM";
  cien.Subjects = {"magic realism (literature)"};

  TypedItem geographic;  // no author, so blank call letters
  geographic.RefNo = "7";
  geographic.Date = "011592";
  geographic.Author = " ";
  geographic.Title = "National Geographic";
  geographic.Cost = "2.95";
  geographic.ClassNo = " ";
  geographic.Subjects = {"geography -- periodicals", "", "", "", "travel"};

  return PassKeys(hobbit) + "S" + PassKeys(cien) + "S" + PassKeys(geographic) + "S" + "\x1b" + "E";
}

// Fills one empty library through the form and another through the import, then compares the two
// file by file. Each half runs with its own folder as the current one, because the catalog files
// are opened relative to it.
TEST_F(LibraryTest, ImportedItemsAreStoredExactlyAsTypedOnes) {
  for (const char* folder : {"typed", "imported"}) {
    std::filesystem::create_directory(Dir.Path + "/" + folder);
    ASSERT_EQ(chdir((Dir.Path + "/" + folder).c_str()), 0);
    CreateLibraryFiles();
  }

  ASSERT_EQ(chdir((Dir.Path + "/typed").c_str()), 0);
  // The keys have to be queued before AddItems runs, since that call reads them as if typed. The
  // next number is written only after the files are closed, and SHLV.NXT is part of the comparison
  // further down.
  ScriptKeys(SameItemsKeys());
  OpenCatalogFiles();
  AddItems();
  CloseCatalogFiles();
  WriteNextRefNoIfDue();
  const CatalogContents typed = ReadCatalog();
  ASSERT_EQ(typed.Books.size(), 3u);

  ASSERT_EQ(chdir((Dir.Path + "/imported").c_str()), 0);
  const ImportResult r = Import(SameItemsCsv);
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // The numbers are those of the first and last rows, not the lowest and highest: the rows get 10,
  // 11 and 7. The next number follows the last row, so it is 8 although 11 is in use. The five
  // subject records are two, one and two, and both note lines of the first item share one notes
  // record.
  EXPECT_EQ(r.Out,
            "Imported 3 items from items.csv (reference numbers 10 to 7): 3 book, 1 notes and 5 subject records. "
            "Next reference number: 8.\n");

  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const std::string name = CatalogFileName(entry.Id);
    EXPECT_EQ(SignificantBytes(entry.Id, Dir.Path + "/imported/" + name),
              SignificantBytes(entry.Id, Dir.Path + "/typed/" + name))
        << name;
  }
  // The file holds the byte 5 and then the number right-aligned in five characters, so 8 is stored
  // as four blanks and the digit.
  EXPECT_EQ(FileBytes(Dir.Path + "/imported/SHLV.NXT"), FileBytes(Dir.Path + "/typed/SHLV.NXT"));
  EXPECT_EQ(FileBytes(Dir.Path + "/imported/SHLV.NXT"),
            (std::vector<uint8_t>{5, ' ', ' ', ' ', ' ', '8'}));

  // And what that is: the records as the form stores them.
  const CatalogContents c = ReadCatalog();
  // Books is keyed by record number, which follows the order of storing and not the reference
  // number. Record 2 is therefore the second row, whose empty refno became 11, one more than the
  // 10 above it.
  const BookRecord& cien = c.Books.at(2);
  EXPECT_EQ(cien.RefNo, "   11");
  EXPECT_EQ(cien.Author, Padded("Garc\xA1" "a M\xA0rquez, Gabriel", 25));
  EXPECT_EQ(cien.CatalogDate.Month, 3);
  EXPECT_EQ(cien.CatalogDate.Day, 15);
  EXPECT_EQ(cien.CatalogDate.Year, 24);
  EXPECT_EQ(cien.CallLetters, "GGM");
  // The CSV gave no call letters for this item, so the first three letters of its author were
  // taken. Record 3 has no author to take them from and keeps three blanks.
  EXPECT_EQ(c.Books.at(1).CallLetters, "Tol");
  EXPECT_EQ(c.Books.at(3).CallLetters, "   ");
  EXPECT_EQ(c.Books.at(3).Author, std::string(25, ' '));
  // Subject records 1 and 2 belong to the first item, so the third is the only subject of the
  // second. The lower-case text of the CSV is stored in capitals and padded to 40 characters.
  EXPECT_EQ(c.Subjects.at(3).Subject, Padded("MAGIC REALISM (LITERATURE)", 40));
}

TEST_F(LibraryTest, ImportedItemsHaveTheirKeywordsFromEachSource) {
  for (const char* source : {"T..", "TSN"}) {
    SCOPED_TRACE(source);
    // The setting has to be changed before CreateLibraryFiles, so that each round starts from an
    // empty library made for that source. Without fresh files the second import would meet number
    // 10 already in the catalog.
    CatalogConfig.KeywordSource = source;
    CreateLibraryFiles();
    const ImportResult r = Import(SameItemsCsv);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_KEYWORD_INDEX_EXACT();
  }
  const CatalogContents c = ReadCatalog();
  // Only the library of the last round, "TSN", is left to look at here. That is why a word from
  // the notes (MAPS) and words from subjects (DRAGONS, TRAVEL) can be expected beside title words.
  // Each text is the word, a blank and the reference number right-aligned in five characters.
  const std::vector<std::string> words = KeywordTexts(c.Entries.at(CatalogFileId::KeywordIndex));
  for (const char* word : {"HOBBIT    10", "DRAGONS    10", "MAPS    10", "SOLEDAD    11", "REALISM    11",
                           "NATIONAL     7", "TRAVEL     7"})
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
}

// A full keyword index does not fail the import: the exit code stays 0, the three items are
// stored, and the message on standard error is the only sign. The index is expected to hold no
// entries at all, not the few that might have fitted.
TEST_F(LibraryTest, ImportIntoAFullKeywordIndexStoresTheItemsAndSaysSo) {
  std::filesystem::resize_file(CatalogFileName(CatalogFileId::KeywordIndex),
                               uintmax_t(MaxRecordSlots - 1) * IndexRecLen(KeywordKeyLength));
  OpenCatalogFiles();
  CloseCatalogFiles();
  const ImportResult r = Import(SameItemsCsv);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Err,
            "shelvox-import: the keyword index is full: 3 items stored without their keywords; shelvox-check "
            "reports the index incomplete\n");
  EXPECT_NE(r.Out.find("Imported 3 items"), std::string::npos);
  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.size(), 3u);
  EXPECT_TRUE(c.Entries.at(CatalogFileId::KeywordIndex).empty());
}

// ---------------------------------------------------------------------------
// Bad files: every file left as it was, each problem with line and column
// ---------------------------------------------------------------------------

class ImportTest : public LibraryTest {
 protected:
  // Gives each test a catalog whose record 1 is item 5, with 6 as the next number offered. The
  // tests build on both: a row numbered 5 is a duplicate, rows without a number start at 6, and
  // imported books start at record 2.
  void SetUp() override {
    LibraryTest::SetUp();
    // One item in the catalog already, and SHLV.NXT offering the next.
    ResetItemForm();
    // Reference numbers are kept right-aligned in five characters. A number without its leading
    // blanks would not match the keys the import looks for.
    ItemForm.Book.RefNo = "    5";
    ItemForm.Book.Author = Padded("Orwell, George", AuthorLength);
    ItemForm.Book.Title = Padded("Animal Farm", TitleLength);
    OpenCatalogFiles();
    ASSERT_EQ(SaveNewItem(), SaveOutcome::Saved);
    CloseCatalogFiles();
    // Set after the save, so that SHLV.NXT offers the number following the stored item whatever
    // the save left in the form.
    ItemForm.NextRefNo = "    6";
    WriteNextRefNo();
  }
};

TEST_F(ImportTest, EveryBadFileLeavesTheCatalogAsItWasAndNamesLineAndColumn) {
  const std::string good = "1,,Smith,A title,,,,,,,,,,,,,\n";
  struct Case {
    std::string Csv;
    std::string Problem;  // the start of the problem's line, after the file name
  };
  // Lines, columns, bytes and characters are counted from 1: in "bad " followed by a broken
  // sequence, the fault is at byte 5. Numbers given to empty fields count as used. After a row
  // numbered 4 an empty field takes 5, which the catalog has, and after a row numbered 6 it takes
  // 7, so a later row that asks for 7 is a duplicate.
  const Case cases[] = {
      {Header + good + "2,,Smith," + std::string(71, 'T') + ",,,,,,,,,,,,,\n",
       ":3: column 4 (title): 71 characters; the field holds 70"},
      {"author,publisher\nX,Oxford University Press\n", ":2: column 2 (publisher): 23 characters; the field holds 15"},
      {"title\n\"Price \xE2\x82\xAC" "5\"\n", ":2: column 1 (title): the character \"\xE2\x82\xAC\" (U+20AC) has no code page 437 form"},
      {"title\n\"bad \xC3\x28 byte\"\n", ":2: column 1 (title): not valid UTF-8 (byte 5 of the field)"},
      // An overlong form is no character at all (it does not read as "A").
      {"title\nAn \xC1\x81\n", ":2: column 1 (title): not valid UTF-8 (byte 4 of the field)"},
      {"title,notes1\nx,\"two\nlines\"\n",
       ":2: column 2 (notes1): character 4 is a control character or a line break (U+000A), which the form cannot take"},
      {"title\n\xE2\x98\xBA\n", ":2: column 1 (title): the character \"\xE2\x98\xBA\" (U+263A) cannot be typed on the form"},
      {"refno,title\n1A,x\n", ":2: column 1 (refno): reference number \"1A\" is not a whole number"},
      {"refno,title\n-3,x\n", ":2: column 1 (refno): reference number \"-3\" is not a whole number"},
      {"refno,title\n2.5,x\n", ":2: column 1 (refno): reference number \"2.5\" is not a whole number"},
      {"refno,title\n123456,x\n", ":2: column 1 (refno): reference number \"123456\" has more than 5 digits"},
      {"refno,title\n5,x\n", ":2: column 1 (refno): reference number 5 is already in the catalog"},
      {"title,refno\nx,4\ny,\n",
       ":3: column 2 (refno): reference number 5 (the next number, taken for the empty field) is already in the catalog"},
      {"refno,title\n8,x\n9,y\n 8 ,z\n", ":4: column 1 (refno): reference number 8 is also on line 2"},
      {"refno,title\n6,x\n,y\n7,z\n", ":4: column 1 (refno): reference number 7 is also on line 3"},
      {"refno,date\n1,023090\n", ":2: column 2 (date): bad date \"023090\": no such month and day (MMDDYY)"},
      {"refno,date\n1,131290\n", ":2: column 2 (date): bad date \"131290\": no such month and day (MMDDYY)"},
      {"refno,date\n1,2023-02-29\n", ":2: column 2 (date): bad date \"2023-02-29\": no such day"},
      {"refno,date\n1,1899-12-31\n", ":2: column 2 (date): bad date \"1899-12-31\": the catalog keeps the years 1900 to 2099"},
      {"refno,date\n1,12/31/90\n", ":2: column 2 (date): bad date \"12/31/90\": give MMDDYY or YYYY-MM-DD"},
      {"refno,cost\n1,$5\n", ":2: column 2 (cost): bad cost \"$5\": digits with at most one decimal point"},
      {"refno,cost\n1,1.2.3\n", ":2: column 2 (cost): bad cost \"1.2.3\": digits with at most one decimal point"},
      {"refno,cost\n1,12345.67\n", ":2: column 2 (cost): bad cost \"12345.67\": the field holds 7 characters"},
      {"refno,title,isbn\n1,x,0-14-044913-6\n", ":1: column 3 (isbn): unknown column"},
      {"title,Title\nx,y\n", ":1: column 2 (Title): this column is named twice (first in column 1)"},
      {"refno,title\n1,x,extra\n", ":2: the row has 3 fields, the header 2"},
      {"refno,title\n1,say \"hi\"\n", ":2: column 2 (title): a quote inside a field that does not begin with one"},
      {"refno,title\n1,\"open\n2,x\n", ":2: column 2 (title): the quoted field is never closed"},
      {"refno,notes1,notes2\n1,,second line only\n", ":2: column 3 (notes2): notes2 holds text but notes1 is empty"},
      {"refno,notes1\n1,\" indented\"\n", ":2: column 2 (notes1): begins with a blank"},
      {"refno,subject1,subject2\n1,HISTORY,\" POLITICS\"\n", ":2: column 3 (subject2): begins with a blank"},
      {"refno,subject3\n1," + std::string(41, 'S') + "\n", ":2: column 2 (subject3): 41 characters; the field holds 40"},
      {"refno,classno\n1,823.9123456\n", ":2: column 2 (classno): 11 characters; the field holds 10"},
      {"refno,callletters\n1,ABCD\n", ":2: column 2 (callletters): 4 characters; the field holds 3"},
      {"", ":1: no header row"},
  };
  const auto before = AllFileBytes();
  for (const Case& c : cases) {
    // All cases run against the same library, which works only because none of them changes it.
    // The comparison after each case therefore also protects the cases that follow.
    const ImportResult r = Import(c.Csv);
    EXPECT_EQ(r.Code, 1) << c.Csv;
    EXPECT_EQ(r.Out, "") << c.Csv;
    EXPECT_NE(r.Err.find("items.csv" + c.Problem), std::string::npos) << c.Csv << "\n" << r.Err;
    EXPECT_NE(r.Err.find("nothing imported"), std::string::npos) << r.Err;
    EXPECT_EQ(AllFileBytes(), before) << c.Csv;
  }
}

TEST_F(ImportTest, EveryBadRowIsReportedInLineOrder) {
  const ImportResult r = Import(Header +
                                "1,,,ok,,,,,,,,,,,,,\n"
                                "1,13th,,dup,,,,x,,,,,,,,,\n"
                                "2,,,ok,,,,,,,,,,,,,\n"
                                "A,,,bad,,,,,,,,,,,,,\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err,
            "items.csv:3: column 1 (refno): reference number 1 is also on line 2\n"
            "items.csv:3: column 2 (date): bad date \"13th\": give MMDDYY or YYYY-MM-DD\n"
            "items.csv:3: column 8 (cost): bad cost \"x\": digits with at most one decimal point\n"
            "items.csv:5: column 1 (refno): reference number \"A\" is not a whole number\n"
            "shelvox-import: 4 problems found; nothing imported\n");
}

TEST_F(ImportTest, MissingColumnsAreEmptyAndEmptyNumbersFollowTheOffer) {
  // Column names match whatever their case and the blanks around them, and the empty line at the
  // end is no item. With no refno column, the two rows take 6 and 7 from the number on offer,
  // which leaves 8 for the next.
  const ImportResult r = Import("Title , AUTHOR\nFirst,\"Lewis, C. S.\"\nSecond,\n\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const CatalogContents c = ReadCatalog();
  ASSERT_EQ(c.Books.size(), 3u);
  EXPECT_EQ(c.Books.at(2).RefNo, "    6");
  EXPECT_EQ(c.Books.at(3).RefNo, "    7");
  EXPECT_EQ(c.Books.at(2).CallLetters, "Lew");
  EXPECT_EQ(c.Books.at(2).Publisher, std::string(15, ' '));
  EXPECT_EQ(c.Books.at(2).ClassNo, std::string(10, ' '));
  EXPECT_EQ(c.Books.at(2).Cost, 0.0);
  EXPECT_EQ(c.Books.at(3).Author, std::string(25, ' '));
  EXPECT_EQ(FileBytes(NextNumberFileName), (std::vector<uint8_t>{5, ' ', ' ', ' ', ' ', '8'}));
}

// A list without items counts as success, with code 0 and the message on standard output, and
// SHLV.NXT keeps its number.
TEST_F(ImportTest, HeaderAloneImportsNothing) {
  const auto before = AllFileBytes();
  const ImportResult r = Import(Header);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "shelvox-import: items.csv holds no items; nothing imported\n");
  EXPECT_EQ(AllFileBytes(), before);
}

TEST_F(ImportTest, FreeSpaceIsCheckedAsTheAddFunctionChecksIt) {
  std::filesystem::create_directory("data");
  std::filesystem::create_directory("index");
  CatalogConfig.DataPath = "data/";
  CatalogConfig.IndexPath = "index/";
  CreateLibraryFiles();  // writes SHLV.CNF with the two paths
  const auto before = AllFileBytes();
  // Static so that the lambda can use them without a capture. The list records which paths were
  // asked about and in what order, and a path missing from the map reports plenty of room.
  static std::vector<std::string> asked;
  static std::map<std::string, double> free;
  SetFreeSpaceForTest([](std::string_view path) {
    asked.emplace_back(path);
    return free.count(std::string(path)) ? free[std::string(path)] : 65535.0;
  });

  // With 5.0 KB the data path fails, so the index path is never asked about. In the next round the
  // data path passes with 6.0 and the index path fails with 5.5, so the least amount accepted lies
  // above 5.5 and not above 6.0.
  free = {{"data/", 5.0}, {"index/", 100.0}};
  ImportResult r = Import("title\nx\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"data/"}));
  EXPECT_NE(r.Err.find("insufficient space left to add items: 5.0 KB free for the data files (data/)"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(AllFileBytes(), before);

  asked.clear();
  free = {{"data/", 6.0}, {"index/", 5.5}};
  r = Import("title\nx\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"data/", "index/"}));
  EXPECT_EQ(AllFileBytes(), before);

  asked.clear();
  free = {{"data/", 6.0}, {"index/", 6.0}};
  r = Import("title\nx\ny\n");
  EXPECT_EQ(r.Code, 0) << r.Err;
  // Before the start, and after each item but the last, as the form checks
  // after each pass.
  EXPECT_EQ(asked, (std::vector<std::string>{"data/", "index/", "data/"}));
  EXPECT_EQ(ReadCatalog().Books.size(), 2u);
}

TEST_F(ImportTest, ImportStopsWhenTheDataDriveFillsUpKeepingWhatIsStored) {
  static int calls = 0;
  SetFreeSpaceForTest([](std::string_view) { return ++calls <= 3 ? 6.0 : 5.0; });
  const ImportResult r = Import("title\na\nb\nc\nd\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("stopped after 2 of 4 items (up to line 3); those are stored"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadCatalog().Books.size(), 3u);  // the one there before and two
  EXPECT_EQ(FileBytes(NextNumberFileName), (std::vector<uint8_t>{5, ' ', ' ', ' ', ' ', '8'}));
}

TEST_F(ImportTest, RecordsBeyondTheLastRecordNumberAreRefusedBeforeWriting) {
  // Leaves room for exactly two more records, so three rows are refused and two go in. The refusal
  // has to come before the first write, since the files must be unchanged after it.
  std::filesystem::resize_file("SHLVBOOK.DAT", uintmax_t(MaxRecordSlots - 2) * BookRecordSize);
  OpenCatalogFiles();
  CloseCatalogFiles();
  // Read after the open and close, so that anything those two change in the resized file is not
  // put down to the import.
  const auto before = AllFileBytes();
  ImportResult r = Import("title\na\nb\nc\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("items.csv: 3 more records do not fit in SHLVBOOK.DAT: a data file holds at most 32766 "
                       "records"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(AllFileBytes(), before);
  r = Import("title\na\nb\n");
  EXPECT_EQ(r.Code, 0) << r.Err;
}

// A SHLV.NXT that cannot be written (a folder of that name) ends the import
// with the run-time error report after the file set is closed, at the end and
// in the orderly close after an interrupt: what was stored stays whole.
TEST_F(ImportTest, NextNumberFileThatCannotBeWrittenLosesNoStoredItem) {
  struct Case {
    const char* Name;
    bool Interrupt;                  // SIGTERM at the room check after the first item
    std::vector<std::string> Stored;  // reference numbers in the catalog afterwards
  };
  // The item saved by SetUp comes first in each list because it was stored first. The rows get 1
  // and 2, not 6 and 7, since the number file cannot be read.
  const Case cases[] = {
      {"the end of the import", false, {"    5", "    1", "    2"}},
      {"the orderly close", true, {"    5", "    1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // In the second round this name is still the folder made in the first. It has to go before
    // SetUp, which writes the number file again.
    std::filesystem::remove(NextNumberFileName);
    SetUp();
    std::filesystem::remove(NextNumberFileName);
    std::filesystem::create_directory(NextNumberFileName);  // read as missing: 1 is offered
    static bool interrupt;
    static int asked;
    interrupt = c.Interrupt;
    asked = 0;
    // The first two calls check the data and index paths before the start. The third comes after
    // the first item, so an interrupt there leaves item 1 stored and row "b" not.
    SetFreeSpaceForTest([](std::string_view) {
      if (++asked == 3 && interrupt) raise(SIGTERM);
      return 65535.0;
    });
    char name[] = "shelvox-import";
    char* argv[] = {name, nullptr};
    // The statement runs in a child process, so its counters and open files are lost with it, but
    // what it wrote to disk stays. That is what ExpectSavedItemsWhole reads afterwards. The
    // message is matched against the real standard error of the child, not the text Import
    // collects.
    EXPECT_EXIT(RunProgram(1, argv, [](int, char**) { return Import("title\na\nb\n").Code; }),
                ::testing::ExitedWithCode(StatusAccessDenied), "Runtime error 5: SHLV.NXT: access denied");
    ExpectSavedItemsWhole(c.Stored);
  }
}

// Rows from a source other than a CSV file go through the same check and
// store: problems name the source's own columns, good rows are stored as
// the CSV rows would be.
TEST_F(ImportTest, RowsOfAnotherSourceAreCheckedAndStoredAsCsvRowsAre) {
  // ColumnOf holds the number the source itself uses for a field, here 245 and 365, and a problem
  // report prints it as it is: "column 365 (cost)".
  auto row = [](int line, const std::string& title, const std::string& cost) {
    ImportRow r;
    r.Line = line;
    r.Fields[static_cast<size_t>(ImportColumn::Title)] = title;
    r.ColumnOf[static_cast<size_t>(ImportColumn::Title)] = 245;
    r.Fields[static_cast<size_t>(ImportColumn::Cost)] = cost;
    r.ColumnOf[static_cast<size_t>(ImportColumn::Cost)] = 365;
    return r;
  };
  EXPECT_STREQ(ImportColumnName(ImportColumn::Subject5), "subject5");
  ImportSource source{"items.mrc", {row(1, "A", "2.50"), row(2, "B", "$3")}, {}};
  // Both outputs go to one stream, so the summary of a successful run is found in Err and Out
  // stays empty. The source is captured by reference, which lets the second run see the corrected
  // row.
  auto run = [&source] {
    char* errBuf = nullptr;
    size_t errLen = 0;
    std::FILE* err = open_memstream(&errBuf, &errLen);
    ImportResult r;
    r.Code = ImportRows(source, err, err);
    std::fclose(err);
    r.Err.assign(errBuf, errLen);
    std::free(errBuf);
    return r;
  };
  const auto before = AllFileBytes();
  ImportResult r = run();
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err,
            "items.mrc:2: column 365 (cost): bad cost \"$3\": digits with at most one decimal point\n"
            "shelvox-import: 1 problem found; nothing imported\n");
  EXPECT_EQ(AllFileBytes(), before);

  // Only the cost is corrected. The refused run stored nothing and used up no number, so the two
  // rows now get 6 and 7.
  source.Rows[1] = row(2, "B", "3");
  r = run();
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err,
            "Imported 2 items from items.mrc (reference numbers 6 to 7): 2 book, 0 notes and 0 subject records. "
            "Next reference number: 8.\n");
  const CatalogContents c = ReadCatalog();
  ASSERT_EQ(c.Books.size(), 3u);
  EXPECT_EQ(c.Books.at(3).Title, Padded("B", TitleLength));
  EXPECT_EQ(c.Books.at(2).Cost, 2.5);
}

// Progress lines come at commits only, since only a commit may say
// "stored": units end at the cap here (no time bound), and a line comes at
// a commit once the least time between lines has passed.
TEST_F(ImportTest, LongFilesShowProgressAtCommits) {
  ImportUnitMs = 0;
  struct Case {
    int Items;
    size_t Cap;
    int ProgressMs;
    std::string Lines;
  };
  // With a cap of 100, 250 items are committed at 100, 200 and 250. The first two commits give a
  // line, and the last is left to the summary. The list of 199 passes its cap several times and
  // still shows no lines, because its length alone makes it a short list.
  const Case cases[] = {
      {250, 100, 0, "  100 of 250 items stored\n  200 of 250 items stored\n"},
      {250, 64, 0, "  64 of 250 items stored\n  128 of 250 items stored\n  192 of 250 items stored\n"},
      {250, 250, 0, ""},                // one commit, at the end: the summary says it
      {250, 64, 3600 * 1000, ""},       // commits, but none an hour after the start
      {199, 64, 0, ""},                 // a short list
  };
  // The library is not reset between cases, so the numbers run on: the first case takes 6 to 255
  // and the second starts at 256.
  long next = 6;
  for (const Case& c : cases) {
    ImportBatchItems = c.Cap;
    ImportProgressMs = c.ProgressMs;
    std::string csv = "title\n";
    for (int i = 0; i < c.Items; ++i) csv += "Item " + std::to_string(i) + "\n";
    const ImportResult r = Import(csv);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const long last = next + c.Items - 1;
    EXPECT_EQ(r.Out, c.Lines + "Imported " + std::to_string(c.Items) + " items from items.csv (reference numbers " +
                         std::to_string(next) + " to " + std::to_string(last) + "): " + std::to_string(c.Items) +
                         " book, 0 notes and 0 subject records. Next reference number: " +
                         std::to_string(last + 1) + ".\n")
        << "cap " << c.Cap << ", " << c.Items << " items";
    next = last + 1;
  }
}

// The store takes the ties the check chose with the rows above still
// pending; they must be the ties a fresh look into the indexes gives once
// those rows are stored. So a list imported whole and the same list
// imported a row per run file every key alike: rows sharing the author and
// title of the item already there, and sharing a subject within a row.
TEST_F(ImportTest, TiesPlannedForAWholeListAreTheTiesOfRowByRowImports) {
  const std::vector<std::string> rows = {"\"Orwell, George\",Animal Farm,BIRDS,BIRDS\n",
                                         "\"Orwell, George\",Animal Farm,BIRDS,\n",
                                         "\"Huxley, Aldous\",Brave New World,BIRDS,FISH\n",
                                         "\"Orwell, George\",Animal Farm,,BIRDS\n"};
  const std::string header = "author,title,subject1,subject2\n";
  // Both folders start as copies of the same library, the number file included. The one-row runs
  // then hand out the same numbers, 6 to 9, as the single run does, and a difference in the index
  // files can only come from the ties.
  for (const std::string folder : {"whole", "rows"}) {
    std::filesystem::create_directory(folder);
    // Only regular files are copied, which keeps the folders made here out of the copies.
    for (const auto& file : std::filesystem::directory_iterator(Dir.Path))
      if (file.is_regular_file()) std::filesystem::copy_file(file.path(), folder + "/" + file.path().filename().string());
  }
  ASSERT_EQ(chdir((Dir.Path + "/whole").c_str()), 0);
  std::string csv = header;
  for (const std::string& row : rows) csv += row;
  ASSERT_EQ(Import(csv).Code, 0);
  ASSERT_EQ(chdir((Dir.Path + "/rows").c_str()), 0);
  for (const std::string& row : rows) ASSERT_EQ(Import(header + row).Code, 0);
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    const std::string name = CatalogFileName(entry.Id);
    EXPECT_EQ(SignificantBytes(entry.Id, Dir.Path + "/whole/" + name),
              SignificantBytes(entry.Id, Dir.Path + "/rows/" + name))
        << name;
  }
  // And the ties are there: Huxley, then the item there before and the
  // three Orwell rows under one author key.
  const IndexEntries authors = ReadCatalog().Entries.at(CatalogFileId::AuthorIndex);
  // Five entries are the item from SetUp and the four rows. Entry 0 is Huxley, so entry 1 is the
  // first Orwell and the other three are compared with it.
  ASSERT_EQ(authors.size(), 5u);
  for (size_t i = 2; i < authors.size(); ++i) EXPECT_TRUE(KeyWithinTies(authors[i].first, authors[1].first)) << i;
}

TEST_F(ImportTest, NeedsALibraryFolderAndItsFiles) {
  std::filesystem::remove("SHLVNOTE.IX0");
  ImportResult r = Import("title\nx\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "shelvox-import: catalog file SHLVNOTE.IX0 not found; create the catalog with configure first\n");
  // The index file is still missing at this point, yet the message names only SHLV.CNF. The
  // configuration is thus looked for before the catalog files.
  std::filesystem::remove(ConfigFileName);
  r = Import("title\nx\n");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "shelvox-import: no SHLV.CNF here; run it in a library folder\n");
}

// ---------------------------------------------------------------------------
// The program itself, on the sample list of the repository
// ---------------------------------------------------------------------------

int RunTool(const std::string& arguments, const std::string& output) {
  // Starts the built program as a separate process, so the test must have its own catalog files
  // closed. Standard output and standard error land in the same file, in the order written.
  return Shell(std::string(SHELVOX_IMPORT_PATH) + " " + arguments + " >" + output + " 2>&1");
}

TEST_F(LibraryTest, SampleListImportsIntoAnEmptyLibrary) {
  const std::string samples = SHELVOX_SAMPLE_LIST;
  ASSERT_EQ(RunTool(samples, "out.txt"), 0) << ReadAll("out.txt");
  EXPECT_NE(ReadAll("out.txt").find("Imported 63 items"), std::string::npos) << ReadAll("out.txt");

  const CatalogContents c = ReadCatalog();
  EXPECT_EQ(c.Books.size(), 63u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::AuthorIndex).size(), 63u);
  EXPECT_EQ(c.Entries.at(CatalogFileId::TitleIndex).size(), 63u);
  // Both subject indexes have one entry for each subject record. The count is compared with the
  // records read back, so the sample list can change its subjects without breaking this check.
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectIndex).size(), c.Subjects.size());
  EXPECT_EQ(c.Entries.at(CatalogFileId::SubjectRefIndex).size(), c.Subjects.size());
  EXPECT_KEYWORD_INDEX_EXACT();
  // Shared authors and subjects, a "Mc" author, leading numbers and accents.
  std::map<std::string, int> authors, subjects;
  for (const auto& [n, b] : c.Books) ++authors[b.Author];
  for (const auto& [n, s] : c.Subjects) ++subjects[s.Subject];
  EXPECT_GE(authors[Padded("Tolkien, J. R. R.", 25)], 3);
  EXPECT_GE(subjects[Padded("SCIENCE FICTION", 40)], 3);
  EXPECT_EQ(authors[Padded("McCarthy, Cormac", 25)], 2);
  EXPECT_EQ(c.Books.at(5).Title, Padded("1984", 70));
  EXPECT_EQ(c.Books.at(16).Title, Padded("Les Mis\x82rables", 70));
  // The library was empty, so the 63 items are numbered 1 to 63 and 64 is next.
  EXPECT_EQ(FileBytes(NextNumberFileName), (std::vector<uint8_t>{5, ' ', ' ', ' ', '6', '4'}));
  OpenCatalogFiles();
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    // The table entry tells which member of CatalogFiles holds the open file, and index and record
    // files have separate checks. The files are closed after the loop, before the program is
    // started on them again.
    const IntegrityReport report =
        entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index) : RecFileCheck(CatalogFiles.*entry.Record);
    EXPECT_TRUE(report.Ok) << entry.Handle << ": " << (report.Problems.empty() ? "" : report.Problems[0]);
  }
  CloseCatalogFiles();

  // A second run would store every item again under new numbers; a bad
  // file changes nothing and ends with code 1.
  const auto before = AllFileBytes();
  WriteText("bad.csv", "refno,title\n1,x\n");
  EXPECT_EQ(RunTool("bad.csv", "out.txt"), 1);
  EXPECT_EQ(ReadAll("out.txt"),
            "bad.csv:2: column 1 (refno): reference number 1 is already in the catalog\n"
            "shelvox-import: 1 problem found; nothing imported\n");
  // Without a file name the program ends with code 2, which sets a wrong command line apart from a
  // refused list, code 1.
  EXPECT_EQ(RunTool("", "out.txt"), 2);
  std::filesystem::remove("bad.csv");
  std::filesystem::remove("out.txt");
  EXPECT_EQ(AllFileBytes(), before);
}

}  // namespace
