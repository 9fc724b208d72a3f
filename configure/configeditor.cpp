// The settings screen: nine fields edited in place, then S to save, R to go
// through them again, ESC to leave without saving.
#include <configure/configure.h>

#include <array>

namespace {

enum class FieldEditor { Text, Choice };

struct SettingField {
  const char* Header;          // row, column and flags of the value
  FieldEditor Editor;          // EditText or EditChoice
  int Width;                   // positions of the field
  bool KeepCase;               // false: letters typed are upper-cased
  bool Underscored;            // shown through UnderscoreTrailing before editing
  std::string CatalogSettings::*Text;  // the setting of a text field; nullptr for the colour answer
};

// In editing order.
const std::array<SettingField, 9> SettingFields = {{
    {"10241000", FieldEditor::Text, 50, true, true, &CatalogSettings::LibraryTitle},
    {"11241000", FieldEditor::Text, 50, true, true, &CatalogSettings::LibrarySubTitle},
    {"12251000", FieldEditor::Text, 40, false, true, &CatalogSettings::DataPath},
    {"13251000", FieldEditor::Text, 40, false, true, &CatalogSettings::IndexPath},
    {"14341000", FieldEditor::Text, 8, false, true, &CatalogSettings::BookFileName},
    {"15341000", FieldEditor::Text, 8, false, true, &CatalogSettings::SubjectFileName},
    {"16341000", FieldEditor::Text, 8, false, true, &CatalogSettings::NotesFileName},
    {"17361000", FieldEditor::Choice, 1, false, false, nullptr},
    {"18561000", FieldEditor::Text, 3, false, false, &CatalogSettings::KeywordSource},
}};

const char* const ScreenLabels[] = {
    "06041000Please refer to the manual (\"Getting Started\" section) for details on",
    "07041000completing this configuration section.  It is important that proper file",
    "08041000and path names are provided at this time.",
    "10040000Library Title     : ",
    "11040000Library Sub-title : ",
    "12040000Data Drive & Path  : ",
    "13040000Index Drive & Path : ",
    "14040000Book & Magazine File Name   : ",
    "15040000Subject File Name           : ",
    "16040000Descriptive Notes File Name : ",
    "17040000Are you using a COLOR monitor?  ",
    "18040000KEYWORDs taken from Title/Subject/Notes (T/S/N) ...    ",
    "20040000Press <ESC> to select options.            ",
};

void DrawSettingsScreen() {
  ShowText("01100010" + CenterInBar("S H E L V O X", 60));
  ShowText("02020000" + ConfigureProgram.CenteredTitle);
  ShowText("04101000                       CONFIGURE SYSTEM");
  for (const char* label : ScreenLabels) ShowText(label);
  for (const SettingField& field : SettingFields) {
    if (!field.Text) {
      ShowText(field.Header + std::string(1, CatalogConfig.ColorAnswer));
      continue;
    }
    const std::string& value = CatalogConfig.*field.Text;
    ShowText(field.Header + (field.Underscored ? UnderscoreTrailing(value) : value));
  }
  ClearRow("21");
}

void EditSettings() {
  char& state = ConfigureProgram.EditState;
  bool& movedBack = ConfigureProgram.MovedBack;
  for (const SettingField& field : SettingFields) {
    if (field.Editor == FieldEditor::Choice) {
      EditChoice(field.Header, movedBack, CatalogConfig.ColorAnswer, state);
    } else {
      EditText(field.Header, field.Width, field.KeepCase, movedBack, CatalogConfig.*field.Text, state);
    }
  }
}

// The keyword source of the library's SHLV.CNF when the editor started;
// unset without a file (a new library has no items to re-index).
struct StartingSource {
  bool Known = false;
  KeywordSourceSet Sources;
};
StartingSource SourceAtStart;

bool SameSources(const KeywordSourceSet& a, const KeywordSourceSet& b) {
  return a.Title == b.Title && a.Subjects == b.Subjects && a.Notes == b.Notes;
}

// The items stored so far keep the keywords of the old setting until the
// index is rebuilt: say so while the librarian is here.
void TellRebuildForNewSource() {
  const KeywordSourceSet now = ParseKeywordSource(CatalogConfig.KeywordSource);
  if (!SourceAtStart.Known || SameSources(now, SourceAtStart.Sources)) return;
  SourceAtStart.Sources = now;
  ClearRow("20");
  ClearRow("21");
  ShowText("20041000KEYWORD source changed: choose \"Rebuild indexes\" in the catalog program");
  ShowText("21041000to take the keywords of the items already stored from the new source.");
  PressEnterPause();
}

// False, with the pair named on rows 22-24, when two files of the set
// would be one: such settings are not saved.
bool SaveSettings() {
  CatalogFileId first{}, second{};
  if (FindSharedCatalogFile(CatalogConfig, first, second)) {
    int row = 22;
    for (const std::string& line : SharedCatalogFileMessage(CatalogConfig, first, second))
      ShowText(TwoDigits(row++) + "041000" + line);
    return false;
  }
  WriteConfiguration(CatalogConfig);
  TellRebuildForNewSource();
  ConfigureProgram.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 80);
  ConfigureProgram.CenteredSubTitle = CenterText(CatalogConfig.LibrarySubTitle, 80);
  ColorMode = CatalogConfig.ColorAnswer == 'Y';
  return true;
}

}  // namespace

void ConfigEditor() {
  ColorMode = false;
  ClrScr();
  SourceAtStart = {};
  if (ReadConfigureSettings(CatalogConfig, ConfigureProgram.ParamCount, ConfigureProgram.Params))
    SourceAtStart = {true, ParseKeywordSource(CatalogConfig.KeywordSource)};
  ConfigureProgram.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 79);
  ConfigureProgram.CenteredSubTitle = CenterText(CatalogConfig.LibrarySubTitle, 79);
  ColorMode = CatalogConfig.ColorAnswer == 'Y';
  char& state = ConfigureProgram.EditState;
  do {
    state = 'X';
    DrawSettingsScreen();
    EditSettings();
    ShowText("20041000Press <S> to save, <R> to review, <ESC> to");
    ShowText("21041000  quit without saving ... ");
    do {
      state = 'X';
      switch (UpCase(ReadKey())) {
        case 'S':
          if (SaveSettings()) state = 'E';
          break;
        case 'R': state = 'N'; break;
        case KeyEsc: state = 'E'; break;
        default: break;
      }
    } while (state != 'E' && state != 'N');
  } while (state != 'E');
}
