// The keys of the three catalog indexes, composed from the sort keys, and
// their insertion with a tie byte that keeps equal keys apart.
#include <catalogdata/catalogdata.h>

namespace {

// Cut to length with the last byte, the tie byte, set to 0.
std::string WithTieByte(std::string key, size_t length) {
  key.resize(length, '\0');
  key.back() = '\0';
  return key;
}

}  // namespace

std::string MakeAuthorCatalogKey(std::string_view author, std::string_view title) {
  // A blank author of the form (25 blanks) is above " " and so keeps its
  // author part: 18 zero bytes that file such items first.
  if (author <= std::string_view(" ")) return WithTieByte(MakeTitleKey(title), AuthorCatalogKeyLength);
  return WithTieByte(MakeAuthorKey(author) + MakeTitleKey(title), AuthorCatalogKeyLength);
}

std::string MakeTitleCatalogKey(std::string_view author, std::string_view title) {
  return WithTieByte(MakeTitleKey(title) + MakeAuthorKey(author), TitleCatalogKeyLength);
}

std::string MakeSubjectCatalogKey(std::string_view subject, std::string_view authorCatalogKey,
                                  std::string_view titleCatalogKey) {
  std::string key = MakeSubjectKey(subject);
  std::string author(authorCatalogKey.substr(0, 8));
  author.resize(8, '\0');
  key += author;
  key += titleCatalogKey.empty() ? '\0' : titleCatalogKey[0];
  key += '\0';
  return key;
}

std::string MakeRebuildAuthorCatalogKey(std::string_view author, std::string_view title) {
  if (!author.empty() && static_cast<uint8_t>(author[0]) > ' ')
    return WithTieByte(MakeAuthorKey(author) + MakeTitleKey(title), AuthorCatalogKeyLength);
  return WithTieByte(MakeTitleKey(title), AuthorCatalogKeyLength);
}

std::string MakeRebuildSubjectCatalogKey(std::string_view subject, std::string_view author,
                                         std::string_view title) {
  return MakeSubjectKey(subject) + MakeAuthorKey(author).substr(0, 8) + MakeTitleKey(title).substr(0, 1) +
         std::string(1, '\0');
}

std::string InsertWithTieByte(IndexFile& index, std::string key, int16_t ref) {
  ClipKey(key, index.KeyLength);
  if (key.empty()) {  // no byte to tie with: one plain try
    IndexInsert(index, ref, key);
    return key;
  }
  for (int tie = 0; tie <= 255; ++tie) {
    key.back() = static_cast<char>(tie);
    IndexInsert(index, ref, key);
    if (EngineOk) break;
  }
  return key;
}
