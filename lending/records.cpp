// The lending records and dates: encoding by the offset tables of
// lending.h, calendar arithmetic, and the settings file SHLV.CIR.
#include <lending/lending.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

// Converts patron and loan records to and from their fixed-size disk images, does the calendar
// arithmetic for loan dates, and keeps the desk's settings in one global that starts at the
// defaults. Both record types store dates through PutDate and GetDate, so a date has one layout on
// disk. Day arithmetic goes through DaysOf, which needs a real calendar day. LoanDaysFor sees the
// settings file's values after ReadLendingSettings has run.
LendingSettings LendingConfig;

namespace {

void PutDate(uint8_t* at, const LoanDate& date) {
  PutWord(at, static_cast<int16_t>(date.Year));
  at[2] = static_cast<uint8_t>(date.Month);
  at[3] = static_cast<uint8_t>(date.Day);
}

// The unsigned cast keeps a stored year with its top bit set from reading as negative. Four zero
// bytes give Year 0, the no-date value.
LoanDate GetDate(const uint8_t* at) { return {static_cast<uint16_t>(GetWord(at)), at[2], at[3]}; }

// The month must be 1-12: for month 0, as in a no-date value, the standard leaves the resulting
// day count unspecified.
std::chrono::sys_days DaysOf(const LoanDate& date) {
  return std::chrono::sys_days{std::chrono::year{date.Year} / std::chrono::month{static_cast<unsigned>(date.Month)} /
                               std::chrono::day{static_cast<unsigned>(date.Day)}};
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(UpCase(static_cast<uint8_t>(c)));
  return text;
}

}  // namespace

LoanDate TodayLoanDate() {
  const SystemDate today = Today();
  return {today.Year, today.Month, today.Day};
}

// Adds to a serial day count, so month ends and leap years need no special case: 01/20/2027 plus
// 21 days gives 02/10/2027.
LoanDate AddDays(LoanDate date, int days) {
  const std::chrono::year_month_day ymd{DaysOf(date) + std::chrono::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int DaysBetween(LoanDate from, LoanDate to) { return static_cast<int>((DaysOf(to) - DaysOf(from)).count()); }

bool ValidLoanDate(const LoanDate& date) {
  if (date.Year < 1900 || date.Year > 2999 || date.Month < 1 || date.Month > 12 || date.Day < 1) return false;
  // The range test comes first because the casts would turn a negative month or day into a large
  // unsigned number; ok() then rejects days such as 02/29/2027.
  return std::chrono::year_month_day{std::chrono::year{date.Year} / std::chrono::month{static_cast<unsigned>(date.Month)} /
                                     std::chrono::day{static_cast<unsigned>(date.Day)}}
      .ok();
}

std::string DateText(const LoanDate& date) {
  if (date.Year == 0) return std::string(10, ' ');
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.Month % 100, date.Day % 100, date.Year % 10000);
  return text;
}

// Year first and zero-padded, so comparing keys as text gives date order: 20270210 comes before
// 20270301.
std::string DateKey(const LoanDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.Year % 10000, date.Month % 100, date.Day % 100);
  return text;
}

bool ParseDateText(std::string_view text, LoanDate& date) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digits += c;
    else if (c != '/' && c != ' ')
      return false;
  }
  if (digits.size() != 8) return false;
  // The separators are gone by now: "02/10/2027" has become 02102027, with the month at 0, the day
  // at 2 and the year at 4.
  const LoanDate parsed{std::stoi(digits.substr(4, 4)), std::stoi(digits.substr(0, 2)), std::stoi(digits.substr(2, 2))};
  if (!ValidLoanDate(parsed)) return false;
  // Assigned last, so a rejected text leaves the caller's date unchanged.
  date = parsed;
  return true;
}

std::vector<uint8_t> EncodePatronRecord(const PatronRecord& record) {
  std::vector<uint8_t> image(PatronRecordSize, 0);
  uint8_t* p = image.data();
  PutWord(p, record.Status);
  PutFieldText(p + 2, record.Number, PatronNumberLength);
  PutFieldText(p + 13, record.Name, PatronNameLength);
  PutFieldText(p + 54, record.Group, PatronGroupLength);
  PutFieldText(p + 75, record.Contact, PatronContactLength);
  PutFieldText(p + 126, record.Note, PatronNoteLength);
  PutDate(p + 177, record.Registered);
  return image;
}

PatronRecord DecodePatronRecord(const uint8_t* p) {
  PatronRecord record;
  record.Status = GetWord(p);
  record.Number = GetFieldText(p + 2, PatronNumberLength);
  record.Name = GetFieldText(p + 13, PatronNameLength);
  record.Group = GetFieldText(p + 54, PatronGroupLength);
  record.Contact = GetFieldText(p + 75, PatronContactLength);
  record.Note = GetFieldText(p + 126, PatronNoteLength);
  record.Registered = GetDate(p + 177);
  return record;
}

std::vector<uint8_t> EncodeLoanRecord(const LoanRecord& record) {
  std::vector<uint8_t> image(LoanRecordSize, 0);
  uint8_t* p = image.data();
  PutWord(p, record.Status);
  PutFieldText(p + 2, record.RefNo, RefNoLength);
  PutFieldText(p + 8, record.Patron, PatronNumberLength);
  PutDate(p + 19, record.Lent);
  PutDate(p + 23, record.Due);
  // Held at 255 because the field is one byte: a count of 300 would otherwise wrap and be stored
  // as 44.
  p[27] = static_cast<uint8_t>(std::clamp(record.Renewals, 0, 255));
  return image;
}

LoanRecord DecodeLoanRecord(const uint8_t* p) {
  LoanRecord record;
  record.Status = GetWord(p);
  record.RefNo = GetFieldText(p + 2, RefNoLength);
  record.Patron = GetFieldText(p + 8, PatronNumberLength);
  record.Lent = GetDate(p + 19);
  record.Due = GetDate(p + 23);
  record.Renewals = p[27];
  return record;
}

std::string PatronNumberOf(std::string_view typed) {
  const std::string number = Upper(TrimBlanks(typed));
  if (number.empty() || number.size() > static_cast<size_t>(PatronNumberLength)) return {};
  for (char c : number)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return {};
  // Equal width makes text order follow numeric order: 1042 gets six blanks, 99 gets eight, and 99
  // sorts first.
  return std::string(static_cast<size_t>(PatronNumberLength) - number.size(), ' ') + number;
}

void ReadLendingSettings() {
  // Without this reset a second read would append the group lines again, and a missing file would
  // leave the earlier values in force.
  LendingConfig = LendingSettings{};
  std::vector<std::string> lines;
  if (ReadTextFile(LendingSettingsFileName, lines) != StatusOk) return;
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Upper(TrimBlanks(line.substr(0, equals)));
    const std::string value = TrimBlanks(line.substr(equals + 1));
    // At most four digits and no sign, so stoi below can neither throw nor overflow.
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) continue;
    const int number = std::stoi(value);
    if (name == "LOANDAYS" && number >= 1)
      LendingConfig.LoanDays = number;
    else if (name == "LOANLIMIT")
      LendingConfig.LoanLimit = number;
    else if (name == "MAXRENEWALS")
      LendingConfig.MaxRenewals = number;
    else if (name.rfind("GROUP.", 0) == 0 && name.size() > 6 && number >= 1)
      LendingConfig.Groups.push_back({name.substr(6), number});
  }
}

void WriteLendingSettings() {
  std::vector<std::string> lines = {"LoanDays=" + std::to_string(LendingConfig.LoanDays),
                                    "LoanLimit=" + std::to_string(LendingConfig.LoanLimit),
                                    "MaxRenewals=" + std::to_string(LendingConfig.MaxRenewals)};
  for (const GroupLoanDays& group : LendingConfig.Groups)
    lines.push_back("GROUP." + group.Group + "=" + std::to_string(group.Days));
  const int status = WriteTextFile(LendingSettingsFileName, lines);
  if (status != StatusOk) RunTimeError(status, LendingSettingsFileName, StatusReason(status));
}

int LoanDaysFor(const PatronRecord& patron) {
  const std::string group = Upper(TrimBlanks(patron.Group));
  // The first matching line wins: with GROUP.5B=14 ahead of GROUP.5B=7, a patron in group "5b"
  // gets 14 days.
  for (const GroupLoanDays& entry : LendingConfig.Groups)
    if (entry.Group == group) return entry.Days;
  return LendingConfig.LoanDays;
}
