// What curses hands over, decoded into PC codes and typed into a field.
#include <platform/platform.h>
#include <toolkit/toolkit.h>

#include <vector>

#include "fuzzwork.h"

namespace {

// Turns fuzz bytes into terminal key events, decodes them to a byte string and types that string
// into an edit field. The decoded bytes are checked first: each 0 must be followed by a scan code
// that the switch here accepts. Only then is the platform reset and the string scripted as
// keyboard input for EditText.
bool KnownScanCode(uint8_t code) {
  switch (code) {
    case 3:  // Ctrl-@
    case static_cast<uint8_t>(Key::ShiftTab):
    case static_cast<uint8_t>(Key::Home): case static_cast<uint8_t>(Key::Up):
    case static_cast<uint8_t>(Key::PgUp): case static_cast<uint8_t>(Key::Left):
    case static_cast<uint8_t>(Key::Right): case static_cast<uint8_t>(Key::End):
    case static_cast<uint8_t>(Key::Down): case static_cast<uint8_t>(Key::PgDn):
    case static_cast<uint8_t>(Key::Insert): case static_cast<uint8_t>(Key::Delete):
      return true;
    default:
      return code >= static_cast<uint8_t>(Key::F1) && code <= static_cast<uint8_t>(Key::F10);
  }
}

}  // namespace

int FuzzKeyDecoder(const uint8_t* data, size_t size) {
  std::vector<TerminalKeyEvent> events;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const bool function = (data[i] & 0x80) != 0;
    // Bytes 80 00 04 give an even 4 and so 0401 + 2 = 0403; 80 00 05 give an odd 5 and so 0x6000 +
    // 2 = 0x6002.
    uint32_t key = static_cast<uint32_t>(data[i] & 0x7F) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    // Function keys are curses key numbers (0401-0777 octal) and the
    // keypad characters defined for them; characters are code points.
    if (function) key = (key & 1) ? 0x6000 + (key >> 1) % 0x100 : 0401 + (key >> 1) % 0400;
    else key %= 0x110000;
    events.push_back({function, key});
  }
  const std::vector<uint8_t> codes = DecodeTerminalKeys(events);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != 0) continue;
    if (i + 1 >= codes.size() || !KnownScanCode(codes[i + 1])) FuzzBroken("a 0 without a known scan code");
    // Steps over the scan code, so that it is not taken for a character of its own.
    ++i;
  }
  PlatformReset();
  ScriptKeys(std::string_view(reinterpret_cast<const char*>(codes.data()), codes.size()));
  std::string value;
  char state = 'N';
  bool movedBack = false;
  try {
    // The text and movedBack carry over from field to field; a KeyScriptEmpty ends the loop before
    // its 64 rounds.
    for (int field = 0; field < 64; ++field) {
      state = 'N';
      EditText("10101000", 20, (field & 1) != 0, movedBack, value, state);
      if (value.size() > 20) FuzzBroken("the field holds more than its width");
    }
  } catch (const KeyScriptEmpty&) {
  }
  return 0;
}
