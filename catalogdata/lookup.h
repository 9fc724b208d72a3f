// Finding entries in the catalogs, the same way for every reader of them:
// the keys a typed text and an opening letter search for, the keyword
// search's words and its run of matching entries, reading the item an
// entry leads to, and stepping past the entries a list does not show. The
// on-line catalog's screens and the web catalog both find through here, so
// a search gives the same entries in the same order in either.
//
// A catalog is named by its letter: 'A' author (AuthorIndex), 'T' title
// (TitleIndex), 'S' subject (SubjectIndex), 'K' keyword (KeywordIndex).
//
// Also the read-only way to open the file set, for a program that reads the
// catalog and must never write it.
#pragma once

#include <catalogdata/catalogdata.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key a typed text searches for in catalog 'A', 'T' or 'S': the sort
// key of the text (padded with 40 blanks) followed by zero bytes, the
// smallest key of any entry beginning with that text (24 bytes for the
// author catalog, 40 for the others).
std::string TypedSearchKey(char catalog, std::string_view text);
// The key catalog 'A', 'T' or 'S' opens at for an opening letter: the
// letter followed by 70 blanks through the catalog's sort key, so that the
// letter goes through the same articles and numbers-as-words as any title.
std::string OpeningLetterKey(char catalog, char letter);

// The words to look for in a typed text: its indexed words, or, when it
// holds none (a stop word, a letter), its first word as a beginning. Empty
// when the text holds no word at all.
std::vector<std::string> KeywordSearchWords(std::string_view text);
// The item has a word beginning with each searched word (the first one
// too, for its characters past the eighth, which the key cannot hold),
// among the texts KeywordSource takes words from. Needs the file set open.
bool ItemHasKeywordWords(const BookRecord& book, const std::vector<std::string>& words);
// Where a keyword entry lies against the run of entries whose word begins
// with the first searched word's first 8 characters: -1 before it, 0 in
// it, 1 after it.
int KeywordRunPlace(std::string_view key, const std::vector<std::string>& words);
// The word of a keyword entry as the item has it: the first of the item's
// keywords that the key holds; the key's own 8 characters otherwise.
// EngineOk as it was.
std::string ShownKeywordOf(std::string_view key, const BookRecord& book);

// A walk through one catalog's index. The references are the caller's own
// variables: the on-line catalog walks its key variables, the web catalog
// the variables of one request.
struct CatalogWalk {
  char Catalog;                           // 'A', 'T', 'S' or 'K'
  IndexFile& Index;                       // the catalog's index
  std::string& Key;                       // the key variable: position in Index
  int16_t& Ref;                           // its data reference: the subject record ('S'), else the book record
  int16_t& BookRecNo;                     // book record of the entry last read (may be Ref itself)
  BookRecord& Book;                       // the item of the entry last read
  SubjectRecord& Subject;                 // the subject entry last read ('S')
  const std::vector<std::string>& Words;  // 'K': the searched words; empty before a search
  bool Narrowed;                          // 'K': only the entries of the first word's run whose item has every word
};

// Reads the records of the entry the last index step delivered. False for
// an entry the list does not show: a subject whose item is not in
// BookRefIndex, a keyword entry whose book record is gone or is another
// item's, and in a narrowed walk an entry outside the run or of an item
// without every word.
bool ReadWalkEntry(CatalogWalk& walk);
// IndexNext (forward) or IndexPrev, past the entries ReadWalkEntry passes
// over, the records read. False, EngineOk false, at the end (of a narrowed
// walk: where the run ends).
bool StepWalk(CatalogWalk& walk, bool forward);
// The first entry at or after the first searched word that a keyword
// search shows: in the run of its word, of an item that has every word.
// True with its records read; false when there is none (Key then holds
// where the walk stopped).
bool FindFirstKeywordMatch(CatalogWalk& walk);

// The cost as the item card writes it: two decimals in a field of 11,
// halves of a cent rounded away from zero, the field's leading blanks
// removed.
std::string CardCostText(double cost);

// The files of the set a reader needs, opened read-only: a write through
// any of them fails, so nothing this reader does can change the catalog.
// In table order, each only after the one before opened; nothing drawn.
// False, with the name of the file that is missing (or too short to hold
// its header) in missing and every file of the set closed again, when one
// cannot be opened. A file that is there but cannot be read is the
// engine's stop, as for any other reader.
bool OpenCatalogFilesReadOnly(std::string& missing);
// Every open file of the set closed; a reader's handles write nothing.
void CloseCatalogFilesReadOnly();

// One file as the engine's open would give it, on a read-only descriptor,
// for a reader of files beside the set's: a record file of recLen bytes a
// record, or an index of that key length. False, with nothing open, when
// the file is not there or cannot hold its header record. Closed with the
// engine's own close: an unmodified handle writes nothing.
bool OpenRecordFileReadOnly(RecordFile& file, const std::string& name, int recLen);
bool OpenIndexReadOnly(IndexFile& index, const std::string& name, int keyLength, bool duplicates);
