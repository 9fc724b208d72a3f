// The pages: the routes, the checks of what a request sends, and the HTML
// made from what the catalog gave. Every text of the catalog goes through
// ShownText (code page 437 to UTF-8) and HtmlEscape on its way to a page.
#include "opac.h"

#include <cstdio>

namespace {

// --- the catalogs ----------------------------------------------------------

struct CatalogName {
  const char* Type;     // the type argument
  char Catalog;         // 'K', 'T', 'A', 'S'
  const char* Plural;   // "Titles": the page's heading
  const char* Label;    // "Keyword": the choice in the search box
};

// The order carries meaning: the first entry is what an empty type argument and a page without a
// chosen catalog fall back to, and the search box and the opening page list the catalogs in this
// order.
const CatalogName Catalogs[] = {
    {"keyword", 'K', "Keywords", "Keyword"},
    {"title", 'T', "Titles", "Title"},
    {"author", 'A', "Authors", "Author"},
    {"subject", 'S', "Subjects", "Subject"},
};

// Gives a pointer into Catalogs, never a copy, since SearchBox finds the chosen entry by its
// address. An empty type is the keyword catalog; an unknown one is nullptr, which the callers
// answer with a 400.
const CatalogName* CatalogOfType(std::string_view type) {
  if (type.empty()) return &Catalogs[0];
  for (const CatalogName& c : Catalogs)
    if (type == c.Type) return &c;
  return nullptr;
}

// --- page frame ----------------------------------------------------------------

std::string LibraryName() {
  // ShownText drops trailing blanks, so a title of nothing but blanks also comes out empty and
  // gets the stand-by name. The result is plain text; Page escapes it.
  const std::string title = ShownText(CatalogConfig.LibraryTitle);
  return title.empty() ? "Library catalog" : title;
}

// chosen has to be an element of Catalogs itself: a copy would match no address below and leave no
// option selected. query is plain UTF-8 and is escaped here.
std::string SearchBox(const CatalogName& chosen, const std::string& query) {
  std::string html =
      "<form class=\"search\" role=\"search\" action=\"/search\" method=\"get\">\n"
      "<label for=\"q\">Search the catalog</label>\n<div class=\"fields\">\n"
      "<select name=\"type\" aria-label=\"Search by\">";
  for (const CatalogName& c : Catalogs) {
    html += "<option value=\"" + std::string(c.Type) + "\"" + (&c == &chosen ? " selected" : "") + ">" +
            c.Label + "</option>";
  }
  // A browser counts maxlength in UTF-16 units and TextArg counts code points, of which there are
  // never more, so a text that fits the box also passes the server's limit.
  html += "</select>\n<input id=\"q\" name=\"q\" type=\"search\" value=\"" + HtmlEscape(query) +
          "\" maxlength=\"" + std::to_string(MaxQueryChars) +
          "\" autocomplete=\"off\" autocapitalize=\"off\" spellcheck=\"false\">\n"
          "<button type=\"submit\">Search</button>\n</div>\n</form>\n";
  return html;
}

// title and query are plain text and are escaped on the way in; content is finished HTML and goes
// in as it stands, so whoever builds it must have escaped every text inside it.
std::string Page(const std::string& title, const std::string& content, const CatalogName& chosen = Catalogs[0],
                 const std::string& query = {}) {
  const std::string library = HtmlEscape(LibraryName());
  const std::string subtitle = HtmlEscape(ShownText(CatalogConfig.LibrarySubTitle));
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + HtmlEscape(title) + " \xE2\x80\x93 " + library + "</title>\n"
         "<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
         "<a class=\"skip\" href=\"#main\">Skip to the results</a>\n"
         "<header class=\"masthead\">\n<p class=\"library\"><a href=\"/\">" + library + "</a></p>\n" +
         (subtitle.empty() ? "" : "<p class=\"subtitle\">" + subtitle + "</p>\n") + "</header>\n" +
         SearchBox(chosen, query) + "<main id=\"main\">\n" + content + "</main>\n"
         "<footer><p>On-line catalog \xC2\xB7 Shelvox " + ShelvoxVersion() + "</p></footer>\n</body>\n</html>\n";
}

// Cacheable stays false and RetryAfterSeconds 0; ReadProblem sets the latter afterwards where a
// retry makes sense.
OpacAnswer Html(int status, std::string body) {
  OpacAnswer a;
  a.Status = status;
  a.ContentType = "text/html; charset=utf-8";
  a.Body = std::move(body);
  return a;
}

// Both texts are plain and escaped here, which lets a caller put what the reader sent into the
// explanation, as ItemPage does with an unknown reference number.
OpacAnswer ErrorPage(int status, const std::string& heading, const std::string& explanation) {
  return Html(status, Page(heading, "<h1>" + HtmlEscape(heading) + "</h1>\n<p>" + HtmlEscape(explanation) +
                                        "</p>\n<p><a href=\"/\">Back to the catalog</a></p>\n"));
}

OpacAnswer BadRequest(const std::string& explanation) { return ErrorPage(400, "Bad request", explanation); }

// A read that did not come to pages.
OpacAnswer ReadProblem(ReadOutcome outcome, const std::string& problem) {
  // Callers test for Done first; passed in here it would fall to the default and become a 500.
  switch (outcome) {
    case ReadOutcome::Busy: {
      OpacAnswer a = ErrorPage(503, "The catalog is being changed",
                               "A change to the catalog is being saved. Please try again in a moment.");
      // A commit is short, so a few seconds will do; a repair waits for the staff to act, hence
      // the full minute in the next case.
      a.RetryAfterSeconds = 5;
      return a;
    }
    case ReadOutcome::NeedsRepair: {
      OpacAnswer a = ErrorPage(503, "The catalog is being repaired",
                               "The last change to the catalog was cut off. It is repaired the next time the "
                               "staff open the catalog program (or run shelvox-check --rebuild). Please try "
                               "again later.");
      a.RetryAfterSeconds = 60;
      return a;
    }
    // The file's name goes to standard error for whoever runs the server; the reader's page says
    // just that a file is missing or unreadable.
    case ReadOutcome::Missing:
      std::fprintf(stderr, "shelvox-opac: catalog file %s cannot be opened (missing, or not readable by this user)\n",
                   problem.c_str());
      return ErrorPage(503, "The catalog cannot be read",
                       "A file of the catalog is missing or cannot be read. Please tell the staff.");
    // Failed ends here. It is a 500 without a retry time, unlike the two 503 answers above,
    // because waiting is not expected to help.
    default:
      std::fprintf(stderr, "shelvox-opac: %s\n", problem.c_str());
      return ErrorPage(500, "The catalog cannot be read",
                       "A file of the catalog could not be read. Please tell the staff.");
  }
}

// --- arguments ---------------------------------------------------------------

// The decoded arguments of a request; the first of a name counts.
struct Args {
  // A reference, not a copy: an Args must not outlive the request's argument vector. AnswerRequest
  // makes one per call.
  const RequestArgs& Raw;
  // True means the name was sent, even when its value would not decode. bad is set but never
  // cleared, so the caller starts it at false and looks at it before using value.
  bool Find(std::string_view name, std::string& value, bool& bad) const {
    for (const auto& [n, v] : Raw) {
      if (n != name) continue;
      if (!PercentDecode(v, value)) bad = true;
      return true;
    }
    return false;
  }
};

// A text argument: percent-decoded, valid UTF-8, at most limit characters.
// Empty when absent. An error page's text in problem when it is bad.
bool TextArg(const Args& args, std::string_view name, size_t limit, std::string& utf8, std::string& problem) {
  // Find leaves utf8 alone when the name is absent, so without this an old value of the caller's
  // string would pass for an argument.
  utf8.clear();
  bool bad = false;
  if (!args.Find(name, utf8, bad)) return true;
  if (bad) {
    problem = "The address holds a % that is not followed by two hex digits.";
    return false;
  }
  // The limit is in characters, not bytes: %C3%89 decodes to two bytes but counts as one. i moves
  // by the length of each character while chars goes up by one.
  size_t chars = 0;
  char32_t ch = 0;
  for (size_t i = 0; i < utf8.size(); ++chars) {
    // A length of 0 marks invalid UTF-8. It has to end the loop, as i would otherwise stand still
    // for ever. SearchTextToCp437 is later called without a look at its result on the strength of
    // this check.
    const size_t length = DecodeUtf8(utf8, i, ch);
    if (length == 0) {
      problem = "The address holds bytes that are not UTF-8 text.";
      return false;
    }
    i += length;
  }
  if (chars > limit) {
    problem = "The search text is too long: at most " + std::to_string(limit) + " characters.";
    return false;
  }
  return true;
}

// after= or before=: the key of the entry a page follows or precedes.
bool PlaceArg(const Args& args, ListStart& start, std::string& key, std::string& problem) {
  // after is tried first and wins when both are sent. key is written just when a place was given;
  // for At it is left to the caller to fill.
  for (const auto& [name, which] : {std::pair{"after", ListStart::After}, std::pair{"before", ListStart::Before}}) {
    std::string hex;
    // Two hex digits make one byte, so a key of the greatest length, MaxKeyLength bytes, still
    // fits and a longer one is refused before it is converted.
    if (!TextArg(args, name, 2 * MaxKeyLength, hex, problem)) return false;
    // An argument sent without a value counts as absent, so "after=" alone does not hide a
    // "before=" that follows.
    if (hex.empty()) continue;
    if (!BytesOfHex(hex, key)) {
      problem = "The place in the catalog is not one these pages make.";
      return false;
    }
    start = which;
    return true;
  }
  start = ListStart::At;
  return true;
}

// --- lists -------------------------------------------------------------------

std::string CallNumber(const BookRecord& book) {
  // The blank goes in just between two parts that are both there: "635.9" and "SMI" give "635.9
  // SMI", while "SMI" alone stays "SMI". The result is plain text, still to be escaped.
  std::string call = ShownText(book.ClassNo);
  const std::string letters = ShownText(book.CallLetters);
  if (!letters.empty()) call += (call.empty() ? "" : " ") + letters;
  return call;
}

std::string ItemLink(const BookRecord& book) {
  std::string refNo = ShownText(book.RefNo);
  // Leading blanks would turn into plus signs in the link: "   123" is linked as ref=123, not
  // ref=+++123. A number of nothing but blanks becomes empty.
  refNo.erase(0, refNo.find_first_not_of(' ') == std::string::npos ? refNo.size() : refNo.find_first_not_of(' '));
  std::string title = ShownText(book.Title);
  if (title.empty()) title = "(no title)";
  // UrlEncode leaves letters, digits, - . _ ~ and its own % and +, none of which means anything in
  // HTML, so the number needs no HtmlEscape; the title does.
  return "<a href=\"/item?ref=" + UrlEncode(refNo) + "\">" + HtmlEscape(title) + "</a>";
}

// html must be escaped already. Nothing at all is made for an empty text, so EntryHtml can pass an
// author or a loan that may be missing without testing for it.
std::string Line(const char* cls, const std::string& html) {
  return html.empty() ? std::string() : "<span class=\"" + std::string(cls) + "\">" + html + "</span>";
}

// One entry as its catalog lists it: the catalog's own text first.
std::string EntryHtml(char catalog, const ListEntry& entry) {
  const BookRecord& book = entry.Book;
  const std::string author = HtmlEscape(ShownText(book.Author));
  const std::string call = CallNumber(book);
  std::string html = "<li>";
  switch (catalog) {
    case 'A':
      // The author leads here, so there is no separate author line as in the other catalogs. The
      // stand-by text keeps an entry without one from opening with its title.
      html += Line("lead", author.empty() ? "(no author)" : author) + Line("title", ItemLink(book));
      break;
    case 'S':
      html += Line("lead", HtmlEscape(ShownText(entry.Heading))) + Line("title", ItemLink(book)) +
              Line("author", author);
      break;
    case 'K':
      html += Line("word", HtmlEscape(ShownText(entry.Heading))) + Line("title", ItemLink(book)) +
              Line("author", author);
      break;
    default:
      // The title catalog: its own text is the title, so one span carries both classes and the
      // link is the leading line.
      html += Line("title lead", ItemLink(book)) + Line("author", author);
      break;
  }
  // The test cannot be left to Line: with the words "Call number" in front, the text would never
  // be empty.
  if (!call.empty()) html += Line("call", "Call number " + HtmlEscape(call));
  html += Line("loan", HtmlEscape(entry.OnLoan));
  return html + "</li>\n";
}

// The route of a list with its own arguments, for the links of its pages.
struct ListRoute {
  std::string Path;  // "/search" or "/browse"
  // Already percent-encoded and without a leading '?'. It must hold no after or before, since
  // ListHtml appends those itself.
  std::string Args;  // "type=title&q=GARDEN"
};

// page.Entries must not be empty when MoreBefore or MoreAfter is set, as front and back are taken
// for the links. ListAnswer calls this just for a page with entries.
std::string ListHtml(char catalog, const ListPage& page, const ListRoute& route) {
  std::string html = "<ol class=\"entries\">\n";
  for (const ListEntry& entry : page.Entries) html += EntryHtml(catalog, entry);
  html += "</ol>\n";
  if (page.MoreBefore || page.MoreAfter) {
    html += "<nav class=\"pages\" aria-label=\"More entries\">\n";
    // Held with bare & signs and escaped once, whole, when a link is written. With
    // "type=title&q=GARDEN" and a last key of the bytes 41 42 hex, Next leads to
    // /search?type=title&q=GARDEN&after=4142, each & written as a character reference.
    const std::string base = route.Path + "?" + route.Args;
    if (page.MoreBefore)
      html += "<a rel=\"prev\" href=\"" + HtmlEscape(base + "&before=" + HexOf(page.Entries.front().Key)) +
              "\"><span aria-hidden=\"true\">\xE2\x86\x90 </span>Previous</a>\n";
    if (page.MoreAfter)
      html += "<a rel=\"next\" href=\"" + HtmlEscape(base + "&after=" + HexOf(page.Entries.back().Key)) +
              "\">Next<span aria-hidden=\"true\"> \xE2\x86\x92</span></a>\n";
    html += "</nav>\n";
  }
  return html;
}

// The common end of a search and a browse. words matter to the keyword catalog and are empty for
// the others; key is the place that start refers to; query is plain text for the notes and the
// search box.
OpacAnswer ListAnswer(const CatalogName& c, const std::vector<std::string>& words, ListStart start,
                      const std::string& key, const std::string& heading, const ListRoute& route,
                      const std::string& query) {
  ListPage page;
  std::string problem;
  const ReadOutcome outcome = ReadListPage(c.Catalog, words, start, key, page, problem);
  if (outcome != ReadOutcome::Done) return ReadProblem(outcome, problem);
  std::string content = "<h1>" + HtmlEscape(heading) + "</h1>\n";
  // Empty means two things: for keywords no item matched, so the words are repeated to the reader;
  // for the others the catalog itself holds nothing, whatever was asked.
  if (page.Empty) {
    content += c.Catalog == 'K' ? "<p class=\"note\">Nothing found for \xE2\x80\x9C" + HtmlEscape(query) +
                                      "\xE2\x80\x9D. Try other words, or fewer.</p>\n"
                                : "<p class=\"note\">This catalog has no entries yet.</p>\n";
  } else if (page.Entries.empty()) {
    // The catalog is not empty but this read brought nothing, as can happen when no entry follows
    // the key in after=. Without this case an empty list would be shown.
    content += "<p class=\"note\">No more entries.</p>\n";
  } else {
    if (page.PastEnd)
      content += "<p class=\"note\">Nothing files at or after \xE2\x80\x9C" + HtmlEscape(query) +
                 "\xE2\x80\x9D; the catalog ends with:</p>\n";
    content += ListHtml(c.Catalog, page, route);
  }
  // A search puts the reader's text back into the box. When browsing, query is the opening letter,
  // which nobody typed there, so the box stays empty though the catalog remains selected.
  return Html(200, Page(heading, content, c, c.Catalog == 'K' || route.Path == "/search" ? query : ""));
}

OpacAnswer SearchPage(const Args& args) {
  std::string type, query, problem, key;
  // 16 characters leave room for the longest type, which has seven; a longer value is refused
  // before it is compared.
  if (!TextArg(args, "type", 16, type, problem) || !TextArg(args, "q", MaxQueryChars, query, problem))
    return BadRequest(problem);
  const CatalogName* c = CatalogOfType(type);
  if (!c) return BadRequest("Search by keyword, title, author or subject.");
  ListStart start = ListStart::At;
  if (!PlaceArg(args, start, key, problem)) return BadRequest(problem);
  std::string text;
  SearchTextToCp437(query, text);  // checked as UTF-8 above
  // What was typed is kept beside its code page 437 form: a typed Š is searched as S, but the
  // heading, the box and the links go on showing Š.
  const std::string shownQuery = query;
  // Characters without a code page 437 form became blanks, so a text made up of them ends here
  // too, as does /search with no q. It is a hint with status 200, not an error.
  if (text.find_first_not_of(' ') == std::string::npos)
    return Html(200, Page("Search", "<h1>Search</h1>\n<p class=\"note\">Type a word to search for.</p>\n", *c));
  std::vector<std::string> words;
  // Keyword pages need the words on every request, also with after or before: the key tells where
  // to go on, the words tell which entries match. For a new search key stays empty.
  if (c->Catalog == 'K') {
    words = KeywordSearchWords(text);
    if (words.empty())
      return Html(200, Page("Search", "<h1>Search</h1>\n<p class=\"note\">Type a word to search for.</p>\n", *c,
                            shownQuery));
  } else if (start == ListStart::At) {
    // Made just for the first page. With after or before, key already holds the entry from the
    // link, and replacing it would show the first page again and again.
    key = TypedSearchKey(c->Catalog, text);
  }
  // A keyword list holds matches, the others run on from a place in the catalog, hence "Titles
  // from" before the quoted text but plain "Keywords".
  const std::string heading = std::string(c->Plural) + (c->Catalog == 'K' ? " \xE2\x80\x9C" : " from \xE2\x80\x9C") +
                              shownQuery + "\xE2\x80\x9D";
  // The links carry the text as typed, encoded anew ("rose garden" as q=rose+garden), so the next
  // page passes the same checks and arrives at the same words.
  return ListAnswer(*c, words, start, key, heading,
                    {"/search", "type=" + std::string(c->Type) + "&q=" + UrlEncode(shownQuery)}, shownQuery);
}

OpacAnswer BrowsePage(const Args& args) {
  std::string type, letter, problem, key;
  // The limit of 1 is one character, not one byte, so a letter that takes two bytes in UTF-8 is
  // let through. An absent letter passes as well and is refused below.
  if (!TextArg(args, "type", 16, type, problem) || !TextArg(args, "letter", 1, letter, problem))
    return BadRequest(problem);
  // The title catalog is put in here because CatalogOfType would turn an empty type into keywords,
  // which cannot be browsed.
  const CatalogName* c = CatalogOfType(type.empty() ? "title" : type);
  if (!c || c->Catalog == 'K') return BadRequest("Browse the titles, the authors or the subjects.");
  std::string cp437;
  SearchTextToCp437(letter, cp437);
  // No byte means no letter was sent, more than one that the letter was written out as several,
  // and a blank that it has no code page 437 form.
  if (cp437.size() != 1 || cp437[0] == ' ') return BadRequest("Browse from one letter or digit.");
  // The inner cast matters for codes from 128 up, which are negative where char is signed; UpCase
  // is to get the code itself.
  const char opening = static_cast<char>(UpCase(static_cast<uint8_t>(cp437[0])));
  ListStart start = ListStart::At;
  if (!PlaceArg(args, start, key, problem)) return BadRequest(problem);
  if (start == ListStart::At) key = OpeningLetterKey(c->Catalog, opening);
  // Taken from the capital, not from what was sent, so letter=a and letter=A give the same
  // heading, "Titles from A", and the same links.
  const std::string shown = ShownText(std::string(1, opening));
  return ListAnswer(*c, {}, start, key, std::string(c->Plural) + " from " + shown,
                    {"/browse", "type=" + std::string(c->Type) + "&letter=" + UrlEncode(shown)}, shown);
}

// --- the item card -------------------------------------------------------------

std::string Row(const char* label, const std::string& html) {
  // An empty value shows a dash, so the card keeps all its rows whatever the item lacks. html must
  // be escaped already.
  return "<dt>" + std::string(label) + "</dt><dd>" + (html.empty() ? "\xE2\x80\x94" : html) + "</dd>\n";
}

OpacAnswer ItemPage(const Args& args) {
  std::string ref, problem;
  // Counted in characters before the conversion to code page 437; a longer text is refused without
  // opening the catalog.
  if (!TextArg(args, "ref", RefNoLength, ref, problem)) return BadRequest(problem);
  std::string refNo;
  SearchTextToCp437(ref, refNo);
  if (refNo.find_first_not_of(' ') == std::string::npos) return BadRequest("Which item? The address names none.");
  ItemCard card;
  const ReadOutcome outcome = ReadItemCard(refNo, card, problem);
  if (outcome != ReadOutcome::Done) return ReadProblem(outcome, problem);
  if (!card.Found)
    return ErrorPage(404, "No such item", "The catalog has no item with reference number " + ref + ".");
  const BookRecord& b = card.Book;
  std::string title = ShownText(b.Title);
  if (title.empty()) title = "(no title)";
  std::string subjects;
  // Each heading links to a subject search that starts at that heading. The link carries the UTF-8
  // form, which SearchPage turns back into code page 437.
  for (const std::string& subject : card.Texts.Subjects) {
    const std::string shown = ShownText(subject);
    if (shown.empty()) continue;
    subjects += "<li><a href=\"/search?type=subject&amp;q=" + HtmlEscape(UrlEncode(shown)) + "\">" +
                HtmlEscape(shown) + "</a></li>";
  }
  // The list is wrapped just when it has an item; an empty ul would count as a value and keep Row
  // from showing its dash.
  if (!subjects.empty()) subjects = "<ul class=\"subjects\">" + subjects + "</ul>";
  std::string notes;
  // Blank lines are dropped, and the break goes before every line but the first one kept, so the
  // notes neither begin nor end with one.
  for (const std::string& line : card.Texts.Notes) {
    const std::string shown = ShownText(line);
    if (!shown.empty()) notes += (notes.empty() ? "" : "<br>") + HtmlEscape(shown);
  }
  std::string refShown = ShownText(b.RefNo);
  refShown.erase(0, refShown.find_first_not_of(' ') == std::string::npos ? refShown.size()
                                                                         : refShown.find_first_not_of(' '));
  // Month and day both 0 stand for no date, which Row shows as a dash. Otherwise month 3, day 7,
  // year 89 reads 03/07/89.
  const CatalogDate& d = b.CatalogDate;
  const std::string date =
      d.Month == 0 && d.Day == 0 ? "" : TwoDigits(d.Month) + "/" + TwoDigits(d.Day) + "/" + TwoDigits(d.Year);
  // Whether it is out comes first, where a reader on a phone sees it
  // without scrolling past the card.
  std::string content = "<h1>" + HtmlEscape(title) + "</h1>\n";
  if (!card.OnLoan.empty()) content += "<p class=\"loan\">" + HtmlEscape(card.OnLoan) + "</p>\n";
  content += "<dl class=\"card\">\n";
  content += Row("Author", HtmlEscape(ShownText(b.Author)));
  // Taken from the record again, not from title: an item without one is headed "(no title)", but
  // its row shows the dash like any other missing value.
  content += Row("Title", HtmlEscape(ShownText(b.Title)));
  content += Row("Classification", HtmlEscape(ShownText(b.ClassNo)));
  content += Row("Call Letters", HtmlEscape(ShownText(b.CallLetters)));
  content += Row("Publisher", HtmlEscape(ShownText(b.Publisher)));
  content += Row("Source", HtmlEscape(ShownText(b.Source)));
  content += Row("Copyright", HtmlEscape(ShownText(b.CopyrightYear)));
  content += Row("Cost", HtmlEscape(CardCostText(b.Cost)));
  // Exactly one subject gives the singular; none gives the plural with a dash.
  content += Row(card.Texts.Subjects.size() == 1 ? "Subject" : "Subjects", subjects);
  content += Row("Notes", notes);
  content += Row("Reference No.", HtmlEscape(refShown));
  content += Row("Catalog Date", date);
  content += "</dl>\n";
  // No catalog is passed on, so the search box under a card starts afresh at keywords with no
  // text.
  return Html(200, Page(title, content));
}

// --- the opening page and the stylesheet -----------------------------------------

OpacAnswer HomePage() {
  // Made without reading a catalog file, so it comes up even while a commit or a repair holds up
  // the other pages.
  std::string content = "<h1>On-line catalog</h1>\n";
  for (const CatalogName& c : Catalogs) {
    // BrowsePage refuses the keyword catalog, so links to it would end in a 400.
    if (c.Catalog == 'K') continue;
    std::string plural = c.Plural;
    // Holds because each Plural begins with a capital from A to Z: 'T' is 84, less 65 plus 97
    // gives 116, 't'.
    plural[0] = static_cast<char>(plural[0] - 'A' + 'a');
    content += "<section>\n<h2>Browse the " + plural + "</h2>\n<nav aria-label=\"" + c.Plural +
               " by letter\">\n<ul class=\"letters\">";
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      content += "<li><a href=\"/browse?type=" + std::string(c.Type) + "&amp;letter=" + letter + "\">" + letter +
                 "</a></li>";
    content += "</ul>\n</nav>\n</section>\n";
  }
  return Html(200, Page("On-line catalog", content));
}

// The text must begin with the line break after the opening parenthesis, because AnswerRequest
// skips the first character when it serves the sheet.
const char* const StyleSheet = R"css(
:root { color-scheme: light; --ink: #1a1a1a; --muted: #555; --line: #d5d0c4; --card: #fffdf7;
  --accent: #1f4e79; --accent-ink: #fff; }
* { box-sizing: border-box; }
html { font-size: 100%; -webkit-text-size-adjust: 100%; }
body { margin: 0 auto; max-width: 48rem; padding: 0 1rem 2rem; font: 1.0625rem/1.5 system-ui, "DejaVu Sans", sans-serif;
  color: var(--ink); background: #f4f1ea; }
a { color: var(--accent); }
a:focus, button:focus, input:focus, select:focus { outline: 3px solid #e0a100; outline-offset: 2px; }
.skip { position: absolute; left: -999px; }
.skip:focus { left: 1rem; top: 0.5rem; background: #fff; padding: 0.5rem; }
.masthead { padding: 1rem 0 0.5rem; border-bottom: 3px double var(--line); }
.library { margin: 0; font-size: 1.5rem; font-weight: bold; }
.library a { color: var(--ink); text-decoration: none; }
.subtitle { margin: 0; color: var(--muted); }
.search { margin: 1rem 0; }
.search label { display: block; font-weight: bold; margin-bottom: 0.25rem; }
.fields { display: flex; flex-wrap: wrap; gap: 0.5rem; }
.fields select, .fields input, .fields button { font: inherit; min-height: 2.75rem; padding: 0.25rem 0.5rem;
  border: 1px solid #8a8475; border-radius: 4px; background: #fff; }
.fields input { flex: 1 1 12rem; min-width: 0; }
.fields button { background: var(--accent); color: var(--accent-ink); border-color: var(--accent); padding: 0 1.25rem; }
h1 { font-size: 1.375rem; line-height: 1.3; margin: 1rem 0 0.75rem; overflow-wrap: anywhere; }
h2 { font-size: 1.125rem; margin: 1.25rem 0 0.5rem; }
.note { background: var(--card); border-left: 4px solid #e0a100; padding: 0.5rem 0.75rem; }
.entries { list-style: none; margin: 0; padding: 0; }
.entries li { background: var(--card); border: 1px solid var(--line); border-radius: 4px; margin: 0 0 0.5rem;
  padding: 0.5rem 0.75rem; }
.entries span { display: block; overflow-wrap: anywhere; }
.entries .lead { font-weight: bold; }
.entries .word { font-variant: small-caps; letter-spacing: 0.05em; color: var(--muted); }
.entries .author, .entries .call { color: var(--muted); }
.loan { font-weight: bold; color: #8a3b00; }
p.loan { margin: 0 0 0.75rem; }
.pages { display: flex; justify-content: space-between; gap: 1rem; margin: 1rem 0; }
.pages a { display: inline-block; padding: 0.5rem 1rem; min-height: 2.75rem; border: 1px solid var(--accent);
  border-radius: 4px; text-decoration: none; background: #fff; }
.pages a[rel=next] { margin-left: auto; }
.letters { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: 0.375rem; }
.letters a { display: block; min-width: 2.75rem; min-height: 2.75rem; line-height: 2.75rem; text-align: center;
  background: var(--card); border: 1px solid var(--line); border-radius: 4px; text-decoration: none; font-weight: bold; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 4px; padding: 0.75rem; margin: 0;
  display: grid; grid-template-columns: minmax(7rem, max-content) 1fr; gap: 0.375rem 1rem; }
.card dt { font-weight: bold; color: var(--muted); }
.card dd { margin: 0; overflow-wrap: anywhere; }
.subjects { margin: 0; padding: 0; list-style: none; }
.subjects li { margin-bottom: 0.25rem; }
@media (max-width: 30rem) { .card { grid-template-columns: 1fr; } .card dt { margin-top: 0.25rem; } }
footer { margin-top: 2rem; color: var(--muted); font-size: 0.875rem; border-top: 1px solid var(--line); }
)css";

}  // namespace

// The method is checked before the path, so a POST to an unknown address is a 405, not a 404. HEAD
// gets the same answer as GET, body included; nothing here leaves the body out.
OpacAnswer AnswerRequest(std::string_view method, std::string_view path, const RequestArgs& rawArgs) {
  if (method != "GET" && method != "HEAD") {
    OpacAnswer a = ErrorPage(405, "Method not allowed", "This catalog only shows pages.");
    return a;
  }
  const Args args{rawArgs};
  // Paths are compared whole and by case: "/search/" or "/Search" matches no route and ends in the
  // 404 below.
  if (path == "/") return HomePage();
  if (path == "/search") return SearchPage(args);
  if (path == "/browse") return BrowsePage(args);
  if (path == "/item") return ItemPage(args);
  if (path == "/style.css") {
    OpacAnswer a;
    a.ContentType = "text/css; charset=utf-8";
    // Past the line break that opens the raw string, so the sheet starts with its first rule.
    a.Body = StyleSheet + 1;
    // The sheet is the same for every request while the program runs. The pages are never marked
    // so, since the catalog and the loans behind them change.
    a.Cacheable = true;
    return a;
  }
  return ErrorPage(404, "No such page", "The catalog has no page at this address.");
}
