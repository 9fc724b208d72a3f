// Creation of a new, empty catalog: two questions, then the ten files of the
// set under the names and paths in memory, then the outcome.
#include <configure/configure.h>
#include <catalogdata/lockfailure.h>

namespace {

const ScreenText PressEnterText = "16060000Press <ENTER> to continue ... ";

void DrawCreationScreen() {
  ClrScr();
  ShowText("02100010" + CenterInBar("S H E L V O X", 60));
  ShowText("03021000" + ConfigureProgram.CenteredTitle);
  ShowText("04021000" + ConfigureProgram.CenteredSubTitle);
  ShowText("07050000You are about to create new SHLV DATA and INDEX files. Answering \"Yes\"");
  ShowText("08050000to the question will destroy any existing SHLV Data and Index files.");
  ShowText("10051000Do you wish to CREATE new DATA and INDEX files at this time? (Y/N) ... ");
}

void ShowCreationFailed() {
  ShowText("15051000Error in creating files!  Are \"File\" and \"Path\" names valid?");
  ShowText("16051000Did the \"Drive & Path\" names have any spaces in them?  Do the");
  ShowText("17051000sub-directories you named in \"Path\" exist?  Is your disk full?");
  ShowText("19060000Press <ENTER> to continue ... ");
}

}  // namespace

std::string CreationFailedNote(std::string_view name) {
  std::string note = PathHint(name);
  if (note.empty()) note = "check the name, the folder's permissions and the free space";
  return Cp437ToUtf8(name) + " could not be created. " + note;
}

bool CreateEmptyCatalogFiles(CatalogFileId* failed) {
  CatalogFileId first{}, second{};
  if (FindSharedCatalogFile(CatalogConfig, first, second)) {  // nothing is created
    if (failed) *failed = second;
    return false;
  }
  int created = 0;
  EngineOk = true;
  BeginCatalogUnit();
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    CreateCatalogFile(entry.Id);
    if (!EngineOk) {
      if (failed) *failed = entry.Id;
      break;
    }
    ++created;
  }
  // On the disk, names in their folders included, before they are reported made.
  CommitCatalogUnit();
  // The files made before a failure are closed too, so what is left on the
  // disk is a set of well-formed empty files rather than open handles.
  for (int i = 0; i < created; ++i) CloseCatalogFile(CatalogFileTable[i].Id);
  return created == CatalogFileCount;
}

void CreateCatalogFiles() {
  DrawCreationScreen();
  if (UpCase(ReadKey()) != 'Y') {
    ShowText("15051000No DATA or INDEX files created at this time.");
    ShowText(PressEnterText);
    ReadKey();
    return;
  }
  ShowText("10051000Are you sure you want to create new DATA and INDEX files? (Y/N) ...... ");
  if (UpCase(ReadKey()) != 'Y') return;
  CatalogFileId first{}, second{};
  if (FindSharedCatalogFile(CatalogConfig, first, second)) {
    int row = 15;
    for (const std::string& line : SharedCatalogFileMessage(CatalogConfig, first, second))
      ShowText(TwoDigits(row++) + "051000" + line);
    ShowText("18051000No DATA or INDEX files created: give each file set its own name.");
    ShowText("19060000Press <ENTER> to continue ... ");
    ReadKey();
    return;
  }
  // One writer at a time: the new files replace the ones another program uses.
  if (!BeginWriting(0, false)) {
    if (const std::string failure = LibraryLockFailure(); !failure.empty()) {
      ShowText("15051000No files created: the catalog's lock could not be taken.");
      ShowText("16051000" + failure.substr(0, 75));
      ShowText("19060000Press <ENTER> to continue ... ");
    } else {
      ShowText("15051000The catalog is being changed at another terminal: no files created.");
      ShowText(PressEnterText);
    }
    ReadKey();
    return;
  }
  CatalogFileId failed = CatalogFileId::BookFile;
  const bool made = CreateEmptyCatalogFiles(&failed);
  EndWriting();
  if (made) {
    ShowText("15051000DATA or INDEX files successfully created!");
    ShowText(PressEnterText);
  } else {
    ShowCreationFailed();
    // The questions on the screen, and below them which file and why, stay
    // readable after the program ends.
    KeepScreenAfterEnd();
    AddEndNote(CreationFailedNote(CatalogFileName(failed)));
  }
  ReadKey();
}
