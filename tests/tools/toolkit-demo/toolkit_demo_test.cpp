// The toolkit demo in a real terminal: tmux runs it in an 80 x 25 pane,
// sends keys and reads the pane back, with its colours.
#include <tests/support/tmux.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The colours of one captured character, from the SGR sequences before it.
struct CellColours {
  int Fore = -1;  // 0-15 (8-15 bright); -1 the terminal default
  int Back = -1;  // 0-15; -1 the terminal default
  bool Bold = false;
  bool Reverse = false;
};

// The colours of each visible character of a line from capture-pane -e.
std::vector<CellColours> LineColours(const std::string& line, std::string& text) {
  std::vector<CellColours> cells;
  CellColours now;
  text.clear();
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> params;
      std::string number;
      for (size_t j = i + 2; j <= end; ++j) {
        if (line[j] == ';' || line[j] == 'm') {
          params.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
          number.clear();
        } else {
          number += line[j];
        }
      }
      for (size_t p = 0; p < params.size(); ++p) {
        const int v = params[p];
        if (v == 0)
          now = CellColours{};
        else if (v == 1)
          now.Bold = true;
        else if (v == 22)
          now.Bold = false;
        else if (v == 7)
          now.Reverse = true;
        else if (v == 27)
          now.Reverse = false;
        else if (v >= 30 && v <= 37)
          now.Fore = v - 30;
        else if (v == 39)
          now.Fore = -1;
        else if (v >= 40 && v <= 47)
          now.Back = v - 40;
        else if (v == 49)
          now.Back = -1;
        else if (v >= 90 && v <= 97)
          now.Fore = v - 90 + 8;
        else if (v >= 100 && v <= 107)
          now.Back = v - 100 + 8;
        else if ((v == 38 || v == 48) && p + 2 < params.size() && params[p + 1] == 5) {
          (v == 38 ? now.Fore : now.Back) = params[p + 2];
          p += 2;
        }
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character is one cell.
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    text += line.substr(i, length);
    cells.push_back(now);
    i += length;
  }
  return cells;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(screen.substr(start, end - start));
  if (start < screen.size()) lines.push_back(screen.substr(start));
  return lines;
}

// Colours of the first character of text on the given row (1-25).
bool ColoursOf(const std::string& screen, int row, const std::string& text, CellColours& colours) {
  const std::vector<std::string> lines = Lines(screen);
  if (row > static_cast<int>(lines.size())) return false;
  std::string plain;
  const std::vector<CellColours> cells = LineColours(lines[row - 1], plain);
  const size_t at = plain.find(text);
  if (at == std::string::npos) return false;
  // Count cells (UTF-8 characters) before the match.
  size_t cell = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(plain[i]) & 0xC0) != 0x80) ++cell;
  if (cell >= cells.size()) return false;
  colours = cells[cell];
  return true;
}

TEST(ToolkitDemoTerminal, ShowsGlyphsColoursAndKeyCodes) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  TmuxSetup setup;
  setup.Command = TOOLKIT_DEMO_PATH;
  setup.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  ASSERT_TRUE(TmuxStart(tmux, setup));
  ASSERT_TRUE(TmuxWaitForText(tmux, "SHELVOX TOOLKIT DEMO")) << TmuxCapture(tmux);

  std::string screen = TmuxCapture(tmux);
  for (const char* glyph : {"░", "▒", "─", "■", "↑", "↓"})
    EXPECT_NE(screen.find(glyph), std::string::npos) << glyph << "\n" << screen;

  // Emphasis is yellow (bright, or bold on an 8-colour terminal); the title
  // bar is black on cyan.
  screen = TmuxCaptureWithAttributes(tmux);
  CellColours heading, bar;
  ASSERT_TRUE(ColoursOf(screen, 3, "COLOUR MODE", heading)) << screen;
  EXPECT_TRUE(heading.Fore == 11 || (heading.Fore == 3 && heading.Bold)) << heading.Fore;
  EXPECT_FALSE(heading.Reverse);
  ASSERT_TRUE(ColoursOf(screen, 1, "SHELVOX", bar)) << screen;
  const bool blackOnCyan = !bar.Reverse && bar.Fore == 0 && bar.Back == 6;
  const bool cyanReversed = bar.Reverse && bar.Fore == 6 && (bar.Back == 0 || bar.Back == -1);
  EXPECT_TRUE(blackOnCyan || cyanReversed) << bar.Fore << " on " << bar.Back;

  // Key codes: each key is sent once the one before has been shown.
  TmuxSendText(tmux, "k");
  ASSERT_TRUE(TmuxWaitForText(tmux, "X ends")) << TmuxCapture(tmux);
  std::string log;
  const std::pair<const char*, const char*> keys[] = {
      {"Up", "0 72"}, {"F2", "0 60"}, {"BTab", "0 15"}, {"PageDown", "0 81"}, {"Escape", "27"}};
  for (const auto& [key, codes] : keys) {
    log += std::string(codes) + "  ";
    TmuxSendKeys(tmux, {key});
    EXPECT_TRUE(TmuxWaitForText(tmux, log)) << key << "\n" << TmuxCapture(tmux);
  }

  TmuxSendText(tmux, "xq");
  int exitCode = -1;
  ASSERT_TRUE(TmuxWaitForExit(tmux, exitCode));
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
