// catalog --public: the on-line catalog alone. Every way that leads to the
// main menu leads back to the catalog menu instead, and only the staff's
// keys (or a signal) end the program.
#include "catalog_library.h"

#include <tests/support/tmux.h>

namespace browse_test {
namespace {

const std::string CtrlX = "\x18", CtrlQ = "\x11";

bool ShowsCatalogMenu() {
  return RowText(10, 31, 17) == " SUBJECT Catalog " && RowText(13, 31, 17) == " Menu            ";
}
bool ShowsMainMenu() {
  for (int row = 1; row <= ScreenRows; ++row)
    if (RowText(row).find("Add book or magazine information") != std::string::npos) return true;
  return false;
}

class PublicTerminal : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    Store(ThirteenItems());
    ResetCatalogProgram();
    CatalogProgram.PublicTerminal = true;
  }

  // The whole program from its sign-on screen on keys: its exit code, or
  // -1 when it still waits for a key after them.
  int RunProgram(const std::string& keys) {
    ScriptClear();
    ScriptKeys(" " + keys);
    char name[] = "catalog";
    char* argv[] = {name, nullptr};
    int code = -1;
    try {
      const int ended = CatchProgramEnd([&] { code = CatalogMain(1, argv); });
      if (ended >= 0) code = ended;
    } catch (const KeyScriptEmpty&) {
      return -1;
    }
    return code;
  }
};

TEST_F(PublicTerminal, EveryWayToTheMainMenuLeadsBackToTheCatalogMenu) {
  const struct {
    const char* What;
    std::string Keys;
  } ways[] = {
      {"nothing yet", ""},
      {"the Menu line's letter", "M"},
      {"ENTER on the Menu line", "PPP" + Enter},
      {"ESC in the browser, then M", "TA" + Esc + "m"},
      {"F6 in the browser", "AD" + F6},
      {"ESC at the opening letter", "S" + Esc},
      {"a card, ESC, ESC, M", "TA" + Enter + Esc + Esc + "M"},
  };
  for (const auto& way : ways) {
    EXPECT_EQ(RunProgram(way.Keys), -1) << way.What;
    EXPECT_TRUE(ShowsCatalogMenu()) << way.What << "\n" << ScreenDump();
    EXPECT_FALSE(ShowsMainMenu()) << way.What;
    CloseOpenCatalogFiles();
  }
}

TEST_F(PublicTerminal, OnlyTheStaffKeysAtTheCatalogMenuEndIt) {
  EXPECT_EQ(RunProgram(CtrlX + CtrlQ), 0);
  EXPECT_EQ(RowText(1), std::string(80, ' '));  // cleared, as at every end
  CloseOpenCatalogFiles();
  // Half of it, another key between, or the keys in the wrong order: on.
  for (const std::string& keys : {CtrlX, CtrlX + "x" + CtrlQ, CtrlQ + CtrlX, std::string("\0\x18\0\x11", 4)}) {
    EXPECT_EQ(RunProgram(keys), -1);
    EXPECT_TRUE(ShowsCatalogMenu());
    CloseOpenCatalogFiles();
  }
  // After browsing, the catalog menu takes them again.
  EXPECT_EQ(RunProgram("TA" + Esc + CtrlX + CtrlQ), 0);
}

TEST_F(PublicTerminal, TheRealProgramInATerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog --public";
  setup.WorkDir = Dir.Path;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(tmux, "Cataloging System")) << TmuxCapture(tmux);
  TmuxSendKeys(tmux, {"Enter"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "SUBJECT Catalog")) << TmuxCapture(tmux);
  // Ctrl-C is a key like any other here, and M leads nowhere but back:
  // the program is still there to open a catalog.
  TmuxSendKeys(tmux, {"C-c", "M", "T"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "Enter LETTER (A-Z)")) << TmuxCapture(tmux);
  TmuxSendKeys(tmux, {"Escape"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "Highlight CATALOG")) << TmuxCapture(tmux);
  TmuxSendKeys(tmux, {"C-x", "C-q"});
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace browse_test
