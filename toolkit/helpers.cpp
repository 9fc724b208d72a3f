// Small conversions and queries shared by the screens.
#include <toolkit/toolkit.h>

#include <platform/platform.h>

double DiskFreeKB(char driveLetter) {
  // Only A-Z name a drive; anything else (a lower-case letter, "\", a
  // blank) is a drive that cannot be asked.
  if (driveLetter < 'A' || driveLetter > 'Z') return 65535.0;
  return FreeSpaceKB(std::string(1, driveLetter) + ":");
}

double PathFreeKB(const std::string& configuredPath) {
  return FreeSpaceKB(configuredPath);
}

std::string TwoDigits(int n) {
  if (n < 0 || n > 99) return "  ";
  return std::string{char('0' + n / 10), char('0' + n % 10)};
}

std::string TrimRight5(const std::string& text) {
  std::string s = text.substr(0, 5);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string TrimLeft6(const std::string& text) {
  std::string s = text.substr(0, 6);
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

CatalogDate GetToday() {
  const SystemDate today = Today();
  // Taken as a byte, as the date is stored: right for 1900-2099.
  uint8_t year = static_cast<uint8_t>(today.Year - 1900);
  if (year > 99) year -= 100;
  return CatalogDate{static_cast<uint8_t>(today.Month), static_cast<uint8_t>(today.Day), year};
}

std::string UnderscoreTrailing(const std::string& text) {
  std::string s = text.substr(0, 70);
  for (size_t i = s.size(); i > 0 && static_cast<uint8_t>(s[i - 1]) <= 32; --i) s[i - 1] = '_';
  return s;
}
