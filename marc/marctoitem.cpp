// A bibliographic record mapped to an item's fields, as a card catalog
// shows them: the ISBD punctuation other catalogs end their subfields with
// taken off, the year only when plainly one, the Dewey number up to its
// first segment mark, subjects with their subdivisions, the ISBN and LCCN
// kept on a notes line. And ISBNs: their check digits and both forms.
#include <marc/marc.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Words that end in a period of their own in catalog records.
const char* const Abbreviations[] = {
    "ed", "eds", "Ed", "Eds", "Jr", "Sr", "etc", "Co", "Inc", "Ltd", "St", "Dr", "Mr", "Mrs", "Ms", "vol",
    "Vol", "vols", "no", "No", "p", "pp", "ca", "cm", "ill", "illus", "rev", "Bros", "Corp", "Dept", "Univ",
    "Mass", "Calif", "Pa", "Ky", "N.Y", "D.C", "U.S", "Bd", "Hrsg", "Aufl", "Jh", "bzw", "S", "ff",
};

// Does the period at the end of text end an abbreviation or an initial?
bool PeriodEndsAbbreviation(std::string_view text) {
  std::string_view body = text.substr(0, text.size() - 1);
  if (EndsWith(body, "..")) return true;  // an ellipsis stays
  const size_t space = body.find_last_of(" ([-");
  const std::string_view word = space == std::string_view::npos ? body : body.substr(space + 1);
  if (word.empty()) return false;
  // An initial: one letter ("J. R. R."), or letters with periods ("U.S.").
  if (word.size() == 1 && std::isalpha(static_cast<unsigned char>(word[0]))) return true;
  if (word.find('.') != std::string_view::npos && word.size() <= 5) return true;
  for (const char* a : Abbreviations)
    if (word == a) return true;
  return false;
}

const MarcField* First(const MarcRecord& r, const char* tag) {
  for (const MarcField& f : r.Fields)
    if (f.Tag == tag) return &f;
  return nullptr;
}

std::string Sub(const MarcField* f, char code) {
  if (!f) return "";
  for (const auto& [c, text] : f->Subfields)
    if (c == code) return text;
  return "";
}

// The subfields of f with the codes given, in field order, joined by a blank.
std::string Joined(const MarcField& f, const char* codes) {
  std::string text;
  for (const auto& [c, part] : f.Subfields) {
    if (!std::strchr(codes, c) || c == 0) continue;
    const std::string t = Trim(part);
    if (t.empty()) continue;
    text += (text.empty() ? "" : " ") + t;
  }
  return text;
}

// A year of 260/264 $c when it plainly is one: four digits, perhaps after
// c, p or © and inside brackets («1937.», «[c1974]», «©2001»).
std::string PlainYear(std::string text) {
  text = WithoutIsbd(text);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.rfind("\xC2\xA9", 0) == 0 || text.rfind("\xE2\x84\x97", 0) == 0)  // © ℗
    text = Trim(text.substr(text[0] == '\xC2' ? 2 : 3));
  else if (!text.empty() && (text[0] == 'c' || text[0] == 'p'))
    text = text.substr(1);
  return text.size() == 4 && IsDigits(text) ? text : "";
}

// 245's second indicator: characters the filing ignores. The title key
// drops the articles "A ", "An ", "AN ", "The ", "THE " itself; any other
// (Die, La, L', Der ...) is moved behind the title after a comma, the way
// cards file such titles, so that every key is still made from the title.
std::string FiledTitle(const std::string& title, char indicator) {
  if (indicator < '1' || indicator > '9') return title;
  size_t skip = static_cast<size_t>(indicator - '0');
  if (skip >= title.size()) return title;
  for (const char* known : {"A ", "An ", "AN ", "The ", "THE "})
    if (title.rfind(known, 0) == 0) return title;
  // The indicator counts bytes of the record's characters: step to a whole
  // UTF-8 character.
  while (skip < title.size() && (static_cast<unsigned char>(title[skip]) & 0xC0) == 0x80) ++skip;
  const std::string article = Trim(title.substr(0, skip));
  const std::string rest = Trim(title.substr(skip));
  if (article.empty() || rest.empty()) return title;
  return rest + ", " + article;
}

// A subject heading: the main heading's subfields, then its subdivisions
// $v $x $y $z, each after " -- ".
std::string Heading(const MarcField& f, bool isbd) {
  auto clean = [isbd](std::string_view text) { return isbd ? WithoutIsbd(text) : Trim(text); };
  const char* main = f.Tag == "600" || f.Tag == "610" || f.Tag == "611" ? "abcdq"
                     : f.Tag == "630"                                   ? "adfklmnoprst"
                                                                        : "ab";
  std::string heading = clean(Joined(f, main));
  for (const auto& [c, part] : f.Subfields) {
    if (!std::strchr("vxyz", c) || c == 0) continue;
    const std::string text = clean(part);
    if (text.empty()) continue;
    heading += (heading.empty() ? "" : " -- ") + text;
  }
  return heading;
}

void Set(MappedItem& item, ImportColumn c, const std::string& text, int tag) {
  item.Fields[static_cast<size_t>(c)] = text;
  item.TagOf[static_cast<size_t>(c)] = tag;
}

char IsbnCheck10(std::string_view nine) {
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += (10 - static_cast<int>(i)) * (nine[i] - '0');
  const int check = (11 - sum % 11) % 11;
  return check == 10 ? 'X' : static_cast<char>('0' + check);
}

char IsbnCheck13(std::string_view twelve) {
  int sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += (i % 2 == 0 ? 1 : 3) * (twelve[i] - '0');
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace

std::string WithoutIsbd(std::string_view given) {
  std::string text = Trim(given);
  for (;;) {
    if (text.empty()) return text;
    const char last = text.back();
    if (std::strchr("/:;=,", last)) {
      text = Trim(text.substr(0, text.size() - 1));
      continue;
    }
    if (last == '.' && !PeriodEndsAbbreviation(text)) {
      text = Trim(text.substr(0, text.size() - 1));
      continue;
    }
    return text;
  }
}

Isbn ParseIsbn(std::string_view text) {
  Isbn isbn;
  for (char c : text) {
    if (c == '-' || c == ' ') continue;
    isbn.Given += c == 'x' ? 'X' : c;
  }
  const std::string& g = isbn.Given;
  const bool digits9 = g.size() == 10 && IsDigits(g.substr(0, 9)) && (std::isdigit(static_cast<unsigned char>(g[9])) || g[9] == 'X');
  if (g.size() == 10 && digits9) {
    const char check = IsbnCheck10(g);
    if (check != g[9]) {
      isbn.Bad = std::string("wrong check digit ") + g[9] + "; it should be " + check;
      return isbn;
    }
    isbn.Isbn10 = g;
    const std::string twelve = "978" + g.substr(0, 9);
    isbn.Isbn13 = twelve + IsbnCheck13(twelve);
    return isbn;
  }
  if (g.size() == 13 && IsDigits(g)) {
    if (g.rfind("978", 0) != 0 && g.rfind("979", 0) != 0) {
      isbn.Bad = "an ISBN-13 begins with 978 or 979";
      return isbn;
    }
    const char check = IsbnCheck13(g);
    if (check != g[12]) {
      isbn.Bad = std::string("wrong check digit ") + g[12] + "; it should be " + check;
      return isbn;
    }
    isbn.Isbn13 = g;
    if (g.rfind("978", 0) == 0) isbn.Isbn10 = g.substr(3, 9) + IsbnCheck10(g.substr(3, 9));
    return isbn;
  }
  isbn.Bad = "not an ISBN: give 10 or 13 digits (an ISBN-10 may end in X), hyphens as you like";
  return isbn;
}

std::string IsbnInSubfield(std::string_view text) {
  std::string given;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == 'X' || c == 'x' || c == '-') given += c;
    else break;
  }
  const Isbn isbn = ParseIsbn(given);
  return isbn.Bad.empty() ? isbn.Given : "";
}

std::string IdentifierNote(const std::string& isbn, const std::string& lccn) {
  std::string line;
  if (!isbn.empty()) line.append("ISBN ").append(isbn);
  if (!lccn.empty()) line.append(line.empty() ? "" : " ").append("LCCN ").append(lccn);
  return line;
}

bool ParseIdentifierNote(std::string_view given, std::string& isbn, std::string& lccn) {
  isbn.clear();
  lccn.clear();
  const std::string line = Trim(given);
  auto word = [](const std::string& text, size_t at) {
    const size_t end = text.find(' ', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  size_t at = 0;
  if (line.rfind("ISBN ", at) == 0) {
    isbn = word(line, 5);
    if (!ParseIsbn(isbn).Bad.empty()) return false;
    at = 5 + isbn.size();
    if (at == line.size()) return true;
    if (line[at] != ' ') return false;
    ++at;
  }
  if (line.compare(at, 5, "LCCN ") != 0) return false;
  lccn = line.substr(at + 5);
  if (lccn.empty() || lccn.find(' ') != std::string::npos) return false;
  for (char c : lccn)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string IsbnOfNote(std::string_view line) {
  std::string isbn, lccn;
  if (!ParseIdentifierNote(line, isbn, lccn) || isbn.empty()) return "";
  return ParseIsbn(isbn).Isbn13;
}

bool IsBibliographic(const MarcRecord& record) {
  if (record.Leader.size() < 7) return true;  // no type to go by
  return !std::strchr("zwuvxyq", record.Leader[6]) || record.Leader[6] == 0;
}

MappedItem MapMarcRecord(const MarcRecord& r, MarcOrigin origin) {
  MappedItem item;
  const bool own = origin == MarcOrigin::OwnExport;
  // Leader/18, the form of cataloguing: ISBD punctuation is taken off
  // unless the record says it has none (c, n) or does not know (u, which
  // this library's own export writes: its texts come back as typed).
  const bool isbd = r.Leader.size() <= 18 || !std::strchr("cnu", r.Leader[18]) || r.Leader[18] == 0;
  auto clean = [isbd](std::string_view text) { return isbd ? WithoutIsbd(text) : Trim(text); };
  const MarcField* f008 = First(r, "008");
  if (own) {
    const std::string refNo = Trim(First(r, "001") ? First(r, "001")->Data : "");
    if (IsDigits(refNo) && refNo.size() <= 5) Set(item, ImportColumn::RefNo, refNo, 1);
    if (f008 && f008->Data.size() >= 6 && IsDigits(f008->Data.substr(0, 6)))
      Set(item, ImportColumn::Date, f008->Data.substr(2, 4) + f008->Data.substr(0, 2), 8);
  }

  for (const char* tag : {"100", "110", "111"})
    if (const MarcField* f = First(r, tag)) {
      Set(item, ImportColumn::Author, clean(Joined(*f, tag[1] == '0' ? "a" : "ab")), std::stoi(tag));
      break;
    }
  if (const MarcField* f = First(r, "245")) {
    std::string title = clean(Sub(f, 'a'));
    const std::string rest = clean(Sub(f, 'b'));
    if (!rest.empty()) title += (title.empty() ? "" : " : ") + rest;
    Set(item, ImportColumn::Title, FiledTitle(title, f->Indicators.size() == 2 ? f->Indicators[1] : ' '), 245);
  }
  const MarcField* imprint = First(r, "260");
  if (!imprint) imprint = First(r, "264");
  if (imprint) {
    const int tag = std::stoi(imprint->Tag);
    Set(item, ImportColumn::Publisher, clean(Sub(imprint, 'b')), tag);
    // Our own export writes the year as it was typed; a catalog's ISBD
    // $c is taken only when it plainly is a year, else 008/07-10 is.
    const std::string c = Sub(imprint, 'c');
    const std::string year = isbd ? PlainYear(c) : clean(c);
    if (!year.empty() || !isbd) Set(item, ImportColumn::Copyright, year, tag);
  }
  if (item.Fields[static_cast<size_t>(ImportColumn::Copyright)].empty() && isbd && f008 && f008->Data.size() >= 11 &&
      IsDigits(f008->Data.substr(7, 4)))
    Set(item, ImportColumn::Copyright, f008->Data.substr(7, 4), 8);
  if (own)
    if (const MarcField* f = First(r, "541")) {
      Set(item, ImportColumn::Source, clean(Sub(f, 'a')), 541);
      std::string cost = Trim(Sub(f, 'h'));
      if (!cost.empty() && cost[0] == '$') cost = Trim(cost.substr(1));
      Set(item, ImportColumn::Cost, cost, 541);
    }
  const MarcField* local = own ? First(r, "090") : nullptr;
  if (own && !local) local = First(r, "092");
  std::string classNo = Trim(Sub(local, 'a'));
  int classTag = local ? std::stoi(local->Tag) : 0;
  if (classNo.empty())
    if (const MarcField* f = First(r, "082")) {
      // Small libraries shelve by the short number: up to the first
      // segment mark.
      classNo = Sub(f, 'a');
      classNo = Trim(classNo.substr(0, classNo.find_first_of("/'")));
      classTag = 82;
    }
  if (!classNo.empty()) Set(item, ImportColumn::ClassNo, classNo, classTag);
  if (local) {
    // A $b of blanks is blank call letters (as the export writes them); no
    // $b takes the author's first letters.
    const std::string b = Sub(local, 'b');
    item.CallLettersGiven = true;
    Set(item, ImportColumn::CallLetters, !b.empty() && Trim(b).empty() ? " " : Trim(b), classTag ? classTag : 90);
  }

  for (const MarcField& f : r.Fields) {
    if (f.Tag == "500") {
      const std::string text = Trim(Sub(&f, 'a'));
      std::string isbn, lccn;
      if (own && ParseIdentifierNote(text, isbn, lccn)) {
        item.Isbn = isbn;  // an older export's line, kept as it was
        item.Lccn = lccn;
        continue;
      }
      if (!text.empty()) item.Notes.push_back(text);
    }
    if (f.Tag == "020" && item.Isbn.empty()) item.Isbn = IsbnInSubfield(Sub(&f, 'a'));
    if (f.Tag == "010" && item.Lccn.empty()) {
      std::string lccn;
      for (char c : Sub(&f, 'a'))
        if (std::isalnum(static_cast<unsigned char>(c))) lccn += c;
      item.Lccn = lccn;
    }
    static const char* const subjectTags[] = {"600", "610", "611", "630", "650", "651", "655"};
    if (std::find(std::begin(subjectTags), std::end(subjectTags), f.Tag) != std::end(subjectTags)) {
      const std::string heading = Heading(f, isbd);
      if (!heading.empty()) item.Subjects.push_back(heading);
    }
  }
  // The ISBN and LCCN ride on a notes line the record's own notes leave
  // free; a file's record with two notes already keeps them without.
  // From another catalog the ISBN matters more than a second note: it is
  // what finds the book in the catalog again.
  const std::string identifiers = IdentifierNote(item.Isbn, item.Lccn);
  if (!identifiers.empty() && item.Notes.size() < MappedNoteLines)
    item.Notes.push_back(identifiers);
  else if (!identifiers.empty() && !own)
    item.Notes.insert(item.Notes.begin() + 1, identifiers);
  return item;
}
