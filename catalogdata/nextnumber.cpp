// SHLV.NXT read and written: the one place that knows its record.
#include <catalogdata/nextnumber.h>

#include <catalogdata/catalogdata.h>

#include <algorithm>

namespace {

constexpr int NextNumberRecordSize = 1 + RefNoLength;  // length byte and 5 characters

}  // namespace

bool ReadNextNumberFile(PlatformFile& f, std::string& text) {
  uint8_t record[NextNumberRecordSize] = {};
  if (FileOpen(f, NextNumberFileName, NextNumberRecordSize) != StatusOk) return false;
  const int status = FileReadRecord(f, 0, record);
  FileClose(f);
  if (status == StatusShortRead) return false;
  if (status != StatusOk) RunTimeError(status, NextNumberFileName, StatusReason(status));
  const int length = std::min<int>(record[0], RefNoLength);
  text.assign(reinterpret_cast<const char*>(record + 1), static_cast<size_t>(length));
  return true;
}

std::string NextRefNoInFile(PlatformFile& f) {
  std::string text;
  // Missing, or less than one record (a file cut short, say by a full
  // disk): there is no number in it, so the numbers start over at 1.
  if (!ReadNextNumberFile(f, text)) return FormatRefNo(1);
  return text;
}

void WriteNextNumberFile(PlatformFile& f, std::string_view text, bool sync) {
  uint8_t record[NextNumberRecordSize] = {};
  record[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), RefNoLength));
  for (int i = 0; i < record[0]; ++i) record[1 + i] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
  int status = FileOpenOrCreate(f, NextNumberFileName, NextNumberRecordSize);
  if (status == StatusOk) {
    status = FileWriteRecord(f, 0, record);
    if (status == StatusOk) status = FileSetRecordCount(f, 1);
    if (status == StatusOk && sync) status = FileSync(f);
    const int closed = FileClose(f);
    if (status == StatusOk) status = closed;
  }
  if (status != StatusOk) RunTimeError(status, NextNumberFileName, StatusReason(status));
}
