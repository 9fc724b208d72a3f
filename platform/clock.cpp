// Today's date and the free space of a drive, each with a test override.
#include "presentation.h"

#include <sys/statvfs.h>

#include <ctime>

constexpr double UnknownFreeSpaceKB = 65535;  // the answer for a drive that cannot be asked

static struct ClockAndSpaceState {
  std::function<double(std::string_view)> FreeSpaceAnswer;  // empty: ask the file system
  std::function<int64_t(std::string_view)> RoomAnswer;      // empty: ask the file system
  SystemDate TodayOverride{0, 0, 0};                        // Year 0: the real clock
} ClockAndSpace;

void ResetClockAndSpace() {
  ClockAndSpace.FreeSpaceAnswer = nullptr;
  ClockAndSpace.RoomAnswer = nullptr;
  ClockAndSpace.TodayOverride = SystemDate{0, 0, 0};
}

void SetFreeSpaceForTest(std::function<double(std::string_view path)> answer) {
  ClockAndSpace.FreeSpaceAnswer = std::move(answer);
}

static bool FreeSpaceOf(const std::string& dir, double& kb) {
  struct statvfs fs;
  if (statvfs(dir.empty() ? "." : dir.c_str(), &fs) != 0) return false;
  kb = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) / 1024.0;
  return true;
}

static double FileSystemFreeKB(std::string_view path);

double FreeSpaceKB(std::string_view path) {
  if (ClockAndSpace.FreeSpaceAnswer) return ClockAndSpace.FreeSpaceAnswer(path);
  return FileSystemFreeKB(path);
}

int64_t RoomBytes(std::string_view path) {
  if (ClockAndSpace.RoomAnswer) return ClockAndSpace.RoomAnswer(path);
  const double kb = FileSystemFreeKB(path);
  return kb == UnknownFreeSpaceKB ? -1 : static_cast<int64_t>(kb * 1024.0);
}

void SetRoomForTest(std::function<int64_t(std::string_view path)> answer) {
  ClockAndSpace.RoomAnswer = std::move(answer);
}

static double FileSystemFreeKB(std::string_view path) {
  double kb;
  // The directory itself, found the way a file in it would be found.
  std::string dir;
  std::string asDirectory(path);
  if (!asDirectory.empty() && asDirectory.back() != '\\' && asDirectory.back() != '/' &&
      asDirectory.back() != ':')
    asDirectory += '/';
  if (!asDirectory.empty() && ResolveName(asDirectory, dir) == StatusOk && FreeSpaceOf(dir, kb))
    return kb;
  // A directory not made yet: its nearest existing parent, never leaving
  // the drive's mapped directory.
  std::string base, rest;
  if (HostPathOf(path, base, rest) != StatusOk) return UnknownFreeSpaceKB;
  rest = Cp437ToUtf8(rest);
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string candidate = base.empty() || base == "/" ? base + rest : base + "/" + rest;
    if (FreeSpaceOf(candidate, kb)) return kb;
    if (rest.empty()) return UnknownFreeSpaceKB;
    size_t slash = rest.rfind('/');
    rest.erase(slash == std::string::npos ? 0 : slash);
  }
}

void SetTodayForTest(int year, int month, int day) {
  ClockAndSpace.TodayOverride = SystemDate{year, month, day};
}

SystemDate Today() {
  if (ClockAndSpace.TodayOverride.Year != 0) return ClockAndSpace.TodayOverride;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return SystemDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
