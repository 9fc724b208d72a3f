// The circulation program's screens on the headless screen: the lending
// test library with the program's title lines, and its functions run on
// scripted keys until the keys run out.
#pragma once

#include <circulation/circulation.h>
#include <tests/lending/lending_library.h>

namespace circulation_test {

using lending_test::Day0;

inline const std::string Enter = "\r", Esc = "\x1B";
inline std::string Ext(Key key) { return std::string{'\0', static_cast<char>(key)}; }
inline const std::string F2 = Ext(Key::F2);

inline std::string Row(int row) { return lending_test::Bare(RowText(row, 2, 78)); }

class Desk : public lending_test::LendingLibrary {
 protected:
  void SetUp() override {
    LendingLibrary::SetUp();
    Circulation = {};
    CatalogConfig.CenteredTitle = CenterText(CatalogConfig.LibraryTitle, 78);
    CatalogConfig.CenteredSubTitle = CenterText(CatalogConfig.LibrarySubTitle, 78);
    Circulation.TitleLine1 = "01120010" + CenterInBar("S H E L V O X", 59);
    Circulation.TitleLine2 = "03020000" + CatalogConfig.CenteredTitle;
  }

  // The function on keys until they run out: the screen then shows where
  // it waits.
  void Run(void (*function)(), const std::string& keys) {
    ScriptClear();
    ScriptKeys(keys);
    EXPECT_THROW(function(), KeyScriptEmpty);
    EndLendingAccess();
  }
};

}  // namespace circulation_test
