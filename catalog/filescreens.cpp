// The catalog's screens around the data layer's reading of SHLV.CNF and
// opening of the file set: the sign-on screen, the wait banner, and the
// stops when the configuration or a file is missing.
#include <catalog/catalog.h>

#include <filesystem>
#include <system_error>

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

const ScreenText WaitBanner = "12320010 \xFE\xFE\xFE\xFE WAIT \xFE\xFE\xFE\xFE ";
const ScreenText FilesNotFound = "10101000Data and Index files not found. Program halted.";

}  // namespace

void ReadConfiguration() {
  ClrScr();
  CatalogSettings settings;
  if (!ReadCatalogSettings(settings)) {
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
  CatalogConfig = settings;
  ColorMode = CatalogConfig.ColorAnswer == 'Y';

  for (const ScreenText& text : SignOnBars) ShowText(text);
  ShowText("07011000" + CatalogConfig.CenteredTitle);
  ShowText("08011000" + CatalogConfig.CenteredSubTitle);
  ReadKey();
}

void OpenCatalogFiles() {
  ClrScr();
  ShowText(WaitBanner);
  CatalogFileId failed{};
  if (!OpenCatalogFileSet(failed)) {
    AddEndNote(MissingFileNote(CatalogFileName(failed)));
    // The files opened so far stay open: the program ends here.
    ClrScr();
    ShowText(FilesNotFound);
    GotoXY(1, 24);
    KeepScreenAfterEnd();
    EndProgram(0);
  }
}

void CloseCatalogFiles() {
  ClrScr();
  ShowText(WaitBanner);
  CloseCatalogFileSet();
}
