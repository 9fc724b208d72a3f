// shelvox-opac: the catalog on the library's network, a small web server
// run in a library folder. Readers search and browse the catalogs from a
// phone or a browser; every page is made on the server as plain HTML with
// one stylesheet, and no page needs a script.
//
// Read-only by construction: each request opens the catalog files (and,
// in a library that lends, the loan file and its index) read-only under
// the library's shared lock (so it sees every commit made before it),
// reads, and closes them again. No request names a file: the
// paths a request may give are the fixed routes below, and everything
// else is answered from memory.
//
//   ROUTE        ARGUMENTS                         PAGE
//   /            -                                 search box, letters to browse from
//   /search      type, q, after | before           entries found, in catalog order, 20 a page
//   /browse      type, letter, after | before      a catalog from a letter, like a card drawer
//   /item        ref                               an item's card
//   /style.css   -                                 the stylesheet
//
// type: keyword (the default), title, author, subject. after and before:
// the hex key of the entry a page follows or precedes (the links of the
// pages make them). Texts arrive percent-encoded UTF-8 and go to code page
// 437 as the catalog stores them; everything shown is code page 437 made
// UTF-8 and escaped.
#pragma once

#include <catalogdata/lookup.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One answer to a request.
struct OpacAnswer {
  int Status = 200;                 // HTTP status
  std::string ContentType;          // "text/html; charset=utf-8", "text/css; charset=utf-8"
  std::string Body;                 // the page
  bool Cacheable = false;           // the stylesheet: kept by the browser for an hour
  int RetryAfterSeconds = 0;        // 503: when to try again; 0 none
};

using RequestArgs = std::vector<std::pair<std::string, std::string>>;  // name, value as sent (still percent-encoded)

// The answer to a request: method, path and query arguments exactly as
// they came. Safe to call from several threads: the catalog is read by
// one request at a time.
OpacAnswer AnswerRequest(std::string_view method, std::string_view path, const RequestArgs& args);

// --- limits ---------------------------------------------------------------

constexpr int PageEntries = 20;          // entries on one result page
constexpr size_t MaxQueryChars = 100;    // characters of a search text
constexpr int LockWaitMs = 15000;        // how long a request waits for a writer's commit

// --- decoding and escaping ------------------------------------------------

// Percent-decoding of a query value ('+' is a blank). False for a '%' not
// followed by two hex digits.
bool PercentDecode(std::string_view in, std::string& out);
// The text with & < > " ' written as character references.
std::string HtmlEscape(std::string_view utf8);
// A value for a query string: everything but letters, digits and - . _ ~
// percent-encoded, blanks as '+'.
std::string UrlEncode(std::string_view utf8);
// Valid UTF-8 (no overlong forms, no surrogates) to code page 437 for a
// search: composed, letters without a code page 437 form transliterated
// (Š to S), what still has no form and the control characters made
// blanks. False when the bytes are not valid UTF-8.
bool SearchTextToCp437(std::string_view utf8, std::string& cp437);
// Code page 437 to UTF-8 for a page, trailing blanks dropped.
std::string ShownText(std::string_view cp437);
std::string HexOf(std::string_view bytes);
bool BytesOfHex(std::string_view hex, std::string& bytes);  // false: not an even run of hex digits

// --- reading the catalog (one request at a time, under the shared lock) ----

// One entry of a list.
struct ListEntry {
  std::string Key;      // the entry's key in its index: pages begin after or before it
  BookRecord Book;      // the item
  std::string Heading;  // the subject ('S') or the word as the item has it ('K'); empty otherwise
  std::string OnLoan;   // "On loan, due MM/DD/YYYY" while the item is out at the desk; empty otherwise
};

enum class ListStart { At, After, Before };

struct ListPage {
  bool Empty = false;           // the catalog has no entry at all (or no match, for a keyword search)
  bool PastEnd = false;         // nothing files at or after the text: the page shows the catalog's last entry
  std::vector<ListEntry> Entries;
  bool MoreBefore = false;      // an entry precedes the first one shown
  bool MoreAfter = false;       // an entry follows the last one shown
};

// The item of a reference number, as its card shows it.
struct ItemCard {
  bool Found = false;
  BookRecord Book;
  ItemTexts Texts;  // subjects in SubjectRefIndex order, the notes lines (empty without notes)
  std::string OnLoan;  // as ListEntry's
};

enum class ReadOutcome {
  Done,         // read
  Busy,         // a writer's commit did not end within LockWaitMs
  NeedsRepair,  // a change was cut off by a crash: the catalog must be repaired first
  Missing,      // a catalog file is missing (Problem names it)
  Failed,       // the engine stopped on a file it could not read (Problem says why)
};

// The page of catalog ('A', 'T', 'S', 'K') that start and key give: At the
// key (a search or opening key; for 'K' the first match of words), After
// or Before the entry of that key.
ReadOutcome ReadListPage(char catalog, const std::vector<std::string>& words, ListStart start,
                         const std::string& key, ListPage& page, std::string& problem);
ReadOutcome ReadItemCard(const std::string& refNo, ItemCard& card, std::string& problem);

// --- the program ------------------------------------------------------------

int OpacMain(int argc, char** argv);
