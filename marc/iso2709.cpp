// Reading MARC 21 records: the ISO 2709 structure check, then YAZ's decoding
// and its MARCXML, walked into a MarcRecord; and MARCXML text through
// libxml2 and YAZ. Both forms and both encodings meet one reader.
#include <marc/marc.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <cstring>

namespace {

constexpr char FieldTerminator = 0x1E;
constexpr char RecordTerminator = 0x1D;
constexpr size_t LeaderLength = 24;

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

std::string LocalName(const xmlNode* node) { return node->name ? reinterpret_cast<const char*>(node->name) : ""; }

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

MarcRecord RecordOf(const xmlNode* record) {
  MarcRecord r;
  for (const xmlNode* n = record->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = LocalName(n);
    if (name == "leader") {
      r.Leader = Content(n);
    } else if (name == "controlfield") {
      r.Fields.push_back({Attribute(n, "tag"), Content(n), "", {}});
    } else if (name == "datafield") {
      MarcField f{Attribute(n, "tag"), "", Attribute(n, "ind1").substr(0, 1) + Attribute(n, "ind2").substr(0, 1), {}};
      for (const xmlNode* s = n->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE || LocalName(s) != "subfield") continue;
        const std::string code = Attribute(s, "code");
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
  const bool written = yaz_marc_write_marcxml(mt, w) == 0;
  bool ok = false;
  if (written) {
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

void RecordsUnder(yaz_marc_t mt, xmlDoc* doc, const xmlNode* node, std::vector<MarcRecord>& records,
                  std::vector<int>& bad, int& count, std::vector<std::string>* xml) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const bool otherNamespace =
        n->ns && n->ns->href &&
        std::strcmp(reinterpret_cast<const char*>(n->ns->href), "http://www.loc.gov/MARC21/slim") != 0;
    if (LocalName(n) == "record" && otherNamespace) {
      // An SRU response's own <record> wrappers: the MARC record is inside.
      RecordsUnder(mt, doc, n->children, records, bad, count, xml);
    } else if (LocalName(n) == "record") {
      ++count;
      if (xml) {
        xmlBuffer* buffer = xmlBufferCreate();
        xmlNodeDump(buffer, doc, const_cast<xmlNode*>(n), 0, 0);
        xml->emplace_back(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                          static_cast<size_t>(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
      }
      yaz_marc_reset(mt);
      MarcRecord record;
      if (yaz_marc_read_xml(mt, n) == 0 && FromYaz(mt, record))
        records.push_back(std::move(record));
      else
        bad.push_back(count);
    } else {
      RecordsUnder(mt, doc, n->children, records, bad, count, xml);
    }
  }
}

}  // namespace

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
  if (base <= LeaderLength || base >= recordLength)
    return "the base address " + std::to_string(base) + " lies outside the record";
  if (bytes[base - 1] != FieldTerminator)
    return "the base address " + std::to_string(base) + " is not at the end of the directory";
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
    if (base + start + fieldLength > recordLength - 1)
      return where + " (" + tag + "): the field runs past the end of the record";
    if (bytes[base + start + fieldLength - 1] != FieldTerminator)
      return where + " (" + tag + "): the field does not end in a field terminator";
    const bool control = tag[0] == '0' && tag[1] == '0';
    if (!control && fieldLength < indicators + 1) return where + " (" + tag + "): the field is shorter than its indicators";
  }
  return "";
}

bool ReadIso2709Record(std::string_view bytes, const std::string& charset, MarcRecord& record,
                       std::string& problem, size_t& length) {
  problem = Iso2709StructureProblem(bytes, length);
  if (!problem.empty()) return false;
  // YAZ gets exactly the record, nothing after it.
  const std::string one(bytes.substr(0, length));
  const char* from = !charset.empty() ? charset.c_str() : one[9] == ' ' ? "marc8" : nullptr;
  yaz_iconv_t cd = nullptr;
  if (from && std::strcmp(from, "utf-8") != 0 && std::strcmp(from, "UTF-8") != 0) {
    cd = yaz_iconv_open("utf-8", from);
    if (!cd) {
      problem = "the character set " + std::string(from) + " is not known to YAZ";
      return false;
    }
  }
  yaz_marc_t mt = yaz_marc_create();
  yaz_marc_iconv(mt, cd);
  const int read = yaz_marc_read_iso2709(mt, one.data(), static_cast<int>(one.size()));
  const bool ok = read > 0 && FromYaz(mt, record);
  yaz_marc_iconv(mt, nullptr);
  yaz_marc_destroy(mt);
  if (cd) yaz_iconv_close(cd);
  if (!ok) problem = "YAZ cannot read the record";
  return ok;
}

bool ReadMarcXmlRecords(std::string_view text, std::vector<MarcRecord>& records, std::vector<int>& bad,
                        std::string& problem, int& problemLine, std::vector<std::string>* xml) {
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "records.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    problemLine = e ? e->line : 0;
    std::string message = e && e->message ? e->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    problem = "not well-formed XML: " + message;
    return false;
  }
  yaz_marc_t mt = yaz_marc_create();
  int count = 0;
  RecordsUnder(mt, doc, xmlDocGetRootElement(doc), records, bad, count, xml);
  yaz_marc_destroy(mt);
  xmlFreeDoc(doc);
  return true;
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
  return bytes.substr(20, 4) == "4500";
}
