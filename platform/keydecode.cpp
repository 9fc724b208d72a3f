// The terminal presentation's key decoding, apart from the reading: what
// curses hands over (a character, or a function key with its curses code)
// turned into the PC's codes. Kept in the core so that the tests and the
// fuzzing reach it without a terminal; only curses' key numbers are used.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <vector>

#include "presentation.h"

// The PC scan code of a curses function key; 0 for keys the PC lacks.
static uint8_t ScanCodeOf(uint32_t key) {
  if (key >= static_cast<uint32_t>(KEY_F(1)) && key <= static_cast<uint32_t>(KEY_F(10)))
    return static_cast<uint8_t>(static_cast<uint8_t>(Key::F1) + (key - KEY_F(1)));
  switch (key) {
    case KEY_BTAB:
      return static_cast<uint8_t>(Key::ShiftTab);
    case KEY_UP:
      return static_cast<uint8_t>(Key::Up);
    case KEY_DOWN:
      return static_cast<uint8_t>(Key::Down);
    case KEY_LEFT:
      return static_cast<uint8_t>(Key::Left);
    case KEY_RIGHT:
      return static_cast<uint8_t>(Key::Right);
    case KEY_PPAGE:
    case KEY_A3:
      return static_cast<uint8_t>(Key::PgUp);
    case KEY_NPAGE:
    case KEY_C3:
      return static_cast<uint8_t>(Key::PgDn);
    case KEY_HOME:
    case KEY_FIND:  // the Home key of terminals that send the VT220 Find
    case KEY_A1:
      return static_cast<uint8_t>(Key::Home);
    case KEY_END:
    case KEY_SELECT:  // the End key of terminals that send the VT220 Select
    case KEY_LL:
    case KEY_C1:
      return static_cast<uint8_t>(Key::End);
    case KEY_IC:
      return static_cast<uint8_t>(Key::Insert);
    case KEY_DC:
      return static_cast<uint8_t>(Key::Delete);
  }
  return 0;
}

bool TerminalCodesOf(bool functionKey, uint32_t key, std::deque<uint8_t>& codes) {
  if (functionKey) {
    // Only the printed characters of the keypad are defined this way; any
    // other code of the range would give a control code or a lone 0.
    const uint32_t base = static_cast<uint32_t>(TerminalKeypadCharBase);
    if (key >= base + 0x20 && key < base + 0x7F) {
      codes.push_back(static_cast<uint8_t>(key - TerminalKeypadCharBase));
      return true;
    }
    if (key == KEY_ENTER) {
      codes.push_back(KeyEnter);
      return true;
    }
    if (key == KEY_BACKSPACE) {
      codes.push_back(KeyBackspace);
      return true;
    }
    uint8_t scan = ScanCodeOf(key);
    if (scan == 0) return false;
    codes.push_back(0);
    codes.push_back(scan);
    return true;
  }
  if (key == '\r' || key == '\n') {
    codes.push_back(KeyEnter);
    return true;
  }
  if (key == 127 || key == 8) {
    codes.push_back(KeyBackspace);
    return true;
  }
  if (key == 0) {  // Ctrl-@: on the PC the extended key 0 3, never a lone 0
    codes.push_back(0);
    codes.push_back(3);
    return true;
  }
  int byte = UnicodeToCp437(static_cast<char32_t>(key));
  if (byte < 0) {
    // A letter the PC lacks is typed as its closest letters (Š as S, œ as
    // oe); a character with none is dropped.
    std::string cp437;
    if (!Utf8ToCp437(TransliterateForCp437(CodePointToUtf8(static_cast<char32_t>(key))), cp437) || cp437.empty())
      return false;
    for (char c : cp437)
      if (static_cast<uint8_t>(c) < 0x20) return false;
    for (char c : cp437) codes.push_back(static_cast<uint8_t>(c));
    return true;
  }
  // A typed picture of a control code (♪, ←) would act as Enter, Esc ...
  if (key >= 0x80 && byte < 0x20) return false;
  codes.push_back(static_cast<uint8_t>(byte));
  return true;
}

// An Esc that curses hands over with "[" or "O" right behind it (curses has
// already waited for the rest) starts a key sequence the terminal
// description does not list: a Shift-arrow, an F13 ... Passed on, it would
// act as Esc followed by typed characters; it is read to its end and
// dropped instead. Any other key right behind the Esc follows it.
bool TerminalCodesAfterEsc(std::deque<uint8_t>& codes, const TerminalFollowingKey& following) {
  uint32_t key = 0;
  const TerminalInput kind = following(key, false);
  if (kind == TerminalInput::None) {
    codes.push_back(KeyEsc);
    return true;
  }
  if (kind == TerminalInput::FunctionKey || (key != '[' && key != 'O')) {
    codes.push_back(KeyEsc);
    TerminalCodesOf(kind == TerminalInput::FunctionKey, key, codes);
    return true;
  }
  if (key == 'O') {  // one final character
    following(key, true);
    return false;
  }
  // Parameter and intermediate bytes 0x20-0x3F, then one final byte.
  for (int n = 0; n < 64; ++n)
    if (following(key, true) != TerminalInput::Character || key < 0x20 || key > 0x3F) break;
  return false;
}

std::vector<uint8_t> DecodeTerminalKeys(const std::vector<TerminalKeyEvent>& events) {
  std::vector<uint8_t> result;
  size_t next = 0;
  // Everything curses has is at hand at once: a wait brings nothing more.
  const TerminalFollowingKey following = [&](uint32_t& key, bool) {
    while (next < events.size() && events[next].FunctionKey && events[next].Key == KEY_RESIZE) ++next;
    if (next >= events.size()) return TerminalInput::None;
    const TerminalKeyEvent& e = events[next++];
    key = e.Key;
    return e.FunctionKey ? TerminalInput::FunctionKey : TerminalInput::Character;
  };
  std::deque<uint8_t> codes;
  for (;;) {
    uint32_t key = 0;
    const TerminalInput kind = following(key, false);
    if (kind == TerminalInput::None) break;
    if (kind == TerminalInput::Character && key == KeyEsc)
      TerminalCodesAfterEsc(codes, following);
    else
      TerminalCodesOf(kind == TerminalInput::FunctionKey, key, codes);
  }
  result.assign(codes.begin(), codes.end());
  return result;
}
