// Start and end of the circulation program, the first-use offer, the main
// menu, and the screen steps every function shares.
#include <circulation/circulation.h>

// Runs a circulation session: it reads the catalog's settings, checks that the book file opens,
// makes sure the lending files exist, then shows the menu until the exit line is chosen.
// CirculationMain fills the title lines before DrawTitledFrame first shows them. MainMenu handles
// one choice per call and keeps it in Circulation.MenuLine, while Circulation.Ending stops the
// loop around it. The functions at the end give other screens their field entry, messages and
// refusals.
CirculationState Circulation;

namespace {

struct MenuEntry {
  const char* Text;  // 34 characters, shown from column 23
  int HotAt;         // index of the hot letter in Text
  char Letter;       // the key that chooses the line
  void (*Run)();     // nullptr: eXit
};

constexpr int MenuLines = 7;
constexpr int FirstMenuRow = 9;

// HotAt counts from 0 with the leading blank included: the L of " patron's Loans" is at 10. Letter
// must be a capital, since MainMenu upper-cases the typed key before comparing.
const MenuEntry MainMenuTable[MenuLines] = {
    {" Check out                        ", 1, 'C', RunCheckOut},
    {" check In                         ", 7, 'I', RunCheckIn},
    {" Patrons                          ", 1, 'P', RunPatrons},
    {" patron's Loans and renewals      ", 10, 'L', RunPatronLoans},
    {" Overdue list                     ", 1, 'O', RunOverdueList},
    {" loans Due on a day               ", 7, 'D', RunDueOnDay},
    {" eXit                             ", 2, 'X', nullptr},
};

const ScreenText MenuHint = "18121000Highlight Menu Item with <Up/Down Arrows> then press <ENTER> ";

const ScreenText NoConfiguration[] = {
    "10101000SHLV.CNF not found in this folder.",
    "11100000Run circulation in a library folder: configure makes one.",
};
const ScreenText NoCatalogFiles[] = {
    "10101000The catalog's book file or reference index is not in this library.",
    "11100000configure creates the catalog files. Program halted.",
};
const ScreenText Offer[] = {
    "06051000The lending files are not in this library yet.",
    "08050000circulation keeps its patrons and loans in files of its own beside the",
    "09050000catalog's: PATRONS.DAT and LOANS.DAT in the data folder, their five",
    "10050000indexes in the index folder, and its settings in SHLV.CIR here.",
    "11050000The catalog's files and SHLV.CNF do not change.",
    "14051000Create the lending files now? (Y/N) ... ",
};
const ScreenText NothingCreated = "16050000Nothing was created.";

void DrawMenu() {
  for (int line = 1; line <= MenuLines; ++line) {
    const MenuEntry& e = MainMenuTable[line - 1];
    const std::string at = TwoDigits(FirstMenuRow + line - 1);
    ShowText(at + "23" + (line == Circulation.MenuLine ? "0010" : "0000") + e.Text);
    if (line != Circulation.MenuLine) ShowText(at + TwoDigits(23 + e.HotAt) + "1000" + e.Text[e.HotAt]);
  }
  ShowText(MenuHint);
}

void ShowRecoveryStarting() {
  ClrScr();
  ShowText("10101000The last change to the library was cut off (crash, kill or full disk).");
  ShowText("11101000Repairing the files from their data. Please wait ...");
}

void ShowRecoveryFinished() {
  NormVideo();
  ShowText("16101000The library is repaired.");
  ShowText("18200000Press <ENTER> to continue... ");
  ReadKey();
}

// Callers rely on it not returning: CirculationMain goes straight on after its checks as if they
// had passed.
[[noreturn]] void Halt(const ScreenText* lines, size_t count) {
  ClrScr();
  for (size_t i = 0; i < count; ++i) ShowText(lines[i]);
  GotoXY(1, 24);
  KeepScreenAfterEnd();
  EndProgram(0);
}

void OrderlyClose() { EndLendingAccess(); }

// Some are there: making the set anew would empty them.
[[noreturn]] void HaltSomeFilesMissing(const std::vector<LendingFileId>& missing) {
  std::vector<ScreenText> lines{"10101000Lending files are missing from this library:"};
  int row = 11;
  for (LendingFileId id : missing) lines.push_back(TwoDigits(row++) + "12" + "0000" + LendingFileName(id));
  // One row stays free below the list: two missing files stand on rows 11 and 12, row is then 13,
  // and this goes to row 14.
  lines.push_back(TwoDigits(row + 1) + "10" + "0000" +
                  "A backup brings them back; shelvox-check tells more. Program halted.");
  Halt(lines.data(), lines.size());
}

}  // namespace

void DrawTitledFrame(const char* mark) {
  DrawFrame();
  ShowText(Circulation.TitleLine1);
  ShowText(Circulation.TitleLine2);
  if (mark && *mark) ShowText(std::string("0265") + "1000" + mark);
}

// True lets CirculationMain go on to the menu; false, after a no or a busy lock, ends the program.
// When only part of the set is there, it does not return.
bool OfferToCreateFiles() {
  const std::vector<LendingFileId> missing = LendingFilesMissing();
  if (missing.empty()) return true;
  if (static_cast<int>(missing.size()) < LendingFileCount) HaltSomeFilesMissing(missing);
  DrawTitledFrame(" LENDING ");
  for (const ScreenText& line : Offer) ShowText(line);
  uint8_t answer = ReadKey();
  // A special key arrives as 0 followed by its own code; the second read takes that code away, and
  // the answer counts as a no.
  if (answer == 0) ReadKey();
  if (UpCase(answer) != 'Y') {
    ShowText(NothingCreated);
    GotoXY(1, 24);
    KeepScreenAfterEnd();
    return false;
  }
  if (!BeginWriting(WriterBusyWaitMs)) {
    ShowRefusal("The library is being changed at another terminal. Please try again later.");
    return false;
  }
  // Looked at again under the lock: while the offer waited, another
  // terminal may have made the files and lent, and creating truncates.
  const std::vector<LendingFileId> stillMissing = LendingFilesMissing();
  // An empty stillMissing needs no branch: another terminal has made the whole set, and it is used
  // as it stands.
  if (static_cast<int>(stillMissing.size()) == LendingFileCount) {
    CreateLendingFiles();
  } else if (!stillMissing.empty()) {
    // Released here because the halt does not return to the EndWriting below.
    EndWriting();
    HaltSomeFilesMissing(stillMissing);
  }
  // Under the same writer's lock, so that two terminals making the files at
  // once do not both write the settings.
  PlatformFile settings;
  if (FileOpenReadOnly(settings, LendingSettingsFileName, 1) == StatusOk)
    FileClose(settings);
  else
    WriteLendingSettings();
  EndWriting();
  return true;
}

int CirculationMain(int, char**) {
  EngineInit();
  SetOrderlyClose(OrderlyClose);
  RegisterLendingRecovery();
  RecoveryNotice = {ShowRecoveryStarting, ShowRecoveryFinished, nullptr};
  if (!ReadConfigureSettings(CatalogConfig, 0, nullptr)) Halt(NoConfiguration, std::size(NoConfiguration));
  ColorMode = CatalogConfig.ColorAnswer == 'Y';  // as the catalog's: exactly "Y"
  // Must come before the CenterText calls, which would count trailing blanks as part of the title:
  // 10 letters padded to 50 would get (78 - 50) div 2 = 14 blanks in front instead of 34.
  for (std::string* text : {&CatalogConfig.DataPath, &CatalogConfig.IndexPath, &CatalogConfig.LibraryTitle,
                            &CatalogConfig.LibrarySubTitle}) {
    while (!text->empty() && text->back() == ' ') text->pop_back();
  }
  CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
  CatalogConfig.CenteredSubTitle = CenterText(CatalogConfig.LibrarySubTitle, 78);
  Circulation.TitleLine1 = "01120010" + CenterInBar("S H E L V O X", 59);
  Circulation.TitleLine2 = "03020000" + CatalogConfig.CenteredTitle;
  ReadLendingSettings();
  {
    PlatformFile book;
    if (FileOpenReadOnly(book, CatalogFileName(CatalogFileId::BookFile), 1) != StatusOk)
      Halt(NoCatalogFiles, std::size(NoCatalogFiles));
    FileClose(book);
  }
  if (!OfferToCreateFiles()) return 0;
  Circulation.MenuLine = 1;
  Circulation.Ending = false;
  while (!Circulation.Ending) MainMenu();
  TextColor(7);
  TextBackground(0);
  ClrScr();
  return 0;
}

// Returns after one choice, so that CirculationMain's loop calls it again and the frame is drawn
// anew over whatever the chosen function left on the screen.
void MainMenu() {
  DrawTitledFrame(" LENDING ");
  for (;;) {
    DrawMenu();
    uint8_t code = UpCase(ReadKey());
    if (code == 0) code = ReadKey();
    int chosen = 0;
    if (code == static_cast<uint8_t>(Key::Down) && Circulation.MenuLine < MenuLines) ++Circulation.MenuLine;
    else if (code == static_cast<uint8_t>(Key::Up) && Circulation.MenuLine > 1) --Circulation.MenuLine;
    else if (code == KeyEnter) chosen = Circulation.MenuLine;
    for (int line = 1; line <= MenuLines; ++line)
      if (code == static_cast<uint8_t>(MainMenuTable[line - 1].Letter)) chosen = line;
    if (chosen == 0) continue;
    Circulation.MenuLine = chosen;
    const MenuEntry& e = MainMenuTable[chosen - 1];
    if (!e.Run) {
      Circulation.Ending = true;
      return;
    }
    e.Run();
    return;
  }
}

// Edits a copy padded or cut to width, so ESC (state 'E') leaves value as it was. Otherwise value
// gets the text without blanks at either end: at width 6, "  AB  " is stored as "AB", and an entry
// of blanks as an empty string.
bool AskField(const ScreenText& header, int width, std::string& value, bool keepCase) {
  bool movedBack = false;
  char state = 'N';
  std::string text = value;
  text.resize(static_cast<size_t>(width), ' ');
  EditText(header, width, keepCase, movedBack, text, state);
  if (state == 'E') return false;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const size_t first = text.find_first_not_of(' ');
  value = first == std::string::npos ? std::string() : text.substr(first);
  return true;
}

void ShowMessage(const std::string& text) {
  ClearRow("21");
  ShowText("21051000" + text);
}

void ShowRefusal(const std::string& text) {
  ShowMessage(text);
  PressEnterPause();
  ClearRow("21");
  ClearRow("22");
}

// For each state named in the switch other than Ready, the refusal is shown before false comes
// back, so a caller needs no message of its own.
bool AccessReady(LendingAccess access) {
  switch (access) {
    case LendingAccess::Ready: return true;
    case LendingAccess::Busy:
      ShowRefusal("The library is being changed at another terminal. Please try again.");
      return false;
    case LendingAccess::NoFiles: ShowRefusal("The lending files cannot be opened."); return false;
    case LendingAccess::NoCatalog: ShowRefusal("The catalog's files cannot be opened."); return false;
  }
  return false;
}

// Pads or cuts to exactly width bytes: at width 5, "ABC" gets two blanks and "ABCDEF" becomes
// "ABCDE".
std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}
