// What stands on a label and on each card of an item's set, in code page
// 437 and, for cards, in character columns: nothing here knows a font.
#include "shelvox-labels.h"

#include <algorithm>

namespace {

// The longest start of text that fits, at least one character.
size_t FittingPrefix(std::string_view text, const std::function<bool(std::string_view)>& fits) {
  size_t n = text.size();
  while (n > 1 && !fits(text.substr(0, n))) --n;
  return n;
}

// A paragraph ends with a full stop unless it ends with one already (or
// with ? or !).
std::string Sentence(const std::string& text) {
  if (text.empty()) return text;
  const char last = text.back();
  return last == '.' || last == '?' || last == '!' ? text : text + ".";
}

// ASCII letters in capitals; the catalog's subjects are stored so already,
// this is for those that came in otherwise.
std::string Capitals(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::vector<std::string> BreakClassNumber(std::string_view classNo,
                                          const std::function<bool(std::string_view)>& fits) {
  const std::string whole = TrimBlanks(classNo);
  if (whole.empty()) return {};
  if (fits(whole)) return {whole};
  std::vector<std::string> parts;
  const size_t point = whole.find('.');
  if (point != std::string::npos && point > 0) {
    parts.push_back(whole.substr(0, point));
    parts.push_back(whole.substr(point));
  } else {
    parts.push_back(whole);
  }
  std::vector<std::string> lines;
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const size_t n = FittingPrefix(part, fits);
      lines.emplace_back(part.substr(0, n));
      part.remove_prefix(n);
    }
  }
  return lines;
}

namespace {

// "1." or "IV.": the number of an entry in a list, which stays on the line
// of the word it numbers.
bool ListNumber(std::string_view word) {
  if (word.size() < 2 || word.back() != '.') return false;
  const std::string_view number = word.substr(0, word.size() - 1);
  return number.find_first_not_of("0123456789") == std::string_view::npos ||
         number.find_first_not_of("IVXL") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int first, int rest) {
  // The words, a list number joined to the word after it.
  std::vector<std::string> words;
  bool joinNext = false;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (joinNext &&
        words.back().size() + 1 + word.size() <= static_cast<size_t>(std::min(first, rest)))
      words.back().append(1, ' ').append(word);
    else
      words.emplace_back(word);
    joinNext = ListNumber(word);
    at = end;
  }
  std::vector<std::string> lines;
  std::string line;
  auto width = [&]() { return static_cast<size_t>(lines.empty() ? first : rest); };
  for (std::string_view word : words) {
    while (!word.empty()) {
      const size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (need <= width()) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        // A word longer than a whole line: cut, the rest on the next line.
        const size_t cut = std::min(width(), word.size());
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string TracingsOf(const LabelItem& item) {
  std::string text;
  int number = 0;
  for (const std::string& subject : item.Subjects) {
    const std::string heading = TrimBlanks(subject);
    if (heading.empty()) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(++number) + ". " + Sentence(Capitals(heading));
  }
  // A title card is filed only for an item entered under its author.
  if (!TrimBlanks(item.Book.Author).empty() && !TrimBlanks(item.Book.Title).empty()) {
    if (!text.empty()) text += ' ';
    text += "I. Title.";
  }
  return text;
}

namespace {

// One paragraph of the card body, before it is cut into cards.
struct BodyLine {
  int Column;
  std::string Text;
  bool BlankBefore = false;  // the paragraph is set off by an empty line
  bool Foot = false;         // the tracings: at the card's foot when the rest of the body fits
};

void AddParagraph(std::vector<BodyLine>& body, std::string_view text, int first, int rest,
                  bool blankBefore) {
  bool firstLine = true;
  for (const std::string& line : WrapText(text, CardColumns - first, CardColumns - rest)) {
    body.push_back({firstLine ? first : rest, line, firstLine && blankBefore});
    firstLine = false;
  }
}

// The title paragraph: "Title. -- Publisher, Year."
std::string TitleParagraph(const BookRecord& book) {
  const std::string title = TrimBlanks(book.Title);
  const std::string publisher = TrimBlanks(book.Publisher);
  const std::string year = TrimBlanks(book.CopyrightYear);
  std::string imprint = publisher;
  if (!year.empty()) imprint += (imprint.empty() ? "" : ", ") + year;
  if (imprint.empty()) return Sentence(title);
  return (title.empty() ? std::string() : Sentence(title) + " -- ") + Sentence(imprint);
}

// The first words of the title, for the line that opens a continuation card.
std::string ShortTitle(const BookRecord& book, size_t room) {
  const std::string title = TrimBlanks(book.Title);
  const std::vector<std::string> lines =
      WrapText(title, static_cast<int>(room), static_cast<int>(room));
  if (lines.empty()) return {};
  return lines.size() == 1 ? lines[0] : lines[0] + " ...";
}

// The body of one card of the set laid out on as many cards as it needs:
// heading lines (the added entry and the main entry) on each card, the
// call number at the top left of each.
void LayOutCards(const LabelItem& item, const std::vector<BodyLine>& heading,
                 const std::vector<BodyLine>& body, std::vector<CatalogCard>& cards) {
  std::vector<std::string> callNumber = BreakClassNumber(
      item.Book.ClassNo,
      [](std::string_view text) { return text.size() <= static_cast<size_t>(CallNumberColumns); });
  if (const std::string letters = TrimBlanks(item.Book.CallLetters); !letters.empty())
    callNumber.push_back(letters);

  size_t next = 0;
  int cardNumber = 1;
  while (next < body.size() || cardNumber == 1) {
    CatalogCard card;
    for (size_t i = 0; i < callNumber.size() && static_cast<int>(i) < CardRows; ++i)
      card.Lines.push_back({static_cast<int>(i), 0, callNumber[i]});
    int row = 0;
    for (const BodyLine& line : heading) card.Lines.push_back({row++, line.Column, line.Text});
    if (cardNumber > 1) {
      const std::string mark = " (card " + std::to_string(cardNumber) + ")";
      card.Lines.push_back(
          {row++, SecondIndention,
           ShortTitle(item.Book, CardColumns - SecondIndention - mark.size()) + mark});
    }
    // The last row is kept for the continuation line while more is to come.
    bool first = true;
    while (next < body.size()) {
      const BodyLine& line = body[next];
      int at = row + (line.BlankBefore && !first ? 1 : 0);
      const int remaining = static_cast<int>(body.size() - next);
      if (line.Foot && at + remaining <= CardRows) at = CardRows - remaining;
      const bool last = next + 1 == body.size();
      if (at > CardRows - 1 || (!last && at > CardRows - 2)) break;
      card.Lines.push_back({at, line.Column, line.Text});
      row = at + 1;
      first = false;
      ++next;
    }
    if (next < body.size())
      card.Lines.push_back({CardRows - 1,
                            CardColumns - static_cast<int>(std::string_view(ContinuedText).size()),
                            ContinuedText});
    cards.push_back(card);
    ++cardNumber;
  }
}

}  // namespace

std::vector<CatalogCard> CardSetOf(const LabelItem& item) {
  const BookRecord& book = item.Book;
  const std::string author = TrimBlanks(book.Author);
  const bool hasAuthor = !author.empty();

  // The main entry: the author, or for an item without one the title
  // paragraph itself, hanging at the second indention.
  std::vector<BodyLine> mainEntry;
  std::vector<BodyLine> body;
  if (hasAuthor) {
    AddParagraph(mainEntry, author, FirstIndention, AuthorHang, false);
    AddParagraph(body, TitleParagraph(book), SecondIndention, FirstIndention, false);
  } else {
    AddParagraph(body, TitleParagraph(book), FirstIndention, SecondIndention, false);
  }
  // Each notes line is a note of its own, unless the second goes on with
  // the first one's sentence (it starts in lower case).
  std::vector<std::string> notes;
  for (const std::string& line : item.Notes) {
    const std::string text = TrimBlanks(line);
    if (text.empty()) continue;
    if (!notes.empty() && text[0] >= 'a' && text[0] <= 'z')
      notes.back() += " " + text;
    else
      notes.push_back(text);
  }
  for (size_t i = 0; i < notes.size(); ++i)
    AddParagraph(body, Sentence(notes[i]), SecondIndention, FirstIndention, i == 0);
  if (const std::string tracings = TracingsOf(item); !tracings.empty()) {
    const size_t start = body.size();
    AddParagraph(body, tracings, SecondIndention, FirstIndention, true);
    for (size_t i = start; i < body.size(); ++i) body[i].Foot = true;
  }

  std::vector<CatalogCard> cards;
  LayOutCards(item, mainEntry, body, cards);
  if (hasAuthor && !TrimBlanks(book.Title).empty()) {
    std::vector<BodyLine> heading;
    AddParagraph(heading, TrimBlanks(book.Title), SecondIndention, HeadingHang, false);
    heading.insert(heading.end(), mainEntry.begin(), mainEntry.end());
    LayOutCards(item, heading, body, cards);
  }
  for (const std::string& subject : item.Subjects) {
    const std::string text = Capitals(TrimBlanks(subject));
    if (text.empty()) continue;
    std::vector<BodyLine> heading;
    AddParagraph(heading, text, SecondIndention, HeadingHang, false);
    heading.insert(heading.end(), mainEntry.begin(), mainEntry.end());
    LayOutCards(item, heading, body, cards);
  }
  return cards;
}
