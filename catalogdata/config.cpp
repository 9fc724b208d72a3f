// SHLV.CNF: the installation's settings, read by both programs (catalog
// with its sign-on screen) and written by configure.
#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

CatalogSettings CatalogConfig;

namespace {

// Cleared screen, monochrome: the colour answer is not known yet.
const ScreenText MissingConfiguration[] = {
    "10101000You are attempting to run an UNINSTALLED program.",
    "11101000Unable to find Configuration file (SHLV.CNF).  See",
    "12101000installation instructions in the documentation.",
};

// The five reverse bars narrow by two columns on each side from row to row.
const ScreenText SignOnBars[] = {
    "01080010" + std::string(64, ' '),
    "02100010" + CenterInBar("S H E L V O X", 60),
    "03120010        Cataloging System for Books and Magazines       ",
    "04140010                    Version 1.01                    ",
    "05160010" + std::string(48, ' '),
};

constexpr int CatalogCenterWidth = 78;

// The nine lines as read: each line cut to its field, a missing line empty.
struct ConfigLines {
  const std::vector<std::string>& Lines;

  std::string Text(size_t line, int limit) const {
    if (line > Lines.size()) return "";
    return Lines[line - 1].substr(0, static_cast<size_t>(limit));
  }
  // A missing or empty line gives a blank: never "Y", and harmless on a screen.
  char Character(size_t line) const {
    std::string text = Text(line, 1);
    return text.empty() ? ' ' : text[0];
  }
};

// True when the file could not be opened at all; false when read. Any other
// failure is the platform's run-time error report.
bool ReadConfigLines(std::vector<std::string>& lines) {
  int status = ReadTextFile(ConfigFileName, lines);
  switch (status) {
    case StatusOk:
      return false;
    case StatusFileNotFound:
    case StatusPathNotFound:
    case StatusTooManyFiles:
    case StatusAccessDenied:
      return true;
    default:
      RunTimeError(status, ConfigFileName, StatusReason(status));
  }
}

void ReadLinesOneToEight(const ConfigLines& file, CatalogSettings& settings) {
  settings.LibraryTitle = file.Text(1, LibraryTitleLength);
  settings.LibrarySubTitle = file.Text(2, LibraryTitleLength);
  settings.DataPath = file.Text(3, PathLength);
  settings.IndexPath = file.Text(4, PathLength);
  settings.BookFileName = file.Text(5, FileNameLength);
  settings.SubjectFileName = file.Text(6, FileNameLength);
  settings.NotesFileName = file.Text(7, FileNameLength);
  settings.ColorAnswer = file.Character(8);
}

void TrimTrailingBlanks(std::string& text) {
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

std::string CenterText(std::string_view text, int width) {
  int blanks = std::max(0, (width - static_cast<int>(text.size())) / 2);
  return std::string(static_cast<size_t>(blanks), ' ') + std::string(text);
}

std::string CenterInBar(std::string_view text, int width) {
  std::string bar = CenterText(text, width);
  if (bar.size() < static_cast<size_t>(width)) bar.resize(static_cast<size_t>(width), ' ');
  return bar;
}

void ReadConfiguration() {
  ClrScr();
  std::vector<std::string> lines;
  if (ReadConfigLines(lines)) {
    ColorMode = false;
    for (const ScreenText& text : MissingConfiguration) ShowText(text);
    KeepScreenAfterEnd();
    std::error_code ignored;
    AddEndNote("There is no " + std::string(ConfigFileName) + " in this folder (" +
               std::filesystem::current_path(ignored).string() +
               "). Run the catalog program in the library folder, the folder that holds " + ConfigFileName +
               ", or make a library there with configure.");
    EndProgram(0);
  }
  CatalogSettings settings;
  ConfigLines file{lines};
  ReadLinesOneToEight(file, settings);
  // Which texts the keywords of the items stored now come from.
  settings.KeywordSource = file.Text(9, KeywordSourceLength);
  settings.CenteredTitle = CenterText(settings.LibraryTitle, CatalogCenterWidth);
  settings.CenteredSubTitle = CenterText(settings.LibrarySubTitle, CatalogCenterWidth);
  CatalogConfig = settings;
  ColorMode = CatalogConfig.ColorAnswer == 'Y';

  for (const ScreenText& text : SignOnBars) ShowText(text);
  ShowText("07011000" + CatalogConfig.CenteredTitle);
  ShowText("08011000" + CatalogConfig.CenteredSubTitle);
  ReadKey();
}

bool ReadConfigureSettings(CatalogSettings& settings, int argc, char** argv) {
  std::vector<std::string> lines;
  settings = CatalogSettings{};
  if (ReadConfigLines(lines)) {
    settings.LibraryTitle = "TORVAL Systems Corporate Library";
    settings.LibrarySubTitle = "Information Division";
    if (argc == 3) {
      std::string path = std::string(argv[1]) + "\\" + argv[2] + "\\";
      settings.DataPath = settings.IndexPath = path.substr(0, PathLength);
    }
    settings.BookFileName = "SHLVBOOK";
    settings.SubjectFileName = "SHLVSUBJ";
    settings.NotesFileName = "SHLVNOTE";
    settings.ColorAnswer = 'Y';
    settings.KeywordSource = "T..";
    return false;
  }
  ConfigLines file{lines};
  ReadLinesOneToEight(file, settings);
  settings.KeywordSource = file.Text(9, KeywordSourceLength);
  return true;
}

void WriteConfiguration(CatalogSettings& settings) {
  for (std::string* text : {&settings.LibraryTitle, &settings.LibrarySubTitle, &settings.DataPath,
                            &settings.IndexPath, &settings.BookFileName, &settings.SubjectFileName,
                            &settings.NotesFileName})
    TrimTrailingBlanks(*text);
  std::vector<std::string> lines = {
      settings.LibraryTitle, settings.LibrarySubTitle, settings.DataPath,
      settings.IndexPath,    settings.BookFileName,    settings.SubjectFileName,
      settings.NotesFileName, std::string(1, settings.ColorAnswer), settings.KeywordSource,
  };
  int status = WriteTextFile(ConfigFileName, lines);
  if (status != StatusOk) RunTimeError(status, ConfigFileName, StatusReason(status));
}
