// A disk too full for the commit of S on the add form: nothing is stored,
// the form says so and keeps the typed item, and S once there is room
// stores it.
#include "durability.h"

#include <cerrno>
#include <fstream>

namespace {

using namespace durability_test;

using FullDisk = DurableLibrary;
TEST_F(FullDisk, AtSStoresNothingSaysSoAndKeepsTheTypedItem) {
  TypedItem item;
  item.Title = "Jane Eyre";
  item.Notes1 = "Lowood";
  item.Subjects = {"GOVERNESSES"};
  std::ofstream(NextNumberFileName, std::ios::binary) << "\x05" + FormatRefNo(10);
  FreshRun();
  const auto before = AllFileBytes();
  std::string screen;
  std::string message;
  bool unchanged = false, kept = false;
  ScriptKeys(PassKeys(item));
  // The journal's sync, the commit's first, meets a full disk.
  ScriptAction([] { SetFaultForTest(FaultKind::FailSync, 1, ENOSPC); });
  ScriptKeys("S");
  ScriptAction([&] {
    message = RowText(20);
    screen = ScreenDump();
    unchanged = AllFileBytes() == before;
    SetFaultForTest(FaultKind::None, 0);  // the librarian makes room
  });
  ScriptKeys(" ");
  ScriptAction([&] {
    kept = ScreenDump().find("Jane Eyre") != std::string::npos && ScreenDump().find("GOVERNESSES") != std::string::npos;
  });
  // The form goes round again with the item as typed: ESC to the options, S.
  ScriptKeys(std::string(browse_test::Esc) + "S" + browse_test::Esc + "E");
  try {
    RunAdding();
  } catch (const KeyScriptEmpty&) {
  }
  CloseOpenCatalogFiles();
  EXPECT_NE(message.find("***  DISK FULL - ITEM NOT SAVED; MAKE ROOM AND PRESS S AGAIN  ***"), std::string::npos)
      << screen;
  EXPECT_TRUE(unchanged) << "a file changed by the refused commit";
  EXPECT_TRUE(kept) << "the typed item left the form";
  const LibraryVerdict v = OpenAsNextRun();
  EXPECT_FALSE(v.Recovered);
  ASSERT_EQ(v.Problems, std::vector<std::string>{});
  ASSERT_EQ(v.Items.size(), 4u);
  EXPECT_EQ(Trimmed(v.Items.at(10)->Title), "Jane Eyre");
  EXPECT_EQ(PartsOf(v, *v.Items.at(10)), std::make_pair(1, 1));
}

}  // namespace
