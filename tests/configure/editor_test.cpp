// The settings screen of configure: defaults, editing, saving, reviewing.
#include "configure_fixture.h"

namespace {

// In screen order: entry i stands on row 10 + i, from column 4.
const std::vector<std::string> Labels = {
    "Library Title     : ",          "Library Sub-title : ",
    "Data Drive & Path  : ",         "Index Drive & Path : ",
    "Book & Magazine File Name   : ", "Subject File Name           : ",
    "Descriptive Notes File Name : ", "Are you using a COLOR monitor?  ",
    "KEYWORDs taken from Title/Subject/Notes (T/S/N) ...",  // its blanks run under the value
};

struct DefaultsCase {
  const char* Name;
  // The arguments after the program's name on the command line.
  std::vector<std::string> Params;
  std::string Path;  // offered for data and index
};
void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.Name; }


class ConfigureDefaults : public ConfigureTest, public ::testing::WithParamInterface<DefaultsCase> {};

// No keys are scripted, so the run stops at its first wait for a key and leaves the untouched
// first screen to be checked.
TEST_P(ConfigureDefaults, ShownWithoutAFile) {
  for (const std::string& param : GetParam().Params) Args.push_back(param);
  RunUntilKeysRunOut();
  EXPECT_TRUE(ColorMode);
  // 23 blanks, 13 characters of title and 24 blanks fill the 60 columns of the bar, from column 10
  // to column 69.
  EXPECT_EQ(RowText(1, 10, 60), std::string(23, ' ') + "S H E L V O X" + std::string(24, ' '));
  EXPECT_EQ(CellAttr(10, 1), ColourBar);
  EXPECT_EQ(CellAttr(69, 1), ColourBar);
  // (79 - 32) div 2 = 23 blanks from column 2.
  EXPECT_EQ(RowText(2, 2, 55), std::string(23, ' ') + "TORVAL Systems Corporate Library");
  EXPECT_TRUE(Shows(4, 10, "                       CONFIGURE SYSTEM"));
  EXPECT_EQ(CellAttr(33, 4), Emphasis);
  EXPECT_TRUE(Shows(6, 4, "Please refer to the manual (\"Getting Started\" section) for details on"));
  EXPECT_TRUE(Shows(8, 4, "and path names are provided at this time."));
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(Shows(10 + i, 4, Labels[i]));
    EXPECT_EQ(CellAttr(4, 10 + i), Plain) << 10 + i;
  }
  const std::string path = GetParam().Path;
  // Loaded values carry no trailing blanks: no underscores on the first pass.
  EXPECT_TRUE(Shows(10, 24, "TORVAL Systems Corporate Library "));
  EXPECT_TRUE(Shows(11, 24, "Information Division "));
  EXPECT_EQ(RowText(12, 25, 40), path + std::string(40 - path.size(), ' '));
  EXPECT_EQ(RowText(13, 25, 40), path + std::string(40 - path.size(), ' '));
  EXPECT_TRUE(Shows(14, 34, "SHLVBOOK "));
  EXPECT_TRUE(Shows(15, 34, "SHLVSUBJ "));
  EXPECT_TRUE(Shows(16, 34, "SHLVNOTE "));
  EXPECT_TRUE(Shows(17, 36, "Y "));
  EXPECT_TRUE(Shows(18, 56, "T.. "));
  EXPECT_EQ(CellAttr(24, 10), Emphasis);
  EXPECT_EQ(CellAttr(56, 18), Emphasis);
  EXPECT_TRUE(Shows(20, 4, "Press <ESC> to select options.            "));
  EXPECT_EQ(WhereX(), 24) << "the cursor waits in the title field";
  EXPECT_EQ(WhereY(), 10);
  // Offering the defaults does not write them; the file comes with the first save.
  EXPECT_FALSE(Exists("SHLV.CNF"));
}

// Exactly two parameters form a path, drive and folder joined with backslashes and kept in the
// case typed. One or three leave both paths empty.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ConfigureDefaults,
    ::testing::Values(DefaultsCase{"None", {}, ""}, DefaultsCase{"One", {"C:"}, ""},
                      DefaultsCase{"Two", {"C:", "CAT"}, "C:\\CAT\\"},
                      DefaultsCase{"TwoKeepCase", {"d:", "lib"}, "d:\\lib\\"},
                      DefaultsCase{"Three", {"C:", "CAT", "X"}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A plain TEST_F on the parameterised fixture, so it runs once and must not call GetParam.
TEST_F(ConfigureDefaults, ParametersIgnoredWhenTheFileExists) {
  WriteConfigFile({"Lib", "Sub", "E:\\", "F:\\", "B", "S", "N", "Y", "T.."});
  Args = {"configure", "C:", "CAT"};
  RunUntilKeysRunOut();
  EXPECT_TRUE(Shows(12, 25, "E:\\ "));
  EXPECT_TRUE(Shows(13, 25, "F:\\ "));
}

TEST_F(ConfigureTest, PathsAndNamesUpperCasedTitlesKeepTheirCase) {
  // One entry for each of the nine fields; a bare ENTER keeps the default, as for the subject and
  // notes names and the colour answer.
  ScriptKeys("Main library\r" "branch Two\r" "c:\\lib\\\r" "d:\\ix\\\r" "book\r" "\r" "\r" "\r" "t\r");
  // Added behind the keys above: S saves, n refuses the creation and the blank dismisses the
  // message about it.
  ScriptKeys("S" "n" " ");
  EXPECT_EQ(RunConfigure(), 0);
  // Names and paths are saved without the padding of their fields, but the keyword source keeps
  // its three characters, so t becomes T and two blanks.
  EXPECT_EQ(ReadConfigFile(), (std::vector<std::string>{"Main library", "branch Two", "C:\\LIB\\",
                                                        "D:\\IX\\", "BOOK", "SHLVSUBJ", "SHLVNOTE",
                                                        "Y", "T  "}));
  EXPECT_EQ(ScriptRemaining(), 0u);
}

TEST_F(ConfigureTest, AChangedKeywordSourceSaysARebuildAppliesIt) {
  const std::vector<std::string> file = {"Lib", "Sub", "", "", "B", "S", "N", "Y", "T.."};
  // Typed as T alone: still the title, nothing to say.
  WriteConfigFile(file);
  // Eight ENTERs pass the fields before the keyword source; the ENTER after T ends the last field
  // and brings up the options.
  ScriptKeys(std::string(8, '\r') + "T\r" "S");
  RunUntilKeysRunOut();
  EXPECT_EQ(ReadConfigFile()[8], "T  ");
  // The creation question is already there, so no notice came between: "T.." and "T  " name the
  // same source.
  EXPECT_TRUE(Shows(10, 5, "Do you wish to CREATE new DATA and INDEX files at this time? (Y/N) ... "));

  // Puts "T.." back, as the run above saved "T  ", so that this case again starts from the title
  // alone.
  WriteConfigFile(file);
  ScriptKeys(std::string(8, '\r') + "TS\r" "S");
  RunUntilKeysRunOut();
  EXPECT_EQ(ReadConfigFile()[8], "TS ");
  EXPECT_TRUE(Shows(20, 4, "KEYWORD source changed: choose \"Rebuild indexes\" in the catalog program"));
  EXPECT_TRUE(Shows(21, 4, "to take the keywords of the items already stored from the new source."));
  EXPECT_EQ(CellAttr(4, 20), Emphasis);
  EXPECT_TRUE(Shows(22, 12, "Press <ENTER> to continue ..."));

  // A new library has nothing to rebuild.
  std::filesystem::remove("SHLV.CNF");
  // N differs from the default source, but with no SHLV.CNF there is no earlier source to compare
  // with, and the creation question follows directly.
  ScriptKeys(std::string(8, '\r') + "N\r" "S");
  RunUntilKeysRunOut();
  EXPECT_EQ(ReadConfigFile()[8], "N  ");
  EXPECT_TRUE(Shows(10, 5, "Do you wish to CREATE new DATA and INDEX files at this time? (Y/N) ... "));
}

TEST_F(ConfigureTest, EscInTheTitleFieldShowsTheOptions) {
  WriteConfigFile({"Old Title", "Old Sub", "C:\\DATA\\", "C:\\INDEX\\", "BK", "SB", "NT", "N", "TS "});
  ScriptKeys("New\x1b");
  RunUntilKeysRunOut();
  // The first key typed replaces the old title instead of adding to it, and on leaving, the field
  // shows its 50 columns filled up with underscores: 3 + 47.
  EXPECT_EQ(RowText(10, 24, 50), "New" + std::string(47, '_'));
  EXPECT_TRUE(Shows(11, 24, "Old Sub ")) << "the other fields are not entered";
  EXPECT_TRUE(Shows(20, 4, "Press <S> to save, <R> to review, <ESC> to"));
  EXPECT_TRUE(Shows(21, 4, "  quit without saving ... "));
  EXPECT_EQ(CellAttr(4, 20), Emphasis);
  EXPECT_EQ(CellAttr(6, 21), Emphasis);
}

TEST_F(ConfigureTest, EscInTheTitleFieldThenSaveKeepsTheOtherValues) {
  WriteConfigFile({"Old Title", "Old Sub", "C:\\DATA\\", "C:\\INDEX\\", "BK", "SB", "NT", "N", "TS "});
  // ESC ends the editing but keeps what was typed, so S saves the new title with the eight values
  // that were not visited.
  ScriptKeys("New\x1b" "S" "n" " ");
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(ReadConfigFile(), (std::vector<std::string>{"New", "Old Sub", "C:\\DATA\\", "C:\\INDEX\\",
                                                        "BK", "SB", "NT", "N", "TS "}));
}

TEST_F(ConfigureTest, OptionKeysOtherThanSaveReviewAndEscAreIgnored) {
  WriteConfigFile({"Lib", "Sub", "", "", "B", "S", "N", "Y", "T.."});
  // The x, q, ENTER and the two-character key that starts with a null must all be passed over
  // before the small s saves. The length 2 is needed, since the literal would otherwise end at its
  // null.
  ScriptKeys("\x1b" "xq\r" + std::string("\0H", 2) + "s" "n" " ");
  EXPECT_EQ(RunConfigure(), 0);
  EXPECT_EQ(ReadConfigFile()[0], "Lib");
  EXPECT_EQ(ScriptRemaining(), 0u);
}

TEST_F(ConfigureTest, ReviewShowsEveryValuePaddedWithUnderscores) {
  WriteConfigFile({"Lib", "Sub", "C:\\D\\", "C:\\I\\", "BK", "SB", "NT", "N", "T"});
  // Nine ENTERs lead through the fields to the options, where the small r starts the review.
  ScriptKeys(EnterThroughFields + "r");
  RunUntilKeysRunOut();
  EXPECT_FALSE(ColorMode) << "the colour answer of the file";
  EXPECT_EQ(CellAttr(10, 1), MonoBar);
  // On the first pass loaded values show no underscores; after one pass they are padded, so the
  // review shows each field's full width.
  EXPECT_EQ(RowText(10, 24, 50), "Lib" + std::string(47, '_'));
  EXPECT_EQ(RowText(11, 24, 50), "Sub" + std::string(47, '_'));
  EXPECT_EQ(RowText(12, 25, 40), "C:\\D\\" + std::string(35, '_'));
  EXPECT_EQ(RowText(13, 25, 40), "C:\\I\\" + std::string(35, '_'));
  EXPECT_TRUE(Shows(14, 34, "BK______"));
  EXPECT_TRUE(Shows(15, 34, "SB______"));
  EXPECT_TRUE(Shows(16, 34, "NT______"));
  EXPECT_TRUE(Shows(17, 36, "N"));
  EXPECT_TRUE(Shows(18, 56, "T   ")) << "the keyword source is shown without underscores";
  // The twelve trailing blanks bring this line to 42 characters, the length of the options line it
  // replaces, so nothing of that line shows through.
  EXPECT_TRUE(Shows(20, 4, "Press <ESC> to select options.            "));
  // The options prompt has a second line on row 21, which the review has to wipe.
  EXPECT_EQ(RowText(21, 2, 77), std::string(77, ' '));
  EXPECT_EQ(WhereX(), 24) << "the review starts again at the title";
  EXPECT_EQ(WhereY(), 10);
}

TEST_F(ConfigureTest, ColourAnswerNMakesTheLaterScreensMonochrome) {
  // The colour field takes n without an ENTER. The ENTER behind it passes the keyword field, and S
  // then saves; with one ENTER more or less the S would miss the options.
  ScriptKeys("\r\r\r\r\r\r\r" "n" "\r" "S");
  RunUntilKeysRunOut();
  EXPECT_EQ(ReadConfigFile()[7], "N");
  EXPECT_FALSE(ColorMode);
  // The bar on row 2 belongs to the creation screen; the settings screen has its bar on row 1.
  EXPECT_EQ(CellAttr(10, 2), MonoBar) << "the creation screen";
  EXPECT_TRUE(Shows(10, 5, "Do you wish to CREAT"));
}

struct CentringCase {
  const char* Name;
  std::string Keys;  // on the settings screen
  // Counted from column 1; the text area starts at column 2, so this is 2 plus the blanks put in
  // front.
  int TitleCol;      // where the 20-character title begins on the creation screen
};
void PrintTo(const CentringCase& c, std::ostream* os) { *os << c.Name; }


class ConfigureCentring : public ConfigureTest, public ::testing::WithParamInterface<CentringCase> {};

TEST_P(ConfigureCentring, TitleOnTheCreationScreen) {
  // Title and sub-title are both 20 characters long, so one column serves for both lines.
  WriteConfigFile({"Twenty Character Lib", "Sub-title of twenty.", "", "", "B", "S", "N", "Y", "T.."});
  ScriptKeys(GetParam().Keys);
  RunUntilKeysRunOut();
  const int col = GetParam().TitleCol;
  // Checks the blanks in front as well, 29 or 30 of them, so a title drawn one column off fails
  // here.
  EXPECT_EQ(RowText(3, 2, col - 2), std::string(col - 2, ' '));
  EXPECT_EQ(RowText(3, col, 20), "Twenty Character Lib");
  EXPECT_EQ(RowText(4, col, 20), "Sub-title of twenty.");
  EXPECT_EQ(CellAttr(col, 3), Emphasis);
}

// Before saving (79 - 20) div 2 = 29 blanks, after saving (80 - 20) div 2 = 30.
INSTANTIATE_TEST_SUITE_P(
    SaveOrNot, ConfigureCentring,
    ::testing::Values(CentringCase{"NotSaved", "\x1b\x1b", 2 + 29},
                      CentringCase{"Saved", "\x1bS", 2 + 30},
                      CentringCase{"SavedAfterReview", "\x1bR\x1bS", 2 + 30}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConfigureTest, CentringAtStartOnTheSettingsScreen) {
  WriteConfigFile({"Twenty Character Lib", "Sub", "", "", "B", "S", "N", "Y", "T.."});
  RunUntilKeysRunOut();
  // 29 blanks and 20 characters make the 49 columns read: the settings screen centres within 79,
  // like the creation screen when nothing was saved.
  EXPECT_EQ(RowText(2, 2, 49), std::string(29, ' ') + "Twenty Character Lib");
}

}  // namespace
