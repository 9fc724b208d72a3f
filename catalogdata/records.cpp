// The three catalog records and their byte images, the 48-bit real of Cost,
// and the reference-number texts.
#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <cmath>
#include <tuple>

// Converts book, note and subject records to and from fixed-size byte images and moves those
// images through the record-file engine. A write or add checks the file's record length, encodes
// into a zeroed image and hands its bytes on; a read makes the same check, fills an image and
// decodes it. Texts are stored as a length byte followed by a fixed number of bytes, and Cost as a
// six-byte real. The rest works on reference numbers as right-aligned text and foretells whether a
// file can take more records. Nothing here keeps state between calls.
void PutFieldText(uint8_t* at, const std::string& text, int max) {
  size_t length = std::min(text.size(), static_cast<size_t>(max));
  at[0] = static_cast<uint8_t>(length);
  // The unused tail is zeroed before the copy, so a shorter text leaves no bytes of a longer one
  // behind and equal texts give equal images.
  std::fill(at + 1, at + 1 + max, 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(length), at + 1);
}

std::string GetFieldText(const uint8_t* at, int max) { return std::string(FieldTextView(at, max)); }

// The view points into the caller's bytes and holds only as long as they do; GetFieldText makes
// the copy. The length byte is capped at max, so a stored 200 in a five-byte field yields five
// bytes instead of running into the next field.
std::string_view FieldTextView(const uint8_t* at, int max) {
  return {reinterpret_cast<const char*>(at + 1), static_cast<size_t>(std::min<int>(at[0], max))};
}

namespace {

// The leading bit of a 40-bit mantissa is 1 for every nonzero value, so it is not stored; its
// place, bit 39, carries the sign.
constexpr uint64_t ImplicitBit = uint64_t{1} << 39;
constexpr uint64_t FractionMask = ImplicitBit - 1;

}  // namespace

// Byte 0 is the exponent, and 0 there means zero whatever the other bytes hold. Bytes 1 to 5 are
// the fraction, lowest byte first. For 2.5 the exponent is 130 and byte 5 is 0x20: with the
// leading bit restored the mantissa is 0xA000000000, and scaling by 2^(130-129-39) gives 160/64 =
// 2.5.
double Real48ToDouble(const Real48& real) {
  if (real[0] == 0) return 0;
  uint64_t fraction = 0;
  for (int k = 5; k >= 1; --k) fraction = fraction << 8 | real[k];
  bool negative = (fraction >> 39) & 1;
  fraction &= FractionMask;
  double magnitude = std::ldexp(static_cast<double>(ImplicitBit | fraction), real[0] - 129 - 39);
  return negative ? -magnitude : magnitude;
}

// NaN, both zeros and magnitudes too small for exponent 1 become the all-zero real, losing any
// sign. Infinities and magnitudes too large become the largest real of their sign.
Real48 DoubleToReal48(double value) {
  Real48 real{};
  if (std::isnan(value) || value == 0) return real;
  bool negative = std::signbit(value);
  int exponent = 0;
  uint64_t mantissa = 0;  // 40 significant bits, the top one implicit on disk
  if (std::isinf(value)) {
    exponent = 255;
    mantissa = ImplicitBit | FractionMask;
  } else {
    int e = 0;
    double m = std::frexp(std::fabs(value), &e);  // |value| = m * 2^e, 0.5 <= m < 1
    // A double's 53 significant bits as an integer; the low 13 do not fit into 40 and decide the
    // rounding.
    auto bits53 = static_cast<uint64_t>(std::ldexp(m, 53));
    mantissa = bits53 >> 13;
    uint64_t rest = bits53 & 0x1FFF;
    // 0x1000 is exactly half of the dropped range: above it rounds up, and a tie goes to the even
    // mantissa.
    if (rest > 0x1000 || (rest == 0x1000 && (mantissa & 1))) ++mantissa;
    if (mantissa == ImplicitBit << 1) {  // rounded up to the next power of two
      mantissa = ImplicitBit;
      ++e;
    }
    // frexp keeps m below 1, while the stored form counts from a leading 1, hence 128 here against
    // 129 in the decoder: 1.0 is 0.5 * 2^1 and gets exponent 129.
    exponent = e + 128;
    if (exponent < 1) return real;
    if (exponent > 255) {
      exponent = 255;
      mantissa = ImplicitBit | FractionMask;
    }
  }
  // Masking removes the leading bit so that the sign can take its place.
  uint64_t fraction = (mantissa & FractionMask) | (negative ? ImplicitBit : 0);
  real[0] = static_cast<uint8_t>(exponent);
  for (int k = 1; k <= 5; ++k) {
    real[k] = static_cast<uint8_t>(fraction & 0xFF);
    fraction >>= 8;
  }
  return real;
}

// Gives the value as it will read back after storing, for instance to compare an entered amount
// with a stored one.
double RoundToReal48(double value) { return Real48ToDouble(DoubleToReal48(value)); }

// Pads on the left to five characters, so 42 gets three blanks before it. A longer number is not
// cut here; RefNoAfterNumber tests the limit beforehand.
std::string FormatRefNo(long number) {
  std::string digits = std::to_string(number);
  if (digits.size() < RefNoLength) digits.insert(0, RefNoLength - digits.size(), ' ');
  return digits;
}

// Text beyond five characters is dropped from the end first, which also keeps the subtraction
// below from wrapping around.
std::string RightAlignRefNo(std::string_view text) {
  text = text.substr(0, RefNoLength);
  return std::string(RefNoLength - text.size(), ' ') + std::string(text);
}

// Each text field takes its length plus one byte, so RefNo at 2 with five characters ends where
// Author begins, at 8. The offsets are the disk format and must stay equal to those in
// DecodeBookRecord. Texts too long for their field are cut silently.
BookImage EncodeBookRecord(const BookRecord& record) {
  BookImage image{};
  uint8_t* p = image.data();
  PutWord(p + 0, record.Status);
  PutFieldText(p + 2, record.RefNo, RefNoLength);
  PutFieldText(p + 8, record.Author, AuthorLength);
  PutFieldText(p + 34, record.Title, TitleLength);
  PutFieldText(p + 105, record.Publisher, PublisherLength);
  PutFieldText(p + 121, record.Source, SourceLength);
  PutFieldText(p + 132, record.ClassNo, ClassNoLength);
  PutFieldText(p + 143, record.CallLetters, CallLettersLength);
  PutFieldText(p + 147, record.CopyrightYear, CopyrightYearLength);
  Real48 cost = DoubleToReal48(record.Cost);
  std::copy(cost.begin(), cost.end(), p + 154);
  p[160] = record.CatalogDate.Month;
  p[161] = record.CatalogDate.Day;
  p[162] = record.CatalogDate.Year;
  p[163] = static_cast<uint8_t>(record.NotesMark);
  p[164] = static_cast<uint8_t>(record.EntryMark);
  return image;
}

BookRecord DecodeBookRecord(const BookImage& image) {
  const uint8_t* p = image.data();
  BookRecord record;
  record.Status = GetWord(p + 0);
  record.RefNo = GetFieldText(p + 2, RefNoLength);
  record.Author = GetFieldText(p + 8, AuthorLength);
  record.Title = GetFieldText(p + 34, TitleLength);
  record.Publisher = GetFieldText(p + 105, PublisherLength);
  record.Source = GetFieldText(p + 121, SourceLength);
  record.ClassNo = GetFieldText(p + 132, ClassNoLength);
  record.CallLetters = GetFieldText(p + 143, CallLettersLength);
  record.CopyrightYear = GetFieldText(p + 147, CopyrightYearLength);
  Real48 cost;
  std::copy(p + 154, p + 160, cost.begin());
  record.Cost = Real48ToDouble(cost);
  record.CatalogDate = {p[160], p[161], p[162]};
  record.NotesMark = static_cast<char>(p[163]);
  record.EntryMark = static_cast<char>(p[164]);
  return record;
}

NoteImage EncodeNoteRecord(const NoteRecord& record) {
  NoteImage image{};
  PutWord(image.data(), record.Status);
  PutFieldText(image.data() + 2, record.RefNo, RefNoLength);
  PutFieldText(image.data() + 8, record.Line1, NoteLineLength);
  PutFieldText(image.data() + 68, record.Line2, NoteLineLength);
  return image;
}

NoteRecord DecodeNoteRecord(const NoteImage& image) {
  NoteRecord record;
  record.Status = GetWord(image.data());
  record.RefNo = GetFieldText(image.data() + 2, RefNoLength);
  record.Line1 = GetFieldText(image.data() + 8, NoteLineLength);
  record.Line2 = GetFieldText(image.data() + 68, NoteLineLength);
  return record;
}

SubjectImage EncodeSubjectRecord(const SubjectRecord& record) {
  SubjectImage image{};
  PutWord(image.data(), record.Status);
  PutFieldText(image.data() + 2, record.RefNo, RefNoLength);
  PutFieldText(image.data() + 8, record.Subject, SubjectLength);
  return image;
}

SubjectRecord DecodeSubjectRecord(const SubjectImage& image) {
  SubjectRecord record;
  record.Status = GetWord(image.data());
  record.RefNo = GetFieldText(image.data() + 2, RefNoLength);
  record.Subject = GetFieldText(image.data() + 8, SubjectLength);
  return record;
}

namespace {

// The images are of fixed size and the engine moves RecLen bytes of the
// handle: another file's handle would read or write past the image.
void RequireRecordFile(const RecordFile& f, int size, const char* operation) {
  if (f.File.RecLen != size)
    ProgramMistake(std::string(operation) + ": " + f.File.Name + " has records of " +
                   std::to_string(f.File.RecLen) + " bytes, not " + std::to_string(size));
}

// Each record type with its image and its coding, for the one body of the
// read, the write and the add below.
template <typename Record>
struct Layout;
template <>
struct Layout<BookRecord> {
  using Image = BookImage;
  static Image Encode(const BookRecord& r) { return EncodeBookRecord(r); }
  static BookRecord Decode(const Image& image) { return DecodeBookRecord(image); }
};
template <>
struct Layout<NoteRecord> {
  using Image = NoteImage;
  static Image Encode(const NoteRecord& r) { return EncodeNoteRecord(r); }
  static NoteRecord Decode(const Image& image) { return DecodeNoteRecord(image); }
};
template <>
struct Layout<SubjectRecord> {
  using Image = SubjectImage;
  static Image Encode(const SubjectRecord& r) { return EncodeSubjectRecord(r); }
  static SubjectRecord Decode(const Image& image) { return DecodeSubjectRecord(image); }
};

// The record is replaced as a whole after the engine's read; operation serves only to name the
// caller in the size-mismatch message.
template <typename Record>
void ReadAs(RecordFile& f, int16_t n, Record& record, const char* operation) {
  using Image = typename Layout<Record>::Image;
  RequireRecordFile(f, static_cast<int>(std::tuple_size_v<Image>), operation);
  Image image{};
  RecFileRead(f, n, image.data());
  record = Layout<Record>::Decode(image);
}

template <typename Record>
void WriteAs(RecordFile& f, int16_t n, const Record& record, const char* operation) {
  using Image = typename Layout<Record>::Image;
  RequireRecordFile(f, static_cast<int>(std::tuple_size_v<Image>), operation);
  const Image image = Layout<Record>::Encode(record);
  RecFileWrite(f, n, image.data());
}

template <typename Record>
void AddAs(RecordFile& f, int16_t& n, const Record& record, const char* operation) {
  using Image = typename Layout<Record>::Image;
  RequireRecordFile(f, static_cast<int>(std::tuple_size_v<Image>), operation);
  const Image image = Layout<Record>::Encode(record);
  RecFileAdd(f, n, image.data());
}

}  // namespace

void ReadBookRecord(RecordFile& f, int16_t n, BookRecord& record) { ReadAs(f, n, record, "ReadBookRecord"); }
void WriteBookRecord(RecordFile& f, int16_t n, const BookRecord& record) { WriteAs(f, n, record, "WriteBookRecord"); }
void AddBookRecord(RecordFile& f, int16_t& n, const BookRecord& record) { AddAs(f, n, record, "AddBookRecord"); }
void ReadNoteRecord(RecordFile& f, int16_t n, NoteRecord& record) { ReadAs(f, n, record, "ReadNoteRecord"); }
void WriteNoteRecord(RecordFile& f, int16_t n, const NoteRecord& record) { WriteAs(f, n, record, "WriteNoteRecord"); }
void AddNoteRecord(RecordFile& f, int16_t& n, const NoteRecord& record) { AddAs(f, n, record, "AddNoteRecord"); }
void ReadSubjectRecord(RecordFile& f, int16_t n, SubjectRecord& record) {
  ReadAs(f, n, record, "ReadSubjectRecord");
}
void WriteSubjectRecord(RecordFile& f, int16_t n, const SubjectRecord& record) {
  WriteAs(f, n, record, "WriteSubjectRecord");
}
void AddSubjectRecord(RecordFile& f, int16_t& n, const SubjectRecord& record) {
  AddAs(f, n, record, "AddSubjectRecord");
}

// Tells beforehand whether count adds would fit, reusing free slots first and appending the rest.
// It works on local copies of the list head and count, so the handle's free list stays as it was.
// With 3 records wanted and 2 usable free slots, one must be appended, so slots + 1 may not exceed
// MaxRecordSlots.
bool RoomForRecords(RecordFile& f, int count) {
  // Walk the free list as RecFileAllocate would: a link to a live record or
  // a list longer than FreeCount is dropped there and the rest appended.
  int16_t head = f.FreeHead;
  int freeLeft = f.FreeCount;
  const int32_t slots = f.SlotCount;  // negative: a file already beyond 32,767 slots
  std::vector<uint8_t> record;       // made only when there is a free list to walk
  // FreeCount also bounds the walk, so a list that loops back on itself still ends.
  while (count > 0 && head != -1 && freeLeft > 0 && head >= 1 && head < slots) {
    // At least two bytes, because GetWord reads the link from the first two.
    record.resize(static_cast<size_t>(std::max(f.File.RecLen, 2)));
    RecFileRead(f, head, record.data());
    const int16_t link = GetWord(record.data());
    // A first word of 0 marks a live record, so this slot is not counted as room.
    if (link == 0) break;
    head = link;
    --freeLeft;
    --count;
  }
  return count == 0 || (slots >= 1 && slots + count <= MaxRecordSlots);
}

// Accepts one to five digits and nothing else, no sign or blank; the length limit keeps the value
// within 99999. On refusal k is left unchanged.
bool WholeNumber(const std::string& text, long& k) {
  if (text.empty() || text.size() > RefNoLength) return false;
  long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  k = value;
  return true;
}

// Stored numbers carry leading blanks from the right alignment, which WholeNumber would refuse, so
// both ends are trimmed first.
bool StoredRefNoNumber(const std::string& refNo, long& k) { return WholeNumber(TrimLeft6(TrimRight5(refNo)), k); }

// Serves all three record kinds, since each image has its RefNo at offset 2 after the status word.
std::string RefNoOfImage(const uint8_t* image) { return GetFieldText(image + 2, RefNoLength); }

// A reference that is not a plain number has no successor and comes back trimmed but otherwise the
// same, so a result need not differ from the input.
std::string RefNoAfter(const std::string& refNo) {
  long k = 0;
  if (!StoredRefNoNumber(refNo, k)) return TrimLeft6(TrimRight5(refNo));
  return RefNoAfterNumber(k);
}

// An empty result means the numbers are used up; otherwise the next one comes right-aligned, 41
// giving 42 behind three blanks.
std::string RefNoAfterNumber(long k) {
  if (k + 1 > MaxRefNo) return "";  // 100000 does not fit: cutting it would offer 10000 again
  return FormatRefNo(k + 1);
}
