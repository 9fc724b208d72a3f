// Field editors and the pause prompt. Each editor works in place on the
// screen at the position its 8-character header gives and keeps no state
// between calls: a form is a sequence of calls sharing EditState and
// MovedBack.
#include <toolkit/toolkit.h>

#include <platform/platform.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int TextCapacity = 70;    // EditText's buffer
constexpr int NumberCapacity = 10;  // EditNumber's buffer
constexpr int MessageRow = 21, MessageCol = 10;
const ScreenText InvalidNumberText = "21101000*** INVALID NUMERIC CHARACTER  ****";
const ScreenText InvalidDateText = "21101000***  INVALID DATE ENTRY  ***";
const ScreenText PauseText = "22100000  Press <ENTER> to continue ...   ";

// The editors dispatch on one table of codes: ordinary characters
// (KeyEnter ...) and, after a 0, scan codes, which share the table.
constexpr uint8_t Scan(Key key) {
  return static_cast<uint8_t>(key);
}

struct FieldKey {
  uint8_t Code;   // the character, or the scan code of an extended key
  bool Extended;  // the first read gave 0
  bool IsCommand() const { return Extended || Code < 32; }  // not a character to store
};

FieldKey ReadFieldKey() {
  const uint8_t first = ReadKey();
  if (first == 0) return FieldKey{ReadKey(), true};
  return FieldKey{first, false};
}

// Position field of a header: two digits, anything else 0 (off the screen).
int HeaderField(const ScreenText& header, size_t at) {
  if (header.size() < at + 2) return 0;
  const char tens = header[at], units = header[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return 0;
  return (tens - '0') * 10 + (units - '0');
}
int HeaderRow(const ScreenText& header) {
  return HeaderField(header, 0);
}
int HeaderCol(const ScreenText& header) {
  return HeaderField(header, 2);
}
bool HeaderReversed(const ScreenText& header) {
  return header.size() > 6 && header[6] == '1';
}

// The reverse-bar attribute of flag C, set without drawing.
void SetReverseAttr() {
  TextColor(0);
  TextBackground(ColorMode ? 3 : 15);
}

bool EndsField(uint8_t code) {
  return code == KeyEnter || code == KeyTab || code == Scan(Key::ShiftTab) ||
         code == Scan(Key::Up) || code == Scan(Key::Down);
}
bool MovesBack(uint8_t code) {
  return code == Scan(Key::ShiftTab) || code == Scan(Key::Up);
}

void WriteChar(char ch) {
  WriteText(std::string_view(&ch, 1));
}

void WriteBlanksAtMessageRow(int count) {
  GotoXY(MessageCol, MessageRow);
  WriteText(std::string(count, ' '));
}

// What ENTER or ESC keeps: the characters left of the cursor, or, with the
// cursor back on the first position, as many characters as the entry value
// had (so an untouched field keeps its value).
std::string KeptText(const std::string& buffer, int position, size_t entryLength) {
  return buffer.substr(0, position > 1 ? static_cast<size_t>(position - 1) : entryLength);
}

// Right-aligned in width with the given decimals; a number wider than width
// takes the room it needs.
std::string FormatNumber(double value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  const int length = std::snprintf(nullptr, 0, "%*.*f", width, decimals, value);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The cursor of a field being typed: the buffer position (1-based) and the
// screen column, which move together except that the column never goes left
// of the field's start.
struct FieldCursor {
  int Row;
  int StartCol;
  int Col;
  int Position = 1;
};

// The command keys EditText and EditNumber share. Right walks over the
// buffer while the position is below rightLimit. ESC and the keys that end
// a field put the kept text in kept and set EditState; false when the field
// goes on.
bool FieldCommand(uint8_t code, FieldCursor& cur, const std::string& buffer, int rightLimit,
                  size_t entryLength, std::string& kept, bool& MovedBack, char& EditState) {
  switch (code) {
    case KeyBackspace:
    case Scan(Key::Left):  // moves back; nothing is erased
      if (cur.Position > 1) --cur.Position;
      if (cur.Col > cur.StartCol) --cur.Col;
      return false;
    case Scan(Key::Right):
      if (cur.Position < rightLimit) {
        WriteChar(buffer[cur.Position - 1]);
        ++cur.Position;
        ++cur.Col;
      }
      return false;
    case KeyEsc:
      kept = KeptText(buffer, cur.Position, entryLength);
      EditState = 'E';
      return true;
    default:
      if (!EndsField(code)) return false;  // any other command is ignored
      kept = KeptText(buffer, cur.Position, entryLength);
      EditState = 'Y';
      MovedBack = MovesBack(code);
      return true;
  }
}

// Digits with at most one decimal point; anything else (empty, a second
// point, no digit at all) is 0. Blanks after the text are the untouched end
// of the buffer that Right walked over, not part of the number.
double TextToNumber(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  int points = 0, digits = 0;
  for (char ch : text) {
    if (ch == '.')
      ++points;
    else if (ch >= '0' && ch <= '9')
      ++digits;
    else
      return 0.0;
  }
  if (points > 1 || digits == 0) return 0.0;
  return std::strtod(text.c_str(), nullptr);
}

// The date an entry of the number editor stands for, MMDDYY; false when
// it is no possible date.
bool DateFromNumber(double number, CatalogDate& date) {
  const int month = static_cast<int>(std::trunc(number / 10000));
  if (month > 12) return false;
  const int day = static_cast<int>(std::trunc(number / 100)) - 100 * month;
  const double year = std::round(number - 10000.0 * month - 100.0 * day);
  // A year that rounds up to 100 ("99.5") is no two-digit year.
  if (year < 0 || year > 99 || day < 0 || !ValidCatalogDay(month, day)) return false;
  date = CatalogDate{static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                     static_cast<uint8_t>(year)};
  return true;
}

}  // namespace

bool CalendarDay(int year, int month, int day) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ValidCatalogDay(int month, int day) {
  switch (month) {
    case 0:
      return day == 0;
    case 2:
      return day >= 1 && day <= 29;
    case 4:
    case 6:
    case 9:
    case 11:
      return day >= 1 && day <= 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return day >= 1 && day <= 31;
    default:
      return false;
  }
}

void EditText(const ScreenText& header, int width, bool keepCase, bool& MovedBack,
              std::string& value, char& EditState) {
  if (EditState == 'E') return;
  MovedBack = false;
  width = std::min(width, TextCapacity);
  // Typed characters echo in the attribute set here: the reverse bar, or
  // white on black as ShowText leaves it.
  if (HeaderReversed(header))
    SetReverseAttr();
  else
    ShowText(header);

  FieldCursor cur{HeaderRow(header), HeaderCol(header), HeaderCol(header)};
  std::string buffer(TextCapacity, ' ');
  const std::string entry = value.substr(0, TextCapacity);
  buffer.replace(0, entry.size(), entry);
  int extent = static_cast<int>(entry.size());

  EditState = 'A';
  while (EditState != 'E' && EditState != 'Y') {
    GotoXY(cur.Col, cur.Row);
    const FieldKey key = cur.Position > width ? FieldKey{KeyEnter, false} : ReadFieldKey();
    if (key.IsCommand()) {
      FieldCommand(key.Code, cur, buffer, extent, entry.size(), value, MovedBack, EditState);
    } else {
      const char ch = static_cast<char>(keepCase ? key.Code : UpCase(key.Code));
      buffer[cur.Position - 1] = ch;
      WriteChar(ch);
      ++cur.Position;
      extent = std::max(extent, cur.Position);
      ++cur.Col;
    }
  }

  if (static_cast<int>(value.size()) < width) value.append(width - value.size(), ' ');
  ShowText(header + UnderscoreTrailing(value.substr(0, std::max(width, 0))));
}

void EditNumber(const ScreenText& header, int width, int decimals, bool& MovedBack, double& value,
                char& EditState) {
  if (EditState == 'E') return;
  MovedBack = false;
  width = std::min(width, NumberCapacity);
  ShowText(header);

  FieldCursor cur{HeaderRow(header), HeaderCol(header), HeaderCol(header)};
  // The field starts with the value's digits, without the leading blanks of
  // the alignment (and without a minus sign, which cannot be typed back).
  std::string shown = FormatNumber(value, width, decimals).substr(0, NumberCapacity);
  const size_t first = shown.find_first_of("0123456789.");
  shown = first == std::string::npos ? std::string() : shown.substr(first);
  std::string buffer(NumberCapacity, ' ');
  buffer.replace(0, shown.size(), shown);

  EditState = 'A';
  while (EditState != 'E' && EditState != 'Y') {
    GotoXY(cur.Col, cur.Row);
    const FieldKey key = cur.Position > width ? FieldKey{KeyEnter, false} : ReadFieldKey();
    std::string kept;
    if (key.IsCommand()) {
      if (FieldCommand(key.Code, cur, buffer, width, shown.size(), kept, MovedBack, EditState))
        value = TextToNumber(kept);
    } else if ((key.Code >= '0' && key.Code <= '9') || key.Code == '.') {
      const char ch = static_cast<char>(key.Code);
      buffer[cur.Position - 1] = ch;
      NormVideo();
      WriteChar(ch);
      ++cur.Position;
      ++cur.Col;
      WriteBlanksAtMessageRow(43);  // a good key clears an earlier complaint
    } else {
      ShowText(InvalidNumberText);
    }
  }

  ShowText(header + FormatNumber(value, width, decimals));
}

void EditDate(const ScreenText& header, bool& MovedBack, CatalogDate& date, char& EditState) {
  if (EditState == 'E') return;
  MovedBack = false;
  EditState = 'N';
  const CatalogDate entry = date;
  CatalogDate accepted = date;

  while (EditState != 'E' && EditState != 'Y') {
    // Every try starts again from the date as it was on entry.
    double number = entry.Year + 100.0 * entry.Day + 10000.0 * entry.Month;
    EditNumber(header, 6, 0, MovedBack, number, EditState);
    if (EditState != 'E' && !DateFromNumber(number, accepted)) {
      EditState = 'X';
      ShowText(InvalidDateText);
    }
  }

  WriteBlanksAtMessageRow(28);
  if (EditState == 'Y') date = accepted;  // ESC keeps the entry date, also after a refusal
  ShowText(header + TwoDigits(date.Month) + TwoDigits(date.Day) + TwoDigits(date.Year));
}

void EditChoice(const ScreenText& header, bool& MovedBack, char& choice, char& EditState) {
  if (EditState == 'E') return;
  MovedBack = false;
  ShowText(header);

  EditState = 'A';
  while (EditState != 'E' && EditState != 'Y') {
    GotoXY(HeaderCol(header), HeaderRow(header));
    FieldKey key = ReadFieldKey();
    if (!key.Extended) key.Code = UpCase(key.Code);
    if (key.IsCommand()) {
      if (key.Code == KeyBackspace || key.Code == Scan(Key::Left)) {
        WriteChar(' ');  // blanks what is shown; the choice stays
      } else if (key.Code == KeyEsc) {
        EditState = 'E';
      } else if (EndsField(key.Code) || key.Code == Scan(Key::Right)) {
        EditState = 'Y';
        MovedBack = MovesBack(key.Code);
      }
    } else {
      choice = static_cast<char>(key.Code);
      ShowText(header + choice);
      EditState = 'Y';
    }
  }
}

void PressEnterPause() {
  ShowText(PauseText);
  GotoXY(42, 22);
  ReadKey();  // only the first code: an extended key's scan code stays waiting
}
