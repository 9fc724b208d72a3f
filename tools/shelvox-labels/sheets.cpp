// The sheet layouts by name, and where each label of a sheet falls.
#include "shelvox-labels.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

// An inch is exactly 25.4 mm, so the 2.625 in label width of avery-5160 becomes 66.675 mm.
constexpr double Inch = 25.4;

}  // namespace

// The makers' published layouts, in mm (inch sizes converted exactly).
const std::vector<LabelSheet> LabelSheets = {
    // name, description, paper, page w, h, across, down, label w, h, left, top, pitch across, down,
    // spine, barcode, cards
    {"avery-5160", "US Letter, 30 address labels 2 5/8 x 1 in (Avery 5160 and alike)",
     Paper::Letter, 8.5 * Inch, 11 * Inch, 3, 10, 2.625 * Inch, 1 * Inch, 0.1875 * Inch, 0.5 * Inch,
     2.75 * Inch, 1 * Inch, true, true, false},
    {"avery-l7160", "A4, 21 address labels 63.5 x 38.1 mm (Avery L7160 and alike)", Paper::A4, 210,
     297, 3, 7, 63.5, 38.1, 7.21, 15.15, 66.04, 38.1, true, true, false},
    {"avery-5167", "US Letter, 80 labels 1 3/4 x 1/2 in for spines (Avery 5167 and alike)",
     Paper::Letter, 8.5 * Inch, 11 * Inch, 4, 20, 1.75 * Inch, 0.5 * Inch, 0.28125 * Inch,
     0.5 * Inch, 2.0625 * Inch, 0.5 * Inch, true, false, false},
    {"avery-l7651", "A4, 65 labels 38.1 x 21.2 mm for spines (Avery L7651 and alike)", Paper::A4,
     210, 297, 5, 13, 38.1, 21.2, 4.75, 10.7, 40.6, 21.2, true, true, false},
    {"card", "one 3 x 5 in card a page, for a printer's card feed", Paper::Card, 5 * Inch, 3 * Inch,
     1, 1, 5 * Inch, 3 * Inch, 0, 0, 5 * Inch, 3 * Inch, false, false, true},
    {"card-letter", "US Letter card stock, three 3 x 5 in cards (Avery 5388 and alike)",
     Paper::Letter, 8.5 * Inch, 11 * Inch, 1, 3, 5 * Inch, 3 * Inch, 1.75 * Inch, 1 * Inch,
     5 * Inch, 3 * Inch, false, false, true},
    {"card-a4", "A4 card stock, three 125 x 75 mm cards", Paper::A4, 210, 297, 1, 3, 125, 75, 42.5,
     36, 125, 75, false, false, true},
};

// Only the name asked for is lowered, so the names in LabelSheets must be in lower case to be
// found. The whole name has to match; the equal sizes also keep name[i] in range.
const LabelSheet* FindLabelSheet(std::string_view name) {
  for (const LabelSheet& sheet : LabelSheets) {
    const std::string_view own = sheet.Name;
    if (own.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < own.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == own[i];
    if (same) return &sheet;
  }
  return nullptr;
}

bool SheetTakes(const LabelSheet& sheet, LabelKind kind) {
  return kind == LabelKind::Spine     ? sheet.Spine
         : kind == LabelKind::Barcode ? sheet.Barcode
                                      : sheet.Cards;
}

// Any paper other than Letter gets the A4 sheet.
const LabelSheet& DefaultLabelSheet(LabelKind kind, Paper paper) {
  const bool letter = paper == Paper::Letter;
  const char* name = kind == LabelKind::Spine     ? (letter ? "avery-5167" : "avery-l7651")
                     : kind == LabelKind::Barcode ? (letter ? "avery-5160" : "avery-l7160")
                                                  : (letter ? "card-letter" : "card-a4");
  // The result is used without a test for nullptr, so the names above must stay in LabelSheets;
  // renaming a row there means changing it here too.
  return *FindLabelSheet(name);
}

Paper SystemPaper() {
  std::string setting;
  // A variable that is set but empty counts as not set, and the file is asked.
  if (const char* env = std::getenv("PAPERSIZE"); env && *env) {
    setting = env;
  } else {
    // When the file cannot be opened, getline fails at once and setting stays empty, which ends in
    // A4.
    std::ifstream file("/etc/papersize");
    // Lines starting with # are comments in libpaper's file.
    for (std::string line; std::getline(file, line);) {
      if (line.empty() || line[0] == '#') continue;
      setting = line;
      break;
    }
  }
  const size_t start = setting.find_first_not_of(" \t");
  // Also catches a setting of blanks only; substr would throw if it were given npos as its start.
  if (start == std::string::npos) return Paper::A4;
  // Without a blank after the word the count is larger than what is left, and substr stops at the
  // end. The \r keeps a line ending of CR LF out of the word.
  std::string word = setting.substr(start, setting.find_first_of(" \t\r", start) - start);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "letter" ? Paper::Letter : Paper::A4;
}

void LabelCorner(const SheetPlacement& placement, int place, double& x, double& y) {
  const LabelSheet& sheet = *placement.Sheet;
  // place may run on over several sheets and is brought back to one. On avery-l7160 with 3 x 7
  // labels, place 25 becomes 4: column 1, row 1, so x is 7.21 + 66.04 = 73.25 and y is 15.15 +
  // 38.1 = 53.25, before offsets. Sheet must be set and place not negative.
  const int onSheet = place % (sheet.Across * sheet.Down);
  x = placement.Left + (onSheet % sheet.Across) * sheet.PitchAcross + placement.OffsetX;
  y = placement.Top + (onSheet / sheet.Across) * sheet.PitchDown + placement.OffsetY;
}
