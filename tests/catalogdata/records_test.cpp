// Record images, the 48-bit real and the reference-number texts.
#include <catalogdata/catalogdata.h>

#include <cmath>
#include <cstdio>

#include "helpers.h"

namespace {

// Bytes placed at offsets of a zeroed image, as in the layout tables.
struct Piece {
  // Counted from the start of the image, whose first two bytes are the status.
  int Offset;
  std::string Bytes;
};

// Bytes that no piece covers stay zero, so a comparison also checks the unused ends of the fields.
// A piece must end within N, as the array index is not checked.
template <size_t N>
std::array<uint8_t, N> Image(std::initializer_list<Piece> pieces) {
  std::array<uint8_t, N> image{};
  for (const Piece& piece : pieces)
    for (size_t i = 0; i < piece.Bytes.size(); ++i) image[piece.Offset + i] = static_cast<uint8_t>(piece.Bytes[i]);
  return image;
}

// The length is passed because the images are full of zero bytes, at which a plain C string would
// end.
template <size_t N>
std::string AsBytes(const std::array<uint8_t, N>& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), N);
}

// A stored text is one length byte followed by its characters: "   42" becomes 05 and five
// characters. Nothing is padded here; Image supplies the zeros up to the next field.
std::string Text(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

// Status and EntryMark are left at their defaults, which the image test expects to be 0 and 'Y'.
BookRecord SampleBook() {
  BookRecord book;
  book.RefNo = "   42";
  book.Author = "Tolkien, J.R.R.";
  book.Title = "The Hobbit";
  book.Publisher = "Allen & Unwin";
  book.Source = "Gift";
  book.ClassNo = "823.912";
  book.CallLetters = "TOL";
  book.CopyrightYear = "1937";
  book.Cost = 12.5;
  book.CatalogDate = {12, 31, 90};
  book.NotesMark = 'F';
  return book;
}

TEST(CatalogDataBookRecordImage, EncodesAtTheLayoutOffsets) {
  // A text field takes its greatest length plus one byte, which gives the next offset: the author
  // at 8 holds 25, so the title starts at 8 + 1 + 25 = 34. The date is three bytes, month, day and
  // year: 0C 1F 5A is 12, 31, 90. The two marks at 163 and 164 end the 165 bytes.
  auto expected = Image<BookRecordSize>({
      {0, Hex("00 00")},
      {2, Text("   42")},
      {8, Text("Tolkien, J.R.R.")},
      {34, Text("The Hobbit")},
      {105, Text("Allen & Unwin")},
      {121, Text("Gift")},
      {132, Text("823.912")},
      {143, Text("TOL")},
      {147, Text("1937")},
      {154, Hex("84 00 00 00 00 48")},
      {160, Hex("0C 1F 5A")},
      {163, "FY"},
  });
  BookRecord book = SampleBook();
  EXPECT_EQ(ToHex(AsBytes(EncodeBookRecord(book))), ToHex(AsBytes(expected)));

  // Decoding starts from the image built by hand and not from the encoder's output, so an offset
  // wrong in both directions cannot cancel out.
  BookRecord back = DecodeBookRecord(expected);
  EXPECT_EQ(back.RefNo, book.RefNo);
  EXPECT_EQ(back.Author, book.Author);
  EXPECT_EQ(back.Title, book.Title);
  EXPECT_EQ(back.Publisher, book.Publisher);
  EXPECT_EQ(back.Source, book.Source);
  EXPECT_EQ(back.ClassNo, book.ClassNo);
  EXPECT_EQ(back.CallLetters, book.CallLetters);
  EXPECT_EQ(back.CopyrightYear, book.CopyrightYear);
  EXPECT_EQ(back.Cost, 12.5);
  EXPECT_EQ(back.CatalogDate.Month, 12);
  EXPECT_EQ(back.CatalogDate.Day, 31);
  EXPECT_EQ(back.CatalogDate.Year, 90);
  EXPECT_EQ(back.NotesMark, 'F');
  EXPECT_EQ(back.EntryMark, 'Y');
}

TEST(CatalogDataBookRecordImage, FullLengthFieldsAndTheirLimits) {
  BookRecord book;
  // The status is a signed 16-bit number, so -1 fills both bytes with FF.
  book.Status = -1;
  book.Author = std::string(30, 'A');  // cut to 25
  book.Title = std::string(70, 'T');
  book.RefNo = "123456";  // cut to 5
  BookImage image = EncodeBookRecord(book);
  EXPECT_EQ(ToHex(AsBytes(image).substr(0, 2)), "FF FF");
  EXPECT_EQ(image[2], 5);
  EXPECT_EQ(AsBytes(image).substr(3, 5), "12345");
  // The length byte holds the length after the cut, 25 and not 30.
  EXPECT_EQ(image[8], 25);
  EXPECT_EQ(image[34], 70);
  EXPECT_EQ(AsBytes(image).substr(35, 70), std::string(70, 'T'));
  EXPECT_EQ(image[105], 0);  // the empty publisher right after the title

  // A deleted record's free-list link, and a length byte beyond its field.
  image[0] = 0x07;
  image[1] = 0x00;
  image[143] = 200;
  BookRecord back = DecodeBookRecord(image);
  // The low byte comes first: 07 00 is 7.
  EXPECT_EQ(back.Status, 7);
  // The decoder limits the length of 200 to the field's three characters; taken as it stands, it
  // would run past the end of the image.
  EXPECT_EQ(back.CallLetters.size(), 3u);
}

TEST(CatalogDataNoteRecordImage, EncodesAtTheLayoutOffsets) {
  NoteRecord note;
  note.Status = 0;
  note.RefNo = "    7";
  note.Line1 = "First edition";
  note.Line2 = std::string(59, 'x');
  // The line at 8 has 59 characters and its length byte, so the second starts at 8 + 60 = 68 and
  // ends with the image at 128.
  auto expected = Image<NoteRecordSize>({
      {2, Text("    7")},
      {8, Text("First edition")},
      {68, Text(std::string(59, 'x'))},
  });
  EXPECT_EQ(ToHex(AsBytes(EncodeNoteRecord(note))), ToHex(AsBytes(expected)));
  NoteRecord back = DecodeNoteRecord(expected);
  EXPECT_EQ(back.RefNo, "    7");
  EXPECT_EQ(back.Line1, "First edition");
  EXPECT_EQ(back.Line2, std::string(59, 'x'));
}

TEST(CatalogDataSubjectRecordImage, EncodesAtTheLayoutOffsets) {
  SubjectRecord subject;
  // Two different bytes make the order visible: 0x1234 is stored as 34 12.
  subject.Status = 0x1234;
  subject.RefNo = "   12";
  subject.Subject = "FANTASY";
  auto expected = Image<SubjectRecordSize>({
      {0, Hex("34 12")},
      {2, Text("   12")},
      {8, Text("FANTASY")},
  });
  EXPECT_EQ(ToHex(AsBytes(EncodeSubjectRecord(subject))), ToHex(AsBytes(expected)));
  SubjectRecord back = DecodeSubjectRecord(expected);
  EXPECT_EQ(back.Status, 0x1234);
  EXPECT_EQ(back.RefNo, "   12");
  EXPECT_EQ(back.Subject, "FANTASY");
}

// The bytes are shown in stored order, with the exponent first and the sign in the last one.
std::string RealHex(double value) {
  Real48 real = DoubleToReal48(value);
  return ToHex(std::string(reinterpret_cast<const char*>(real.data()), real.size()));
}

// At most six bytes are copied, and a shorter text leaves zeros at the end.
Real48 RealOf(const std::string& hex) {
  std::string bytes = Hex(hex);
  Real48 real{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), real.size()), real.begin());
  return real;
}

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

TEST(CatalogDataReal48, ConvertsBothWays) {
  // The first byte is the exponent, 81 for values from 1 up to 2. The others hold the fraction,
  // lowest byte first, without its leading 1; the top bit of the last byte is the sign. So 12.5 is
  // 1.5625 times 2 to the 3rd: the exponent is 81 + 3 = 84 and 0.5625 * 128 = 72 gives 48, or C8
  // when negative.
  const std::pair<double, const char*> cases[] = {
      {0, "00 00 00 00 00 00"},
      {12.5, "84 00 00 00 00 48"},
      {7.25, "83 00 00 00 00 68"},
      {19.75, "85 00 00 00 00 1E"},
      {-12.5, "84 00 00 00 00 C8"},
      {1, "81 00 00 00 00 00"},
      {-0.5, "80 00 00 00 00 80"},
      {99999.99, "91 52 B8 FE 4F 43"},
      {0.01, "7A 71 3D 0A D7 23"},
  };
  for (const auto& [value, hex] : cases) {
    EXPECT_EQ(RealHex(value), hex) << value;
    // Two decimals are compared because 99999.99 and 0.01 have no exact binary form and come back
    // slightly changed.
    EXPECT_EQ(TwoDecimals(Real48ToDouble(RealOf(hex))), TwoDecimals(value)) << hex;
  }
  EXPECT_EQ(Real48ToDouble(RealOf("85 00 00 00 00 1E")), 19.75);  // exact
  EXPECT_EQ(Real48ToDouble(RealOf("00 FF FF FF FF FF")), 0);      // exponent 0 is 0
  EXPECT_EQ(Real48ToDouble(RealOf("84 00 00 00 00 48")) + Real48ToDouble(RealOf("83 00 00 00 00 68")), 19.75);
}

TEST(CatalogDataReal48, RoundsToNearest) {
  // The fraction has 39 bits, so just above 1 one step is 2 to the -39 and 2 to the -40 is exactly
  // half a step. Half a step goes down to 0, and one and a half goes up to 2.
  EXPECT_EQ(RealHex(1 + std::ldexp(1, -40)), "81 00 00 00 00 00");                      // tie: to even
  EXPECT_EQ(RealHex(1 + 3 * std::ldexp(1, -40)), "81 02 00 00 00 00");                  // tie: to even
  EXPECT_EQ(RealHex(1 + std::ldexp(1, -40) + std::ldexp(1, -52)), "81 01 00 00 00 00");  // above the tie
  // The carry runs out of the fraction, which becomes zero while the exponent goes from 81 to 82.
  EXPECT_EQ(RealHex(2 - std::ldexp(1, -45)), "82 00 00 00 00 00");  // rounds up to the next power
  // Zero has one form: the sign of -0.0 is dropped, and a NaN is stored as zero too.
  EXPECT_EQ(RealHex(-0.0), "00 00 00 00 00 00");
  EXPECT_EQ(RealHex(std::nan("")), "00 00 00 00 00 00");
  // Too small for the exponent byte, the value becomes zero. One too large, as in the next two
  // lines, becomes the largest number of its sign; 7F and FF differ only in the sign bit.
  EXPECT_EQ(RealHex(std::ldexp(1, -140)), "00 00 00 00 00 00");
  EXPECT_EQ(RealHex(std::ldexp(1, 200)), "FF FF FF FF FF 7F");
  EXPECT_EQ(RealHex(-std::ldexp(1, 200)), "FF FF FF FF FF FF");
  // RoundToReal48 returns a double again, holding what would be left of 0.1 after storing it.
  EXPECT_EQ(RoundToReal48(0.1), Real48ToDouble(RealOf("7D CD CC CC CC 4C")));
}

TEST(CatalogDataRefNo, RightAlignedInFive) {
  EXPECT_EQ(FormatRefNo(42), "   42");
  EXPECT_EQ(FormatRefNo(7), "    7");
  EXPECT_EQ(FormatRefNo(12), "   12");
  EXPECT_EQ(FormatRefNo(99999), "99999");
  // A number of six digits is not cut here, whereas RightAlignRefNo below keeps only the first
  // five characters.
  EXPECT_EQ(FormatRefNo(123456), "123456");
  // This holds because a blank sorts before the digits: "    7" and "   12" first differ at the
  // fourth place, blank against 1. An index on these texts therefore runs in numeric order.
  EXPECT_LT(FormatRefNo(7), FormatRefNo(12));  // byte order is numeric order
  EXPECT_EQ(RightAlignRefNo("17"), "   17");
  EXPECT_EQ(RightAlignRefNo("1A"), "   1A");
  EXPECT_EQ(RightAlignRefNo(""), "     ");
  EXPECT_EQ(RightAlignRefNo("1234567"), "12345");
}

// The one reading of a reference number as a number, for the form, the
// import, the export, the next number and the recovery alike.
TEST(CatalogDataRefNo, AWholeNumberIsOneToFiveDigitsAndNothingElse) {
  const struct {
    const char* Text;
    bool Whole;
    long Number;
  } cases[] = {
      {"0", true, 0},      {"42", true, 42},    {"007", true, 7},   {"99999", true, 99999},
      {"100000", false, 0}, {"", false, 0},     {"-1", false, 0},   {"+1", false, 0},
      {"4 2", false, 0},   {"4x", false, 0},    {" 42", false, 0},  {"42 ", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -5, so finding it afterwards shows that a refused text leaves the caller's
    // variable alone.
    long k = -5;
    EXPECT_EQ(WholeNumber(c.Text, k), c.Whole) << "«" << c.Text << "»";
    EXPECT_EQ(k, c.Whole ? c.Number : -5) << "«" << c.Text << "»";
  }
  // As stored, typed or kept in SHLV.NXT: the blanks around it go first.
  long k = 0;
  // Only the outer blanks are removed. A text of blanks alone has no digits left and is refused,
  // and so is one with a blank between its digits.
  EXPECT_TRUE(StoredRefNoNumber("   42", k));
  EXPECT_EQ(k, 42);
  EXPECT_TRUE(StoredRefNoNumber("  41 ", k));
  EXPECT_EQ(k, 41);
  EXPECT_FALSE(StoredRefNoNumber("     ", k));
  EXPECT_FALSE(StoredRefNoNumber("  4x2", k));
  EXPECT_FALSE(StoredRefNoNumber(" 1 2 ", k));
}

TEST(CatalogDataRefNo, OfAnyRecordImage) {
  BookRecord book;
  book.RefNo = "   42";
  // The function gets a bare pointer and is not told the kind of record. It can serve all three
  // because each has the reference number at offset 2, right after the status.
  EXPECT_EQ(RefNoOfImage(EncodeBookRecord(book).data()), "   42");
  EXPECT_EQ(RefNoOfImage(EncodeNoteRecord(NoteRecord{0, "    7", "a", "b"}).data()), "    7");
  EXPECT_EQ(RefNoOfImage(EncodeSubjectRecord(SubjectRecord{0, "12345", "X"}).data()), "12345");
  // Only the length byte is changed; the five characters after it are still whole.
  SubjectImage damaged = EncodeSubjectRecord(SubjectRecord{0, "12345", "X"});
  damaged[2] = 200;  // a length byte beyond the field reads the whole field
  EXPECT_EQ(RefNoOfImage(damaged.data()), "12345");
}

// The images are of fixed size: a handle of another record length would be
// read or written past them, so it stops the program as a mistake.
TEST(RecordFiles, HandleOfAnotherRecordLengthIsAProgramMistake) {
  // This test does not use the TempDirTest fixture, so it enters its own folder and resets the
  // platform and the engine itself.
  TempDir dir{"shelvox-records"};
  ASSERT_TRUE(dir.Enter());
  PlatformReset();
  EngineInit();
  RecordFile notes, subjects;
  RecFileCreate(notes, "NOTES.DAT", NoteRecordSize);
  RecFileCreate(subjects, "SUBJECTS.DAT", SubjectRecordSize);
  NoteRecord note;
  int16_t n = 0;
  // With this, record 1 exists in NOTES.DAT for the last read below.
  AddNoteRecord(notes, n, note);
  BookRecord book;
  SubjectRecord subject;
  // EXPECT_DEATH runs the call in a child process, so this test goes on with its handles still
  // open. The message names the function called, the file, the length it has and the length
  // needed.
  EXPECT_DEATH(ReadBookRecord(notes, 1, book), "^ReadBookRecord: NOTES.DAT has records of 128 bytes, not 165\n$");
  EXPECT_DEATH(WriteBookRecord(subjects, 1, book), "^WriteBookRecord: SUBJECTS.DAT has records of 49 bytes, not 165\n$");
  // Longer records than needed are refused as well, 128 against 49: the lengths must be equal.
  EXPECT_DEATH(AddSubjectRecord(notes, n, subject), "^AddSubjectRecord: NOTES.DAT has records of 128 bytes, not 49\n$");
  EXPECT_DEATH(ReadNoteRecord(subjects, 1, note), "^ReadNoteRecord: SUBJECTS.DAT has records of 49 bytes, not 128\n$");
  ReadNoteRecord(notes, 1, note);  // the right file reads as ever
  EXPECT_EQ(note.Status, 0);
  RecFileClose(notes);
  RecFileClose(subjects);
}

}  // namespace
