// SHLV.CNF: the installation's settings, read by both programs and written
// by configure. The screens around the reading are the programs' own.
#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <vector>

CatalogSettings CatalogConfig;

namespace {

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

bool ReadCatalogSettings(CatalogSettings& settings) {
  std::vector<std::string> lines;
  if (ReadConfigLines(lines)) return false;
  settings = CatalogSettings{};
  ConfigLines file{lines};
  ReadLinesOneToEight(file, settings);
  // Which texts the keywords of the items stored now come from.
  settings.KeywordSource = file.Text(9, KeywordSourceLength);
  settings.CenteredTitle = CenterText(settings.LibraryTitle, CatalogCenterWidth);
  settings.CenteredSubTitle = CenterText(settings.LibrarySubTitle, CatalogCenterWidth);
  return true;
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
