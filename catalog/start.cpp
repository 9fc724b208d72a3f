// Start and end of the catalog program, and the main loop that alternates
// between the main menu and the catalog selection.
#include <catalog/catalog.h>
#include <catalogdata/unitjournal.h>
#include <lending/lending.h>

CatalogProgramState CatalogProgram;

void BuildTitleLines() {
  TitleLine1 = "01120010" + CenterInBar("S H E L V O X", 59);
  TitleLine2 = "03020000" + CatalogConfig.CenteredTitle;
}

void DrawTitledFrame() {
  DrawFrame();
  ShowText(TitleLine1);
  ShowText(TitleLine2);
}

namespace {

// A library left in the middle of a change is repaired before it is used.
void ShowRecoveryStarting() {
  ClrScr();
  ShowText("10101000The last change to the catalog was cut off (crash, kill or full disk).");
  ShowText("11101000Putting back the catalog as it was after the last completed change ...");
}

// Another program's unit holds the catalog (it may be stopped).
void ShowWaitingForWriter() {
  ShowText("24021000Waiting for another program that is changing the catalog ...");
}

void ShowRecoveryFailed(const RebuildPhaseResult& phase) {
  ClrScr();
  WriteLn("The catalog could not be repaired: " + phase.FailureReason);
}

void ShowRecoveryFinished() {
  NormVideo();
  if (RecoveryRepairs > 0)
    ShowText("15101000" + std::to_string(RecoveryRepairs) +
             " damaged book record(s) removed, the indexes rebuilt.");
  ShowText("16101000The catalog is as it was after the last completed change.");
  ShowText("18200000Press <ENTER> to continue... ");
  ReadKey();
}

}  // namespace

void CatalogOrderlyClose() {
  FinishPrintRunIfOpen();
  CommitCatalogUnit();
  CloseOpenCatalogFiles();
  WriteNextRefNoIfDue();
  EndLibraryAccess();
}

namespace {

// Writing either file would destroy the other's contents: the program does
// not start on such a configuration.
void StopOnSharedFile() {
  CatalogFileId first{}, second{};
  if (!FindSharedCatalogFile(CatalogConfig, first, second)) return;
  ClrScr();
  int row = 10;
  for (const std::string& line : SharedCatalogFileMessage(CatalogConfig, first, second))
    ShowText(TwoDigits(row++) + "051000" + line);
  ShowText("14051000Give each file set its own name with configure. Program halted.");
  GotoXY(1, 24);
  KeepScreenAfterEnd();
  EndProgram(0);
}

}  // namespace

int CatalogMain(int, char**) {
  EngineInit();
  SetOrderlyClose(CatalogOrderlyClose);
  // A cut-off unit of the lending desk is repaired with the catalog.
  RegisterLendingRecovery();
  // The rebuild's progress as the menu's rebuild shows it.
  RecoveryNotice = {ShowRecoveryStarting, ShowRecoveryFinished, &RebuildScreenHooks, ShowRecoveryFailed};
  LibraryLock.WaitNotice = ShowWaitingForWriter;
  // The printer channel needs no set-up here: printing opens LPT1 for its run.
  ReadConfiguration();
  StopOnSharedFile();
  LoopState = 'N';
  NextNumberFile = PlatformFile{};
  NextNumberFile.Name = "SHLV.NXT";
  BuildTitleLines();
  MenuLine = 1;
  // A public terminal never shows the main menu: the selection runs again
  // whenever it would lead there, until the staff end it.
  MainState = CatalogProgram.PublicTerminal ? 'S' : 'M';
  while (LoopState != 'E') {
    switch (MainState) {
      case 'S':
        CatalogProgram.Functions.Selection();
        LoopState = 'N';
        if (CatalogProgram.PublicTerminal) MainState = CatalogProgram.PublicEndAsked ? 'X' : 'S';
        break;
      case 'M':
        MainMenu();
        LoopState = 'N';
        break;
      case 'X':
        LoopState = 'E';
        break;
      default:
        // Only the three states above are ever set; anything else would spin.
        MainState = 'M';
        break;
    }
  }
  TextColor(7);
  TextBackground(0);
  ClrScr();
  return 0;
}
