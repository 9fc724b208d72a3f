// The keys of the three catalog indexes, composed from the sort keys, and
// their insertion with a tie byte that keeps equal keys apart.
#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Cut to length with the last byte, the tie byte, set to 0.
std::string WithTieByte(std::string key, size_t length) {
  key.resize(length, '\0');
  key.back() = '\0';
  return key;
}

}  // namespace

std::string MakeAuthorCatalogKey(std::string_view author, std::string_view title) {
  if (author <= std::string_view(" ")) return WithTieByte(MakeTitleKey(title), AuthorCatalogKeyLength);
  return WithTieByte(MakeAuthorKey(author) + MakeTitleKey(title), AuthorCatalogKeyLength);
}

std::string AuthorCatalogKeyOf(const ItemSortKeys& keys, std::string_view author) {
  std::string key;
  AuthorCatalogKeyInto(keys.AuthorKey.data(), keys.TitleKey.data(), author, key);
  return key;
}

void AuthorCatalogKeyInto(const char* authorKey, const char* titleKey, std::string_view author, std::string& key) {
  // A blank author of the form (25 blanks) is above " " and so keeps its
  // author part: 18 zero bytes that file such items first.
  RebuildAuthorCatalogKeyInto(authorKey, titleKey, author > std::string_view(" "), key);
}

std::string MakeTitleCatalogKey(std::string_view author, std::string_view title) {
  return TitleCatalogKeyOf(MakeItemSortKeys(author, title));
}

std::string SubjectKeyTail(std::string_view authorCatalogKey, std::string_view titleCatalogKey) {
  std::string tail(authorCatalogKey.substr(0, 8));
  tail.resize(8, '\0');
  tail += titleCatalogKey.empty() ? '\0' : titleCatalogKey[0];
  return tail;
}

std::string SubjectCatalogKeyWith(std::string_view subjectKey, std::string_view tail) {
  std::string key;
  key.reserve(subjectKey.size() + tail.size() + 1);
  key += subjectKey;
  key += tail;
  key += '\0';
  return key;
}

std::string MakeSubjectCatalogKey(std::string_view subject, std::string_view authorCatalogKey,
                                  std::string_view titleCatalogKey) {
  return SubjectCatalogKeyWith(MakeSubjectKey(subject), SubjectKeyTail(authorCatalogKey, titleCatalogKey));
}

ItemSortKeys MakeItemSortKeys(std::string_view author, std::string_view title) {
  return {MakeAuthorKey(author), MakeTitleKey(title), AuthorAboveBlank(author)};
}

void TitleCatalogKeyInto(const char* titleKey, const char* authorKey, std::string& key) {
  key.assign(titleKey, TitleKeyLength);
  key.append(authorKey, TitleCatalogKeyLength - TitleKeyLength - 1);
  key += '\0';
}

void RebuildAuthorCatalogKeyInto(const char* authorKey, const char* titleKey, bool authorAboveBlank,
                                 std::string& key) {
  if (authorAboveBlank) {
    key.assign(authorKey, AuthorKeyLength);
    key.append(titleKey, AuthorCatalogKeyLength - AuthorKeyLength - 1);
  } else {
    key.assign(titleKey, AuthorCatalogKeyLength - 1);
  }
  key += '\0';
}

void RebuildSubjectCatalogKeyInto(const char* subjectKey, const char* tail, std::string& key) {
  key.assign(subjectKey, SubjectKeyLength);
  key.append(tail, RebuildSubjectKeyTailLength);
  key += '\0';
}

std::string TitleCatalogKeyOf(const ItemSortKeys& keys) {
  std::string key;
  TitleCatalogKeyInto(keys.TitleKey.data(), keys.AuthorKey.data(), key);
  return key;
}

std::string RebuildAuthorCatalogKeyOf(const ItemSortKeys& keys) {
  std::string key;
  RebuildAuthorCatalogKeyInto(keys.AuthorKey.data(), keys.TitleKey.data(), keys.AuthorAboveBlank, key);
  return key;
}

void RebuildSubjectKeyTailInto(const char* authorKey, const char* titleKey, char* tail) {
  std::memcpy(tail, authorKey, RebuildSubjectKeyTailLength - 1);
  tail[RebuildSubjectKeyTailLength - 1] = titleKey[0];
}

std::string RebuildSubjectKeyTail(const ItemSortKeys& keys) {
  std::string tail(RebuildSubjectKeyTailLength, '\0');
  RebuildSubjectKeyTailInto(keys.AuthorKey.data(), keys.TitleKey.data(), tail.data());
  return tail;
}

std::string RebuildSubjectCatalogKeyOf(std::string_view subject, std::string_view tail) {
  return SubjectCatalogKeyWith(MakeSubjectKey(subject), tail);
}

std::string RebuildSubjectCatalogKeyOf(std::string_view subject, const ItemSortKeys& keys) {
  return RebuildSubjectCatalogKeyOf(subject, RebuildSubjectKeyTail(keys));
}

std::string MakeRebuildAuthorCatalogKey(std::string_view author, std::string_view title) {
  return RebuildAuthorCatalogKeyOf(MakeItemSortKeys(author, title));
}

std::string MakeRebuildSubjectCatalogKey(std::string_view subject, std::string_view author,
                                         std::string_view title) {
  return RebuildSubjectCatalogKeyOf(subject, MakeItemSortKeys(author, title));
}

bool NextTieKey(std::string& key) {
  for (size_t i = key.size(); i-- > 0;) {
    uint8_t& byte = reinterpret_cast<uint8_t&>(key[i]);
    if (byte != 0xFF) {
      ++byte;
      return true;
    }
    byte = 0;
  }
  // Every byte was 0xFF: nothing of this length sorts after it. The key is
  // left as it was.
  for (char& c : key) c = static_cast<char>(0xFF);
  return false;
}

bool FindFreeTieKey(IndexFile& index, std::string& key, const std::function<bool(const std::string&)>& taken) {
  ClipKey(key, index.KeyLength);
  // One walk through the entries at and after the key: they come in the
  // same order as the candidates, so each candidate is compared with the
  // first entry not below it.
  int16_t ref = 0;
  static std::string entry;  // kept: an import asks this for every key of every item
  entry = key;
  IndexSeek(index, ref, entry);
  bool have = EngineOk;
  for (int32_t tries = 0; tries < MaxTieTries; ++tries) {
    while (have && entry < key) {
      IndexNext(index, ref, entry);
      have = EngineOk;
    }
    const bool used = (have && entry == key) || (taken && taken(key));
    if (!used) return true;
    if (key.empty() || !NextTieKey(key)) return false;
  }
  return false;
}

bool InsertWithTieByteInPlace(IndexFile& index, std::string& key, int16_t ref) {
  ClipKey(key, index.KeyLength);
  if (!key.empty()) key.back() = '\0';
  // The candidates in the order FindFreeTieKey tries them, each inserted
  // straight away: an insert that meets its key there changes nothing, and
  // the first that does not is the one FindFreeTieKey would have chosen.
  // One descent per candidate instead of a search and then an insert.
  for (int32_t tries = 0; tries < MaxTieTries; ++tries) {
    IndexInsert(index, ref, key);
    if (EngineOk) return true;
    if (key.empty() || !NextTieKey(key)) break;
  }
  EngineOk = false;
  return false;
}

std::string InsertWithTieByte(IndexFile& index, std::string key, int16_t ref) {
  ClipKey(key, index.KeyLength);
  if (!key.empty()) key.back() = '\0';
  std::string candidate = key;
  return InsertWithTieByteInPlace(index, candidate, ref) ? candidate : key;
}

bool KeyWithinTies(std::string_view stored, std::string_view computed) {
  if (stored.size() != computed.size() || stored < computed) return false;
  // stored - computed, as big-endian numbers, below MaxTieTries.
  int64_t difference = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    difference = difference * 256 + static_cast<uint8_t>(stored[i]) - static_cast<uint8_t>(computed[i]);
    if (difference >= MaxTieTries) return false;
  }
  return true;
}

void ReadBookIndexFields(RecordFile& f, int16_t n, BookRecord& book) {
  if (f.File.RecLen != BookRecordSize) ProgramMistake("ReadBookIndexFields: " + f.File.Name + " is no book file");
  BookImage image;
  RecFileRead(f, n, image.data());
  auto text = [&](int at, int max, std::string& to) { to.assign(FieldTextView(image.data() + at, max)); };
  book.Status = GetWord(image.data());
  text(2, RefNoLength, book.RefNo);
  text(8, AuthorLength, book.Author);
  text(34, TitleLength, book.Title);
}
