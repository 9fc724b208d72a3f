// Keywords: the words of an item's texts, their 11-byte keys in
// KeywordIndex, and the inserts and removals that keep the index exact as
// items are added, changed, deleted and re-indexed.
#include <catalogdata/catalogdata.h>
#include <catalogdata/keywordecho.h>

#include <algorithm>
#include <cstring>
#include <map>

const std::array<const char*, 22> KeywordStopWords = {
    "AN", "AND", "ARE", "AS",  "AT", "BE", "BUT", "BY", "FOR", "FROM", "IN",
    "INTO", "IS", "IT", "ITS", "OF", "ON", "OR", "THE", "TO", "WAS", "WITH",
};

namespace {

// Articles and particles that lose their vowel before an apostrophe (the
// French l' d' qu' ..., the Italian dell' all' ..., the Irish O'), folded.
// The word after such an apostrophe is a keyword of its own besides the
// joined one, so «L'Étranger» is found as ETRANGER as well as LETRANGER.
constexpr std::array<std::string_view, 22> ElidedWords = {
    "L",    "D",    "J",    "M",   "N",    "S",    "T",     "C",  "O", "QU", "JUSQU", "LORSQU",
    "PUISQU", "QUOIQU", "DELL", "DALL", "NELL", "ALL", "SULL", "COLL", "QUELL", "UN",
};

bool IsApostrophe(char ch) { return ch == '\'' || ch == '`'; }

bool IsElided(std::string_view word) {
  return std::find(ElidedWords.begin(), ElidedWords.end(), word) != ElidedWords.end();
}

bool IsWordChar(uint8_t folded) { return (folded >= 'A' && folded <= 'Z') || (folded >= '0' && folded <= '9'); }

bool IsStopWord(const std::string& word) {
  if (word.size() > 4) return false;  // no stop word is longer
  // As views, so that a compare is a length test and a few bytes, not a
  // scan for the end of each stop word.
  static const auto stops = [] {
    std::array<std::string_view, KeywordStopWords.size()> views;
    std::copy(KeywordStopWords.begin(), KeywordStopWords.end(), views.begin());
    return views;
  }();
  return std::find(stops.begin(), stops.end(), std::string_view(word)) != stops.end();
}

// SortChar of every code, looked up without a call per character.
uint8_t FoldedChar(uint8_t code) {
  static const auto table = [] {
    std::array<uint8_t, 256> folded{};
    for (size_t c = 0; c < folded.size(); ++c) folded[c] = SortChar(static_cast<uint8_t>(c));
    return folded;
  }();
  return table[code];
}

std::string FirstChars(std::string_view word) {
  std::string head(word.substr(0, KeywordWordChars));
  head.resize(KeywordWordChars, ' ');
  return head;
}

thread_local std::string KeywordKey;  // the engine's key variable of the inserts and removals, per thread

}  // namespace

KeywordSourceSet ParseKeywordSource(std::string_view setting) {
  KeywordSourceSet sources{false, false, false};
  for (char ch : setting.substr(0, KeywordSourceLength)) {
    switch (ch) {
      case 'T': case 't': sources.Title = true; break;
      case 'S': case 's': sources.Subjects = true; break;
      case 'N': case 'n': sources.Notes = true; break;
      default: break;
    }
  }
  if (!sources.Title && !sources.Subjects && !sources.Notes) sources.Title = true;
  return sources;
}

KeywordSourceSet ConfiguredKeywordSources() { return ParseKeywordSource(CatalogConfig.KeywordSource); }

namespace {

// Each word of text as KeywordWords gives it, handed to each as it ends, in
// word or tail (strings kept by the caller, so that a text costs no
// allocation).
template <typename Each>
void ForEachKeywordWord(std::string_view text, bool indexed, std::string& word, std::string& tail, Each each) {
  word.clear();
  size_t elided = 0;  // where the word after an elided article begins in word; 0 for none
  auto keep = [&](const std::string& w) {
    if (!w.empty() && (!indexed || (w.size() > 1 && !IsStopWord(w)))) each(w);
  };
  auto endWord = [&] {
    keep(word);
    if (elided > 0 && elided < word.size()) {
      tail.assign(word, elided);
      keep(tail);
    }
    word.clear();
    elided = 0;
  };
  // Blanks at the end (a field is stored padded with them) end no word.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  for (char ch : text) {
    if (IsApostrophe(ch) && elided == 0 && IsElided(word)) elided = word.size();
    const uint8_t folded = FoldedChar(static_cast<uint8_t>(ch));
    if (folded == 0) continue;  // dropped: the word goes on
    if (IsWordChar(folded))
      word += static_cast<char>(folded);
    else
      endWord();
  }
  endWord();
}

}  // namespace

std::vector<std::string> KeywordWords(std::string_view text, bool indexed) {
  std::vector<std::string> words;
  words.reserve(16);  // a title, subject or notes line has fewer: no regrowing
  std::string word, tail;
  ForEachKeywordWord(text, indexed, word, tail, [&](const std::string& w) { words.push_back(w); });
  return words;
}

namespace {

struct ByRefNo {
  template <typename A, typename B>
  bool operator()(const A* a, const B& b) const { return a->RefNo < b; }
  template <typename A, typename B>
  bool operator()(const A& a, const B* b) const { return a < b->RefNo; }
  template <typename A, typename B>
  bool operator()(const A* a, const B* b) const { return a->RefNo < b->RefNo; }
};

// The buffers of one gathering, kept by the caller.
struct GatherScratch {
  std::string Seen, Word, Tail;
};

// The keyword gathering of ItemKeywords over the texts that visit hands to
// its callback one by one (title, subjects, notes, in that order): each
// keyword handed to take once, with its first 8 characters padded with
// blanks.
template <typename Visit, typename Take>
void GatherKeywords(GatherScratch& scratch, Visit visit, Take take) {
  // The first characters of each word taken, one after the other: an item
  // has a few dozen words at most.
  std::string& seen = scratch.Seen;
  seen.clear();
  visit([&](std::string_view text) {
    ForEachKeywordWord(text, true, scratch.Word, scratch.Tail, [&](const std::string& w) {
      char head[KeywordWordChars];
      const size_t length = std::min<size_t>(w.size(), KeywordWordChars);
      std::memcpy(head, w.data(), length);
      std::memset(head + length, ' ', KeywordWordChars - length);
      for (size_t at = 0; at < seen.size(); at += KeywordWordChars)
        if (std::memcmp(seen.data() + at, head, KeywordWordChars) == 0) return;
      seen.append(head, KeywordWordChars);
      take(w, head);
    });
  });
}

template <typename Visit>
std::vector<std::string> GatherKeywords(Visit visit) {
  std::vector<std::string> result;
  result.reserve(16);
  GatherScratch scratch;
  GatherKeywords(scratch, visit, [&](const std::string& w, const char*) { result.push_back(w); });
  return result;
}

// The texts of the book with reference number refNo and title, as texts
// holds them, handed to take in keyword order.
template <typename Take>
void VisitItemTexts(const CatalogTexts& texts, std::string_view title, std::string_view refNo,
                    KeywordSourceSet sources, Take take) {
  if (sources.Title) take(title);
  if (sources.Subjects) {
    auto [first, last] = std::equal_range(texts.Subjects.begin(), texts.Subjects.end(), refNo, ByRefNo{});
    for (auto it = first; it != last; ++it) take((*it)->Subject);
  }
  if (sources.Notes) {
    auto it = std::lower_bound(texts.Notes.begin(), texts.Notes.end(), refNo, ByRefNo{});
    if (it != texts.Notes.end() && (*it)->RefNo == refNo) {
      take((*it)->Line1);
      take((*it)->Line2);
    }
  }
}

// An item's own texts handed to take in keyword order.
template <typename Take>
void VisitOwnTexts(const ItemTexts& texts, KeywordSourceSet sources, Take take) {
  if (sources.Title) take(texts.Title);
  if (sources.Subjects)
    for (const std::string& subject : texts.Subjects) take(subject);
  if (sources.Notes)
    for (const std::string& line : texts.Notes) take(line);
}

// The key of the word whose first 8 characters, padded with blanks, are
// head, for the item with reference number refNo: KeywordKeyLength bytes.
void KeywordKeyInto(const char* head, std::string_view refNo, char* key) {
  PackKeyTextInto(std::string_view(head, KeywordWordChars), KeywordWordChars, key);
  const std::string_view cut = refNo.substr(0, RefNoLength);
  std::memset(key + KeywordWordBytes, ' ', RefNoLength - cut.size());
  std::memcpy(key + KeywordWordBytes + (RefNoLength - cut.size()), cut.data(), cut.size());
}

}  // namespace

std::vector<std::string> ItemKeywords(const ItemTexts& texts, KeywordSourceSet sources) {
  return GatherKeywords([&](auto take) { VisitOwnTexts(texts, sources, take); });
}

std::string MakeKeywordKey(std::string_view word, std::string_view refNo) {
  std::string key(KeywordKeyLength, '\0');
  KeywordKeyInto(FirstChars(word).data(), refNo, key.data());
  return key;
}

std::string KeywordSearchKey(std::string_view word) {
  return PackKeyText(FirstChars(word), KeywordWordChars) + std::string(RefNoLength, '\0');
}

std::string KeywordOfKey(std::string_view key) {
  std::string word;
  for (size_t group = 0; group + 3 <= std::min<size_t>(key.size(), KeywordWordBytes); group += 3) {
    const uint8_t b0 = static_cast<uint8_t>(key[group]);
    const uint8_t b1 = static_cast<uint8_t>(key[group + 1]);
    const uint8_t b2 = static_cast<uint8_t>(key[group + 2]);
    const uint8_t v[4] = {static_cast<uint8_t>(b0 >> 2), static_cast<uint8_t>(((b0 & 3) << 4) | (b1 >> 4)),
                          static_cast<uint8_t>(((b1 & 15) << 2) | (b2 >> 6)), static_cast<uint8_t>(b2 & 63)};
    for (uint8_t value : v) word += static_cast<char>(value + 0x20);
  }
  word.erase(word.find_last_not_of(' ') + 1);
  return word;
}

std::string KeywordRefNoOfKey(std::string_view key) {
  return key.size() <= KeywordWordBytes ? std::string() : std::string(key.substr(KeywordWordBytes, RefNoLength));
}

bool SameKeyword(std::string_view word, std::string_view key) {
  return PackKeyText(FirstChars(word), KeywordWordChars) == key.substr(0, KeywordWordBytes);
}

ItemTexts ItemTextsInFiles(const BookRecord& book) {
  CatalogFileSet& s = CatalogFiles;
  ItemTexts texts;
  texts.Title = book.Title;
  int16_t ref = 0;
  std::string key = book.RefNo;
  IndexFind(s.SubjectRefIndex, ref, key);
  while (EngineOk && key == book.RefNo) {
    SubjectRecord subject;
    ReadSubjectRecord(s.SubjectFile, ref, subject);
    texts.Subjects.push_back(subject.Subject);
    IndexNext(s.SubjectRefIndex, ref, key);
  }
  key = book.RefNo;
  IndexFind(s.NoteRefIndex, ref, key);
  if (EngineOk) {
    NoteRecord notes;
    ReadNoteRecord(s.NoteFile, ref, notes);
    texts.Notes = {notes.Line1, notes.Line2};
  }
  return texts;
}

bool InsertItemKeywords(const std::vector<std::string>& words, std::string_view refNo, int16_t n) {
  std::string keys;
  keys.reserve(words.size() * KeywordKeyLength);
  for (const std::string& word : words) keys += MakeKeywordKey(word, refNo);
  return InsertItemKeywordKeys(keys, n);
}

bool InsertItemKeywordKeys(std::string_view keys, int16_t n) {
  IndexFile& index = CatalogFiles.KeywordIndex;
  if (keys.empty()) return true;
  const int count = static_cast<int>(keys.size() / KeywordKeyLength);
  if (!RoomForRecords(index, count * KeywordPagesPerInsert)) return false;
  for (size_t at = 0; at < keys.size(); at += KeywordKeyLength) {
    KeywordKey.assign(keys.substr(at, KeywordKeyLength));
    IndexInsert(index, n, KeywordKey);  // refused when there: one entry per word per item
  }
  EngineOk = true;
  return true;
}

void RemoveItemKeywords(const std::vector<std::string>& words, std::string_view refNo) {
  IndexFile& index = CatalogFiles.KeywordIndex;
  for (const std::string& word : words) {
    KeywordKey = MakeKeywordKey(word, refNo);
    int16_t ref = 0;
    IndexRemove(index, ref, KeywordKey);
  }
  EngineOk = true;
}

void RemoveStoredItemKeywords(const BookRecord& book) {
  RemoveItemKeywords(ItemKeywords(ItemTextsInFiles(book), AllKeywordSources), book.RefNo);
}

namespace {

template <typename Record>
std::vector<const Record*> SortedByRefNo(const std::vector<Record>& records) {
  std::vector<const Record*> sorted;
  sorted.reserve(records.size());
  for (const Record& r : records) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), ByRefNo{});  // record order kept within a RefNo
  return sorted;
}

// A key of the keyword index with its record number as two numbers that
// order as the key's bytes and then the number: sorted without string
// compares or moves.
struct PackedEntry {
  uint64_t High;  // the key's first 8 bytes
  uint64_t Low;   // its last 3 bytes, then the record number
  bool operator<(const PackedEntry& other) const {
    return High != other.High ? High < other.High : Low < other.Low;
  }
  bool SameKey(const PackedEntry& other) const { return High == other.High && (Low >> 16) == (other.Low >> 16); }
};
static_assert(KeywordWordBytes + RefNoLength == 11, "a key packs into 8 + 3 bytes");

PackedEntry Packed(std::string_view key, int16_t ref) {
  PackedEntry e{0, 0};
  for (size_t k = 0; k < 8; ++k) e.High = e.High << 8 | static_cast<uint8_t>(key[k]);
  for (size_t k = 8; k < 11; ++k) e.Low = e.Low << 8 | static_cast<uint8_t>(key[k]);
  e.Low = e.Low << 16 | static_cast<uint16_t>(ref + 0x8000);  // negative numbers first, as int16_t orders
  return e;
}

KeywordEntry Unpacked(const PackedEntry& e) {
  std::string key(11, '\0');
  for (size_t k = 0; k < 8; ++k) key[k] = static_cast<char>(e.High >> (56 - 8 * k));
  for (size_t k = 8; k < 11; ++k) key[k] = static_cast<char>(e.Low >> (16 + 8 * (10 - k)));
  return {std::move(key), static_cast<int16_t>(static_cast<uint16_t>(e.Low) - 0x8000)};
}

}  // namespace

CatalogTexts TextsByRefNo(const std::vector<SubjectRecord>& subjects, const std::vector<NoteRecord>& notes) {
  CatalogTexts texts{SortedByRefNo(subjects), SortedByRefNo(notes)};
  texts.Notes.erase(std::unique(texts.Notes.begin(), texts.Notes.end(),
                                [](const NoteRecord* a, const NoteRecord* b) { return a->RefNo == b->RefNo; }),
                    texts.Notes.end());
  return texts;
}

namespace {

// The keys of the keywords of the texts visit hands over, for the item with
// reference number refNo, appended to keys.
template <typename Visit>
void AppendKeywordKeysOf(Visit visit, std::string_view refNo, std::string& keys) {
  static GatherScratch scratch;
  GatherKeywords(scratch, visit, [&](const std::string&, const char* head) {
    char key[KeywordKeyLength];
    KeywordKeyInto(head, refNo, key);
    keys.append(key, KeywordKeyLength);
  });
}

}  // namespace

void AppendItemKeywordKeys(const CatalogTexts& texts, std::string_view title, std::string_view refNo,
                           KeywordSourceSet sources, std::string& keys) {
  AppendKeywordKeysOf([&](auto take) { VisitItemTexts(texts, title, refNo, sources, take); }, refNo, keys);
}

void AppendItemKeywordKeys(const ItemTexts& texts, std::string_view refNo, KeywordSourceSet sources,
                           std::string& keys) {
  AppendKeywordKeysOf([&](auto take) { VisitOwnTexts(texts, sources, take); }, refNo, keys);
}

std::vector<KeywordEntry> KeywordEntriesOfData(const CatalogData& data, KeywordSourceSet sources) {
  // Only the records the sources take words from are sorted by RefNo.
  static const std::vector<SubjectRecord> noSubjects;
  static const std::vector<NoteRecord> noNotes;
  const CatalogTexts texts =
      TextsByRefNo(sources.Subjects ? data.Subjects : noSubjects, sources.Notes ? data.Notes : noNotes);
  // In key order, a key that comes twice keeping the item met first (the
  // books come in record order, so the lowest record): sorted in one go
  // rather than kept in order entry by entry.
  std::vector<PackedEntry> packed;
  packed.reserve(data.Books.size() * 8);
  std::string keys;
  for (const auto& [n, book] : data.Books) {
    keys.clear();
    AppendItemKeywordKeys(texts, book.Title, book.RefNo, sources, keys);
    for (size_t at = 0; at < keys.size(); at += KeywordKeyLength)
      packed.push_back(Packed(std::string_view(keys).substr(at, KeywordKeyLength), n));
  }
  std::sort(packed.begin(), packed.end());
  packed.erase(std::unique(packed.begin(), packed.end(),
                           [](const PackedEntry& a, const PackedEntry& b) { return a.SameKey(b); }),
               packed.end());
  std::vector<KeywordEntry> result;
  result.reserve(packed.size());
  for (const PackedEntry& e : packed) result.push_back(Unpacked(e));
  return result;
}

std::string KeywordEcho(std::string_view typed) {
  std::string shown(typed);
  for (char& ch : shown) {
    const uint8_t folded = SortChar(static_cast<uint8_t>(ch));
    if (IsWordChar(folded)) ch = static_cast<char>(folded);
  }
  return shown;
}
