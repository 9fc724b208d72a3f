// Sort keys: the filing alphabet (SortCharTable) and the packed author,
// title and subject keys the catalog keys are made of.
//
// Keys are byte strings (std::string of any byte values) compared bytewise
// unsigned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t SortCharCount = 224;   // codes 0x20-0xFF
constexpr size_t AuthorKeyLength = 18;  // packed 24 characters
constexpr size_t TitleKeyLength = 30;   // packed 40 characters
constexpr size_t SubjectKeyLength = 30; // packed 40 characters

// Entry c - 0x20: the sort character of code c ("A"-"Z", "0"-"9", blank,
// "!", the double quote, "_"), or 0 when c is dropped.
extern const std::array<uint8_t, SortCharCount> SortCharTable;

// The table's entry for any code; 0 (dropped) for the control codes below 0x20.
uint8_t SortChar(uint8_t code);

// Each character through SortCharTable, dropped entries skipped, at most
// limit characters kept.
std::string FoldKeyText(std::string_view text, size_t limit);

// Characters 1..n (codes minus 0x20, as 8-bit values) packed four into three
// bytes, most significant bits first: 3 * (n / 4) bytes. A text shorter than
// n packs as if padded with blanks.
std::string PackKeyText(std::string_view text, size_t n);
// The same into out, which takes 3 * (n / 4) bytes.
void PackKeyTextInto(std::string_view text, size_t n, char* out);

// 18 bytes: the folded name with blank runs collapsed, "MC" filed as "MAC".
std::string MakeAuthorKey(std::string_view text);
// 30 bytes: without a leading "A ", "An ", "AN ", "The ", "THE "; a leading
// number filed as words; blank runs collapsed, punctuation dropped.
std::string MakeTitleKey(std::string_view text);
// 30 bytes: as the title key but without article removal, from the first 40
// characters, and with 0xFE dropped.
std::string MakeSubjectKey(std::string_view text);
// The three keys written into key (AuthorKeyLength, TitleKeyLength,
// SubjectKeyLength bytes), for a caller that makes many and keeps no string.
void MakeAuthorKeyInto(std::string_view text, char* key);
void MakeTitleKeyInto(std::string_view text, char* key);
void MakeSubjectKeyInto(std::string_view text, char* key);
