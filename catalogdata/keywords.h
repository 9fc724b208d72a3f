// Keywords: the keyword index, its keys and the words of an item.
//
// KeywordIndex holds one entry per word per item. Its 11-byte key:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       6     the word's first 8 characters in the sort alphabet, padded
//                 with blanks and packed as the sort keys are (PackKeyText)
//   6       5     the item's RefNo as stored, right-aligned in blanks
//
// The data reference is the item's book record number. So the index lists
// words in filing order and, under one word, items in reference-number
// order; the key is unique because each word is kept once per item.
//
// Words. A text is folded through SortCharTable: accented letters become
// their plain capitals (so «Misérables» is MISERABLES), characters the table
// drops (' , ! $ " ` and the symbols) vanish without splitting a word (so
// «O'Brien» is OBRIEN and «Children's» CHILDRENS), and everything else that
// is neither a letter nor a digit (blanks, hyphens, the other punctuation)
// ends a word. A word is a run of letters and digits. Words of one character
// and the stop words (KeywordStopWords) are not indexed. Words agreeing in
// their first 8 characters are one keyword: the key cannot tell them apart.
//
// Which texts of an item: the letters of KeywordSource (line 9 of SHLV.CNF),
// in any of its three places, upper or lower case: T the title, S the
// subject lines, N the two notes lines. Other characters are ignored; a
// setting without any of the three letters (missing, blank, "...") means T.
// A changed setting applies to the items stored after it; "Rebuild indexes"
// re-creates the index under it for all.
//
// Room. The index can have at most 32,767 pages (MaxRecordSlots). One insert
// can add a page at every level of the tree and a new root, so an item's n
// keywords are stored only when n * (MaxDepth + 1) pages are left; otherwise
// none of them is, the item is saved all the same, and the index stays
// sound but incomplete (shelvox-check tells so; the rebuild fills it again
// as far as the room goes).
#pragma once

#include <catalogdata/records.h>
#include <engine/engine.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr int KeywordWordChars = 8;  // characters of a word the key holds
constexpr int KeywordWordBytes = 6;  // those characters packed
constexpr int KeywordPagesPerInsert = MaxDepth + 1;  // pages one insert can add, at most

// The stop list, folded (upper case).
extern const std::array<const char*, 22> KeywordStopWords;

// The three sources of KeywordSource.
struct KeywordSourceSet {
  bool Title = true;      // T: the title
  bool Subjects = false;  // S: the subject lines
  bool Notes = false;     // N: the notes lines
};
constexpr KeywordSourceSet AllKeywordSources = {true, true, true};

// The setting's letters; none of T, S, N gives the title alone.
KeywordSourceSet ParseKeywordSource(std::string_view setting);
// ParseKeywordSource of CatalogConfig.KeywordSource.
KeywordSourceSet ConfiguredKeywordSources();

// Every word of text, folded, in order, at full length (duplicates kept);
// with indexed true only those indexed (no one-character words, no stop
// words).
std::vector<std::string> KeywordWords(std::string_view text, bool indexed = true);

// The texts of an item that keywords can come from.
struct ItemTexts {
  std::string Title;                  // the book record's Title
  std::vector<std::string> Subjects;  // each subject record's Subject, in record order
  std::vector<std::string> Notes;     // the notes record's two lines; empty without notes
};

// The item's indexed words from the chosen sources (title, subjects, notes
// in that order), each keyword once: the first word met with its first 8
// characters.
std::vector<std::string> ItemKeywords(const ItemTexts& texts, KeywordSourceSet sources);

// The 11-byte key of word (folded, as KeywordWords gives it) for the item
// with reference number refNo.
std::string MakeKeywordKey(std::string_view word, std::string_view refNo);
// The smallest key of any word beginning with the folded text word: its 8
// characters packed, then five zero bytes.
std::string KeywordSearchKey(std::string_view word);
// The word part of a key as text (up to 8 characters, no trailing blanks)
// and its RefNo part.
std::string KeywordOfKey(std::string_view key);
std::string KeywordRefNoOfKey(std::string_view key);
// True when the item's word and the key's word are one keyword.
bool SameKeyword(std::string_view word, std::string_view key);

// The item's texts as the open file set holds them: the book's title, its
// subject records through SubjectRefIndex, its notes through NoteRefIndex.
ItemTexts ItemTextsInFiles(const BookRecord& book);

// With the file set open. Inserts the keys of words for the item (RefNo
// refNo, book record n) when the index has room for all of them, and
// returns true; false, with nothing inserted, when it has not. A key already
// there is left as it is.
bool InsertItemKeywords(const std::vector<std::string>& words, std::string_view refNo, int16_t n);
// The same for keys made already, KeywordKeyLength bytes each, one after
// the other.
bool InsertItemKeywordKeys(std::string_view keys, int16_t n);
// Removes the keys of words for the item; keys that are not there are
// passed over.
void RemoveItemKeywords(const std::vector<std::string>& words, std::string_view refNo);
// The item's old words out, before its subject and notes records and its
// book record change or go: every word of every source, so that entries
// stored under an earlier KeywordSource go as well. book: as stored.
void RemoveStoredItemKeywords(const BookRecord& book);

// One entry of the keyword index.
struct KeywordEntry {
  std::string Key;  // 11 bytes
  int16_t Ref;      // book record number
  bool operator==(const KeywordEntry&) const = default;
};
// The live records of the three data files, as a full pass reads them.
struct CatalogData {
  std::vector<std::pair<int16_t, BookRecord>> Books;  // record number, record; live ones, ascending
  std::vector<SubjectRecord> Subjects;                // live, in record order
  std::vector<NoteRecord> Notes;                      // live, in record order
};
// The subjects and notes of the data files by RefNo, for a pass over the
// books: subjects in record order, the first notes record of each RefNo.
// It points into the records it was made from, which must outlive it.
struct CatalogTexts {
  std::vector<const SubjectRecord*> Subjects;  // by RefNo, each RefNo's in record order
  std::vector<const NoteRecord*> Notes;        // by RefNo, the first of each RefNo
};
CatalogTexts TextsByRefNo(const std::vector<SubjectRecord>& subjects, const std::vector<NoteRecord>& notes);
// The keys (MakeKeywordKey) of those keywords of the book with that title
// and RefNo, appended to keys, KeywordKeyLength bytes each: no allocation
// once keys has grown.
void AppendItemKeywordKeys(const CatalogTexts& texts, std::string_view title, std::string_view refNo,
                           KeywordSourceSet sources, std::string& keys);
// The same for the keywords of an item's own texts (ItemKeywords), as an
// item being stored has them.
void AppendItemKeywordKeys(const ItemTexts& texts, std::string_view refNo, KeywordSourceSet sources,
                           std::string& keys);
// The exact keyword index for the data: the entries of every live book in
// record order, its subjects being the live subject records of its RefNo and
// its notes the first live notes record of its RefNo; a key met twice (a
// second live book with the same RefNo) kept for the first. Sorted by key.
std::vector<KeywordEntry> KeywordEntriesOfData(const CatalogData& data, KeywordSourceSet sources);
