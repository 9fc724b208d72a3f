// Sort keys: author, title and subject texts folded to the 64-character sort
// alphabet and packed four characters into three bytes, so that the byte
// order of two keys is their filing order.
#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <cstring>

// Entry c - 0x20 is the sort character of code c; 0 drops the character.
// Rows of sixteen codes, code page 437.
const std::array<uint8_t, SortCharCount> SortCharTable = {
    // 0x20   !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    ' ',  0,    0,    ' ',  0,    ' ',  ' ',  0,    ' ',  ' ',  ' ',  ' ',  0,    '!',  ' ',  ' ',
    // 0x30 0-9, then : ; < = > ?
    '0',  '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',
    // 0x40 @ A-O
    ' ',  'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',
    // 0x50 P-Z [ \ ] ^ _
    'P',  'Q',  'R',  'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  ' ',  ' ',  ' ',  ' ',  '"',
    // 0x60 ` a-o
    0,    'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',
    // 0x70 p-z { | } ~ DEL
    'P',  'Q',  'R',  'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  ' ',  ' ',  ' ',  ' ',  0,
    // 0x80 Ç    ü     é     â     ä     à     å     ç     ê     ë     è     ï     î     ì     Ä     Å
    'C',  'U',  'E',  'A',  'A',  'A',  'A',  'C',  'E',  'E',  'E',  'I',  'I',  'I',  'A',  'A',
    // 0x90 É    æ     Æ     ô     ö     ò     û     ù     ÿ     Ö     Ü     ¢     £     ¥     ₧     ƒ
    'E',  'A',  'A',  'O',  'O',  'O',  'U',  'U',  'Y',  'O',  'U',  0,    0,    0,    0,    0,
    // 0xA0 á    í     ó     ú     ñ     Ñ     then symbols
    'A',  'I',  'O',  'U',  'N',  'N',  0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    // 0xB0 line drawing
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    // 0xC0 line drawing
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    // 0xD0 line drawing
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    // 0xE0 Greek and mathematics
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    // 0xF0 mathematics; 0xFE the small filled square files after every letter
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    '_',  0,
};

uint8_t SortChar(uint8_t code) {
  // Control characters never come from the editors; dropping them is the
  // harmless choice for anything else that reaches a builder.
  return code < 0x20 ? 0 : SortCharTable[code - 0x20];
}

namespace {

// The builders work in buffers of a fixed size on the stack: a key costs at
// most the one string it is handed back in.
constexpr size_t LongestText = 70;  // a title, the longest text a key is made of

// FoldKeyText into out, which holds limit characters; the length.
size_t FoldInto(std::string_view text, size_t limit, char* out) {
  size_t length = 0;
  for (char ch : text) {
    const uint8_t entry = SortChar(static_cast<uint8_t>(ch));
    if (entry != 0 && length < limit) out[length++] = static_cast<char>(entry);
  }
  return length;
}

}  // namespace

void PackKeyTextInto(std::string_view text, size_t n, char* out) {
  for (size_t group = 0; group + 4 <= n; group += 4) {
    uint8_t v[4];
    for (size_t k = 0; k < 4; ++k) {
      // A text shorter than n packs as blanks after it (the title and subject keys rely on it).
      uint8_t code = group + k < text.size() ? static_cast<uint8_t>(text[group + k]) : ' ';
      v[k] = static_cast<uint8_t>(code - 0x20);
    }
    *out++ = static_cast<char>(static_cast<uint8_t>(v[0] * 4 + v[1] / 16));
    *out++ = static_cast<char>(static_cast<uint8_t>((v[1] % 16) * 16 + v[2] / 4));
    *out++ = static_cast<char>(static_cast<uint8_t>((v[2] % 4) * 64 + v[3]));
  }
}

std::string FoldKeyText(std::string_view text, size_t limit) {
  std::string folded(std::min(text.size(), limit), '\0');
  folded.resize(FoldInto(text, folded.size(), folded.data()));
  return folded;
}

std::string PackKeyText(std::string_view text, size_t n) {
  std::string packed(n / 4 * 3, '\0');
  PackKeyTextInto(text, n, packed.data());
  return packed;
}

void MakeAuthorKeyInto(std::string_view text, char* key) {
  constexpr size_t Width = 25;
  char a[Width + 1];  // one over, for the A of MC
  size_t length = 0;
  for (char ch : text) {
    uint8_t entry = SortChar(static_cast<uint8_t>(ch));
    if (entry == 0) continue;
    if (entry == ' ' && length > 0 && a[length - 1] == ' ') continue;
    if (length < Width) a[length++] = static_cast<char>(entry);
  }
  if (length >= 2 && a[0] == 'M' && a[1] == 'C') {
    std::memmove(a + 2, a + 1, length - 1);
    a[1] = 'A';
    length = std::min(length + 1, Width);
  }
  std::memset(a + length, ' ', Width - length);
  PackKeyTextInto(std::string_view(a, Width), 24, key);
}

std::string MakeAuthorKey(std::string_view text) {
  std::string key(AuthorKeyLength, '\0');
  MakeAuthorKeyInto(text, key.data());
  return key;
}

namespace {

constexpr const char* UnitWords[10] = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                       "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
constexpr const char* TeenWords[10] = {"TEN",     "ELEVEN",  "TWELVE",    "THIRTEEN", "FOURTEEN",
                                       "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
constexpr const char* TensWords[10] = {"ZERO",  "",      "TWENTY",  "THIRTY", "FORTY",
                                       "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};

// How a run of j digits goes on after its first word: the magnitude word and
// which of the following digits are written out (first, count; 1-based).
struct NumberScale {
  const char* Word;  // appended right after the first word
  int FirstDigit;    // position of the first digit copied after the word
  int DigitCount;    // how many digits are copied
};
constexpr NumberScale Scales[18] = {
    {"", 0, 0},                      // (no run has 0 digits)
    {" ", 0, 0},                     // 1
    {" ", 0, 0},                     // 2
    {" HUNDRED", 2, 2},              // 3
    {" THOUSAND", 2, 3},             // 4 (a leading 1 is handled apart)
    {" THOUSAND", 3, 3},             // 5
    {"HUNDRED THOUSAND", 2, 3},      // 6
    {" MILLION", 2, 3},              // 7
    {" MILLION", 3, 3},              // 8
    {" HUNDRED MILLION", 2, 3},      // 9
    {" BILLION", 2, 3},              // 10
    {" BILLION", 3, 3},              // 11
    {" HUNDRED BILLION", 2, 3},      // 12
    {" TRILLION", 2, 3},             // 13
    {" TRILLION", 3, 3},             // 14
    {" HUNDRED TRILLION", 2, 3},     // 15
    {" QUADRILLION", 2, 3},          // 16
    {" QUADRILLION", 3, 3},          // 17
};
constexpr NumberScale LongScale = {" ZILLION", 2, 3};  // 18 digits and more

constexpr size_t NumberWordsLimit = 20;

void AppendCut(std::string& w, std::string_view piece) {
  w += piece;
  if (w.size() > NumberWordsLimit) w.resize(NumberWordsLimit);
}

bool IsTensPosition(size_t j) { return j % 3 == 2 && j <= 17; }

// The words a leading number of a title or subject files under.
std::string NumberWords(std::string_view run) {
  size_t j = run.size();
  auto digit = [&](int position) { return run[position - 1] - '0'; };
  std::string w;
  if (IsTensPosition(j)) {
    int d1 = digit(1);
    AppendCut(w, d1 == 1 ? TeenWords[digit(2)] : TensWords[d1]);
  } else {
    AppendCut(w, UnitWords[digit(1)]);
  }
  if (j == 4 && run[0] == '1') {
    w.clear();
    if (run[1] == '0')
      AppendCut(w, "ONE THOUSAND");
    else
      AppendCut(w, std::string(TeenWords[digit(2)]) + " HUNDRED");
    AppendCut(w, run.substr(2, 2));
  } else {
    const NumberScale& scale = j < 18 ? Scales[j] : LongScale;
    std::string piece = scale.Word;
    if (scale.DigitCount > 0) piece += run.substr(scale.FirstDigit - 1, scale.DigitCount);
    AppendCut(w, piece);
  }
  AppendCut(w, " ");
  return w;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The word pass shared by titles and subjects: blanks collapse, letters stay,
// a leading number becomes words, the rest is dropped. Into k, which holds
// NumberWordsLimit + f.size() characters; the length.
size_t WordPass(std::string_view f, bool keepSquare, char* k) {
  size_t length = 0;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    bool digit = IsDigit(c);
    if (c == ' ' || IsCapital(c) || (c == '_' && keepSquare) || (digit && length > 0)) {
      if (!(c == ' ' && length > 0 && k[length - 1] == ' ')) k[length++] = c;
      ++i;
    } else if (digit) {
      size_t end = i;
      while (end < f.size() && IsDigit(f[end])) ++end;
      const std::string words = NumberWords(f.substr(i, end - i));  // rare: a number at the start
      std::memcpy(k, words.data(), words.size());
      length = words.size();
      i = end + 1;  // the character right after the run is never filed
    } else {
      ++i;
    }
  }
  return length;
}

// Folded, through the word pass, packed into a key of n characters.
void WordKey(std::string_view text, size_t limit, bool keepSquare, size_t n, char* key) {
  // Blanks at the end change nothing: they would collapse into one, and the
  // packing puts blanks after the text anyway.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  char folded[LongestText];
  const size_t length = FoldInto(text, std::min(limit, LongestText), folded);
  char words[NumberWordsLimit + LongestText];
  const size_t wordsLength = WordPass(std::string_view(folded, length), keepSquare, words);
  PackKeyTextInto(std::string_view(words, wordsLength), n, key);
}

}  // namespace

void MakeTitleKeyInto(std::string_view text, char* key) {
  if (text.starts_with("A "))
    text.remove_prefix(2);
  else if (text.starts_with("An ") || text.starts_with("AN "))
    text.remove_prefix(3);
  else if (text.starts_with("The ") || text.starts_with("THE "))
    text.remove_prefix(4);
  text = text.substr(0, 70);
  // Its first 40 characters, blanks after the text, make the key; the
  // packing supplies those blanks.
  WordKey(text, 70, true, 40, key);
}

void MakeSubjectKeyInto(std::string_view text, char* key) {
  text = text.substr(0, 40);
  WordKey(text, 40, false, 40, key);  // blanks after the text
}

std::string MakeTitleKey(std::string_view text) {
  std::string key(TitleKeyLength, '\0');
  MakeTitleKeyInto(text, key.data());
  return key;
}

std::string MakeSubjectKey(std::string_view text) {
  std::string key(SubjectKeyLength, '\0');
  MakeSubjectKeyInto(text, key.data());
  return key;
}
