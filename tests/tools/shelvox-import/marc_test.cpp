// MARC 21 import: records written by yaz-marcdump from line format (UTF-8
// and MARC-8, ISO 2709 and MARCXML), read back as items and exported as CSV
// to see what was stored; the whole file checked first, problems numbered
// by record and field, --cut and --transliterate.
#include <tests/support/shell.h>
#include <tests/support/testdir.h>


#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void WriteText(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

const std::string Import = SHELVOX_IMPORT_PATH;
const std::string Export = SHELVOX_EXPORT_PATH;
const std::string Check = SHELVOX_CHECK_PATH;

// A Koha-like record: ISBD punctuation, Dewey with its segmentation mark,
// a leading article with its non-filing indicator, a subdivided subject.
const std::string Hobbit =
    "00000nam a2200000 a 4500\n"
    "001 17\n"
    "008 910903s1937    enk           000 1 eng d\n"
    "082 04 $a 823/.912 $2 20\n"
    "100 1  $a Tolkien, J. R. R., $d 1892-1973.\n"
    "245 14 $a The hobbit : $b or, There and back again / $c by J.R.R. Tolkien.\n"
    "260    $a London : $b Allen & Unwin, $c 1937.\n"
    "500    $a Illustrated by the author.\n"
    "650  0 $a Dragons $v Fiction.\n"
    "\n";

// Written in MARC-8 (leader position 9 blank): the accents travel as
// combining characters; the 001 is no reference number of ours.
const std::string Cien =
    "00000nam  2200000 a 4500\n"
    "001 ocm123\n"
    "008 970312s1967    ag            000 1 spa d\n"
    "100 1  $a Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel.\n"
    "245 10 $a Cien a\xC3\xB1os de soledad / $c Gabriel Garc\xC3\xAD" "a M\xC3\xA1rquez.\n"
    "260    $a Buenos Aires : $b Sudamericana, $c 1967.\n"
    "541    $a Gift $h $4.50\n"
    "650  0 $a Colombia $x History $v Fiction.\n"
    "\n";

std::string LongTitle(const std::string& refNo) {
  return "00000nam a2200000 a 4500\n"
         "001 " + refNo + "\n"
         "245 00 $a A very long title indeed that goes on and on past the seventy characters of the field\n"
         "\n";
}

const std::string Header =
    "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
    "subject1,subject2,subject3,subject4,subject5\r\n";

class MarcImport : public ::testing::Test {
 protected:
  TempDir Dir{"shelvox-marc"};
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " lib >/dev/null"), 0);
  }
  // Line format to ISO 2709 (UTF-8, or MARC-8) or MARCXML, by yaz-marcdump.
  void Write(const std::string& name, const std::string& lines, const char* to = "marc", bool marc8 = false) {
    WriteText("in.txt", lines);
    ASSERT_EQ(Shell(std::string("yaz-marcdump -i line -o ") + to + " -f utf-8 -t " + (marc8 ? "marc8" : "utf-8") +
                    " in.txt >" + name + " 2>yaz.err"),
              0)
        << ReadAll("yaz.err");
  }
  int ImportInto(const std::string& args) { return Shell("cd lib && " + Import + " " + args + " >../out.txt 2>../err.txt"); }
  std::string Catalog() {
    EXPECT_EQ(Shell("cd lib && " + Export + " 2>/dev/null >../all.csv"), 0);
    return ReadAll("all.csv");
  }
};

TEST_F(MarcImport, Iso2709InUtf8AndMarc8) {
  Write("one.mrc", Hobbit);
  Write("two.mrc", Cien, "marc", true);
  ASSERT_EQ(ReadAll("two.mrc")[9], ' ');  // MARC-8 indeed
  ASSERT_EQ(Shell("cat one.mrc two.mrc >both.mrc"), 0);
  ASSERT_EQ(ImportInto("../both.mrc"), 0) << ReadAll("err.txt");
  EXPECT_EQ(Catalog(),
            Header +
                "17,1991-09-03,\"Tolkien, J. R. R.\",\"The hobbit : or, There and back again\",Allen & Unwin,1937,,"
                "0.00,Illustrated by the author.,,823,Tol,DRAGONS -- FICTION,,,,\r\n"
                "18,1997-03-12,\"Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel\",Cien a\xC3\xB1os de soledad,Sudamericana,"
                "1967,Gift,4.50,,,,Gar,COLOMBIA -- HISTORY -- FICTION,,,,\r\n");
}

TEST_F(MarcImport, MarcXmlGivesTheSameItems) {
  Write("one.xml", Hobbit + Cien, "marcxml");
  ASSERT_EQ(ImportInto("../one.xml"), 0) << ReadAll("err.txt");
  const std::string viaXml = Catalog();
  EXPECT_NE(viaXml.find("\r\n17,1991-09-03,\"Tolkien, J. R. R.\",\"The hobbit : or, There and back again\""),
            std::string::npos)
      << viaXml;
  EXPECT_NE(viaXml.find("\r\n18,1997-03-12,\"Garc\xC3\xAD" "a M\xC3\xA1rquez"), std::string::npos) << viaXml;
}

// Every record is checked before anything is stored; each problem names the
// record and the field it came from.
TEST_F(MarcImport, ProblemsByRecordAndFieldAndNothingStored) {
  Write("bad.mrc", Hobbit + LongTitle("18") + "00000nam a2200000 a 4500\n001 17\n245 00 $a Again\n\n");
  EXPECT_EQ(ImportInto("../bad.mrc"), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "../bad.mrc: record 2: field 245 (title): 85 characters; the field holds 70\n"
            "../bad.mrc: record 3: field 001 (refno): reference number 17 is also on line 1\n"
            "shelvox-import: 2 problems found; nothing imported\n");
  EXPECT_EQ(Catalog(), Header);
}

TEST_F(MarcImport, CutShortensAndTellsEachRecord) {
  Write("long.mrc", LongTitle("29"));
  EXPECT_EQ(ImportInto("../long.mrc"), 1);
  ASSERT_EQ(ImportInto("--cut ../long.mrc"), 0) << ReadAll("err.txt");
  EXPECT_EQ(ReadAll("out.txt").substr(0, ReadAll("out.txt").find("Imported")),
            "../long.mrc: record 1: title cut from 85 to 70 characters\n");
  EXPECT_NE(Catalog().find(",,A very long title indeed that goes on and on past the seventy characte,"),
            std::string::npos);
}

// Eight subjects of every kind of heading: all stored and filed with no
// option, each written back as it came in by the export, which yaz-marcdump
// reads. A subject too long for its field is refused by its number (cut
// with --cut), as the first five are.
TEST_F(MarcImport, EverySubjectIsStoredAndExported) {
  const std::string subjects =
      "600 10 $a Bronte, Anne, $d 1820-1849.\n"
      "610 20 $a Haworth Parsonage.\n"
      "611 20 $a Great Exhibition $d (1851)\n"
      "630 00 $a Bible.\n"
      "650  0 $a Governesses $v Fiction.\n"
      "650  0 $a Young women $x Conduct of life.\n"
      "651  0 $a England $x Social life $y 19th century.\n"
      "650  0 $a Didactic fiction.\n";
  Write("eight.mrc", "00000nam a2200000 a 4500\n001 40\n100 1  $a Bronte, Anne.\n245 10 $a Agnes Grey.\n" +
                         subjects + "\n");
  ASSERT_EQ(ImportInto("../eight.mrc"), 0) << ReadAll("err.txt");
  EXPECT_EQ(ReadAll("err.txt"), "");
  EXPECT_EQ(Shell("cd lib && " + Check + " >../check.txt 2>&1"), 0) << ReadAll("check.txt");

  ASSERT_EQ(Shell("cd lib && " + Export + " --marc -o ../back.mrc 2>/dev/null"), 0);
  ASSERT_EQ(Shell("yaz-marcdump -i marc -o line back.mrc 2>yaz.err | grep '^6' >back.txt"), 0)
      << ReadAll("yaz.err");
  EXPECT_EQ(ReadAll("back.txt"),
            "650  4 $a BRONTE, ANNE, 1820-1849\n"
            "650  4 $a HAWORTH PARSONAGE\n"
            "650  4 $a GREAT EXHIBITION (1851)\n"
            "650  4 $a BIBLE\n"
            "650  4 $a GOVERNESSES -- FICTION\n"
            "650  4 $a YOUNG WOMEN -- CONDUCT OF LIFE\n"
            "650  4 $a ENGLAND -- SOCIAL LIFE -- 19TH CENTURY\n"
            "650  4 $a DIDACTIC FICTION\n");

  const std::string tooLong = "650  0 $a A subject heading far longer than its forty characters\n";
  Write("long.mrc", "00000nam a2200000 a 4500\n001 41\n245 00 $a Nine\n" + subjects + tooLong + "\n");
  EXPECT_EQ(ImportInto("../long.mrc"), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "../long.mrc: record 1: field 650 (subject9): 54 characters; the field holds 40\n"
            "shelvox-import: 1 problem found; nothing imported\n");
  ASSERT_EQ(ImportInto("--cut ../long.mrc"), 0) << ReadAll("err.txt");
  EXPECT_NE(ReadAll("out.txt").find("record 1: subject9 cut from 54 to 40 characters\n"), std::string::npos)
      << ReadAll("out.txt");
}

// With both streams in one file, a line of standard output was broken by
// standard error's lines ("../many.mrc../many.mrc: record 23: ...").
TEST_F(MarcImport, OutputAndErrorsInOneFileKeepWholeLines) {
  std::string records;
  for (int n = 1; n <= 120; ++n) records += LongTitle(std::to_string(n));  // a cut notice each, on standard output
  records += "00000nam a2200000 a 4500\n001 500\n245 00 $a \xC5\xA0vejk\n\n";     // a problem, on standard error
  Write("many.mrc", records);
  EXPECT_EQ(Shell("cd lib && " + Import + " --cut ../many.mrc >../both.txt 2>&1"), 1);
  std::istringstream lines(ReadAll("both.txt"));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("../many.mrc: record ", 0) == 0 || line.rfind("shelvox-import: ", 0) == 0) << line;
    EXPECT_EQ(line.find("../many.mrc", 1), std::string::npos) << line;
  }
  EXPECT_NE(ReadAll("both.txt").find("../many.mrc: record 121: field 245 (title): the character"), std::string::npos);
}

TEST_F(MarcImport, TransliterateOnlyWhenAsked) {
  Write("hasek.mrc", "00000nam a2200000 a 4500\n001 5\n100 1  $a Ha\xC5\xA1" "ek, Jaroslav.\n"
                     "245 14 $a The good soldier \xC5\xA0vejk : $b Lit\xCD\xA1sa\n\n");
  EXPECT_EQ(ImportInto("../hasek.mrc"), 1);
  EXPECT_NE(ReadAll("err.txt").find("record 1: field 100 (author): the character \"\xC5\xA1\" (U+0161) has no code "
                                    "page 437 form"),
            std::string::npos)
      << ReadAll("err.txt");
  ASSERT_EQ(ImportInto("--transliterate ../hasek.mrc"), 0) << ReadAll("err.txt");
  EXPECT_NE(Catalog().find("\r\n5,"), std::string::npos);
  EXPECT_NE(ReadAll("all.csv").find("\"Hasek, Jaroslav\",The good soldier Svejk : Litsa,"), std::string::npos)
      << ReadAll("all.csv");
}

// Exported, imported into an empty library and exported again: the same
// records, in both forms.
TEST_F(MarcImport, RoundTripGivesTheSameRecords) {
  Write("one.mrc", Hobbit);
  Write("two.mrc", Cien, "marc", true);
  ASSERT_EQ(Shell("cat one.mrc two.mrc >both.mrc"), 0);
  ASSERT_EQ(ImportInto("../both.mrc"), 0) << ReadAll("err.txt");
  for (const char* form : {"--marc", "--marcxml"}) {
    ASSERT_EQ(Shell("cd lib && " + Export + " " + form + " -o ../first 2>/dev/null"), 0);
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " again >/dev/null"), 0);
    ASSERT_EQ(Shell("cd again && " + Import + " ../first >/dev/null 2>&1"), 0) << form;
    ASSERT_EQ(Shell("cd again && " + Export + " " + form + " -o ../second 2>/dev/null"), 0);
    EXPECT_EQ(ReadAll("first"), ReadAll("second")) << form;
    std::filesystem::remove_all("again");
  }
}

// Call letters blanked after the author was typed, through CSV and both
// MARC forms and back: still blank, not the author's first letters.
TEST_F(MarcImport, BlankCallLettersSurviveEveryRoundTrip) {
  WriteText("blank.csv", "refno,author,title,callletters,classno\n1,\"Tolkien, J. R. R.\",The Hobbit,\" \",823\n"
                         "2,\"Lewis, C. S.\",Narnia,,\n");
  ASSERT_EQ(ImportInto("../blank.csv"), 0) << ReadAll("err.txt");
  const std::string first = Catalog();
  EXPECT_NE(first.find("\"Tolkien, J. R. R.\",The Hobbit,,,,0.00,,,823,\" \","), std::string::npos) << first;
  EXPECT_NE(first.find("\"Lewis, C. S.\",Narnia,,,,0.00,,,,Lew,"), std::string::npos) << first;
  for (const char* form : {"--csv", "--marc", "--marcxml"}) {
    ASSERT_EQ(Shell("cd lib && " + Export + " " + form + " -o ../out 2>/dev/null"), 0);
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " again >/dev/null"), 0);
    ASSERT_EQ(Shell("cd again && " + Import + " ../out >/dev/null 2>&1"), 0) << form;
    ASSERT_EQ(Shell("cd again && " + Export + " -o ../again.csv 2>/dev/null"), 0);
    EXPECT_EQ(ReadAll("again.csv"), first) << form;
    std::filesystem::remove_all("again");
  }
}

// With --reject the good records are stored and the refused ones written
// out as they came; a record with a broken inside but a sound length costs
// only itself, and stray bytes after the last record are a problem of their
// own. Without it the same file imports nothing.
TEST_F(MarcImport, RejectStoresTheGoodRecordsAndWritesTheRefusedOnesAsTheyCame) {
  Write("hobbit.mrc", Hobbit);
  Write("long.mrc", LongTitle("18"));
  Write("cien.mrc", Cien, "marc", true);
  std::string broken = ReadAll("hobbit.mrc");
  broken.replace(12, 5, "00030");  // the base address inside the directory
  WriteText("broken.mrc", broken);
  ASSERT_EQ(Shell("cat hobbit.mrc long.mrc broken.mrc cien.mrc >all.mrc && printf 'junk\\n' >>all.mrc"), 0);
  EXPECT_EQ(ImportInto("../all.mrc"), 1);
  EXPECT_EQ(Catalog(), Header);
  EXPECT_NE(ReadAll("err.txt").find("3 problems found; nothing imported"), std::string::npos) << ReadAll("err.txt");

  EXPECT_EQ(ImportInto("--reject ../rejects.mrc ../all.mrc"), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "../all.mrc: 5 bytes after record 4 are no ISO 2709 record; they are left out\n"
            "../all.mrc: record 2: field 245 (title): 85 characters; the field holds 70\n"
            "../all.mrc: record 3: not a sound ISO 2709 record: the base address 30 is not at the end of the "
            "directory\n"
            "shelvox-import: 2 refused records written to ../rejects.mrc\n");
  EXPECT_EQ(ReadAll("rejects.mrc"), ReadAll("long.mrc") + broken);
  const std::string items = Catalog();
  EXPECT_NE(items.find("\r\n17,1991-09-03,\"Tolkien, J. R. R.\""), std::string::npos) << items;
  // 18 stays free for the refused record that asks for it.
  EXPECT_NE(items.find("\r\n19,1997-03-12,\"Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel\""), std::string::npos) << items;
}

// A CSV list is read twice (checked, then stored) without being kept: the
// store must pass over the refused rows, and the reject file still gets them.
TEST_F(MarcImport, RejectOnACsvListStoresTheRowsAroundARefusedOne) {
  const std::string header = "refno,date,author,title\r\n";
  WriteText("list.csv", header + ",1991-09-03,\"Lewis, C. S.\",Narnia\r\n,1991-02-30,Nobody,Bad Day\r\n"
                                 ",1991-09-04,\"Tolkien, J. R. R.\",The Hobbit\r\n");
  EXPECT_EQ(ImportInto("--reject ../rejects.csv ../list.csv"), 1) << ReadAll("err.txt");
  const std::string rejects = ReadAll("rejects.csv");
  EXPECT_EQ(rejects.substr(rejects.find("\r\n") + 2), ",1991-02-30,Nobody,Bad Day,,,,,,,,,,,,,\r\n");
  const std::string items = Catalog();
  EXPECT_NE(items.find(",Narnia,"), std::string::npos) << items;
  EXPECT_NE(items.find(",The Hobbit,"), std::string::npos) << items;
  EXPECT_EQ(items.find("Bad Day"), std::string::npos) << items;
}

TEST_F(MarcImport, RecordsThatDescribeNoItemAreSkippedAndCounted) {
  Write("mixed.mrc", "00000nz  a2200000n  4500\n001 n79021164\n100 1  $a Tolkien, J. R. R.\n\n" + Hobbit);
  ASSERT_EQ(ImportInto("../mixed.mrc"), 0) << ReadAll("err.txt");
  EXPECT_EQ(ReadAll("out.txt").substr(0, ReadAll("out.txt").find('\n') + 1),
            "../mixed.mrc: 1 of 2 records skipped: authority, classification, holdings or community records "
            "(leader/06), which describe no item\n");
  EXPECT_NE(Catalog().find("\r\n17,1991-09-03,"), std::string::npos);
}

// Exported with its ISBN notes line and imported again: 020 and 010 in
// the record (as YAZ reads it), the same line back in the catalog.
TEST_F(MarcImport, IsbnAndLccnTravelAs020And010) {
  Write("isbn.mrc", "00000nam a2200000 a 4500\n001 3\n010    $a 76012345\n020    $a 0-261-10221-4 (pbk.)\n"
                    "245 10 $a Dragons.\n\n");
  ASSERT_EQ(ImportInto("../isbn.mrc"), 0) << ReadAll("err.txt");
  EXPECT_NE(Catalog().find(",ISBN 0261102214 LCCN 76012345,"), std::string::npos) << ReadAll("all.csv");
  ASSERT_EQ(Shell("cd lib && " + Export + " --marc -o ../out.mrc 2>/dev/null && yaz-marcdump ../out.mrc >../out.txt"),
            0);
  const std::string lines = ReadAll("out.txt");
  EXPECT_NE(lines.find("010    $a 76012345\n020    $a 0261102214\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("500 "), std::string::npos) << lines;
}

TEST_F(MarcImport, NotMarcAtAll) {
  WriteText("junk.mrc", "00099nam a2200000 a 4500garbage");
  EXPECT_EQ(ImportInto("--marc ../junk.mrc"), 1);
  EXPECT_NE(ReadAll("err.txt").find("../junk.mrc: record 1: not an ISO 2709 record (at byte 1): the record length 99 runs past the end (31 "
                                      "bytes are left); reading stops here"),
            std::string::npos)
      << ReadAll("err.txt");
  WriteText("junk.xml", "<collection><record>");
  EXPECT_EQ(ImportInto("../junk.xml"), 1);
  EXPECT_NE(ReadAll("err.txt").find("not well-formed XML"), std::string::npos) << ReadAll("err.txt");
}

// The dynamic loader's list of the files a command opened (LD_DEBUG=files),
// for which libraries a run maps.
std::string LoadedFiles(const std::string& command) {
  EXPECT_EQ(Shell("rm -rf ld && mkdir ld && LD_DEBUG=files LD_DEBUG_OUTPUT=$PWD/ld/run " + command), 0) << command;
  std::string files;
  for (const auto& entry : std::filesystem::directory_iterator("ld")) files += ReadAll(entry.path().string());
  EXPECT_NE(files.find("file="), std::string::npos) << command;  // the loader did write its list
  return files;
}

// YAZ, libxml2 and what they pull in are mapped only by a run that reads or
// writes MARC.
TEST_F(MarcImport, OnlyMarcMapsYaz) {
  WriteText("list.csv", Header + "50,2024-05-01,\"Austen, Jane\",Emma,,1815,,,,,,,NOVELS,,,,\r\n");
  Write("one.mrc", Hobbit);
  const std::string csv = LoadedFiles("sh -c 'cd lib && " + Import + " ../list.csv' >out.txt 2>err.txt");
  const std::string csvOut = LoadedFiles("sh -c 'cd lib && " + Export + " --csv' >out.txt 2>err.txt");
  const std::string marc = LoadedFiles("sh -c 'cd lib && " + Import + " ../one.mrc' >out.txt 2>err.txt");
  const std::string marcOut = LoadedFiles("sh -c 'cd lib && " + Export + " --marc' >out.txt 2>err.txt");
  for (const char* library : {"libyaz.so", "libxml2.so", "marc-yaz.so"}) {
    EXPECT_EQ(csv.find(library), std::string::npos) << library;
    EXPECT_EQ(csvOut.find(library), std::string::npos) << library;
    EXPECT_NE(marc.find(library), std::string::npos) << library;
    EXPECT_NE(marcOut.find(library), std::string::npos) << library;
  }
  EXPECT_NE(Catalog().find("\r\n50,2024-05-01,\"Austen, Jane\",Emma,"), std::string::npos) << ReadAll("all.csv");
}

// A program copied away from the build tree finds the module only in the
// installed layout beside it, PREFIX/bin and PREFIX/lib/TRIPLET/shelvox.
// Without it a CSV list still imports and a MARC file is refused in words.
TEST_F(MarcImport, WithoutTheModuleMarcIsRefusedInWordsAndCsvStillImports) {
  const std::string bin = Dir.Path + "/prefix/bin";
  const std::string modules = Dir.Path + "/prefix/" + SHELVOX_MODULE_DIR;
  ASSERT_EQ(Shell("mkdir -p " + bin + " " + modules + " && cp " + Import + " " + bin), 0);
  const std::string copy = bin + "/shelvox-import";
  Write("one.mrc", Hobbit);
  WriteText("list.csv", Header + "50,2024-05-01,\"Austen, Jane\",Emma,,1815,,,,,,,NOVELS,,,,\r\n");

  EXPECT_EQ(Shell("cd lib && " + copy + " ../one.mrc >../out.txt 2>../err.txt"), 1);
  EXPECT_EQ(ReadAll("err.txt"), "../one.mrc: the MARC module cannot be loaded: " + modules +
                                    "/marc-yaz.so: cannot open shared object file: No such file or directory\n"
                                    "shelvox-import: 1 problem found; nothing imported\n");
  EXPECT_EQ(Shell("cd lib && " + copy + " ../list.csv >../out.txt 2>../err.txt"), 0) << ReadAll("err.txt");

  ASSERT_EQ(Shell(std::string("cp ") + SHELVOX_MARC_MODULE + " " + modules), 0);
  EXPECT_EQ(Shell("cd lib && " + copy + " ../one.mrc >../out.txt 2>../err.txt"), 0) << ReadAll("err.txt");
  EXPECT_NE(Catalog().find("\r\n17,1991-09-03,\"Tolkien, J. R. R.\""), std::string::npos) << ReadAll("all.csv");
}

}  // namespace
