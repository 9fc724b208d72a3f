// The catalog keys recomputed: every entry of the author, title and subject
// catalogs must carry the key its record gives (under the adding rule or
// the rebuild's, its tie aside) and lead to a live record, and every live
// record must have exactly one entry in each catalog it belongs to.
#include "shelvox-check.h"

#include <catalogdata/catalogdata.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t MaxListed = 20;  // findings listed per index; the rest are counted

// The sort keys of one book, held in place: the passes below read those of
// every book.
struct BookSortKeys {
  char Author[AuthorKeyLength];  // MakeAuthorKey
  char Title[TitleKeyLength];    // MakeTitleKey
  bool AuthorAboveBlank;         // as ItemSortKeys has it
};

// RefNo -> live book record (the first, should there be two), by the
// OrderedNumber of the RefNo: open addressing in one array, a look-up
// mostly one probe with no node to follow.
class BookTable {
 public:
  void Reserve(size_t books) {
    size_t size = 16;
    while (size < 2 * books) size *= 2;
    Slots.assign(size, {});
  }
  // The first n given for a number stays.
  void Add(uint64_t number, int16_t n) {
    Slot& s = Slots[SlotOf(number)];
    if (s.Plus1 == 0) s = {number, static_cast<int32_t>(n) + 1};
  }
  int16_t Of(uint64_t number) const {
    if (Slots.empty()) return -1;
    const Slot& s = Slots[SlotOf(number)];
    return s.Plus1 == 0 ? int16_t{-1} : static_cast<int16_t>(s.Plus1 - 1);
  }

 private:
  struct Slot {
    uint64_t Number = 0;
    int32_t Plus1 = 0;  // the record number + 1; 0: empty
  };
  // The slot holding number, or the empty one where it would go.
  size_t SlotOf(uint64_t number) const {
    const size_t mask = Slots.size() - 1;
    size_t at = static_cast<size_t>((number * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (Slots[at].Plus1 != 0 && Slots[at].Number != number) at = (at + 1) & mask;
    return at;
  }
  std::vector<Slot> Slots;
};

struct KeyCheckState {
  BookTable BookOfRefNo;
  std::vector<BookSortKeys> SortKeys;          // of each live book, by record number
  std::vector<const BookRecord*> BookAt;       // live books by record number; nullptr: none
  std::vector<const SubjectRecord*> SubjectAt; // live subjects by record number; nullptr: none
} Keys;

// Which files are compared: those found sound.
std::function<bool(CatalogFileId)> Sound;

// The live records as the check read them, by record number.
void TakeRecords() {
  const CatalogData& data = RecordsRead().Data;
  const std::vector<int16_t>& subjectNumbers = RecordsRead().SubjectNumbers;
  const bool books = Sound(CatalogFileId::BookFile), subjects = Sound(CatalogFileId::SubjectFile);
  const size_t bookSlots = books && !data.Books.empty() ? static_cast<size_t>(data.Books.back().first) + 1 : 1;
  Keys.SortKeys.assign(bookSlots, {});
  Keys.BookAt.assign(bookSlots, nullptr);
  if (books) {
    Keys.BookOfRefNo.Reserve(data.Books.size());
    for (const auto& [n, book] : data.Books) {
      // From the records themselves, so that a wrong reference index (its own
      // finding) is not taken for wrong subject keys. The first of two
      // books with one RefNo stays.
      Keys.BookOfRefNo.Add(OrderedNumber(book.RefNo), n);
      // Every key of a book is composed from these two: made once per book.
      BookSortKeys& keys = Keys.SortKeys[static_cast<size_t>(n)];
      MakeAuthorKeyInto(book.Author, keys.Author);
      MakeTitleKeyInto(book.Title, keys.Title);
      keys.AuthorAboveBlank = AuthorAboveBlank(book.Author);
      Keys.BookAt[static_cast<size_t>(n)] = &book;
    }
  }
  const size_t subjectSlots =
      subjects && !subjectNumbers.empty() ? static_cast<size_t>(subjectNumbers.back()) + 1 : 1;
  Keys.SubjectAt.assign(subjectSlots, nullptr);
  if (subjects)
    for (size_t k = 0; k < data.Subjects.size(); ++k)
      Keys.SubjectAt[static_cast<size_t>(subjectNumbers[k])] = &data.Subjects[k];
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string Shown(const std::string& refNo) {
  const size_t start = refNo.find_first_not_of(' ');
  return start == std::string::npos ? refNo : refNo.substr(start);
}

// Findings for one index, the first MaxListed of them in full.
struct Findings {
  std::vector<std::string> Lines;
  size_t Unlisted = 0;
  void Add(std::string line) {
    if (Lines.size() < MaxListed)
      Lines.push_back(std::move(line));
    else
      ++Unlisted;
  }
  std::vector<std::string> Done() {
    if (Unlisted > 0) Lines.push_back("... and " + std::to_string(Unlisted) + " more");
    return Lines;
  }
};

// The keys of a book under the adding rule and the rebuild's, from its sort keys.
// Into key, a string the caller keeps: no allocation per book.
using BookKeyOf = void (*)(const BookSortKeys& keys, const BookRecord& book, std::string& key);

void AddingAuthorKey(const BookSortKeys& keys, const BookRecord& b, std::string& key) {
  AuthorCatalogKeyInto(keys.Author, keys.Title, b.Author, key);
}
void RebuildAuthorKey(const BookSortKeys& keys, const BookRecord&, std::string& key) {
  RebuildAuthorCatalogKeyInto(keys.Author, keys.Title, keys.AuthorAboveBlank, key);
}
void TitleKeyOf(const BookSortKeys& keys, const BookRecord&, std::string& key) {
  TitleCatalogKeyInto(keys.Title, keys.Author, key);
}

// The live book record of a RefNo; -1 for none.
int16_t BookOf(std::string_view refNo) { return Keys.BookOfRefNo.Of(OrderedNumber(refNo)); }

template <typename Record>
const Record* At(const std::vector<const Record*>& at, int16_t n) {
  return n >= 0 && static_cast<size_t>(n) < at.size() ? at[static_cast<size_t>(n)] : nullptr;
}

// How many entries lead to each record, by record number.
struct Seen {
  std::vector<int> Count;
  explicit Seen(int16_t slots) : Count(static_cast<size_t>(std::max<int16_t>(slots, 1)), 0) {}
  void Add(int16_t n) {
    if (n >= 0 && static_cast<size_t>(n) < Count.size()) ++Count[static_cast<size_t>(n)];
  }
  int Of(int16_t n) const { return n >= 0 && static_cast<size_t>(n) < Count.size() ? Count[static_cast<size_t>(n)] : 0; }
};

// A book catalog (author or title): every entry against its book, every
// book against its entries. stored: the key each book is filed under (a
// view into entries).
std::vector<std::string> CheckBookCatalog(const IndexEntries& entries, const char* what,
                                          BookKeyOf addingKey, BookKeyOf rebuildKey,
                                          std::vector<std::string_view>& stored) {
  stored.assign(Keys.BookAt.size(), {});
  std::string computed, rebuilt;
  Findings f;
  Seen seen(static_cast<int16_t>(Keys.SortKeys.size()));
  for (const auto& [key, ref] : entries) {
    const BookRecord* book = At(Keys.BookAt, ref);
    if (book == nullptr) {
      f.Add(std::string(what) + " entry " + Hex(key) + " leads to book record " + std::to_string(ref) +
            ", which is not a live record");
      continue;
    }
    seen.Add(ref);
    stored[static_cast<size_t>(ref)] = key;
    const BookRecord& b = *book;
    const BookSortKeys& keys = Keys.SortKeys[static_cast<size_t>(ref)];
    addingKey(keys, b, computed);
    if (KeyWithinTies(key, computed)) continue;
    rebuildKey(keys, b, rebuilt);
    if (KeyWithinTies(key, rebuilt)) continue;
    f.Add(std::string(what) + " entry " + Hex(key) + " leads to book record " + std::to_string(ref) +
          " (reference number " + Shown(b.RefNo) + "), whose record gives the key " + Hex(computed));
  }
  const std::vector<std::pair<int16_t, BookRecord>> none;
  for (const auto& [n, b] : Sound(CatalogFileId::BookFile) ? RecordsRead().Data.Books : none) {
    const int count = seen.Of(n);
    if (count == 0)
      f.Add("book record " + std::to_string(n) + " (reference number " + Shown(b.RefNo) + ") has no " + what +
            " entry");
    else if (count > 1)
      f.Add("book record " + std::to_string(n) + " (reference number " + Shown(b.RefNo) + ") has " +
            std::to_string(count) + " " + what + " entries");
  }
  return f.Done();
}

std::vector<std::string> CheckSubjectCatalog(const std::vector<std::string_view>& authorKeys,
                                             const std::vector<std::string_view>& titleKeys) {
  Findings f;
  Seen seen(static_cast<int16_t>(Keys.SubjectAt.size()));
  // The key of each distinct heading, made once: headings repeat. By views
  // into the subject records, which outlive the check.
  std::unordered_map<std::string_view, std::string> subjectKeys;
  std::string rebuilt;
  for (const auto& [key, ref] : EntriesRead(CatalogFileId::SubjectIndex)) {
    const SubjectRecord* subject = At(Keys.SubjectAt, ref);
    if (subject == nullptr) {
      f.Add("subject entry " + Hex(key) + " leads to subject record " + std::to_string(ref) +
            ", which is not a live record");
      continue;
    }
    seen.Add(ref);
    const SubjectRecord& s = *subject;
    const int16_t bookNo = BookOf(s.RefNo);
    const BookRecord* book = At(Keys.BookAt, bookNo);
    if (book == nullptr) {
      f.Add("subject entry " + Hex(key) + " leads to subject record " + std::to_string(ref) +
            " of reference number " + Shown(s.RefNo) + ", which has no book record");
      continue;
    }
    const BookRecord& b = *book;
    const BookSortKeys& keys = Keys.SortKeys[static_cast<size_t>(bookNo)];
    // Composed from the item's keys as computed, by the rebuild's rule or the
    // adding rule, or from its keys as filed (a tie carried far enough
    // reaches the bytes the subject key takes). The subject's own key is
    // made once for all three.
    auto made = subjectKeys.find(s.Subject);
    if (made == subjectKeys.end()) made = subjectKeys.emplace(std::string_view(s.Subject), MakeSubjectKey(s.Subject)).first;
    const std::string& subjectKey = made->second;
    char tail[RebuildSubjectKeyTailLength];
    RebuildSubjectKeyTailInto(keys.Author, keys.Title, tail);
    RebuildSubjectCatalogKeyInto(subjectKey.data(), tail, rebuilt);
    if (KeyWithinTies(key, rebuilt)) continue;
    std::string authorKey, titleKey;
    AuthorCatalogKeyInto(keys.Author, keys.Title, b.Author, authorKey);
    TitleCatalogKeyInto(keys.Title, keys.Author, titleKey);
    const std::string computed = SubjectCatalogKeyWith(subjectKey, SubjectKeyTail(authorKey, titleKey));
    if (KeyWithinTies(key, computed)) continue;
    const std::string_view a = authorKeys[static_cast<size_t>(bookNo)];
    const std::string_view t = titleKeys[static_cast<size_t>(bookNo)];
    if (!a.empty() && !t.empty() && KeyWithinTies(key, SubjectCatalogKeyWith(subjectKey, SubjectKeyTail(a, t))))
      continue;
    f.Add("subject entry " + Hex(key) + " leads to subject record " + std::to_string(ref) +
          " (reference number " + Shown(s.RefNo) + "), whose record gives the key " + Hex(computed));
  }
  const CatalogData& data = RecordsRead().Data;
  const size_t subjects = Sound(CatalogFileId::SubjectFile) ? data.Subjects.size() : 0;
  for (size_t k = 0; k < subjects; ++k) {
    const SubjectRecord& s = data.Subjects[k];
    const int16_t n = RecordsRead().SubjectNumbers[k];
    // A subject whose item has no book record gets no entry from a rebuild.
    if (BookOf(s.RefNo) < 0) continue;
    const int count = seen.Of(n);
    if (count == 0)
      f.Add("subject record " + std::to_string(n) + " (reference number " + Shown(s.RefNo) +
            ") has no subject entry");
    else if (count > 1)
      f.Add("subject record " + std::to_string(n) + " (reference number " + Shown(s.RefNo) + ") has " +
            std::to_string(count) + " subject entries");
  }
  return f.Done();
}

}  // namespace

void CheckCatalogKeys(const std::function<bool(CatalogFileId)>& sound,
                      const std::function<void(CatalogFileId, const std::string&)>& report) {
  // Each catalog is compared when the files it needs passed their own
  // checks; what a damaged file holds is reported already.
  auto all = [&sound](std::initializer_list<CatalogFileId> ids) {
    for (CatalogFileId id : ids)
      if (!sound(id)) return false;
    return true;
  };
  const bool author = all({CatalogFileId::BookFile, CatalogFileId::AuthorIndex});
  const bool title = all({CatalogFileId::BookFile, CatalogFileId::TitleIndex});
  const bool subject = all({CatalogFileId::BookFile, CatalogFileId::SubjectFile, CatalogFileId::SubjectIndex});
  if (!author && !title && !subject) return;
  Keys = KeyCheckState{};
  Sound = sound;
  TakeRecords();

  // The keys the items are filed under, for the subject keys composed from them.
  std::vector<std::string_view> authorKeys, titleKeys;  // by book record number; empty: no entry
  const std::vector<std::string> authorFound =
      CheckBookCatalog(EntriesRead(CatalogFileId::AuthorIndex), "author", AddingAuthorKey, RebuildAuthorKey, authorKeys);
  const std::vector<std::string> titleFound =
      CheckBookCatalog(EntriesRead(CatalogFileId::TitleIndex), "title", TitleKeyOf, TitleKeyOf, titleKeys);
  if (author)
    for (const std::string& line : authorFound) report(CatalogFileId::AuthorIndex, line);
  if (title)
    for (const std::string& line : titleFound) report(CatalogFileId::TitleIndex, line);
  if (subject)
    for (const std::string& line : CheckSubjectCatalog(authorKeys, titleKeys))
      report(CatalogFileId::SubjectIndex, line);
  Keys = KeyCheckState{};
}
