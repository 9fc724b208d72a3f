// The add form's look-up with scripted keys: I at the options, an ISBN on
// row 22, the answer of a Zebra the test starts on 127.0.0.1; the form
// filled (and nothing stored), a pick list, every refusal leaving the form
// as it was, ESC cancelling a wait.
#include "catalog_library.h"

#include <copycat/copycat.h>
#include <tests/support/zebra.h>
#include <tests/tools/shelvox-copycat/records.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

const std::string Esc = "\x1b";

class FormLookup : public LibraryTest {
 protected:
  ZebraServer Zebra;
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(Zebra.Start(Dir.Path + "/zebra", ZebraRecords)) << Zebra.Problem;
  }
  void Targets(const std::string& lines) { std::ofstream(TargetsFileName) << lines; }
  // The form on keys until they run out: the screen then shows what the
  // librarian sees while the form waits for the next key.
  void RunForm(const std::string& keys) {
    ScriptClear();
    ScriptKeys(keys);
    LoopState = 'Y';
    OpenCatalogFiles();
    EXPECT_THROW(AddItems(), KeyScriptEmpty);
    CloseOpenCatalogFiles();
  }
  std::string Row(int row, int col, int length) { return Trimmed(RowText(row, col, length)); }
};

TEST_F(FormLookup, AnIsbnFillsTheFormForTheLibrarianToCheckAndNothingIsStored) {
  Targets("dead 127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/Default\nzebra " + Zebra.Z3950() + "\n");
  RunForm(Esc + "I978-0-261-10221-7\r");
  EXPECT_EQ(Row(22, 10, 68), "Filled from zebra: check each field, then S to save");
  EXPECT_EQ(Trimmed(ItemForm.Book.Author), "Tolkien, J. R. R.");
  EXPECT_EQ(Trimmed(ItemForm.Book.Title), "The hobbit : or, There and back again");
  EXPECT_EQ(Trimmed(ItemForm.Book.Publisher), "Allen & Unwin");
  EXPECT_EQ(Trimmed(ItemForm.Book.CopyrightYear), "1937");
  EXPECT_EQ(Trimmed(ItemForm.Book.ClassNo), "823");
  EXPECT_EQ(ItemForm.Book.CallLetters, "Tol");
  EXPECT_EQ(Trimmed(ItemForm.NoteLines[1]), "ISBN 9780261102217");
  EXPECT_EQ(Trimmed(ItemForm.SubjectLines[0]), "DRAGONS -- FICTION");
  // On the screen, and the next pass begins at the reference number.
  EXPECT_EQ(Row(8, 5, 70), "The hobbit : or, There and back again_________________________________");
  EXPECT_EQ(Row(15, 26, 40), "DRAGONS -- FICTION______________________");
  EXPECT_TRUE(ReadCatalog().Books.empty());
}

// The form shows five subject lines; S stores the record's other three
// with them, and the next item starts without them.
TEST_F(FormLookup, SavingAFilledFormStoresEverySubjectOfTheRecord) {
  Targets("zebra " + Zebra.Z3950() + "\n");
  // ENTER through the pass the look-up asks for (an ESC typed ahead would
  // cancel the look-up), then S.
  RunForm(Esc + "I9780140434835\r" + std::string(17, '\r') + "S");
  EXPECT_EQ(Row(19, 26, 40), std::string(40, '_'));  // subject line 5, blank again for the next item
  EXPECT_TRUE(ItemForm.MoreSubjects.empty());
  std::vector<std::string> stored;
  for (const auto& [s, subject] : ReadCatalog().Subjects) stored.push_back(Trimmed(subject.Subject));
  EXPECT_EQ(stored, (std::vector<std::string>{"BRONTE, ANNE, 1820-1849", "GOVERNESSES -- FICTION",
                                              "YOUNG WOMEN -- FICTION", "FAMILIES -- FICTION", "ENGLAND -- FICTION",
                                              "DIDACTIC FICTION", "CLERGY -- FICTION", "BILDUNGSROMANS"}));
}

// A title typed over the looked-up one makes the form another book: the
// subjects the form never showed belonged to the record, and stay out.
TEST_F(FormLookup, ATitleTypedOverTheRecordsLeavesItsUnseenSubjectsOut) {
  Targets("zebra " + Zebra.Z3950() + "\n");
  RunForm(Esc + "I9780140434835\r" + std::string(3, '\r') + "A Different Book\r" + std::string(13, '\r') + "S");
  std::vector<std::string> stored;
  for (const auto& [s, subject] : ReadCatalog().Subjects) stored.push_back(Trimmed(subject.Subject));
  EXPECT_EQ(stored, (std::vector<std::string>{"BRONTE, ANNE, 1820-1849", "GOVERNESSES -- FICTION",
                                              "YOUNG WOMEN -- FICTION", "FAMILIES -- FICTION", "ENGLAND -- FICTION"}));
  ASSERT_EQ(ReadCatalog().Books.size(), 1u);
  EXPECT_EQ(Trimmed(ReadCatalog().Books.begin()->second.Title), "A Different Book");
}

TEST_F(FormLookup, SeveralRecordsForOneIsbnGiveAShortPickList) {
  Targets("zebra " + Zebra.Sru() + "\n");
  RunForm(Esc + "I9780140449136\r");
  EXPECT_EQ(Row(20, 5, 74), "1  The Odyssey / Homer (1946)");
  EXPECT_EQ(Row(21, 5, 74), "2  The Odyssey : a new translation / Homer");
  EXPECT_EQ(Row(24, 2, 78), "2 records for this ISBN: take which (1-2)? ESC: none");
  RunForm(Esc + "I9780140449136\r2");
  EXPECT_EQ(Trimmed(ItemForm.Book.Title), "The Odyssey : a new translation");
  EXPECT_EQ(Row(24, 10, 30), "Press <ESC> to select Options");
}

// Whatever goes wrong, the form stays as the librarian left it and row 22
// says why.
TEST_F(FormLookup, EveryRefusalLeavesTheFormAsItWas) {
  SilentListener silent;
  ASSERT_TRUE(silent.Start());
  LookupTimeoutMs = 200;
  struct Case {
    std::string Targets;  // "" no SHLV.TGT
    std::string Keys;     // after the title and ESC
    std::string Message;
  };
  const Case cases[] = {
      {"", "I9780261102217\r", "No catalogs to ask: list them in SHLV.TGT (see the manual)"},
      {"zebra " + Zebra.Z3950() + "\n", "I9780261102218\r", "ISBN 9780261102218: wrong check digit 8; it should be 7"},
      {"zebra " + Zebra.Z3950() + "\n", "I9780060883287\r", "9780060883287 not found"},
      {"slow 127.0.0.1:" + std::to_string(silent.Port) + "/Default\n", "I9780261102217\r",
       "9780261102217 not found (slow: no answer within 1 second)"},
      {"zebra " + Zebra.Z3950() + "\nbad\n", "I", "SHLV.TGT line 2: give NAME ADDRESS [SYNTAX [CHARSET]]"},
  };
  for (const Case& c : cases) {
    std::remove(TargetsFileName);
    if (!c.Targets.empty()) Targets(c.Targets);
    RunForm("\r\r\rMy own title\r" + Esc + c.Keys);
    EXPECT_EQ(Row(22, 10, 68), c.Message) << c.Keys;
    EXPECT_EQ(Trimmed(ItemForm.Book.Title), "My own title") << c.Keys;
    EXPECT_EQ(Trimmed(ItemForm.NoteLines[1]), "") << c.Keys;
  }
}

// Another process could take the data lock shared (as a reader at another
// terminal does) right now.
bool ReadersGoOn() {
  const std::string lockFile = LockFilePath();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(lockFile.c_str(), O_RDWR);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_start = DataLockByte;
    shared.l_len = 1;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &shared) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The add function as the menu runs it, with an item saved first: while
// the network is waited on, readers are not kept out, and ESC ends the
// wait with the form as it was.
TEST_F(FormLookup, EscCancelsAWaitOnTheNetworkThatHoldsNoLock) {
  SilentListener silent;
  ASSERT_TRUE(silent.Start());
  LookupTimeoutMs = 60000;
  Targets("slow 127.0.0.1:" + std::to_string(silent.Port) + "/Default\n");
  ScriptClear();
  ScriptKeys("\r\r\rSaved first\r" + Esc + "S" + Esc + "I9780261102217\r");
  bool readersWentOn = false;
  ScriptAction([&] { readersWentOn = ReadersGoOn(); });
  ScriptKeys(Esc);
  LoopState = 'Y';
  EXPECT_THROW(RunAdding(), KeyScriptEmpty);
  CloseOpenCatalogFiles();
  EndWriting();
  EXPECT_TRUE(readersWentOn);
  EXPECT_EQ(Row(22, 10, 68), "Look-up cancelled; the form is as it was");
  EXPECT_EQ(Trimmed(ItemForm.Book.Title), "Saved first");
  EXPECT_EQ(ReadCatalog().Books.size(), 1u);
}

}  // namespace
