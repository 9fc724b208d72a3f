// The add form's look-up: I at the options asks for an ISBN on row 22,
// looks it up in the targets of SHLV.TGT in order (copycat/copycat.h) and
// fills the form with the mapped record for the librarian to check and
// save with S; nothing is stored by the look-up itself. The network is
// waited on between units, so no lock of the data is held; ESC cancels.
#pragma once

#include <toolkit/toolkit.h>

// The key at the options, and the row that tells it (a row the form
// leaves empty).
constexpr uint8_t LookupKey = 'I';
extern const ScreenText LookupKeyHint;

// True when the form was filled (the fields then want a pass); false, with
// the form as it was and the reason on row 22, otherwise.
bool LookUpIsbnIntoForm();
