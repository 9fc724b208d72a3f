// The MARC library's YAZ module (see yazmodule.h): ISO 2709 decoded by YAZ
// (UTF-8 or MARC-8) and written back by it as MARCXML, which libxml2 walks
// into a MarcRecord; MARCXML text through libxml2 and YAZ; and records
// written by YAZ; with the ZOOM searches of zoomsearch.cpp. Built as
// marc-yaz.so, linked against nothing of ours.
#include <marc/yazmodule.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <cstring>

// zoomsearch.cpp
void* ZoomConnect(bool sru, const std::string& address, const std::string& syntax, size_t atMost);
void ZoomClose(void* connection);
void ZoomSearch(void* connection, bool sru, const std::string& query, int timeoutMs,
                const std::function<bool()>& cancelled, size_t atMost, ZoomAnswer& answer);

namespace {

// libxml2 keeps the prefix apart from the name, so "marc:record" and "record" both compare equal
// to "record"; the namespace has to be tested separately where it matters.
std::string LocalName(const xmlNode* node) { return node->name ? reinterpret_cast<const char*>(node->name) : ""; }

// xmlGetProp returns an allocated copy, or null when the attribute is absent. The copy is freed
// here after it goes into the string, and an absent attribute reads the same as an empty one.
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

// Takes only direct element children, in document order, and copies their text out, so the result
// stays valid once the XML document is freed. Elements with other names are skipped.
MarcRecord RecordOf(const xmlNode* record) {
  MarcRecord r;
  for (const xmlNode* n = record->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = LocalName(n);
    if (name == "leader") {
      r.Leader = Content(n);
    } else if (name == "controlfield") {
      // The empty indicators mark a control field: WriteRecord tells the two kinds of field apart
      // by them alone.
      r.Fields.push_back({Attribute(n, "tag"), Content(n), "", {}});
    } else if (name == "datafield") {
      // Each indicator is cut to one byte, and a missing attribute adds none, so the string can be
      // shorter than two. MapMarcRecord tests for a size of 2 before it reads the second.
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
        // The caller's record is replaced only here, after both the writing and the parsing
        // succeeded; on failure it keeps what it had.
        record = RecordOf(root);
        ok = true;
      }
      xmlFreeDoc(doc);
    }
  }
  wrbuf_destroy(w);
  return ok;
}

// Walks node and its following siblings depth first, so records come out in document order at
// whatever depth they sit. mt and count are shared by the whole recursion, which makes the
// numbering run on across nested wrappers.
void RecordsUnder(yaz_marc_t mt, xmlDoc* doc, const xmlNode* node, std::vector<MarcRecord>& records,
                  std::vector<int>& bad, int& count, std::vector<std::string>* xml) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // A record without a namespace counts as MARC; only one with a different namespace is treated
    // as a wrapper.
    const bool otherNamespace =
        n->ns && n->ns->href &&
        std::strcmp(reinterpret_cast<const char*>(n->ns->href), "http://www.loc.gov/MARC21/slim") != 0;
    if (LocalName(n) == "record" && otherNamespace) {
      // An SRU response's own <record> wrappers: the MARC record is inside.
      RecordsUnder(mt, doc, n->children, records, bad, count, xml);
    } else if (LocalName(n) == "record") {
      // Counted before the record is tried, so bad ones take a number too. With three records of
      // which the second fails, bad gets 2, records holds two entries, and xml, if it started
      // empty, holds three, the failed one at index 1.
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

// from names the record's character set. With null or UTF-8 no converter is opened and cd stays
// null, so the bytes are not converted.
bool DecodeIso2709(std::string_view record, const char* from, MarcRecord& out, std::string& problem) {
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
  const int read = yaz_marc_read_iso2709(mt, record.data(), static_cast<int>(record.size()));
  const bool ok = read > 0 && FromYaz(mt, out);
  // The converter is opened and closed by this function, so it is detached from the handle before
  // either is released.
  yaz_marc_iconv(mt, nullptr);
  yaz_marc_destroy(mt);
  if (cd) yaz_iconv_close(cd);
  if (!ok) problem = "YAZ cannot read the record";
  return ok;
}

bool ReadMarcXml(std::string_view text, std::vector<MarcRecord>& records, std::vector<int>& bad,
                 std::string& problem, int& problemLine, std::vector<std::string>* xml) {
  // No encoding is passed, so the parser goes by the text's own declaration or byte order mark,
  // unlike FromYaz, which knows it has UTF-8.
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
  // Records YAZ refuses do not make the call fail; they are reported through bad alone. The
  // document must outlive this walk, which reads its nodes directly.
  RecordsUnder(mt, doc, xmlDocGetRootElement(doc), records, bad, count, xml);
  yaz_marc_destroy(mt);
  xmlFreeDoc(doc);
  return true;
}

bool WriteRecord(const MarcRecord& record, bool xml, std::string& bytes, std::string& problem) {
  yaz_marc_t mt = yaz_marc_create();
  int indicatorLength = 0, identifierLength = 0, baseAddress = 0, entryLength = 0, startingLength = 0,
      implementationLength = 0;
  // The call needs somewhere to put the lengths it reads from the leader; nothing here uses them
  // afterwards.
  yaz_marc_set_leader(mt, record.Leader.c_str(), &indicatorLength, &identifierLength, &baseAddress, &entryLength,
                      &startingLength, &implementationLength);
  for (const MarcField& f : record.Fields) {
    if (f.Indicators.empty()) {
      yaz_marc_add_controlfield(mt, f.Tag.c_str(), f.Data.data(), f.Data.size());
      continue;
    }
    yaz_marc_add_datafield(mt, f.Tag.c_str(), f.Indicators.data(), f.Indicators.size());
    for (const auto& [code, data] : f.Subfields) {
      // YAZ takes a subfield as one run of bytes with the code in front: code 'a' and data "Dune"
      // go in as "aDune".
      const std::string both = code + data;
      yaz_marc_add_subfield(mt, both.data(), both.size());
    }
  }
  WRBUF out = wrbuf_alloc();
  const int result = xml ? yaz_marc_write_marcxml(mt, out) : yaz_marc_write_iso2709(mt, out);
  if (result == 0)
    bytes.assign(wrbuf_buf(out), wrbuf_len(out));
  else
    problem = "YAZ could not write the record";
  wrbuf_destroy(out);
  yaz_marc_destroy(mt);
  return result == 0;
}

// Filled by position, so the order here must match the order of the members in MarcYazModule.
const MarcYazModule Module = {MarcYazInterface, DecodeIso2709, ReadMarcXml, WriteRecord,
                              ZoomConnect,      ZoomClose,     ZoomSearch};

}  // namespace

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name at run time,
// and default visibility exports it even when the rest is built hidden. The table is static, so
// the pointer is good only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const MarcYazModule* ShelvoxMarcYazModule() { return &Module; }
