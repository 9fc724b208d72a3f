// The configuration file SHLV.CNF: the settings of a library.
//
// SHLV.CNF: nine text lines, CR LF, in the current directory:
//
//   LINE  DESCRIPTION
//   1     LibraryTitle (first 50 characters read)
//   2     LibrarySubTitle (50)
//   3     DataPath (40)
//   4     IndexPath (40)
//   5     BookFileName (8)
//   6     SubjectFileName (8)
//   7     NotesFileName (8)
//   8     ColorAnswer (first character)
//   9     KeywordSource (3)
#pragma once

#include <string>
#include <string_view>

constexpr int LibraryTitleLength = 50;
constexpr int PathLength = 40;
constexpr int FileNameLength = 8;
constexpr int KeywordSourceLength = 3;
constexpr const char* ConfigFileName = "SHLV.CNF";

struct CatalogSettings {
  std::string LibraryTitle;      // up to 50: the library's name
  std::string LibrarySubTitle;   // up to 50: department or branch
  std::string DataPath;          // up to 40: prefix of the data files ("", "C:", "C:\CAT\", "/srv/lib/")
  std::string IndexPath;         // up to 40: prefix of the index files, same form
  std::string BookFileName;      // up to 8: base name of the book master file set
  std::string SubjectFileName;   // up to 8: base name of the subject file set
  std::string NotesFileName;     // up to 8: base name of the notes file set
  char ColorAnswer = ' ';        // "Y" = colour monitor; anything else monochrome
  std::string KeywordSource;     // up to 3 of T, S, N ("T.."): the texts keywords come from
  std::string CenteredTitle;     // catalog: (78 - length) / 2 blanks + LibraryTitle
  std::string CenteredSubTitle;  // catalog: the same for LibrarySubTitle
};

// The settings of the running program (one instance).
extern CatalogSettings CatalogConfig;

// (width - length) div 2 blanks followed by text; no blanks when the text is
// as wide as width or wider.
std::string CenterText(std::string_view text, int width);
// text centred as by CenterText and padded with blanks to width: a bar.
std::string CenterInBar(std::string_view text, int width);

// catalog's reading: the nine lines of SHLV.CNF into settings, with
// CenteredTitle and CenteredSubTitle derived. False, settings untouched,
// when the file cannot be opened (missing, no access); another read
// failure: RunTimeError.
bool ReadCatalogSettings(CatalogSettings& settings);

// configure's start: all nine lines of SHLV.CNF into settings (the centred
// texts are left empty), or, when the file cannot be opened, the defaults,
// the paths built from argv[1] and argv[2] when exactly two parameters were
// given. Returns true when the file was read. A read failure after the open:
// RunTimeError.
bool ReadConfigureSettings(CatalogSettings& settings, int argc, char** argv);

// configure's save: trailing blanks removed in place from the seven texts
// (not from ColorAnswer and KeywordSource), then SHLV.CNF written anew with
// its nine lines, CR LF. A write failure: RunTimeError.
void WriteConfiguration(CatalogSettings& settings);
