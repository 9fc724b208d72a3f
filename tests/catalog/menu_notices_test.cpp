// What the menu says on row 20 after a print, whose own screen ends without
// a word, and that its next key takes it away; a rebuild returns without one.
#include "catalog_library.h"

#include <catalog/notices.h>

#include <cstdlib>

namespace browse_test {
namespace {

class MenuNotices : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store(ThirteenItems());
  }
  void TearDown() override {
    unsetenv("SHLVOX_PRINTER");
    Library::TearDown();
  }
  // The main menu on keys until they run out, waiting for the next.
  void RunMenu(const std::string& keys) {
    CloseOpenCatalogFiles();
    ScriptClear();
    ScriptKeys(keys);
    EXPECT_THROW(MainMenu(), KeyScriptEmpty);
  }
};

TEST_F(MenuNotices, APrintSaysWhatItDidUntilTheNextKey) {
  const std::string file = Dir.Path + "/list.prn";
  struct Case {
    const char* Name;
    std::string Printer;  // SHLVOX_PRINTER; empty: unset
    std::string Keys;     // on the main menu
    std::string Said;     // row 20 from column 10
  };
  const Case cases[] = {
      {"EveryItem", file, "L" + Enter + Enter, "Printed 13 items to " + file},
      {"OneItem", file, "L3" + Enter + "3" + Enter, "Printed 1 item to " + file},
      {"Default", "", "L" + Enter + Enter, "Printed 13 items to " + Dir.Path + "/LPT1.PRN"},
      {"ToACommand", "|cat >/dev/null", "L" + Enter + Enter, "Sent 13 items to |cat >/dev/null"},
      // ESC and Y, read between the first item and the second; a path too
      // long for the row loses its beginning.
      {"Stopped", file, "L" + Enter + Enter + Esc + "Y",
       "Printing stopped: 1 item printed to ..." + file.substr(file.size() - 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Printer.empty())
      unsetenv("SHLVOX_PRINTER");
    else
      setenv("SHLVOX_PRINTER", c.Printer.c_str(), 1);
    RunMenu(c.Keys);
    EXPECT_EQ(Trimmed(RowText(20, 10, 69)), c.Said);
    EXPECT_EQ(CellAttr(10, 20), 0x07);
    EXPECT_EQ(RowText(18, 12, 10), "Highlight ");  // on the menu
  }
  // The next key takes it away (keys typed ahead of a print are read by its
  // pause check, so the notice is set as a print leaves it).
  MenuNotice = "Printed 13 items to " + file;
  RunMenu(Down);
  EXPECT_EQ(Trimmed(RowText(20, 2, 78)), "");
  // A rebuild ends as it always has: back on the menu, nothing said.
  RunMenu("RY");
  EXPECT_EQ(Trimmed(RowText(20, 2, 78)), "");
  // Nothing printed (ESC at the range), nothing said.
  RunMenu("L" + Esc);
  EXPECT_EQ(Trimmed(RowText(20, 2, 78)), "");
}

}  // namespace
}  // namespace browse_test
