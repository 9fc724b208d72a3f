// MARC 21 records read through YAZ: ISO 2709 in UTF-8 or MARC-8 (as the
// leader's position 9 says), or MARCXML. Each record is decoded by YAZ and
// written by YAZ as UTF-8 MARCXML, which is then walked here, so both forms
// and both encodings meet one reader. The fields map to the import's
// columns backwards from the export (shelvox-export.h has the table):
//
//   001 reference number (when it is 1 to 5 digits; otherwise the item
//       takes the next number); 008/00-05 cataloging date yymmdd;
//   100, 110 or 111 $a author; 245 $a and $b title; 260 (or 264) $b
//   publisher, $c copyright year; 541 $a source, $h cost; 500 $a notes
//   lines; 090 (or 092) $a $b class number and call letters, the class
//   number from 082 $a when there is no 090 $a; 600-651 $a with their
//   $x $y $z $v subdivisions joined by " -- ", the subjects.
//
// The ISBD punctuation other systems end their subfields with (" /", " :",
// ",", ";", "=") is removed.
#include "shelvox-import.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <cstring>

namespace {

// A control field fills Data and leaves Subfields empty; a data field does the reverse. RecordOf
// builds both kinds, and later code tells them apart only by Tag.
struct MarcField {
  std::string Tag;                                      // "001", "245" ...
  std::string Data;                                     // a control field's text
  // Subfields stay in record order with repeats kept: Sub takes the first match, and subject
  // headings are joined in this order.
  std::vector<std::pair<char, std::string>> Subfields;  // a data field's subfields
};

struct MarcRecord {
  std::string Leader;
  std::vector<MarcField> Fields;
};

// libxml2 keeps a namespace prefix out of the node's name, so "marc:record" and "record" both give
// "record" here.
std::string LocalName(const xmlNode* node) { return node->name ? reinterpret_cast<const char*>(node->name) : ""; }

// xmlGetProp hands over a copy that the caller must free. A missing attribute gives null, which
// becomes "", the same as an empty one.
std::string Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::string Content(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Copies the leader and fields into strings of their own, so the result stays valid after the XML
// document is freed.
MarcRecord RecordOf(const xmlNode* record) {
  MarcRecord r;
  for (const xmlNode* n = record->children; n; n = n->next) {
    // Blank text between elements is also a child node and is passed over.
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = LocalName(n);
    if (name == "leader") {
      r.Leader = Content(n);
    } else if (name == "controlfield") {
      r.Fields.push_back({Attribute(n, "tag"), Content(n), {}});
    } else if (name == "datafield") {
      MarcField f{Attribute(n, "tag"), "", {}};
      for (const xmlNode* s = n->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE || LocalName(s) != "subfield") continue;
        const std::string code = Attribute(s, "code");
        // A subfield without a code is kept under a blank, a code that none of the lookups here
        // ask for.
        f.Subfields.push_back({code.empty() ? ' ' : code[0], Content(s)});
      }
      r.Fields.push_back(std::move(f));
    }
  }
  return r;
}

// The record YAZ holds, written by YAZ as MARCXML and walked.
bool FromYaz(yaz_marc_t mt, MarcRecord& record) {
  WRBUF w = wrbuf_alloc();
  // YAZ returns 0 for success here. The output is UTF-8 only because the caller had the record
  // converted while it was read.
  const bool written = yaz_marc_write_marcxml(mt, w) == 0;
  bool ok = false;
  if (written) {
    // The parser may not use the network and prints nothing itself, since standard error carries
    // the tool's own messages.
    xmlDoc* doc = xmlReadMemory(wrbuf_buf(w), static_cast<int>(wrbuf_len(w)), "record.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
      const xmlNode* root = xmlDocGetRootElement(doc);
      if (root && LocalName(root) == "record") {
        record = RecordOf(root);
        ok = true;
      }
      xmlFreeDoc(doc);
    }
  }
  wrbuf_destroy(w);
  return ok;
}

// Empty text is not a number, so a missing 001 fails this test as well.
bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes blanks only, not tabs or line ends. "  ab " has its first letter at 2 and its last at 3,
// so two characters are taken from 2.
std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Without the ISBD separator at the end (" /", " :", ",", ";", " =").
std::string WithoutIsbd(std::string text) {
  // Each separator removed can bare a blank and then another separator, hence the trim on every
  // turn: "London :" becomes "London " and then "London".
  text = Trim(text);
  while (!text.empty() && std::strchr("/:;=,", text.back())) text = Trim(text.substr(0, text.size() - 1));
  return text;
}

// The pointer leads into r.Fields, so it holds only while the record lives and its fields are not
// changed. Repeats of the tag after the first are not seen.
const MarcField* First(const MarcRecord& r, const char* tag) {
  for (const MarcField& f : r.Fields)
    if (f.Tag == tag) return &f;
  return nullptr;
}

// A null field gives "", so the result of First can be passed straight in. An absent subfield and
// an empty one look the same to the caller.
std::string Sub(const MarcField* f, char code) {
  if (!f) return "";
  for (const auto& [c, text] : f->Subfields)
    if (c == code) return text;
  return "";
}

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "é" is two bytes
  // but one character.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The first width characters (whole UTF-8 sequences), trailing blanks trimmed.
std::string CutTo(const std::string& utf8, size_t width) {
  size_t n = 0, i = 0;
  for (; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      // The cut falls at the lead byte of the first character too many, so no sequence is split.
      // With width 2, "añb" stops at byte 3 and keeps "añ", three bytes.
      if (n == width) break;
      ++n;
    }
  }
  std::string text = utf8.substr(0, i);
  // For text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Holds references, so the source and the options must outlive it. Records is the number of the
// last record counted, and messages about the next one use Records + 1.
struct MarcReading {
  ImportSource& Source;
  const MarcImportOptions& Options;
  int Records = 0;
};

// Text and tag go in together so that the row remembers which MARC field a value came from. A
// second call for the same column replaces both.
void Set(ImportRow& row, ImportColumn c, const std::string& text, int tag) {
  row.Fields[static_cast<size_t>(c)] = text;
  row.ColumnOf[static_cast<size_t>(c)] = tag;
}

// The record as an import row; texts too long for their fields, and more
// notes or subjects than the form holds, are cut with --cut (and told) or
// left for the check to refuse.
void AddRecord(MarcReading& reading, const MarcRecord& r) {
  ImportRow row;
  // Counting happens here, so callers must not count a record they pass in. The first record is
  // number 1.
  row.Line = ++reading.Records;
  const std::string refNo = Trim(First(r, "001") ? First(r, "001")->Data : "");
  // A 001 such as "ocm123" is another system's control number and leaves the column unset.
  if (IsDigits(refNo) && refNo.size() <= RefNoLength) Set(row, ImportColumn::RefNo, refNo, 1);
  const MarcField* f008 = First(r, "008");
  // The length is tested before the digits, so a short 008 is ignored whole. The two halves then
  // change places: yymmdd "850312" becomes "0312" + "85", mmddyy "031285".
  if (f008 && f008->Data.size() >= 6 && IsDigits(f008->Data.substr(0, 6)))
    Set(row, ImportColumn::Date, f008->Data.substr(2, 4) + f008->Data.substr(0, 2), 8);

  // The first tag present in this order wins, even if its $a is empty, because the loop ends
  // there.
  for (const char* tag : {"100", "110", "111"})
    if (const MarcField* f = First(r, tag)) {
      Set(row, ImportColumn::Author, WithoutIsbd(Sub(f, 'a')), std::stoi(tag));
      break;
    }
  if (const MarcField* f = First(r, "245")) {
    // Both parts lose their separators before one is put back: "Walden :" and "or, Life in the
    // woods /" give "Walden : or, Life in the woods". With no $a, $b stands alone.
    std::string title = WithoutIsbd(Sub(f, 'a'));
    const std::string rest = WithoutIsbd(Sub(f, 'b'));
    if (!rest.empty()) title += (title.empty() ? "" : " : ") + rest;
    Set(row, ImportColumn::Title, title, 245);
  }
  const MarcField* imprint = First(r, "260");
  // Remembers which of the two tags supplied the imprint, so that publisher and year are recorded
  // under the right one.
  int imprintTag = 260;
  if (!imprint)
    for (const MarcField& f : r.Fields)
      if (f.Tag == "264") {
        imprint = &f;
        imprintTag = 264;
        break;
      }
  if (imprint) {
    Set(row, ImportColumn::Publisher, WithoutIsbd(Sub(imprint, 'b')), imprintTag);
    std::string year = WithoutIsbd(Sub(imprint, 'c'));
    // A final period goes only after a digit or a bracket: "1985." becomes "1985" and "[1985]."
    // becomes "[1985]", while "n.d." keeps its period.
    if (year.size() > 1 && year.back() == '.' && (std::isdigit(static_cast<unsigned char>(year[year.size() - 2])) ||
                                                  year[year.size() - 2] == ']'))
      year.pop_back();
    Set(row, ImportColumn::Copyright, year, imprintTag);
  }
  if (const MarcField* f = First(r, "541")) {
    Set(row, ImportColumn::Source, WithoutIsbd(Sub(f, 'a')), 541);
    std::string cost = Trim(Sub(f, 'h'));
    // One leading dollar sign is dropped, along with blanks after it: "$ 12.50" becomes "12.50".
    if (!cost.empty() && cost[0] == '$') cost = Trim(cost.substr(1));
    Set(row, ImportColumn::Cost, cost, 541);
  }
  const MarcField* local = First(r, "090");
  if (!local) local = First(r, "092");
  // local may be null here; Sub then gives "", which leads on to the 082.
  std::string classNo = Trim(Sub(local, 'a'));
  int classTag = local ? std::stoi(local->Tag) : 0;
  if (classNo.empty()) {
    if (const MarcField* f = First(r, "082")) {
      classNo = Sub(f, 'a');
      // Dewey's segmentation marks are not part of the number.
      std::erase_if(classNo, [](char c) { return c == '/' || c == '\''; });
      classNo = Trim(classNo);
      classTag = 82;
    }
  }
  if (!classNo.empty()) Set(row, ImportColumn::ClassNo, classNo, classTag);
  if (local) {
    // A $b of blanks is blank call letters (as the export writes them); no
    // $b takes the author's first letters.
    const std::string b = Sub(local, 'b');
    Set(row, ImportColumn::CallLetters, !b.empty() && Trim(b).empty() ? " " : Trim(b), classTag ? classTag : 90);
  }

  std::vector<std::string> notes, subjects;
  for (const MarcField& f : r.Fields) {
    if (f.Tag == "500") {
      const std::string text = Trim(Sub(&f, 'a'));
      // Empty notes are dropped before the count, so they take no room from real ones.
      if (!text.empty()) notes.push_back(text);
    }
    static const char* const subjectTags[] = {"600", "610", "611", "630", "650", "651"};
    if (std::find(std::begin(subjectTags), std::end(subjectTags), f.Tag) != std::end(subjectTags)) {
      std::string heading;
      for (const auto& [code, text] : f.Subfields) {
        // Other subfields, such as $2 or $0, carry codes or control numbers and not words of the
        // heading.
        if (code != 'a' && code != 'x' && code != 'y' && code != 'z' && code != 'v') continue;
        std::string part = Trim(text);
        while (!part.empty() && part.back() == '.') part.pop_back();
        if (part.empty()) continue;
        heading += (heading.empty() ? "" : " -- ") + part;
      }
      if (!heading.empty()) subjects.push_back(heading);
    }
  }
  const std::string where = reading.Source.Name + ": record " + std::to_string(row.Line) + ": ";
  // Either shortens the list and leaves a notice, or leaves the list alone and records a problem.
  // The notice carries the record number in its text, the problem in its own member.
  auto tooMany = [&](std::vector<std::string>& list, size_t room, const char* what, int tag) {
    if (list.size() <= room) return;
    if (reading.Options.Cut) {
      reading.Source.Notices.push_back(where + std::to_string(list.size()) + " " + what + "; the first " +
                                       std::to_string(room) + " kept");
      list.resize(room);
    } else {
      reading.Source.Problems.push_back({row.Line, tag, what,
                                         std::to_string(list.size()) + " " + what + "; the catalog keeps " +
                                             std::to_string(room) + " (--cut keeps the first " +
                                             std::to_string(room) + ")"});
    }
  };
  tooMany(notes, NoteLineCount, "notes (500)", 500);
  tooMany(subjects, MaxItemSubjects, "subjects (6XX)", 650);
  // Without --cut the list may still be longer than the form, so the bound on room is needed here
  // too. The cast relies on the notes columns following one another in ImportColumn, as the
  // subject columns must below.
  for (size_t i = 0; i < notes.size() && i < NoteLineCount; ++i)
    Set(row, static_cast<ImportColumn>(static_cast<int>(ImportColumn::Notes1) + static_cast<int>(i)), notes[i], 500);
  for (size_t i = 0; i < subjects.size() && i < MaxItemSubjects; ++i)
    Set(row, static_cast<ImportColumn>(static_cast<int>(ImportColumn::Subject1) + static_cast<int>(i)), subjects[i],
        650);

  // Runs after all the columns are set, so it sees their final text. Reference number, date and
  // cost are not in the table: cut short, they would be different values.
  if (reading.Options.Cut) {
    struct Width {
      ImportColumn Column;
      size_t Characters;
    };
    static const Width widths[] = {
        {ImportColumn::Author, AuthorLength},       {ImportColumn::Title, TitleLength},
        {ImportColumn::Publisher, PublisherLength}, {ImportColumn::Copyright, CopyrightYearLength},
        {ImportColumn::Source, SourceLength},       {ImportColumn::Notes1, NoteLineLength},
        {ImportColumn::Notes2, NoteLineLength},     {ImportColumn::ClassNo, ClassNoLength},
        {ImportColumn::CallLetters, CallLettersLength}, {ImportColumn::Subject1, SubjectLength},
        {ImportColumn::Subject2, SubjectLength},    {ImportColumn::Subject3, SubjectLength},
        {ImportColumn::Subject4, SubjectLength},    {ImportColumn::Subject5, SubjectLength},
    };
    for (const Width& w : widths) {
      std::string& text = row.Fields[static_cast<size_t>(w.Column)];
      // Widths are compared in characters, not bytes, so accented text is not cut early.
      const size_t n = Characters(text);
      if (n <= w.Characters) continue;
      text = CutTo(text, w.Characters);
      reading.Source.Notices.push_back(where + ImportColumnName(w.Column) + " cut from " + std::to_string(n) +
                                       " to " + std::to_string(w.Characters) + " characters");
    }
  }
  reading.Source.Rows.push_back(std::move(row));
}

void ReadIso2709(MarcReading& reading, std::string_view bytes) {
  // One YAZ handle serves the whole file and is reset before each record.
  yaz_marc_t mt = yaz_marc_create();
  size_t at = 0;
  while (at < bytes.size()) {
    // Line ends or blanks some writers put between records.
    if (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ') {
      ++at;
      continue;
    }
    const int number = reading.Records + 1;
    // A leader is 24 bytes; this test also makes reading position 9 below stay within the data.
    if (bytes.size() - at < 24) {
      reading.Source.Problems.push_back({number, 0, "", "the file ends inside the record"});
      break;
    }
    // Leader position 9: "a" UTF-8, blank MARC-8.
    const bool marc8 = bytes[at + 9] == ' ';
    yaz_iconv_t cd = marc8 ? yaz_iconv_open("utf-8", "marc8") : nullptr;
    yaz_marc_iconv(mt, cd);
    yaz_marc_reset(mt);
    const int length = yaz_marc_read_iso2709(mt, bytes.data() + at, static_cast<int>(bytes.size() - at));
    MarcRecord record;
    // A positive length is the number of bytes the record took, which later moves the position on.
    // FromYaz runs only if the read succeeded.
    const bool read = length > 0 && FromYaz(mt, record);
    // The handle lets go of the converter before it is closed, or it would keep a pointer to a
    // closed one.
    yaz_marc_iconv(mt, nullptr);
    if (cd) yaz_iconv_close(cd);
    if (!read) {
      reading.Source.Problems.push_back(
          {number, 0, "", "not an ISO 2709 record (at byte " + std::to_string(at + 1) + "); reading stops here"});
      // Without a good length the start of the next record is unknown, so reading ends; rows
      // already added stay.
      break;
    }
    AddRecord(reading, record);
    at += static_cast<size_t>(length);
  }
  yaz_marc_destroy(mt);
}

// Visits the node and its following siblings, and goes down into elements that are not records. A
// lone record as the root and records inside a collection are thus both found.
void ReadRecordsUnder(MarcReading& reading, yaz_marc_t mt, const xmlNode* node) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (LocalName(n) == "record") {
      yaz_marc_reset(mt);
      MarcRecord record;
      if (yaz_marc_read_xml(mt, n) == 0 && FromYaz(mt, record)) {
        AddRecord(reading, record);
      } else {
        reading.Source.Problems.push_back({reading.Records + 1, 0, "", "not a MARCXML record"});
        // AddRecord did not run, so the refused record is counted here. If the second of three is
        // bad, the third is still number 3.
        ++reading.Records;
      }
    } else {
      ReadRecordsUnder(reading, mt, n->children);
    }
  }
}

void ReadMarcXml(MarcReading& reading, std::string_view bytes) {
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), reading.Source.Name.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    reading.Source.Problems.push_back({e ? e->line : 0, 0, "", "not well-formed XML: " +
                                                                   Trim(e && e->message ? e->message : "")});
    return;
  }
  yaz_marc_t mt = yaz_marc_create();
  // The nodes belong to the document, so it is freed only after the walk.
  ReadRecordsUnder(reading, mt, xmlDocGetRootElement(doc));
  yaz_marc_destroy(mt);
  xmlFreeDoc(doc);
  // A problem found while reading XML counts lines of the file, not records.
}

}  // namespace

bool LooksLikeMarcXml(std::string_view bytes) {
  // A UTF-8 byte order mark is three bytes and may stand before the XML; blanks and line ends
  // after it are passed over as well.
  size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t')) ++i;
  return i < bytes.size() && bytes[i] == '<';
}

// Tests only the shape of the leader: five digits of record length at 0 to 4 and the fixed "4500"
// at 20 to 23, as in "00714cam a2200205 a 4500". The size test comes first because the rest
// indexes without checks.
bool LooksLikeIso2709(std::string_view bytes) {
  if (bytes.size() < 24) return false;
  for (int i = 0; i < 5; ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  return bytes.substr(20, 4) == "4500";
}

void ReadMarcRows(std::string_view bytes, bool xml, const MarcImportOptions& options, ImportSource& source) {
  // Tells users of the source that line numbers in its rows and problems count records.
  source.RecordNumbered = true;
  MarcReading reading{source, options, 0};
  if (xml)
    ReadMarcXml(reading, bytes);
  else
    ReadIso2709(reading, bytes);
}
