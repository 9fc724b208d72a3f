// The MARC library: the structure check of an ISO 2709 record before YAZ
// reads it, the mapping of a record to an item's fields, ISBNs.
#include <marc/marc.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A sound record of two fields, every byte in view: the leader (length 63,
// base address 49), the directory (001: 3 bytes at 0; 245: 10 bytes at 3)
// and its terminator, the fields, the record terminator.
const std::string Sound = std::string("00063nam a2200049 a 4500") + "001000300000" + "245001000003" + "\x1E" +
                          "17\x1E" + "10\x1F" "aTitle\x1E" + "\x1D";

// Overwrites bytes in its own copy, so Sound is untouched. A replacement that fits inside the
// record keeps it at 63 bytes, and the offsets in the tests depend on that. Nested calls make two
// changes.
std::string With(std::string bytes, size_t at, std::string_view replacement) {
  bytes.replace(at, replacement.size(), replacement);
  return bytes;
}

TEST(Iso2709Structure, EachFaultIsNamedBeforeYazSeesTheRecord) {
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Problem;  // "" for a sound record
  };
  // Offsets into Sound: the leader is 0 to 23, the entry for 001 is 24 to 35, and the entry for
  // 245 has its tag at 36, its length at 39 and its start at 43. The fields begin at 49 and the
  // record terminator is at 62.
  const Case cases[] = {
      {"sound", Sound, ""},
      {"length not digits", With(Sound, 0, "0006x"), "the leader's record length is not digits"},
      {"length past the end", With(Sound, 0, "00099"), "the record length 99 runs past the end (63 bytes are left)"},
      {"too short", With(Sound, 0, "00020"), "the record length 20 is too short"},
      {"no record terminator", With(Sound, 62, "x"), "the record does not end in a record terminator"},
      {"indicator count", With(Sound, 10, "x"), "the leader's indicator count is not a digit"},
      {"subfield code length 0", With(Sound, 11, "0"), "the leader's subfield code length is not 1 to 9"},
      {"entry map", With(Sound, 20, "0"), "the leader's entry map is not digits from 1"},
      {"base address in the directory", With(Sound, 12, "00040"),
       "the base address 40 is not at the end of the directory"},
      {"base address past the record", With(Sound, 12, "00070"), "the base address 70 lies outside the record"},
      {"entries of another size", With(Sound, 20, "46"), "the directory is not a whole number of entries"},
      {"tag", With(Sound, 36, "2#5"), "directory entry 2: the tag is not letters or digits"},
      {"field length not digits", With(Sound, 39, "00x0"), "directory entry 2 (245): its length or start is not digits"},
      {"empty field", With(Sound, 39, "0000"), "directory entry 2 (245): the field is empty"},
      {"field past the record", With(Sound, 39, "0099"), "directory entry 2 (245): the field runs past the end of the record"},
      {"field without terminator", With(Sound, 39, "0009"),
       "directory entry 2 (245): the field does not end in a field terminator"},
      {"data field shorter than its indicators", With(With(Sound, 39, "0001"), 43, "00002"),
       "directory entry 2 (245): the field is shorter than its indicators"},
  };
  // Some rows worked out: length 0009 ends field 245 on the e of Title. Entry map 46 makes entries
  // of 3 + 4 + 6 = 13 bytes, which do not divide the 24 bytes of the directory. Length 1 at start
  // 2 lands on the terminator of 001, so the missing indicators are the fault left to find.
  for (const Case& c : cases) {
    size_t length = 0;
    EXPECT_EQ(Iso2709StructureProblem(c.Bytes, length), c.Problem) << c.What;
  }
}

// The record a short fuzzing run found: its base address is not at the end
// of the directory and its directory claims a field running past the
// record. YAZ's MARCXML writer read past its buffer on it; now YAZ never
// gets it.
TEST(Iso2709Structure, FieldPastTheRecordWithTheBaseAddressInsideTheDirectoryIsRefusedBeforeYaz) {
  // Two faults at once, the base address and the length of field 245. The base address is the one
  // reported, so it is checked before the entries.
  const std::string bad = With(With(Sound, 12, "00037"), 39, "0990");
  MarcRecord record;
  std::string problem;
  size_t length = 0;
  EXPECT_FALSE(ReadIso2709Record(bad, "", record, problem, length));
  EXPECT_EQ(problem, "the base address 37 is not at the end of the directory");
  EXPECT_EQ(length, 63u);  // sound enough to step over
  // One record is read from the front, and length tells the caller where the next bytes start. The
  // same record variable is used again, and its two fields show that nothing is left over from the
  // refused read.
  ASSERT_TRUE(ReadIso2709Record(Sound + "trailing bytes", "", record, problem, length)) << problem;
  EXPECT_EQ(length, 63u);
  ASSERT_EQ(record.Fields.size(), 2u);
  EXPECT_EQ(record.Fields[1].Subfields.at(0), (std::pair<char, std::string>{'a', "Title"}));
}

// "245 14 $a The hobbit" ... as a record (leader/18 "a": ISBD punctuation).
MarcRecord Rec(std::initializer_list<std::string> lines, std::string leader = "00000nam a2200000 a 4500") {
  MarcRecord r;
  r.Leader = leader;
  for (const std::string& line : lines) {
    MarcField f;
    // The columns are fixed: tag at 0, indicators at 4 and 5, subfields from 7. Blank indicators
    // must be typed as blanks, or the text shifts.
    f.Tag = line.substr(0, 3);
    // Tags that begin with 00 are control fields, which have no indicators or subfields.
    if (f.Tag.rfind("00", 0) == 0) {
      f.Data = line.substr(4);
    } else {
      f.Indicators = line.substr(4, 2);
      std::string rest = line.substr(7);
      size_t at = 0;
      // The code follows the dollar sign, and the text starts three characters on and ends at the
      // next blank with a dollar sign behind it. In "$a Saba. : $b Op. 27." the first text is
      // characters 3 to 9, "Saba. :", and at moves to 11. After the last subfield at is the size
      // of rest, which ends the loop.
      while ((at = rest.find('$', at)) != std::string::npos) {
        const size_t end = rest.find(" $", at + 1);
        f.Subfields.push_back({rest[at + 1], rest.substr(at + 3, end == std::string::npos ? end : end - at - 3)});
        at = end == std::string::npos ? rest.size() : end + 1;
      }
    }
    r.Fields.push_back(f);
  }
  return r;
}

// Maps the whole record and hands back one column. The origin defaults to another catalog, so a
// check of this library's own numbers has to pass OwnExport.
std::string Column(const MarcRecord& r, ImportColumn c, MarcOrigin origin = MarcOrigin::OtherCatalog) {
  return MapMarcRecord(r, origin).Fields[static_cast<size_t>(c)];
}

TEST(MarcMapping, ComesInAsACardShowsIt) {
  using C = ImportColumn;
  struct Case {
    MarcRecord Record;
    C Column;
    const char* Expected;
  };
  // An empty Expected means the column must stay blank. A class number ends at its first slash:
  // 616.07/575/02854 gives 616.07. A publication date is cut down to its year, and "between 1850
  // and 1860" gives none.
  const Case cases[] = {
      {Rec({"245 10 $a Deuteronomy."}), C::Title, "Deuteronomy"},
      {Rec({"245 10 $a Saba. : $b Op. 27."}), C::Title, "Saba : Op. 27"},
      {Rec({"245 10 $a The hobbit : $b or, There and back again / $c by J.R.R. Tolkien."}), C::Title,
       "The hobbit : or, There and back again"},
      // A leading article the title key knows stays; another moves behind.
      {Rec({"245 14 $a The hobbit"}), C::Title, "The hobbit"},
      {Rec({"245 14 $a Die K\xC3\xB6nigin von Saba"}), C::Title, "K\xC3\xB6nigin von Saba, Die"},
      {Rec({"245 12 $a L'\xC3\xA9tranger"}), C::Title, "\xC3\xA9tranger, L'"},
      {Rec({"100 1  $a Tolkien, J. R. R., $d 1892-1973."}), C::Author, "Tolkien, J. R. R."},
      {Rec({"110 2  $a Unesco."}), C::Author, "Unesco"},
      {Rec({"111 2  $a Conference on Dragons $b (1990)"}), C::Author, "Conference on Dragons (1990)"},
      {Rec({"260    $a London : $b Allen & Unwin, $c 1937."}), C::Publisher, "Allen & Unwin"},
      {Rec({"260    $c 1937."}), C::Copyright, "1937"},
      {Rec({"260    $c [c1974]"}), C::Copyright, "1974"},
      {Rec({"264  4 $c \xC2\xA9" "2001"}), C::Copyright, "2001"},
      {Rec({"008 850101q18861886xx", "260    $c 1886?]"}), C::Copyright, "1886"},
      {Rec({"008 850101quuuuuuuuxx", "260    $c between 1850 and 1860"}), C::Copyright, ""},
      {Rec({"082 04 $a 616.07/575/02854 $2 22"}), C::ClassNo, "616.07"},
      {Rec({"082 04 $a 823/.912"}), C::ClassNo, "823"},
      {Rec({"050  4 $a PZ7.T57"}), C::ClassNo, ""},
      // Another catalog's own numbers are not ours.
      {Rec({"001 17", "090    $a 823 $b Tol", "541    $a Gift $h 4.50"}), C::RefNo, ""},
      {Rec({"001 17", "090    $a 823 $b Tol", "541    $a Gift $h 4.50"}), C::Source, ""},
      // This library's own export (leader/18 u) comes back as typed.
      {Rec({"245 10 $a Subscr."}, "00000nam a22000007u 4500"), C::Title, "Subscr."},
  };
  // The Subscr. row too goes in as another catalog's record: the u at leader position 18 is enough
  // to keep its final period, without OwnExport.
  for (const Case& c : cases) EXPECT_EQ(Column(c.Record, c.Column), c.Expected) << c.Record.Fields[0].Tag;
  const MarcRecord own = Rec({"001 17", "008 910903s1937", "090    $a 823 $b Tol", "541    $a Gift $h $4.50"},
                             "00000nam a22000007u 4500");
  EXPECT_EQ(Column(own, C::RefNo, MarcOrigin::OwnExport), "17");
  // 008 starts with year, month and day, 910903; the column holds month, day and year, 090391.
  EXPECT_EQ(Column(own, C::Date, MarcOrigin::OwnExport), "0903" "91");
  EXPECT_EQ(Column(own, C::CallLetters, MarcOrigin::OwnExport), "Tol");
  EXPECT_EQ(Column(own, C::Cost, MarcOrigin::OwnExport), "4.50");
}

TEST(MarcMapping, SubjectsWithTheirSubdivisionsAndTheIsbnOnANotesLine) {
  const MarcRecord r = Rec({
      "010    $a    76012345 ",
      "020    $a 0261102214 (pbk.)",
      "020    $a 9780261102217",
      "500    $a Illustrated by the author.",
      "600 10 $a Ibsen, Henrik, $d 1828-1906 $x Criticism and interpretation.",
      "650  0 $a Dragons $v Fiction.",
      "651  0 $a Paris (France) $x History $y 1789-1799.",
      "655  7 $a Fantasy fiction. $2 lcgft",
  });
  // Subdivisions $v, $x and $y are joined with two hyphens, while the dates in $d stay part of the
  // name. The final period goes, and $2 is left out of the subject.
  const MappedItem item = MapMarcRecord(r, MarcOrigin::OtherCatalog);
  EXPECT_EQ(item.Subjects, (std::vector<std::string>{"Ibsen, Henrik, 1828-1906 -- Criticism and interpretation",
                                                     "Dragons -- Fiction", "Paris (France) -- History -- 1789-1799",
                                                     "Fantasy fiction"}));
  // The two 020 fields give one book's number in both forms; the note takes the first, without
  // "(pbk.)".
  EXPECT_EQ(item.Notes, (std::vector<std::string>{"Illustrated by the author.", "ISBN 0261102214 LCCN 76012345"}));
  // The note holds ten digits, so the longer form is worked out from it: 978, the first nine
  // digits and a new check digit, 7.
  EXPECT_EQ(IsbnOfNote(item.Notes[1]), "9780261102217");
  // Two notes of the record's own: from another catalog the ISBN line goes
  // second (the first two are what the form keeps).
  const MappedItem full =
      MapMarcRecord(Rec({"020    $a 9780261102217", "500    $a One.", "500    $a Two."}), MarcOrigin::OtherCatalog);
  EXPECT_EQ(full.Notes, (std::vector<std::string>{"One.", "ISBN 9780261102217", "Two."}));
}

TEST(MarcMapping, OnlyBibliographicRecordsDescribeItems) {
  // The type is byte 6 of the leader, right after the n. The records have no fields, so the leader
  // alone must decide.
  for (char type : std::string("zwuvxyq"))
    EXPECT_FALSE(IsBibliographic(Rec({}, std::string("00000n") + type + "  a2200000 a 4500"))) << type;
  for (char type : std::string("acdefgijkmoprt"))
    EXPECT_TRUE(IsBibliographic(Rec({}, std::string("00000n") + type + "m a2200000 a 4500"))) << type;
}

TEST(Isbns, CheckDigitsAndBothForms) {
  struct Case {
    const char* Given;
    const char* Isbn13;
    const char* Isbn10;
    const char* Bad;
  };
  // For 026110221 the weights 10 down to 2 give 95, and check digit 4 makes 99, a multiple of 11;
  // X counts as 10. With 978 in front, the weights 1 and 3 in turn give 73, and 7 makes 80. A 979
  // number has no ten-digit form. The check digit of 9770261102212 is wrong as well, but the
  // prefix is what gets reported.
  const Case cases[] = {
      {"9780261102217", "9780261102217", "0261102214", ""},
      {"978-0-261-10221-7", "9780261102217", "0261102214", ""},
      {"0-261-10221-4", "9780261102217", "0261102214", ""},
      {"080442957x", "9780804429573", "080442957X", ""},
      {"9791034304547", "9791034304547", "", ""},
      {"9780261102218", "", "", "wrong check digit 8; it should be 7"},
      {"0261102215", "", "", "wrong check digit 5; it should be 4"},
      {"9770261102212", "", "", "an ISBN-13 begins with 978 or 979"},
      {"12345", "", "", "not an ISBN: give 10 or 13 digits (an ISBN-10 may end in X), hyphens as you like"},
  };
  for (const Case& c : cases) {
    const Isbn isbn = ParseIsbn(c.Given);
    EXPECT_EQ(isbn.Bad, c.Bad) << c.Given;
    if (*c.Bad) continue;
    EXPECT_EQ(isbn.Isbn13, c.Isbn13) << c.Given;
    EXPECT_EQ(isbn.Isbn10, c.Isbn10) << c.Given;
  }
  // The number keeps its ten-digit form and loses its hyphens; the words and marks after it are
  // ignored.
  EXPECT_EQ(IsbnInSubfield("0-261-10221-4 (pbk.) :"), "0261102214");
  EXPECT_EQ(IsbnInSubfield("(pbk.)"), "");
}

TEST(Isbd, PunctuationAtTheEndAndAbbreviationsKept) {
  // An ending mark goes together with the blank before it. A period stays where it belongs to the
  // word, as in an initial, Jr., D.C. or ed., and so does an ellipsis; after the 27 of "Op. 27."
  // it is punctuation and goes.
  const std::pair<const char*, const char*> cases[] = {
      {"Deuteronomy.", "Deuteronomy"}, {"London :", "London"},     {"Allen & Unwin,", "Allen & Unwin"},
      {"Title /", "Title"},            {"Part one ;", "Part one"}, {"Parallel =", "Parallel"},
      {"Tolkien, J. R. R.", "Tolkien, J. R. R."}, {"Smith, John, Jr.", "Smith, John, Jr."},
      {"Washington, D.C.", "Washington, D.C."},   {"2nd ed.", "2nd ed."}, {"And so on...", "And so on..."},
      {"Op. 27.", "Op. 27"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(WithoutIsbd(given), expected) << given;
}

}  // namespace
