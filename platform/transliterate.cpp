// Letters the PC's code page lacks, mapped to their closest code page 437
// letters through ICU, and text brought to its composed form (a letter and
// its accents as one character) so that decomposed input finds the
// accented letters code page 437 has.
//
// The order of attempts for one character without a code page 437 form:
// its canonical decomposition without the combining marks (Š to S, ő to o),
// then ICU's Any-Latin; Latin-ASCII transliteration (ł to l, œ to oe, Ж to
// Z); whichever first gives only characters that code page 437 has.
#include <platform/platform.h>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t ch = 0;
    const size_t n = DecodeUtf8(text, i, ch);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ToUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool AllInCp437(std::string_view utf8) {
  std::string ignored;
  return Utf8ToCp437(utf8, ignored);
}

// Made once: creating a transliterator compiles its rules.
icu::Transliterator* ToAscii() {
  static std::unique_ptr<icu::Transliterator> translit = [] {
    UErrorCode e = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, e));
    if (U_FAILURE(e)) t.reset();
    return t;
  }();
  return translit.get();
}

// The closest code page 437 text for one character, or "" when none.
std::string ClosestCp437Form(char32_t ch) {
  UErrorCode e = U_ZERO_ERROR;
  const icu::UnicodeString one(static_cast<UChar32>(ch));
  if (const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(e); U_SUCCESS(e)) {
    const icu::UnicodeString parts = nfd->normalize(one, e);
    if (U_SUCCESS(e)) {
      icu::UnicodeString bare;
      for (int32_t i = 0; i < parts.length();) {
        const UChar32 c = parts.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
      }
      const std::string text = ToUtf8(bare);
      if (!text.empty() && bare != one && AllInCp437(text)) return text;
    }
  }
  if (icu::Transliterator* t = ToAscii()) {
    icu::UnicodeString s = one;
    t->transliterate(s);
    const std::string text = ToUtf8(s);
    if (!text.empty() && s != one && AllInCp437(text)) return text;
  }
  return "";
}

bool AllAscii(std::string_view text) {
  for (char ch : text)
    if (static_cast<uint8_t>(ch) >= 0x80) return false;
  return true;
}

}  // namespace

std::string ComposeUtf8(std::string_view utf8) {
  // Nothing composes within ASCII, and most fields are ASCII.
  if (AllAscii(utf8)) return std::string(utf8);
  if (!ValidUtf8(utf8)) return std::string(utf8);  // the caller reports the bad bytes
  UErrorCode e = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(e);
  if (U_FAILURE(e)) return std::string(utf8);
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const icu::UnicodeString composed = nfc->normalize(s, e);
  return U_FAILURE(e) ? std::string(utf8) : ToUtf8(composed);
}

std::string TransliterateForCp437(std::string_view utf8) {
  const std::string composed = ComposeUtf8(utf8);
  if (!ValidUtf8(composed)) return composed;
  std::string out;
  for (size_t i = 0; i < composed.size();) {
    char32_t ch = 0;
    const size_t n = DecodeUtf8(composed, i, ch);
    const std::string_view original(composed.data() + i, n);
    i += n;
    if (UnicodeToCp437(ch) >= 0) {
      out += original;
      continue;
    }
    // A combining mark that composed with nothing (the ligature tie U+0361
    // of romanised Russian, «t͡s», U+0360 and the rest of the combining
    // marks): the letters it sits on are the closest form.
    if (u_charType(static_cast<UChar32>(ch)) == U_NON_SPACING_MARK) continue;
    // Letters only: a sign such as the euro has no closest letter.
    const std::string closest = u_isalpha(static_cast<UChar32>(ch)) ? ClosestCp437Form(ch) : "";
    out += closest.empty() ? std::string(original) : closest;
  }
  return out;
}
