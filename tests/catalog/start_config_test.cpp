// SHLV.CNF as the catalog's start reads it, with its sign-on screen and the
// stop without it; beside it configure's reader on the same files.
#include <catalog/catalog.h>

#include <tests/catalogdata/config_fixture.h>

namespace {

// Each test writes its own SHLV.CNF, runs the catalog's start over it and then checks the
// CatalogConfig and ColorMode globals or the screen cells. Both globals outlast a read, so a test
// that expects colour to go off first sets ColorMode to true. Two outcomes are told apart by the
// caught result: -1 when the start read the file and came back, 0 when it ended the program.
class CatalogDataConfigTest : public ConfigFileTest {
 protected:
  // catalog's start with one key scripted for the sign-on screen.
  int RunCatalogReader() {
    // The sign-on screen takes one key, so it has to be scripted before the reader runs.
    ScriptKeys(" ");
    return CatchProgramEnd([] { ReadConfiguration(); });
  }
};

TEST_F(CatalogDataConfigTest, CatalogReadsTheExampleAndShowsTheSignOnScreen) {
  WriteFile("SHLV.CNF", ExampleFile);
  EXPECT_EQ(RunCatalogReader(), -1);
  EXPECT_EQ(ScriptRemaining(), 0u);  // one key read
  EXPECT_EQ(CatalogConfig.DataPath, "C:\\CAT\\");
  EXPECT_EQ(CatalogConfig.IndexPath, "C:\\CAT\\");
  EXPECT_EQ(CatalogConfig.BookFileName, "SHLVBOOK");
  EXPECT_EQ(CatalogConfig.SubjectFileName, "SHLVSUBJ");
  EXPECT_EQ(CatalogConfig.NotesFileName, "SHLVNOTE");
  EXPECT_EQ(CatalogConfig.ColorAnswer, 'Y');
  EXPECT_EQ(CatalogConfig.KeywordSource, "T..");  // line 9: the keywords' source
  EXPECT_TRUE(ColorMode);

  // Five reverse bars narrowing by two columns on each side.
  const int firstColumn[] = {8, 10, 12, 14, 16};
  for (int row = 1; row <= 5; ++row) {
    // Each bar is symmetrical in columns counted from 1: first 8 gives last 71, 64 cells wide, and
    // first 16 gives last 63, 48 wide. The cells just outside must keep 0x07, which catches a bar
    // drawn one column too wide.
    int first = firstColumn[row - 1], last = 79 - first;  // 71, 69, 67, 65, 63
    EXPECT_EQ(CellAttr(first - 1, row), 0x07) << row;
    EXPECT_EQ(CellAttr(first, row), 0x30) << row;
    EXPECT_EQ(CellAttr(last, row), 0x30) << row;
    EXPECT_EQ(CellAttr(last + 1, row), 0x07) << row;
  }
  // The text fills the bar's whole width: 23 blanks, 13 characters and 24 blanks make the 60
  // columns from 10 to 69, the odd blank going to the right.
  EXPECT_EQ(RowText(2, 10, 60), std::string(23, ' ') + "S H E L V O X" + std::string(24, ' '));
  EXPECT_EQ(RowText(3, 12, 56), "        Cataloging System for Books and Magazines       ");
  EXPECT_EQ(RowText(4, 14, 52), "                    Version 1.01                    ");
  std::string title = "TORVAL Systems Corporate Library";  // 32 characters: 23 blanks
  // The indent is 39 less half the length: 39 - 16 = 23 here, and 39 - 10 = 29 for the 20
  // characters of the subtitle. The text therefore starts in columns 24 and 30.
  EXPECT_EQ(CatalogConfig.CenteredTitle, std::string(23, ' ') + title);
  EXPECT_EQ(RowText(7, 1, 55), std::string(23, ' ') + title);
  EXPECT_EQ(CellAttr(24, 7), 0x0E);
  EXPECT_EQ(CatalogConfig.CenteredSubTitle, std::string(29, ' ') + "Information Division");
  EXPECT_EQ(RowText(8, 30, 20), "Information Division");
}

TEST_F(CatalogDataConfigTest, CatalogReadsLineNineForTheKeywordsAndEightLinesMeanTitles) {
  // The ninth line holds three characters at most, so the X of SNTX is dropped and the N still
  // counts as notes.
  WriteFile("SHLV.CNF", Lines({"Lib", "", "", "", "B", "S", "N", "Y", "SNTX"}));
  RunCatalogReader();
  EXPECT_EQ(CatalogConfig.KeywordSource, "SNT");
  EXPECT_TRUE(ConfiguredKeywordSources().Notes);
  // Without a ninth line the source must become empty and not keep SNT from the read before; an
  // empty source then stands for titles alone.
  WriteFile("SHLV.CNF", Lines({"Lib", "", "", "", "B", "S", "N", "Y"}));
  RunCatalogReader();
  EXPECT_EQ(CatalogConfig.KeywordSource, "");
  const KeywordSourceSet sources = ConfiguredKeywordSources();
  EXPECT_TRUE(sources.Title && !sources.Subjects && !sources.Notes);
}

TEST_F(CatalogDataConfigTest, MissingFileStopsCatalogWithTheMessage) {
  // Set beforehand so that the check below shows the stop itself switching colour off.
  ColorMode = true;
  EXPECT_EQ(CatchProgramEnd([] { ReadConfiguration(); }), 0);  // no key is read
  EXPECT_EQ(RowText(10, 10, 49), "You are attempting to run an UNINSTALLED program.");
  EXPECT_EQ(RowText(11, 10, 50), "Unable to find Configuration file (SHLV.CNF).  See");
  EXPECT_EQ(RowText(12, 10, 47), "installation instructions in the documentation.");
  EXPECT_EQ(CellAttr(10, 10), 0x0E);
  EXPECT_FALSE(ColorMode);
  EXPECT_TRUE(ScreenKeptAfterEnd());
}

TEST_F(CatalogDataConfigTest, TitleCentring) {
  std::string title50(50, 'T');
  WriteFile("SHLV.CNF", Lines({title50, "", "", "", "", "", "", "N"}));
  RunCatalogReader();
  // 39 less half of 50 leaves 14 blanks. An empty subtitle still gets its full 39 blanks, with no
  // text after them.
  EXPECT_EQ(CatalogConfig.CenteredTitle, std::string(14, ' ') + title50);
  EXPECT_EQ(CatalogConfig.CenteredSubTitle, std::string(39, ' '));
}

TEST_F(CatalogDataConfigTest, LongLinesAreCutAndTheNextFieldComesFromTheNextLine) {
  std::string path60 = "/a/" + std::string(57, 'p');
  // Every field but the index path, SUBJ and NOTE is longer than what is kept: titles 50, paths
  // 40, file names 8, the colour answer its first character. The rest of a cut line is thrown
  // away; if it spilled over, ix/ would not arrive as the index path.
  WriteFile("SHLV.CNF", Lines({std::string(60, 'T'), std::string(55, 'S'), path60, "ix/", "BOOKFILE99",
                               "SUBJ", "NOTE", "Yes"}));
  RunCatalogReader();
  EXPECT_EQ(CatalogConfig.LibraryTitle, std::string(50, 'T'));
  EXPECT_EQ(CatalogConfig.LibrarySubTitle, std::string(50, 'S'));
  EXPECT_EQ(CatalogConfig.DataPath, path60.substr(0, 40));
  EXPECT_EQ(CatalogConfig.IndexPath, "ix/");
  EXPECT_EQ(CatalogConfig.BookFileName, "BOOKFILE");
  EXPECT_EQ(CatalogConfig.SubjectFileName, "SUBJ");
  EXPECT_TRUE(ColorMode);
}

TEST_F(CatalogDataConfigTest, ColourAnswer) {
  // Only a capital Y in the very first position means colour. Case is not folded and leading
  // blanks are not skipped, so y and a blank before Y both mean no.
  const std::pair<std::string, bool> cases[] = {{"Yes", true}, {"Y", true}, {"y", false}, {"N", false}, {"", false},
                                                {" Y", false}};
  for (const auto& [line, colour] : cases) {
    PlatformReset();
    WriteFile("SHLV.CNF", Lines({"Title", "Sub", "", "", "B", "S", "N", line, "T.."}));
    RunCatalogReader();
    EXPECT_EQ(ColorMode, colour) << "«" << line << "»";
    // The first cell of the top bar shows the answer on the screen too: 0x30 with colour, 0x70
    // without.
    EXPECT_EQ(CellAttr(8, 1), colour ? 0x30 : 0x70) << "«" << line << "»";
  }
}

TEST_F(CatalogDataConfigTest, SevenLineFile) {
  // The file ends before the colour answer and the keywords' source. Both readers must accept
  // that, with the missing answer counting as no colour.
  WriteFile("SHLV.CNF", Lines({"Title", "Sub", "C:\\", "D:\\", "B", "S", "N"}));
  ColorMode = true;
  RunCatalogReader();
  EXPECT_FALSE(ColorMode);
  EXPECT_EQ(CatalogConfig.NotesFileName, "N");

  CatalogSettings settings = RunConfigureReader();
  EXPECT_TRUE(Found);
  EXPECT_EQ(settings.KeywordSource, "");
  // Only a value other than Y is required here; what the missing answer is read as stays open.
  EXPECT_NE(settings.ColorAnswer, 'Y');
  EXPECT_EQ(settings.IndexPath, "D:\\");
}

TEST_F(CatalogDataConfigTest, LinefeedLineEnds) {
  WriteFile("SHLV.CNF", Lines({"Main Library", "Branch", "/srv/library/", "/srv/index/", "SHLVBOOK", "SHLVSUBJ",
                               "SHLVNOTE", "Y", "TS "},
                              "\n"));
  RunCatalogReader();
  EXPECT_EQ(CatalogConfig.LibraryTitle, "Main Library");
  EXPECT_EQ(CatalogConfig.DataPath, "/srv/library/");
  EXPECT_EQ(CatalogConfig.NotesFileName, "SHLVNOTE");
  EXPECT_TRUE(ColorMode);
  CatalogSettings settings = RunConfigureReader();
  // The trailing blank belongs to the three-character field and must survive the reading.
  EXPECT_EQ(settings.KeywordSource, "TS ");
  EXPECT_EQ(settings.IndexPath, "/srv/index/");
}

TEST_F(CatalogDataConfigTest, DamagedFileNeverCrashes) {
  std::string junk;
  // 131 is odd, so each run of 256 steps yields every byte value once, control characters and zero
  // included: 7, 138, 13 and so on. The 100000 x after it add one stretch without a line end.
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  WriteFile("SHLV.CNF", junk + std::string(100000, 'x'));
  EXPECT_EQ(RunCatalogReader(), -1);
  // Whatever the bytes were, the lengths stay within the same limits that long lines are cut to.
  EXPECT_LE(CatalogConfig.LibraryTitle.size(), 50u);
  EXPECT_LE(CatalogConfig.DataPath.size(), 40u);
  EXPECT_LE(CatalogConfig.NotesFileName.size(), 8u);
  CatalogSettings settings = RunConfigureReader();
  EXPECT_TRUE(Found);
  EXPECT_LE(settings.KeywordSource.size(), 3u);

  // An empty file is still a file, so the start does not stop: the fields come out empty,
  // replacing the junk, and colour is off.
  WriteFile("SHLV.CNF", "");
  RunCatalogReader();
  EXPECT_EQ(CatalogConfig.LibraryTitle, "");
  EXPECT_EQ(CatalogConfig.CenteredTitle, std::string(39, ' '));
  EXPECT_FALSE(ColorMode);
}

}  // namespace
