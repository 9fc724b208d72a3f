// Code page 437 and Unicode. The screen glyph of every byte, 0x00-0x1F and
// 0x7F included (the PC shows them as pictures: 24 is an up arrow); 0x00 is
// shown as a blank. Going back, ASCII (control codes too) maps to itself, so
// a typed Ctrl-C stays code 3.
#include <platform/platform.h>

#include <algorithm>
#include <array>
#include <utility>

// clang-format off
static const char16_t Cp437Glyphs[256] = {
    /* 00 */ u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    /* 10 */ u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    /* 20 */ u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    /* 30 */ u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    /* 40 */ u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    /* 50 */ u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    /* 60 */ u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    /* 70 */ u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    /* 80 */ u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    /* 90 */ u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    /* A0 */ u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    /* B0 */ u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    /* C0 */ u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    /* D0 */ u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    /* E0 */ u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    /* F0 */ u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

// Unicode -> byte for 0x80-0xFF and the pictures of 0x01-0x1F and 0x7F,
// sorted by code point for a binary search.
using ReverseEntry = std::pair<char16_t, uint8_t>;
// The 160 slots are 31 pictures of 0x01-0x1F, one for 0x7F and 128 for 0x80-0xFF. The fill loops
// below must add up to exactly this size: the array does not grow, and an unfilled slot would sort
// to the front as code point 0.
static const std::array<ReverseEntry, 160> ReverseTable = [] {
  std::array<ReverseEntry, 160> table{};
  size_t n = 0;
  // Starts at 1 because the blank shown for 0x00 is the same character as the space, which belongs
  // to 0x20.
  for (int b = 1; b < 0x20; ++b) table[n++] = {Cp437Glyphs[b], static_cast<uint8_t>(b)};
  table[n++] = {Cp437Glyphs[0x7F], 0x7F};
  for (int b = 0x80; b < 0x100; ++b) table[n++] = {Cp437Glyphs[b], static_cast<uint8_t>(b)};
  // Pairs compare by code point first and by byte second; the search in UnicodeToCp437 relies on
  // this order.
  std::sort(table.begin(), table.end());
  return table;
}();

char32_t Cp437ToUnicode(uint8_t byte) {
  return Cp437Glyphs[byte];
}

// Gives the byte, 0 to 255, or -1 when the code page lacks the character. Both U+0003 and the
// heart U+2665 give 3, so this is not a strict inverse of Cp437ToUnicode.
int UnicodeToCp437(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  if (ch == U'β') return 0xE1;  // the PC's sharp s doubles as beta
  // Must come before the cast to char16_t below, which would cut U+12665 down to U+2665 and find
  // the heart.
  if (ch > 0xFFFF) return -1;
  // Byte 0 sorts before any byte in the table, so the search lands on the entry for this code
  // point whatever its byte is.
  auto it = std::lower_bound(ReverseTable.begin(), ReverseTable.end(),
                             ReverseEntry{static_cast<char16_t>(ch), 0});
  // For an absent character the search stops at the next higher code point, or at the end.
  if (it == ReverseTable.end() || it->first != ch) return -1;
  return it->second;
}

// Three bytes reach up to U+FFFF, enough for every char16_t glyph. U+2665 becomes E2 99 A5.
static void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Control codes come out as pictures, not as controls: a line feed, 0x0A, turns into ◙.
std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// Returns the bytes used, 1 to 4, or 0 for a malformed sequence, when ch holds nothing usable. The
// caller must keep i below text.size().
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& ch) {
  auto b0 = static_cast<uint8_t>(text[i]);
  size_t len;
  // Smallest value that needs this length; anything less is an overlong form, such as C0 80 for 0.
  char32_t min;
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, ch = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, ch = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9, é.
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return len;
}

// On failure cp437 keeps what was converted before the bad sequence, and badAt, if given, gets its
// byte offset in utf8. The input must not view cp437 itself, which is cleared first.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437, size_t* badAt) {
  cp437.clear();
  cp437.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {  // ASCII is its own code: a run of it in one piece
      size_t end = i + 1;
      while (end < utf8.size() && static_cast<uint8_t>(utf8[end]) < 0x80) ++end;
      cp437.append(utf8.substr(i, end - i));
      i = end;
      continue;
    }
    char32_t ch;
    size_t len = DecodeUtf8(utf8, i, ch);
    // Malformed input and characters outside the code page fail alike; ch is read only after a
    // successful decode.
    int byte = len ? UnicodeToCp437(ch) : -1;
    if (byte < 0) {
      if (badAt) *badAt = i;
      return false;
    }
    cp437 += static_cast<char>(byte);
    i += len;
  }
  return true;
}

// Encodes the code point as it is, without the glyph table, so control codes stay controls.
std::string CodePointToUtf8(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}
