// Whether the folders the settings name for the catalog files can be
// reached, asked before anything is opened.
#pragma once

#include <catalogdata/catalogdata.h>

#include <string>
#include <vector>

// The words for each folder of the ten catalog files that cannot be reached
// (a drive letter without its SHLVOX_DRIVE_X or naming a folder that is not
// there, a folder missing), each text once, in the order of the file table;
// empty when every folder is there. The tools say these alone and stop, so
// the engine's stop on a missing folder never comes before them.
std::vector<std::string> UnreachableCatalogFolders(const CatalogSettings& settings = CatalogConfig);
