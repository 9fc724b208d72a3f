// "Rebuild indexes" in a real terminal: the catalog binary in tmux on a
// library whose subject file is missing, the book phase's yellow count, the
// message and its key, the menu back, and sound files after the end.
#include "catalog_library.h"

#include <tests/support/tmux.h>

namespace {

class RebuildTerminal : public browse_test::Library {};

TEST_F(RebuildTerminal, MissingSubjectFileMessageThenTheNotesAndTheMenu) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Store(browse_test::ThirteenItems());
  std::filesystem::remove(CatalogFileName(CatalogFileId::SubjectFile));

  TmuxSession tmux;
  TmuxSetup setup;
  setup.Command = TestBinaryDir() + "/catalog/catalog";
  setup.WorkDir = Dir.Path;
  setup.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
  ASSERT_TRUE(TmuxStart(tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(tmux, "Browse Test Library"));
  TmuxSendKeys(tmux, {"Enter"});
  ASSERT_TRUE(TmuxWaitForText(tmux, "Rebuild indexes"));
  TmuxSendText(tmux, "R");
  ASSERT_TRUE(TmuxWaitForText(tmux, "Are you sure you want to REBUILD INDEXES?"));
  TmuxSendText(tmux, "y");
  ASSERT_TRUE(TmuxWaitForText(tmux, "***  UNABLE TO LOCATE SUBJECT FILE  ***"));
  const std::string screen = TmuxCapture(tmux);
  EXPECT_NE(screen.find("        Rebuilding BOOK Index"), std::string::npos) << screen;
  EXPECT_NE(screen.find("        Adding BOOK Number 13"), std::string::npos) << screen;
  EXPECT_NE(screen.find("                  Press <ENTER> to continue ..."), std::string::npos) << screen;
  // The count in yellow (bright yellow: 93, or 33 with bold where the
  // terminal has 8 colours).
  const std::string coloured = TmuxCaptureWithAttributes(tmux);
  EXPECT_TRUE(coloured.find("m13") != std::string::npos) << coloured;
  EXPECT_TRUE(coloured.find("93m13") != std::string::npos || coloured.find("33m13") != std::string::npos ||
              coloured.find(";33;1m13") != std::string::npos || coloured.find("1;33m13") != std::string::npos)
      << coloured;

  TmuxSendKeys(tmux, {"Enter"});  // the notes phase, then the menu
  ASSERT_TRUE(TmuxWaitForText(tmux, "Highlight Menu Item"));
  TmuxSendText(tmux, "X");
  int code = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, code));
  EXPECT_EQ(code, 0);

  // Every file left is sound, and the rebuilt indexes hold the items.
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    if (entry.Id == CatalogFileId::SubjectFile) continue;
    OpenCatalogFile(entry.Id);
    ASSERT_TRUE(EngineOk) << CatalogFileName(entry.Id);
    const IntegrityReport report =
        entry.IsIndex ? IndexCheck(CatalogFiles.*entry.Index) : RecFileCheck(CatalogFiles.*entry.Record);
    if (entry.Id == CatalogFileId::BookRefIndex || entry.Id == CatalogFileId::TitleIndex) {
      EXPECT_EQ(report.Entries, 13);
    }
    CloseCatalogFile(entry.Id);
    EXPECT_TRUE(report.Ok) << CatalogFileName(entry.Id);
  }
}

}  // namespace
