// MARC 21 records coming in: from a file (shelvox-import) or from another
// library's catalog over the network (the add form's look-up and
// shelvox-copycat). Records from outside are hostile until checked, so an
// ISO 2709 record's structure is checked here before YAZ sees a byte of it;
// YAZ then decodes it (UTF-8 or MARC-8) and writes it as MARCXML, which is
// walked into a MarcRecord; and the record is mapped to an item's fields.
//
// ISO 2709, as checked (offsets from the record's first byte):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       5     record length, digits: the whole record, terminator included
//   5       5     status, type (06), level (07), control, coding (09: blank
//                 MARC-8, "a" UTF-8)
//   10      1     indicator count, a digit
//   11      1     subfield code length, a digit from 1 (the delimiter counts)
//   12      5     base address of data, digits: offset of the first field
//   17      3     encoding level, cataloguing form, multipart level
//   20      4     entry map: length of "field length", of "starting
//                 position" (digits 1 to 9), then two more characters
//   24      n*e   directory, entries of e = 3 + the two lengths above: tag,
//                 field length, starting position (digits)
//   base-1  1     field terminator 0x1E ending the directory
//   base    ...   the fields, each ending in 0x1E
//   len-1   1     record terminator 0x1D
//
// A record passes when each of these holds: the length is digits, at least
// 26, and not past the end of the bytes; the record ends in 0x1D; the base
// address is digits, lies after the leader and before the terminator, and
// the byte before it is 0x1E; the directory is a whole number of entries;
// every entry's tag is letters or digits, its numbers are digits, its field
// lies inside the data (before the record terminator), is not empty, ends
// in 0x1E, and a data field (tag not 00X) holds at least its indicators.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct MarcField {
  std::string Tag;                                      // "001", "245" ...
  std::string Data;                                     // a control field's text
  std::string Indicators;                               // a data field's two indicators ("" for a control field)
  std::vector<std::pair<char, std::string>> Subfields;  // a data field's subfields, UTF-8
};

struct MarcRecord {
  std::string Leader;             // 24 characters as YAZ gives them back
  std::vector<MarcField> Fields;  // in record order
};

// The structure of the ISO 2709 record at the start of bytes: "" when it
// passes the checks above, else the first fault in words. length is the
// record length its leader gives (0 when the leader has none to give), so
// a caller can step over a bad record whose length is sound.
std::string Iso2709StructureProblem(std::string_view bytes, size_t& length);

// The ISO 2709 record at the start of bytes (structure checked first),
// decoded from MARC-8 when leader/09 is blank, from charset when one is
// given (a server's records that say otherwise), else from UTF-8. False,
// with the reason in problem, when it is refused.
bool ReadIso2709Record(std::string_view bytes, const std::string& charset, MarcRecord& record,
                       std::string& problem, size_t& length);

// Every <record> of MARCXML text (a collection, an SRU response or a lone
// record), in order. False, with the reason, when the text is not
// well-formed XML; a record YAZ cannot take is an entry of bad (its number
// among the records, from 1), the others go on.
// xml, when given, gets every record's own XML text, the bad ones too, in
// order (for a reject file).
bool ReadMarcXmlRecords(std::string_view text, std::vector<MarcRecord>& records, std::vector<int>& bad,
                        std::string& problem, int& problemLine, std::vector<std::string>* xml = nullptr);

// YAZ lives in a module of the MARC library opened on the first record read
// or written (marc/yazmodule.h): a program that reads no MARC never maps it.
// MarcModuleOpen opens it now: false, with the reason in words ("the MARC
// module cannot be loaded: ..."), when it cannot be; the readers and the
// writer give the same reason as their problem then.
bool MarcModuleOpen(std::string& problem);

// The record written by YAZ from its leader and fields in order (a field
// with no indicators is a control field): ISO 2709, or one MARCXML <record>
// when xml. False, with the reason, when YAZ cannot write it.
bool WriteMarcRecord(const MarcRecord& record, bool xml, std::string& bytes, std::string& problem);

bool LooksLikeMarcXml(std::string_view bytes);  // the first thing past blanks is "<"
bool LooksLikeIso2709(std::string_view bytes);  // a leader: five digits, ... "4500"

// ---------------------------------------------------------------------------
// ISBNs
// ---------------------------------------------------------------------------

// An ISBN as typed or scanned: ten or thirteen characters once hyphens and
// blanks are dropped, digits (an ISBN-10 may end in X). Bad says why not,
// in words (a wrong check digit names the one it should have).
struct Isbn {
  std::string Given;   // the characters that count, hyphens dropped
  std::string Isbn13;  // the 13-digit form
  std::string Isbn10;  // the 10-character form; "" for a 979 ISBN
  std::string Bad;     // "" when sound
};
Isbn ParseIsbn(std::string_view text);
// The ISBN at the start of a 020 $a ("0261102214 (pbk.)"); "" when none is
// sound.
std::string IsbnInSubfield(std::string_view text);

// ---------------------------------------------------------------------------
// The mapping of a bibliographic record to an item's fields
// ---------------------------------------------------------------------------

// The fields of an item, in the order of the import's columns.
enum class ImportColumn {
  RefNo, Date, Author, Title, Publisher, Copyright, Source, Cost, Notes1, Notes2,
  ClassNo, CallLetters, Subject1, Subject2, Subject3, Subject4, Subject5,
};
constexpr int ImportColumnCount = 17;

constexpr size_t MappedNoteLines = 2;  // the notes lines of an item

// What a record gives an item, UTF-8, before any check of the catalog's
// widths: every note and subject the record holds, each with its tag.
struct MappedItem {
  std::array<std::string, ImportColumnCount> Fields{};  // by ImportColumn; notes and subjects left empty
  std::array<int, ImportColumnCount> TagOf{};           // by ImportColumn: the tag it came from; 0 none
  bool CallLettersGiven = false;                        // 090/092 was there (blank $b: blank call letters)
  std::vector<std::string> Notes;                       // 500 $a, then the ISBN/LCCN line (see IdentifierNote)
  std::vector<std::string> Subjects;                    // 600, 610, 611, 630, 650, 651, 655 as catalogs show them
  std::string Isbn;                                     // 020 $a as kept, hyphens dropped; "" none
  std::string Lccn;                                     // 010 $a, blanks dropped; "" none
};

// Which fields a mapping takes. A file of this library's own export gives
// its reference number, dates, source, cost and call letters back; a record
// from another library's catalog gives only what describes the book.
enum class MarcOrigin { OwnExport, OtherCatalog };

// Authority, classification, holdings and community records (leader/06
// z, w, u v x y, q) describe no item.
bool IsBibliographic(const MarcRecord& record);
// The mapping rules, in the order of the fields (the manual has the table).
MappedItem MapMarcRecord(const MarcRecord& record, MarcOrigin origin);

// The notes line that keeps the ISBN and the LCCN with an item: "ISBN
// 9780261102217 LCCN 76012345", either part alone. A notes line of exactly
// this form is written back as 020 and 010 by the export, and the ISBN is
// read back by IsbnOfNote (canonical 13 digits; "" for another line).
std::string IdentifierNote(const std::string& isbn, const std::string& lccn);
bool ParseIdentifierNote(std::string_view line, std::string& isbn, std::string& lccn);
std::string IsbnOfNote(std::string_view line);

// Without the ISBD punctuation at its end: " /", " :", " ;", " =", ",", and
// a final "." that ends no abbreviation or initial.
std::string WithoutIsbd(std::string_view text);
