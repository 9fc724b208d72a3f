// Start of the configuration program: the settings screen, then the offer to
// create the catalog files, whatever happened on the settings screen.
#include <configure/configure.h>

ConfigureProgramState ConfigureProgram;

void ConfigureOrderlyClose() {
  CloseOpenCatalogFiles();
  EndLibraryAccess();
}

int ConfigureMain(int argc, char** argv) {
  EngineInit();
  SetOrderlyClose(ConfigureOrderlyClose);
  ConfigureProgram.ParamCount = argc;
  ConfigureProgram.Params = argv;
  ConfigEditor();
  CreateCatalogFiles();
  return 0;
}
