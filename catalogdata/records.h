// The three record layouts of the data files and their reference numbers.
//
// All integers on disk are little-endian. A text field of maximum length N
// takes N + 1 bytes: a length byte (0..N), then N character bytes of which
// only the first "length" count (written as zeros here, ignored on reading;
// a length byte above N reads as N).
//
// BookRecord (book master file, 165 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status: signed 16-bit, 0 = live (a deleted record holds the
//                 engine's free-list link here, never 0)
//   2       6     RefNo: text max 5, reference number right-aligned in blanks
//   8       26    Author: text max 25
//   34      71    Title: text max 70
//   105     16    Publisher: text max 15
//   121     11    Source: text max 10
//   132     11    ClassNo: text max 10
//   143     4     CallLetters: text max 3
//   147     7     CopyrightYear: text max 6
//   154     6     Cost: 48-bit real (below)
//   160     1     CatalogDate month, 1-12; 0 = no date
//   161     1     CatalogDate day, 1-31; 0 = no date
//   162     1     CatalogDate year, two digits 0-99
//   163     1     NotesMark: first character of notes line 1 at the last
//                 save; a blank = no notes record
//   164     1     EntryMark: "Y", set when the item is created
//
// NoteRecord (notes file, 128 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status
//   2       6     RefNo: text max 5
//   8       60    Line1: text max 59
//   68      60    Line2: text max 59
//
// SubjectRecord (subject file, 49 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     Status
//   2       6     RefNo: text max 5
//   8       41    Subject: text max 40, upper case
//
// The 48-bit real (6 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     exponent E, bias 129; 0 means the value 0
//   1       5     39-bit fraction F, least significant byte first; the top
//                 bit of byte 5 is the sign (1 = negative)
//
//   value = (1 + F / 2^39) * 2^(E - 129)
#pragma once

#include <engine/engine.h>
#include <toolkit/toolkit.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int BookRecordSize = 165;
constexpr int NoteRecordSize = 128;
constexpr int SubjectRecordSize = 49;
constexpr int Real48Size = 6;

constexpr int RefNoLength = 5;
constexpr long MaxRefNo = 99999;  // the largest number 5 characters hold
constexpr int AuthorLength = 25;
constexpr int TitleLength = 70;
constexpr int PublisherLength = 15;
constexpr int SourceLength = 10;
constexpr int ClassNoLength = 10;
constexpr int CallLettersLength = 3;
constexpr int CopyrightYearLength = 6;
constexpr int NoteLineLength = 59;
constexpr int SubjectLength = 40;

using BookImage = std::array<uint8_t, BookRecordSize>;
using NoteImage = std::array<uint8_t, NoteRecordSize>;
using SubjectImage = std::array<uint8_t, SubjectRecordSize>;
using Real48 = std::array<uint8_t, Real48Size>;

// Texts are kept without their length byte; a text longer than its maximum
// is cut when the record is encoded.
struct BookRecord {
  int16_t Status = 0;              // 0 = live; the free-list link in a deleted record
  std::string RefNo;               // max 5: the number right-aligned in blanks ("   42")
  std::string Author;              // max 25, as typed
  std::string Title;               // max 70, as typed
  std::string Publisher;           // max 15
  std::string Source;              // max 10: where the item came from
  std::string ClassNo;             // max 10: classification number, upper case
  std::string CallLetters;         // max 3
  std::string CopyrightYear;       // max 6, as typed
  double Cost = 0;                 // dollars; stored as a 48-bit real, rounded to nearest
  ::CatalogDate CatalogDate = {};  // month 0 and day 0: no date
  char NotesMark = ' ';            // first character of notes line 1; blank = no notes record
  char EntryMark = 'Y';            // "Y" from creation on; never read
};

struct NoteRecord {
  int16_t Status = 0;  // 0 = live
  std::string RefNo;   // max 5: the item's reference number
  std::string Line1;   // max 59: first notes line
  std::string Line2;   // max 59: second notes line
};

struct SubjectRecord {
  int16_t Status = 0;   // 0 = live
  std::string RefNo;    // max 5: the item's reference number
  std::string Subject;  // max 40: subject heading, upper case
};

BookImage EncodeBookRecord(const BookRecord& record);
BookRecord DecodeBookRecord(const BookImage& image);
NoteImage EncodeNoteRecord(const NoteRecord& record);
NoteRecord DecodeNoteRecord(const NoteImage& image);
SubjectImage EncodeSubjectRecord(const SubjectRecord& record);
SubjectRecord DecodeSubjectRecord(const SubjectImage& image);

// A text field as the records hold it (above): the length byte, then max
// character bytes, zeros after the text. A length byte above max reads as max.
void PutFieldText(uint8_t* at, const std::string& text, int max);
std::string GetFieldText(const uint8_t* at, int max);
// The same, where it lies in the image.
std::string_view FieldTextView(const uint8_t* at, int max);

// Exact: every 48-bit real is a double. An exponent byte of 0 is 0 whatever
// the other bytes hold.
double Real48ToDouble(const Real48& real);
// Rounded to the nearest 48-bit real (ties to even). 0, -0, NaN and values
// below the smallest magnitude (2^-128) give six zero bytes; values beyond
// the largest give the largest magnitude with their sign.
Real48 DoubleToReal48(double value);
// The value as a 48-bit real would hold it (for sums kept as 48-bit reals).
double RoundToReal48(double value);

// The number right-aligned in 5 characters with blanks (42 -> "   42"); a
// number of more digits is given in full (the record keeps its first 5).
std::string FormatRefNo(long number);
// A typed reference number padded on the left with blanks to 5 characters,
// without conversion; a text of more than 5 characters is cut to 5.
std::string RightAlignRefNo(std::string_view text);
// The one rule of a reference number read as a number: true, with k, when
// text is 1 to 5 digits and nothing else (no sign, which would file "   -1"
// between "    9" and "   10"; no blanks).
bool WholeNumber(const std::string& text, long& k);
// The same for a reference number as stored, typed or kept in SHLV.NXT:
// the blanks around it trimmed first ("   42" is 42).
bool StoredRefNoNumber(const std::string& refNo, long& k);
// The RefNo of a record image of any of the three data files (bytes 2-7).
std::string RefNoOfImage(const uint8_t* image);
// A short text (a reference number, at most 7 bytes used) as a number that
// orders as the text does: found among thousands without a byte compare each.
inline uint64_t OrderedNumber(std::string_view text) {
  uint64_t n = 0;
  for (size_t k = 0; k < 7; ++k) n = n << 8 | (k < text.size() ? static_cast<uint8_t>(text[k]) : 0u);
  return n << 8 | std::min<size_t>(text.size(), 255);
}

// The number offered after refNo: refNo trimmed of blanks and, when that is
// a whole number k, k + 1 right-aligned in 5 characters. After 99999, which
// the 5 characters cannot follow, it is empty: no number is offered.
std::string RefNoAfter(const std::string& refNo);
// The same after the whole number k.
std::string RefNoAfterNumber(long k);

// The engine's record operations with the records decoded and encoded. The
// handle must be of that record's file (its record length): any other is a
// program mistake and stops the program.
void ReadBookRecord(RecordFile& f, int16_t n, BookRecord& record);
void WriteBookRecord(RecordFile& f, int16_t n, const BookRecord& record);
void AddBookRecord(RecordFile& f, int16_t& n, const BookRecord& record);  // n := its number
void ReadNoteRecord(RecordFile& f, int16_t n, NoteRecord& record);
void WriteNoteRecord(RecordFile& f, int16_t n, const NoteRecord& record);
void AddNoteRecord(RecordFile& f, int16_t& n, const NoteRecord& record);
void ReadSubjectRecord(RecordFile& f, int16_t n, SubjectRecord& record);
void WriteSubjectRecord(RecordFile& f, int16_t n, const SubjectRecord& record);
void AddSubjectRecord(RecordFile& f, int16_t& n, const SubjectRecord& record);

// The record numbers left in a record file for count new records: its free
// list first, as the engine would hand it out, then slots up to 32,767. An
// index file is a record file of pages, so this also tells the pages left.
constexpr int16_t MaxRecordSlots = MaxSlots;  // record numbers are signed 16-bit: slots a file can have
bool RoomForRecords(RecordFile& f, int count);
