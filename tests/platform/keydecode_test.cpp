// The terminal's key decoding apart from curses: what a read hands over,
// turned into the PC's codes.
#include <gtest/gtest.h>
#include <platform/platform.h>

#include <vector>

namespace {

// curses' key numbers used here (octal, as ncurses defines them).
constexpr uint32_t CursesUp = 0403, CursesF1 = 0411, CursesResize = 0632, CursesUnknown = 0777;
constexpr uint32_t KeypadBase = 0x6000;

TerminalKeyEvent Char(uint32_t c) { return {false, c}; }
TerminalKeyEvent Fn(uint32_t k) { return {true, k}; }

TEST(PlatformKeyDecode, EventsGiveThePcCodes) {
  struct Case {
    const char* Name;
    std::vector<TerminalKeyEvent> Events;
    std::vector<uint8_t> Codes;
  };
  const Case cases[] = {
      {"letter and Enter", {Char('a'), Char('\n')}, {'a', 13}},
      {"arrow and F1", {Fn(CursesUp), Fn(CursesF1)}, {0, 72, 0, 59}},
      {"Ctrl-@", {Char(0)}, {0, 3}},
      {"a resize is no key", {Fn(CursesResize), Char('x')}, {'x'}},
      {"an unknown function key is dropped", {Fn(CursesUnknown)}, {}},
      {"lone Esc", {Char(27)}, {27}},
      {"Esc then a letter", {Char(27), Char('q')}, {27, 'q'}},
      {"unlisted CSI sequence dropped", {Char(27), Char('['), Char('1'), Char(';'), Char('2'), Char('A'), Char('z')}, {'z'}},
      {"unlisted SS3 key dropped", {Char(27), Char('O'), Char('P'), Char('z')}, {'z'}},
      {"keypad star", {Fn(KeypadBase + '*')}, {'*'}},
      // Only printed keypad characters exist: a code of the range below
      // them would give a control code, its 0 a lone extended-key prefix.
      {"keypad code 0 dropped", {Fn(KeypadBase + 0)}, {}},
      {"keypad code 27 dropped", {Fn(KeypadBase + 27)}, {}},
      {"picture of a control code dropped", {Char(0x266A)}, {}},
      {"e acute", {Char(0xE9)}, {0x82}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTerminalKeys(c.Events), c.Codes) << c.Name;
}

}  // namespace
