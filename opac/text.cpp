// Texts between the web and the catalog: percent-decoding, UTF-8 checked
// and taken to code page 437, HTML escaping, hex keys in links.
#include "opac.h"

#include <mutex>

namespace {

// Gives 0 to 15, or -1 for any other character; both decoders below test for -1 before they
// combine two digits into a byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On false, out holds what was decoded up to the bad escape, so a caller must not use it. The
// result is raw bytes, not yet checked as UTF-8.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%41" has size 3 and passes with i at 0, "%4" is
      // refused.
      if (i + 2 >= in.size()) return false;
      const int high = HexDigit(in[i + 1]);
      const int low = HexDigit(in[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

// Going byte by byte is enough, since every byte of a multi-byte UTF-8 character is 0x80 or above
// and matches none of these cases. Both quotes are escaped, so the text also fits inside a quoted
// attribute.
std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// PercentDecode reverses this: a blank travels as +, so a real + must go out as %2B.
std::string UrlEncode(std::string_view utf8) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

bool SearchTextToCp437(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  char32_t ch = 0;
  // The whole text is checked before any is converted, so a refusal leaves cp437 empty.
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = DecodeUtf8(utf8, i, ch);
    if (length == 0) return false;
    i += length;
  }
  // One ICU transliterator serves the whole program; requests come on
  // several threads.
  static std::mutex transliterating;
  std::string near;
  {
    std::lock_guard<std::mutex> hold(transliterating);
    near = TransliterateForCp437(utf8);
  }
  for (size_t i = 0; i < near.size();) {
    size_t length = DecodeUtf8(near, i, ch);
    if (length == 0) {  // not expected of ICU's output; passed over as a blank
      length = 1;
      ch = ' ';
    }
    i += length;
    // Control characters, and any code below 0x20, end up as a blank.
    const int code = ch < 0x20 || ch == 0x7F ? -1 : UnicodeToCp437(ch);
    cp437 += code < 0x20 ? ' ' : static_cast<char>(code);
  }
  return true;
}

std::string ShownText(std::string_view cp437) {
  std::string text(cp437);
  // For a text all blanks, npos + 1 wraps to 0 and everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(text);
}

std::string HexOf(std::string_view bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Takes either letter case, though HexOf writes lower case; an empty text gives empty bytes and
// true.
bool BytesOfHex(std::string_view hex, std::string& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}
