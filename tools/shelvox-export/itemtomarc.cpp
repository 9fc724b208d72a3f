// The export's MARC 21: an item's column texts as a bibliographic record,
// written by YAZ (in the MARC library's module) as ISO 2709 or MARCXML. The
// mapping is the table at the top of shelvox-export.h; shelvox-import reads
// it backwards.
#include "shelvox-export.h"

#include <cctype>

namespace {

// The copyright year's first run of four digits, or "".
std::string FourDigitYear(const std::string& text) {
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    bool digits = true;
    for (size_t k = 0; k < 4; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(text[i + k]));
    const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) &&
                       (i + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 4])));
    if (digits && alone) return text.substr(i, 4);
  }
  return "";
}

// yymmdd from the date column (YYYY-MM-DD or MMDDYY).
std::string DateEntered(const std::string& date) {
  if (date.size() == 10) return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2);
  if (date.size() == 6) return date.substr(4, 2) + date.substr(0, 4);
  return "||||||";
}

// The record field by field, in the order YAZ writes them.
struct MarcBuilder {
  MarcRecord Marc;

  void Control(const char* tag, const std::string& data) { Marc.Fields.push_back({tag, data, "", {}}); }
  void Field(const char* tag, const char indicators[3]) {
    Marc.Fields.push_back({tag, "", std::string(indicators, 2), {}});
  }
  void Subfield(char code, const std::string& data) { Marc.Fields.back().Subfields.push_back({code, data}); }
};

}  // namespace

bool MarcRecordOf(const ItemValues& v, ExportFormat format, std::string& bytes, std::string& problem) {
  MarcBuilder m;
  // New record, language material, monograph, Unicode, minimal level, form of
  // cataloguing unknown.
  m.Marc.Leader = "00000nam a22000007u 4500";
  m.Control("001", v[ItemColumn::RefNo]);
  const std::string year = FourDigitYear(v[ItemColumn::Copyright]);
  std::string f008 = DateEntered(v[ItemColumn::Date]);
  f008 += year.empty() ? "nuuuu" : "s" + year;
  f008 += "    xx ";
  f008 += "|||||||||||||| ||";  // books 18-34: not coded, 32 undefined
  f008 += "und d";               // language undetermined, not modified, other source
  m.Control("008", f008);

  // A notes line that keeps the ISBN and LCCN goes back to 010 and 020.
  std::string isbn, lccn;
  std::vector<ItemColumn> notes;
  for (ItemColumn c : {ItemColumn::Notes1, ItemColumn::Notes2}) {
    std::string lineIsbn, lineLccn;
    if (isbn.empty() && lccn.empty() && ParseIdentifierNote(v[c], lineIsbn, lineLccn)) {
      isbn = lineIsbn;
      lccn = lineLccn;
    } else if (!v[c].empty()) {
      notes.push_back(c);
    }
  }
  if (!lccn.empty()) {
    m.Field("010", "  ");
    m.Subfield('a', lccn);
  }
  if (!isbn.empty()) {
    m.Field("020", "  ");
    m.Subfield('a', isbn);
  }

  const std::string& classNo = v[ItemColumn::ClassNo];
  const std::string& callLetters = v[ItemColumn::CallLetters];
  if (!classNo.empty()) {
    m.Field("082", "04");
    m.Subfield('a', classNo);
  }
  if (!classNo.empty() || !callLetters.empty()) {
    m.Field("090", "  ");
    if (!classNo.empty()) m.Subfield('a', classNo);
    if (!callLetters.empty()) m.Subfield('b', callLetters);
  }
  const std::string& author = v[ItemColumn::Author];
  if (!author.empty()) {
    m.Field("100", author.find(',') != std::string::npos ? "1 " : "0 ");
    m.Subfield('a', author);
  }
  const std::string& title = v[ItemColumn::Title];
  const char titleIndicators[3] = {author.empty() ? '0' : '1', static_cast<char>('0' + NonFilingCharacters(title)),
                                   0};
  m.Field("245", titleIndicators);
  m.Subfield('a', title);
  if (!v[ItemColumn::Publisher].empty() || !v[ItemColumn::Copyright].empty()) {
    m.Field("260", "  ");
    if (!v[ItemColumn::Publisher].empty()) m.Subfield('b', v[ItemColumn::Publisher]);
    if (!v[ItemColumn::Copyright].empty()) m.Subfield('c', v[ItemColumn::Copyright]);
  }
  for (ItemColumn c : notes) {
    m.Field("500", "  ");
    m.Subfield('a', v[c]);
  }
  const bool cost = v[ItemColumn::Cost] != "0.00" && !v[ItemColumn::Cost].empty();
  if (!v[ItemColumn::Source].empty() || cost) {
    m.Field("541", "  ");
    if (!v[ItemColumn::Source].empty()) m.Subfield('a', v[ItemColumn::Source]);
    if (cost) m.Subfield('h', v[ItemColumn::Cost]);
  }
  std::vector<std::string> subjects(v.Text.begin() + static_cast<int>(ItemColumn::Subject1),
                                    v.Text.begin() + static_cast<int>(ItemColumn::Subject5) + 1);
  subjects.insert(subjects.end(), v.MoreSubjects.begin(), v.MoreSubjects.end());
  for (const std::string& subject : subjects) {
    if (subject.empty()) continue;
    m.Field("650", " 4");
    m.Subfield('a', subject);
  }

  return WriteMarcRecord(m.Marc, format != ExportFormat::Marc, bytes, problem);
}

std::string MarcXmlStart() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n";
}

std::string MarcXmlEnd() { return "</collection>\n"; }
