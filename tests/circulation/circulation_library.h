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

// What the printer got, page by page (a page ends with a form feed), each
// line without the blanks after it. A line not ended by CR LF, or bytes
// after the last form feed, fail the test.
inline std::vector<std::vector<std::string>> PrintedPages(const std::string& file) {
  const std::vector<uint8_t> bytes = FileBytes(file);
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\f') {
      EXPECT_EQ(line, "") << "a line left open at the end of page " << pages.size();
      pages.emplace_back();
    } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      line.erase(line.find_last_not_of(' ') + 1);
      pages.back().push_back(line);
      line.clear();
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "a line end without CR on page " << pages.size();
      line += c;
    }
  }
  EXPECT_EQ(line, "") << "printed after the last form feed";
  EXPECT_EQ(pages.back(), std::vector<std::string>{}) << "printed after the last form feed";
  pages.pop_back();
  return pages;
}

class Desk : public lending_test::LendingLibrary {
 protected:
  void SetUp() override {
    LendingLibrary::SetUp();
    Circulation = {};
    TitleLines();
  }

  // The program's title lines from the library's settings.
  static void TitleLines() {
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
