// shelvox-copycat as a librarian runs it, in a library made by the build's
// own tool, against a Zebra the test starts on 127.0.0.1; what it stored is
// read back through shelvox-export.
#include "records.h"

#include <tests/support/shell.h>
#include <tests/support/testdir.h>
#include <tests/support/zebra.h>

#include <catalogdata/records.h>
#include <tools/shelvox-copycat/shelvox-copycat.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const std::string Copycat = SHELVOX_COPYCAT_PATH;
const std::string Export = SHELVOX_EXPORT_PATH;

// The test process stays in the temporary folder, with the library in lib beneath it; the tools
// run in a shell that first changes to lib. That is why file names are plain in the tests and
// start with ../ on the command lines.
class CopycatTool : public ::testing::Test {
 protected:
  // Declared before Zebra and so destroyed after it: the server works in a folder below this one.
  TempDir Dir{"shelvox-copycat"};
  ZebraServer Zebra;
  void SetUp() override {
    ASSERT_TRUE(Dir.Enter());
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " lib >/dev/null"), 0);
    ASSERT_TRUE(Zebra.Start(Dir.Path + "/zebra", ZebraRecords, ZebraMarc8Records)) << Zebra.Problem;
  }
  // Both output files are overwritten by each run, so Out() and err.txt tell of the latest run
  // only.
  int Run(const std::string& args) {
    return Shell("cd lib && " + Copycat + " " + args + " >../out.txt 2>../err.txt");
  }
  std::string Out() { return ReadAll("out.txt"); }
  // The catalog's items as CSV, without the header and the date column
  // (today's date).
  std::string Items() {
    // The date is the second column, and neither it nor RefNo holds a comma, so cutting at commas
    // is sound there; later quoted fields come through whole because cut puts the commas back. A
    // catalog without items gives an empty string.
    EXPECT_EQ(Shell("cd lib && " + Export + " 2>/dev/null | tail -n +2 | cut -d, -f1,3- >../all.csv"), 0);
    return ReadAll("all.csv");
  }
};

TEST_F(CopycatTool, StoresWhatZebraFindsOverZ3950AndOverSru) {
  for (const std::string& address : {"z3950://" + Zebra.Z3950(), Zebra.Sru()}) {
    // A new library for each protocol, so that numbering starts at RefNo 1 again and the first
    // round's books are not refused as already stored.
    ASSERT_EQ(Shell(std::string(SHELVOX_DEMO_LIBRARY_PATH) + " fresh >/dev/null && rm -rf lib && mv fresh lib"), 0);
    ASSERT_EQ(Run("--target " + address + " 9780261102217 978-3-15-000001-4"), 0) << ReadAll("err.txt") << Out();
    // The messages repeat each ISBN as it was typed, hyphens included, while the stored note has
    // the plain digits 9783150000014.
    EXPECT_EQ(Out(), "9780261102217: stored as RefNo 1 from " + address + ": The hobbit : or, There and back again\n"
                     "978-3-15-000001-4: stored as RefNo 2 from " + address + ": K\xC3\xB6nigin von Saba : Op. 27, Die\n")
        << address;
    EXPECT_EQ(Items(),
              "1,\"Tolkien, J. R. R.\",\"The hobbit : or, There and back again\",Allen & Unwin,1937,,0.00,"
              "Illustrated by the author.,ISBN 9780261102217,823,Tol,DRAGONS -- FICTION,,,,\r\n"
              "2,\"Goldmark, Karl\",\"K\xC3\xB6nigin von Saba : Op. 27, Die\",Reclam,1985,,0.00,ISBN 9783150000014,,"
              "782.1,Gol,\"GOLDMARK, KARL, 1830-1915 -- CRITICISM A\",OPERAS -- AUSTRIA -- 19TH CENTURY,,,\r\n")
        << address;
  }
}

TEST_F(CopycatTool, OneBookWhateverTheFormOfItsIsbn) {
  const std::string target = " --target " + Zebra.Z3950() + " ";
  // 0-261-10221-4 is the ten-digit form: 978 before 026110221 gives a weighted sum of 73, so the
  // check digit is 7 and the number 9780261102217. One refusal is enough for exit code 1, though
  // the other book was stored.
  ASSERT_EQ(Run(target + "9780261102217 0-261-10221-4"), 1);
  EXPECT_EQ(Out(), "9780261102217: stored as RefNo 1 from " + Zebra.Z3950() +
                       ": The hobbit : or, There and back again\n"
                       "0-261-10221-4: refused: the same book as 9780261102217 above\n");
  // In a new run the duplicate is found in the catalog, not in the list above it, hence the
  // different wording.
  ASSERT_EQ(Run(target + "0261102214"), 1);
  EXPECT_EQ(Out(), "0261102214: refused: already in the catalog as RefNo 1\n");
}

TEST_F(CopycatTool, AnIsbnNotFoundIsLookedUpAgainWhenScannedAgain) {
  // Both spellings are one ISBN, but the first stored nothing, so the second is not refused as the
  // same book.
  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " 9780060883287 978-0-06-088328-7"), 1);
  EXPECT_EQ(Out(), "9780060883287: not found\n978-0-06-088328-7: not found\n");
}

TEST_F(CopycatTool, EachIsbnNotStoredIsToldAndCollectedForAnotherRun) {
  // The blank line must give no message. The first ISBN ends in 8 where its weighted sum of 73
  // calls for 7.
  std::ofstream("isbns.txt") << "978-0-261-10221-8\n\n9780060883287\n9780140449136\n9780307474728\n";
  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " --reject ../again.txt - <../isbns.txt"), 1) << ReadAll("err.txt");
  EXPECT_EQ(Out(), "978-0-261-10221-8: refused: wrong check digit 8; it should be 7\n"
                   "9780060883287: not found\n"
                   "9780140449136: stored as RefNo 1 from " + Zebra.Z3950() + " (first of 2 records): The Odyssey\n"
                   "9780307474728: stored as RefNo 2 from " + Zebra.Z3950() + ": Cien a\xC3\xB1os de soledad\n");
  // The reject file keeps the ISBNs as typed and in input order, so it can be fed to another run.
  EXPECT_EQ(ReadAll("again.txt"), "978-0-261-10221-8\n9780060883287\n");
  // The MARC-8 record's letters arrive as they were written.
  EXPECT_NE(Items().find("2,\"Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel\",Cien a\xC3\xB1os de soledad,"),
            std::string::npos)
      << ReadAll("all.csv");
  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " 9780060883287 --reject ../again.txt"), 1);
  // Only this run's ISBN is left: the file is replaced, not added to.
  EXPECT_EQ(ReadAll("again.txt"), "9780060883287\n");
}

TEST_F(CopycatTool, DryRunShowsTheItemAndStoresNothing) {
  ASSERT_EQ(Run("--dry-run --target " + Zebra.Sru() + " 9780261102217"), 0) << ReadAll("err.txt");
  EXPECT_EQ(Out(), "9780261102217: would be stored as RefNo 1 from " + Zebra.Sru() +
                       ": The hobbit : or, There and back again\n"
                       "    author: Tolkien, J. R. R.\n"
                       "    publisher: Allen & Unwin\n"
                       "    copyright: 1937\n"
                       "    classno: 823\n"
                       "    callletters: Tol\n"
                       "    notes1: Illustrated by the author.\n"
                       "    notes2: ISBN 9780261102217\n"
                       "    subject1: DRAGONS -- FICTION\n");
  // The RefNo shown was only a forecast; the export has no row after its header.
  EXPECT_EQ(Items(), "");
}

// All eight subjects of the record: shown by --dry-run, stored, exported
// as 6XX (read back by yaz-marcdump).
const char* const AgnesGreySubjects[] = {
    "BRONTE, ANNE, 1820-1849", "GOVERNESSES -- FICTION", "YOUNG WOMEN -- FICTION", "FAMILIES -- FICTION",
    "ENGLAND -- FICTION",      "DIDACTIC FICTION",       "CLERGY -- FICTION",      "BILDUNGSROMANS"};

TEST_F(CopycatTool, EverySubjectOfTheRecordIsStored) {
  ASSERT_EQ(Run("--dry-run --target " + Zebra.Z3950() + " 9780140434835"), 0) << ReadAll("err.txt");
  std::string shown;
  for (size_t i = 0; i < std::size(AgnesGreySubjects); ++i)
    shown += "    subject" + std::to_string(i + 1) + ": " + AgnesGreySubjects[i] + "\n";
  // The subjects are searched together with the line before them, so a gap, a wrong number or
  // another order fails the test.
  EXPECT_NE(Out().find("    notes1: ISBN 9780140434835\n" + shown), std::string::npos) << Out();

  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " 9780140434835"), 0) << ReadAll("err.txt") << Out();
  EXPECT_EQ(ReadAll("err.txt"), "");
  ASSERT_EQ(Shell("cd lib && " + Export + " --marc -o ../all.mrc 2>/dev/null"), 0);
  // The lines starting with 6 are the subject fields. The first ten characters go: tag, blank, two
  // indicators, blank, "$a" and a blank. What is left is the subject text alone.
  ASSERT_EQ(Shell("yaz-marcdump -i marc -o line all.mrc 2>yaz.err | grep '^6' | cut -c11- >subjects.txt"), 0)
      << ReadAll("yaz.err");
  std::string exported;
  for (const char* subject : AgnesGreySubjects) exported += std::string(subject) + "\n";
  EXPECT_EQ(ReadAll("subjects.txt"), exported);
}

TEST_F(CopycatTool, TargetsOfTheListInOrderUntilOneFindsTheIsbn) {
  // The first target refuses connections: the list goes on to Zebra.
  std::ofstream("lib/SHLV.TGT") << "# the catalogs we ask\n"
                                << "dead 127.0.0.1:" << FreeLoopbackPort() << "/Default\n\n"
                                << "zebra " << Zebra.Z3950() << " usmarc\n";
  ASSERT_EQ(Run("9780261102217 9780060883287"), 1);
  // Only the first line is compared whole; the second ends in the connection error, of which just
  // the beginning is fixed.
  EXPECT_EQ(Out().substr(0, Out().find('\n')),
            "9780261102217: stored as RefNo 1 from zebra: The hobbit : or, There and back again");
  EXPECT_EQ(Out().substr(Out().find('\n') + 1).rfind("9780060883287: not found (dead: Connect failed", 0), 0u)
      << Out();
  // Here --target takes a name from SHLV.TGT instead of an address.
  ASSERT_EQ(Run("--target zebra 9780261102217"), 1);
  EXPECT_EQ(Out(), "9780261102217: refused: already in the catalog as RefNo 1\n");

  // The first line is sound and would find the book, yet one bad line stops the run before any
  // ISBN is reported.
  std::ofstream("lib/SHLV.TGT") << "zebra " << Zebra.Z3950() << "\nbroken ftp://example.org/x\n";
  EXPECT_EQ(Run("9780261102217"), 1);
  EXPECT_EQ(ReadAll("err.txt"), "shelvox-copycat: SHLV.TGT line 2: a Z39.50 address is host:port/database (or "
                                "z3950://host:port/database), an SRU one http://host:port/path\n");
  std::remove("lib/SHLV.TGT");
  EXPECT_EQ(Run("9780261102217"), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "shelvox-copycat: no targets: there is no SHLV.TGT in this library folder\n"
            "shelvox-copycat: list the catalogs to ask in SHLV.TGT, one a line (NAME ADDRESS), or give --target\n");
}

// A book file with no slot left refuses the batch as a whole: each ISBN
// found says why it was not stored, and goes to the reject list.
TEST_F(CopycatTool, NotStoredSaysWhyWhenTheBookFileIsFull) {
  // The file is lengthened to the full number of slots without writing records, which is much
  // quicker than importing that many books.
  std::filesystem::resize_file("lib/SHLVBOOK.DAT", uintmax_t(MaxRecordSlots) * BookRecordSize);
  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " --reject ../again.txt 9780261102217 9780060883287 9780140449136"), 1)
      << ReadAll("err.txt");
  // The count is of the books found: three ISBNs were asked for, one is not in Zebra, so 2 records
  // do not fit.
  EXPECT_EQ(Out(), "9780261102217: not stored: 2 more records do not fit in SHLVBOOK.DAT: a data file holds at "
                   "most 32766 records\n"
                   "9780060883287: not found\n"
                   "9780140449136: not stored: 2 more records do not fit in SHLVBOOK.DAT: a data file holds at "
                   "most 32766 records\n");
  EXPECT_EQ(ReadAll("again.txt"), "9780261102217\n9780060883287\n9780140449136\n");
  EXPECT_EQ(ReadAll("err.txt"), "");
  ASSERT_EQ(Run("--target " + Zebra.Z3950() + " 9780261102217"), 1);
  EXPECT_EQ(Out(), "9780261102217: not stored: 1 more record does not fit in SHLVBOOK.DAT: a data file holds at "
                   "most 32766 records\n");
}

// Another program holds the catalog for writing: the ISBNs found are told
// as not stored, and the exit code is 75, as for the other tools.
TEST_F(CopycatTool, AnotherWriterMeans75AndNothingStored) {
  PlatformReset();  // the run in this process, on the headless presentation
  ASSERT_EQ(chdir("lib"), 0);
  // The child writes one byte once it holds the catalog, so the run below cannot start too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // _exit leaves at once, without running the test program's exit handlers in the child.
    if (!ReadConfigureSettings(CatalogConfig, 0, nullptr) || !BeginWriting()) _exit(3);
    if (write(ready[1], "w", 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  close(ready[1]);  // a child that fails ends the read below instead of leaving it waiting
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  // No waiting for the other writer, which would not let go before it is killed.
  ImportBusyWaitMs = 0;
  CopycatOptions options;
  options.Targets = {Zebra.Z3950()};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(CopycatRun(options, {"9780261102217"}, stdin, out, err), 75);
  // The writer is ended and waited for before the export opens the catalog again.
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  // Reads from the start, as the position is at the end after writing, and closes the file, so it
  // can be called once for each. The int keeps EOF apart from a byte 0xFF.
  auto text = [](std::FILE* f) {
    std::rewind(f);
    std::string all;
    for (int c; (c = std::fgetc(f)) != EOF;) all += static_cast<char>(c);
    std::fclose(f);
    return all;
  };
  EXPECT_EQ(text(out), "9780261102217: not stored: the catalog is being changed by another program or terminal\n");
  EXPECT_EQ(text(err), "shelvox-copycat: the catalog is being changed by another program or terminal; try again "
                       "when it is finished\n");
  // Items() changes to lib itself and reads all.csv from the folder above, so the process has to
  // be back there.
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(Items(), "");
}

TEST_F(CopycatTool, WrongCommandLines) {
  // No ISBN at all, an option without its value, standard input mixed with an ISBN, and an unknown
  // option: exit code 2 sets these apart from the 1 of ISBNs not stored.
  for (const char* args : {"", "--target", "- 9780261102217", "--bogus 9780261102217"})
    EXPECT_EQ(Run(args), 2) << args;
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Out().find("usage: shelvox-copycat [--target NAME|URL]..."), std::string::npos) << Out();
}

}  // namespace
