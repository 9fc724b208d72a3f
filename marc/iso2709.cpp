// Reading MARC 21 records: the ISO 2709 structure check here, then YAZ's
// decoding and its MARCXML, and MARCXML text, through the YAZ module
// (yazmodule.h), opened on the first record. Both forms and both encodings
// meet one reader.
#include <marc/marc.h>
#include <marc/yazmodule.h>

namespace {

// Checks the byte structure of a MARC record and passes reading and writing on to the YAZ module.
// ReadIso2709Record runs Iso2709StructureProblem first, so the module gets a record whose lengths,
// directory and terminators already agree. The functions that need YAZ ask OpenMarcYaz for it and
// fail when it returns null. The two LooksLike functions guess the form from a few leading bytes
// and validate nothing further.
constexpr char FieldTerminator = 0x1E;
constexpr char RecordTerminator = 0x1D;
constexpr size_t LeaderLength = 24;

// After a failure value may hold the digits read so far, so use it only when the result is true.
bool Digits(std::string_view bytes, size_t at, size_t count, size_t& value) {
  value = 0;
  if (at + count > bytes.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    value = value * 10 + static_cast<size_t>(bytes[i] - '0');
  }
  return true;
}

bool TagCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Returns the first fault in words, or an empty string when there is none. The tests run in order,
// each number being bounded before it serves as an index. Once the leader gives a plausible
// length, length keeps it even if a later test fails, so it can exceed the bytes at hand.
std::string Iso2709StructureProblem(std::string_view bytes, size_t& length) {
  length = 0;
  if (bytes.size() < LeaderLength) return "the bytes end inside the leader";
  size_t recordLength = 0;
  if (!Digits(bytes, 0, 5, recordLength)) return "the leader's record length is not digits";
  if (recordLength < LeaderLength + 2) return "the record length " + std::to_string(recordLength) + " is too short";
  length = recordLength;
  if (recordLength > bytes.size())
    return "the record length " + std::to_string(recordLength) + " runs past the end (" +
           std::to_string(bytes.size()) + " bytes are left)";
  if (bytes[recordLength - 1] != RecordTerminator) return "the record does not end in a record terminator";
  size_t indicators = 0, codeLength = 0, base = 0, lengthDigits = 0, startDigits = 0;
  if (!Digits(bytes, 10, 1, indicators)) return "the leader's indicator count is not a digit";
  if (!Digits(bytes, 11, 1, codeLength) || codeLength == 0) return "the leader's subfield code length is not 1 to 9";
  if (!Digits(bytes, 12, 5, base)) return "the leader's base address is not digits";
  if (!Digits(bytes, 20, 1, lengthDigits) || !Digits(bytes, 21, 1, startDigits) || lengthDigits == 0 ||
      startDigits == 0)
    return "the leader's entry map is not digits from 1";
  // The lower bound also keeps the subtraction for the directory size below from wrapping around
  // zero.
  if (base <= LeaderLength || base >= recordLength)
    return "the base address " + std::to_string(base) + " lies outside the record";
  if (bytes[base - 1] != FieldTerminator)
    return "the base address " + std::to_string(base) + " is not at the end of the directory";
  // An entry is a three-character tag, the length digits and the start digits. An entry map of 4
  // and 5 makes 12 bytes, so a base of 61 leaves 36 directory bytes, or three entries.
  const size_t entryLength = 3 + lengthDigits + startDigits;
  const size_t directory = base - 1 - LeaderLength;
  if (directory % entryLength != 0) return "the directory is not a whole number of entries";
  for (size_t at = LeaderLength, entry = 1; at < base - 1; at += entryLength, ++entry) {
    const std::string where = "directory entry " + std::to_string(entry);
    if (!TagCharacter(bytes[at]) || !TagCharacter(bytes[at + 1]) || !TagCharacter(bytes[at + 2]))
      return where + ": the tag is not letters or digits";
    const std::string tag(bytes.substr(at, 3));
    size_t fieldLength = 0, start = 0;
    if (!Digits(bytes, at + 3, lengthDigits, fieldLength) || !Digits(bytes, at + 3 + lengthDigits, startDigits, start))
      return where + " (" + tag + "): its length or start is not digits";
    if (fieldLength == 0) return where + " (" + tag + "): the field is empty";
    // The last byte is the record's own terminator, so fields must end before it: with 100 bytes
    // and base 61, start plus length may reach 38.
    if (base + start + fieldLength > recordLength - 1)
      return where + " (" + tag + "): the field runs past the end of the record";
    if (bytes[base + start + fieldLength - 1] != FieldTerminator)
      return where + " (" + tag + "): the field does not end in a field terminator";
    // Tags beginning with 00 carry no indicators. Other fields need theirs plus the terminator, so
    // at least 3 bytes when the indicator count is 2.
    const bool control = tag[0] == '0' && tag[1] == '0';
    if (!control && fieldLength < indicators + 1) return where + " (" + tag + "): the field is shorter than its indicators";
  }
  return "";
}

bool ReadIso2709Record(std::string_view bytes, const std::string& charset, MarcRecord& record,
                       std::string& problem, size_t& length) {
  problem = Iso2709StructureProblem(bytes, length);
  if (!problem.empty()) return false;
  const MarcYazModule* yaz = OpenMarcYaz(problem);
  if (!yaz) return false;
  // YAZ gets exactly the record, nothing after it.
  const std::string_view one = bytes.substr(0, length);
  // The caller's charset wins. Otherwise a blank at leader position 9 means MARC-8, as MARC 21
  // defines it, and another value passes null, naming no character set.
  const char* from = !charset.empty() ? charset.c_str() : one[9] == ' ' ? "marc8" : nullptr;
  return yaz->DecodeIso2709(one, from, record, problem);
}

bool ReadMarcXmlRecords(std::string_view text, std::vector<MarcRecord>& records, std::vector<int>& bad,
                        std::string& problem, int& problemLine, std::vector<std::string>* xml) {
  const MarcYazModule* yaz = OpenMarcYaz(problem);
  if (!yaz) {
    problemLine = 0;
    return false;
  }
  return yaz->ReadMarcXml(text, records, bad, problem, problemLine, xml);
}

bool MarcModuleOpen(std::string& problem) { return OpenMarcYaz(problem) != nullptr; }

bool WriteMarcRecord(const MarcRecord& record, bool xml, std::string& bytes, std::string& problem) {
  const MarcYazModule* yaz = OpenMarcYaz(problem);
  return yaz && yaz->WriteRecord(record, xml, bytes, problem);
}

bool LooksLikeMarcXml(std::string_view bytes) {
  size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t')) ++i;
  return i < bytes.size() && bytes[i] == '<';
}

bool LooksLikeIso2709(std::string_view bytes) {
  if (bytes.size() < 24) return false;
  for (int i = 0; i < 5; ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  // Narrower than the structure check, which accepts other entry map digits from 1: a record with
  // a different map is not recognised here.
  return bytes.substr(20, 4) == "4500";
}
