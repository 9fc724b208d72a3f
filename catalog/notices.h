// The lines that say what an action did where its own screen ends without a
// word: a print (on the main menu's free row 20, after the function
// returns) and a delete (on row 21 of the next screen of the
// change function).
#pragma once

#include <catalogdata/catalogdata.h>

#include <string>

// What the main menu shows on row 20 the next time it is drawn; empty for
// nothing. The menu's next key takes it away.
extern std::string MenuNotice;

// "Printed 63 items to /srv/library/CAT/LPT1.PRN" (a file or a device: its
// full path), "Sent 63 items to |lp -o raw" (a command); "Printing stopped:
// 12 items printed to ..." when ESC and Y ended it. At most 69 characters
// (columns 10-78): a long path loses its beginning to "...".
std::string PrintedNotice(int items, bool stopped, const std::string& target);
// "Item 7 deleted" for the item's RefNo as stored.
std::string DeletedNotice(const std::string& refNo);
