// Catalog keys: the keys an item is filed under in AuthorIndex, TitleIndex
// and SubjectIndex, made from its sort keys, and the tie rule that keeps
// equal keys apart.
#pragma once

#include <catalogdata/records.h>
#include <catalogdata/sortkeys.h>
#include <engine/engine.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

constexpr int MaxItemSubjects = 5;

// The keys an item is stored under in the three catalog indexes, tie bytes
// included.
struct SavedItemKeys {
  std::string AuthorKey;                               // 24 bytes; empty = no entry
  std::string TitleKey;                                // 40 bytes; empty = no entry
  std::array<std::string, MaxItemSubjects> SubjectKeys;  // 40 bytes each; empty = no entry
};

// Tie byte 0 in each. Author: the title key alone when author <= " " (empty
// or one blank), else the author key and the first 5 bytes of the title key.
std::string MakeAuthorCatalogKey(std::string_view author, std::string_view title);
// The title key and the first 9 bytes of the author key.
std::string MakeTitleCatalogKey(std::string_view author, std::string_view title);
// The subject key, the first 8 bytes of the author-catalog key, the first
// byte of the title-catalog key.
std::string MakeSubjectCatalogKey(std::string_view subject, std::string_view authorCatalogKey,
                                  std::string_view titleCatalogKey);

// Status, RefNo, Author and Title of book record n, what its index entries
// are made of, read into book; its other fields are left as they are. For
// passes over every book, which then decode nothing else and reuse book's
// strings.
void ReadBookIndexFields(RecordFile& f, int16_t n, BookRecord& book);

// The index rebuild's forms. Author: the author part whenever the author's
// first character is above a blank (so 25 blanks give the title key alone).
std::string MakeRebuildAuthorCatalogKey(std::string_view author, std::string_view title);
// Subject: the first 8 bytes of the author key itself, whatever the
// author-catalog key holds.
std::string MakeRebuildSubjectCatalogKey(std::string_view subject, std::string_view author,
                                         std::string_view title);

// The sort keys of one item, made once for all of its catalog keys (the
// rebuild passes over every record).
// The rebuild's author test: the author's first character is above a blank.
inline bool AuthorAboveBlank(std::string_view author) {
  return !author.empty() && static_cast<uint8_t>(author[0]) > ' ';
}
struct ItemSortKeys {
  std::string AuthorKey;  // MakeAuthorKey(author): 18 bytes
  std::string TitleKey;   // MakeTitleKey(title): 30 bytes
  bool AuthorAboveBlank;  // AuthorAboveBlank(author)
};
ItemSortKeys MakeItemSortKeys(std::string_view author, std::string_view title);
// MakeTitleCatalogKey, MakeRebuildAuthorCatalogKey and
// MakeRebuildSubjectCatalogKey from the item's sort keys.
std::string TitleCatalogKeyOf(const ItemSortKeys& keys);
// MakeAuthorCatalogKey (author as given there) from the item's sort keys.
std::string AuthorCatalogKeyOf(const ItemSortKeys& keys, std::string_view author);
std::string RebuildAuthorCatalogKeyOf(const ItemSortKeys& keys);
std::string RebuildSubjectCatalogKeyOf(std::string_view subject, const ItemSortKeys& keys);
// What RebuildSubjectCatalogKeyOf takes of the item's sort keys (9 bytes:
// no allocation to keep one per item), and the key made from it.
std::string RebuildSubjectKeyTail(const ItemSortKeys& keys);
std::string RebuildSubjectCatalogKeyOf(std::string_view subject, std::string_view tail);
// The same keys made from sort keys that MakeAuthorKeyInto, MakeTitleKeyInto
// and MakeSubjectKeyInto wrote, into the caller's key (tie byte 0): no
// allocation once key has grown. tail: RebuildSubjectKeyTailLength bytes.
constexpr size_t RebuildSubjectKeyTailLength = 9;
void TitleCatalogKeyInto(const char* titleKey, const char* authorKey, std::string& key);
void RebuildAuthorCatalogKeyInto(const char* authorKey, const char* titleKey, bool authorAboveBlank,
                                 std::string& key);
void RebuildSubjectCatalogKeyInto(const char* subjectKey, const char* tail, std::string& key);
// RebuildSubjectKeyTail into tail (RebuildSubjectKeyTailLength bytes).
void RebuildSubjectKeyTailInto(const char* authorKey, const char* titleKey, char* tail);
// AuthorCatalogKeyOf into the caller's key.
void AuthorCatalogKeyInto(const char* authorKey, const char* titleKey, std::string_view author, std::string& key);
// The same part by the adding rule, from the item's author and title
// catalog keys; and a subject catalog key from the subject's own key
// (MakeSubjectKey) and such a part, so that a subject's key is made once for
// both rules.
std::string SubjectKeyTail(std::string_view authorCatalogKey, std::string_view titleCatalogKey);
std::string SubjectCatalogKeyWith(std::string_view subjectKey, std::string_view tail);

// Tie rule. Entries with equal keys are held apart by their tail: the
// candidates for a key are the key itself with its last byte (the tie byte)
// 0, then that byte string counted up by one, two, three ... as a big-endian
// number over all its bytes, and an entry takes the first candidate not in
// use. The first 256 candidates are tie bytes 0-255; from the 257th on the
// count carries into the byte before the tie byte, so the key length of the
// index stays as it is and every stored key still sorts at or after the key
// it was computed as (a walk forward from the computed key meets it, after
// at most the entries in between). Such an entry may list among the entries
// of the next computed key; the catalogs show its texts from the record, so
// only its place among near-equal keys differs. At most MaxTieTries
// candidates are tried; a key can run out of them only when its candidates
// run past the last byte string of its length (all bytes 0xFF), which a
// catalog key reaches only when nearly all of it is 0xFF: then the entry
// cannot be filed, and the save is refused before anything is written.
constexpr int32_t MaxTieTries = 65536;

// key counted up by one as a big-endian number; false (key left as all
// 0xFF) when every byte was 0xFF.
bool NextTieKey(std::string& key);
// key (cut to the index's key length, tie byte as given) := the first
// candidate at or after it that the index does not hold and taken does not
// claim (taken: keys handed out but not inserted yet; may be empty). False
// when the candidates ran out. Moves the index's current entry.
bool FindFreeTieKey(IndexFile& index, std::string& key,
                    const std::function<bool(const std::string&)>& taken = {});
// Inserts key (cut to the index's key length) under the first free
// candidate of the tie rule, starting from tie byte 0. Returns the key as
// stored; EngineOk true when an entry was added, false (nothing added, the
// computed key returned) when no candidate was free.
std::string InsertWithTieByte(IndexFile& index, std::string key, int16_t ref);
// The same in the caller's own key, which ends as the key stored; false
// (EngineOk false, nothing added, key not meaningful) when no candidate was
// free.
bool InsertWithTieByteInPlace(IndexFile& index, std::string& key, int16_t ref);
// True when stored is one of the first MaxTieTries candidates of computed
// (which has its tie byte 0): the same length, at or after it, less than
// MaxTieTries beyond it as big-endian numbers.
bool KeyWithinTies(std::string_view stored, std::string_view computed);
