// SHLV.CNF: configure's reader with its defaults, and the writer. The
// catalog's reader is tested with its sign-on screen in tests/catalog.
#include "config_fixture.h"

namespace {

using CatalogDataConfigTest = ConfigFileTest;

// The test folder starts without SHLV.CNF, so the reader reports it as not found and returns its
// defaults. The two parameters are joined with backslashes, "C:" and "CAT" giving "C:\CAT\", and
// that one path serves both data and index.
TEST_F(CatalogDataConfigTest, ConfigureDefaultsFromTwoParameters) {
  CatalogSettings settings = RunConfigureReader({"configure", "C:", "CAT"});
  EXPECT_FALSE(Found);
  EXPECT_EQ(settings.LibraryTitle, "TORVAL Systems Corporate Library");
  EXPECT_EQ(settings.LibrarySubTitle, "Information Division");
  EXPECT_EQ(settings.DataPath, "C:\\CAT\\");
  EXPECT_EQ(settings.IndexPath, "C:\\CAT\\");
  EXPECT_EQ(settings.BookFileName, "SHLVBOOK");
  EXPECT_EQ(settings.SubjectFileName, "SHLVSUBJ");
  EXPECT_EQ(settings.NotesFileName, "SHLVNOTE");
  EXPECT_EQ(settings.ColorAnswer, 'Y');
  EXPECT_EQ(settings.KeywordSource, "T..");

  // The untouched defaults must come out as the same nine lines byte for byte, with CR LF after
  // the last line too.
  WriteConfiguration(settings);
  EXPECT_EQ(ReadFile("SHLV.CNF"), ExampleFile);
}

TEST_F(CatalogDataConfigTest, ConfigureDefaultPaths) {
  // A path is built from two parameters; with none, one or three the paths stay empty.
  EXPECT_EQ(RunConfigureReader({"configure"}).DataPath, "");
  EXPECT_EQ(RunConfigureReader({"configure", "C:"}).DataPath, "");
  EXPECT_EQ(RunConfigureReader({"configure", "C:", "CAT", "X"}).IndexPath, "");
  EXPECT_EQ(RunConfigureReader({"configure", "d:", "lib"}).DataPath, "d:\\lib\\");  // case unchanged
  // The joined path is cut to 40 characters: "C:\" takes 3, so 37 of the 50 letters fit and the
  // closing backslash is lost.
  CatalogSettings settings = RunConfigureReader({"configure", "C:", std::string(50, 'L')});
  EXPECT_EQ(settings.DataPath, "C:\\" + std::string(37, 'L'));
  EXPECT_EQ(settings.IndexPath, settings.DataPath);
}

TEST_F(CatalogDataConfigTest, ConfigureReadsAllNineLines) {
  // The last line has four characters, of which the first three are kept; the color answer keeps
  // its small letter.
  WriteFile("SHLV.CNF", Lines({" Lead", "Sub", "C:\\A\\", "D:\\B\\", "BOOK", "SUBJ", "NOTE", "n", "TSNX"}));
  CatalogSettings settings = RunConfigureReader({"configure", "E:", "X"});
  EXPECT_TRUE(Found);
  EXPECT_EQ(settings.LibraryTitle, " Lead");  // leading blanks belong to the value
  EXPECT_EQ(settings.DataPath, "C:\\A\\");    // the parameters do not count
  EXPECT_EQ(settings.IndexPath, "D:\\B\\");
  EXPECT_EQ(settings.ColorAnswer, 'n');
  EXPECT_EQ(settings.KeywordSource, "TSN");
}

TEST_F(CatalogDataConfigTest, WriterTrimsTheSevenTexts) {
  // Trimmed are the two titles, the two paths and the three file names. The keyword source keeps
  // its blanks. A text of blanks becomes an empty line and is not left out, since the reader finds
  // each value by its line.
  CatalogSettings settings;
  settings.LibraryTitle = "Main Library" + std::string(38, ' ');
  settings.LibrarySubTitle = std::string(50, ' ');
  settings.DataPath = "C:\\DATA\\" + std::string(32, ' ');
  settings.IndexPath = "  ";
  settings.BookFileName = "BOOK    ";
  settings.SubjectFileName = "SUBJ    ";
  settings.NotesFileName = "NOTE    ";
  settings.ColorAnswer = 'N';
  settings.KeywordSource = "T  ";
  WriteConfiguration(settings);
  EXPECT_EQ(ReadFile("SHLV.CNF"), Lines({"Main Library", "", "C:\\DATA\\", "", "BOOK", "SUBJ", "NOTE", "N", "T  "}));
  EXPECT_EQ(settings.LibraryTitle, "Main Library");  // trimmed in memory too
  EXPECT_EQ(settings.KeywordSource, "T  ");

  // Written over an existing, longer file.
  settings.LibraryTitle = "X";
  // The title line is now shorter than before.
  WriteConfiguration(settings);
  EXPECT_EQ(ReadFile("SHLV.CNF").substr(0, 3), "X\r\n");
  CatalogSettings back = RunConfigureReader();
  EXPECT_EQ(back.KeywordSource, "T  ");
  EXPECT_EQ(back.ColorAnswer, 'N');
}

TEST(CatalogDataCenterText, Widths) {
  // The left margin is half the spare width, rounded down: 59 spare columns in 79 give 29 blanks.
  // CenterText adds nothing on the right and returns a text wider than the line unchanged, while
  // CenterInBar fills both sides: 23 + 13 + 23 = 59.
  EXPECT_EQ(CenterText("ABCD", 10), "   ABCD");
  EXPECT_EQ(CenterText(std::string(20, 'x'), 79), std::string(29, ' ') + std::string(20, 'x'));
  EXPECT_EQ(CenterText(std::string(20, 'x'), 80), std::string(30, ' ') + std::string(20, 'x'));
  EXPECT_EQ(CenterText(std::string(90, 'x'), 78), std::string(90, 'x'));
  EXPECT_EQ(CenterInBar("S H E L V O X", 59), std::string(23, ' ') + "S H E L V O X" + std::string(23, ' '));
}

}  // namespace
