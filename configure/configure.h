// The configuration program: the settings screen that edits SHLV.CNF, then
// the creation of a new, empty set of the ten catalog files.
//
// The settings in memory are catalogdata's CatalogConfig; the file creation
// uses them as they stand, saved or not.
#pragma once

#include <catalogdata/catalogdata.h>
#include <engine/engine.h>
#include <platform/platform.h>
#include <toolkit/toolkit.h>

#include <string>

struct ConfigureProgramState {
  int ParamCount = 0;            // argc as the program was started (argv[0] included)
  char** Params = nullptr;       // argv; only used when SHLV.CNF is missing (default paths)
  std::string CenteredTitle;     // (79 - length) div 2 blanks + title at start, (80 - length) div 2 after saving
  std::string CenteredSubTitle;  // the same for the sub-title
  char EditState = 'X';          // shared by the settings screen's editors: 'E' after ESC
  bool MovedBack = false;        // set by the editors, never looked at: Up ends a field like ENTER
};
extern ConfigureProgramState ConfigureProgram;

// The program body handed to RunProgram: engine start-up, ConfigEditor,
// CreateCatalogFiles, exit code 0 with the screen left as it is.
int ConfigureMain(int argc, char** argv);

// Loads SHLV.CNF (or the defaults, from ConfigureProgram's parameters),
// shows and edits the nine settings, and returns after S (saved) or ESC
// (not saved; the edited values stay in CatalogConfig, blank-padded).
void ConfigEditor();

// Asks twice, then creates the ten catalog files from CatalogConfig and
// tells the outcome; returns after the key that ends the last screen.
void CreateCatalogFiles();

// The creation itself, without screens or questions: the ten files of the
// set created empty in table order from CatalogConfig, each only if every
// earlier one succeeded, then all closed. False when one could not be
// created: the files already made are then closed and nothing more is
// created. False, creating nothing, when two of the names lead to one file
// (FindSharedCatalogFile; failed := the second). Shared with the
// demo-library tool.
bool CreateEmptyCatalogFiles(CatalogFileId* failed = nullptr);  // failed: the file that could not be made

// The words after the end for a catalog file that could not be created:
// the name, and the drive or folder in the way (PathHint).
std::string CreationFailedNote(std::string_view name);
// The orderly end on SIGHUP and SIGTERM: closes any catalog file still open.
void ConfigureOrderlyClose();
