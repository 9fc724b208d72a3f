// File names written the PC's way or the Linux way, resolved to Linux paths.
//
// A backslash separates directories like a slash; "X:" at the start stands
// for the directory in $SHLVOX_DRIVE_X, and what follows it is taken inside
// that directory ("C:", "C:\" and "C:\CAT\" name directories, "C:FILE.DAT"
// and "C:\CAT\FILE.DAT" files). The names are code page 437 text; their
// components are matched as UTF-8 against the directory entries, without
// regard to letter case as on the PC, an exact match preferred.
#include "presentation.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

static std::string JoinPath(const std::string& dir, const std::string& entry) {
  if (dir.empty()) return entry;
  if (dir.back() == '/') return dir + entry;
  return dir + "/" + entry;
}

static bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

static bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that entry names: itself when it exists, else the first
// (in byte order, so the choice is stable) that differs only in case.
static std::optional<std::string> MatchEntry(const std::string& dir, const std::string& entry,
                                             bool wantDirectory) {
  auto fits = [&](const std::string& name) {
    std::string path = JoinPath(dir, name);
    return wantDirectory ? IsDirectory(path) : Exists(path);
  };
  if (fits(entry)) return entry;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> candidates;
  while (dirent* e = readdir(d))
    if (SameIgnoringCase(e->d_name, entry)) candidates.emplace_back(e->d_name);
  closedir(d);
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& name : candidates)
    if (fits(name)) return name;
  return std::nullopt;
}

int HostPathOf(std::string_view name, std::string& base, std::string& rest) {
  rest.assign(name.begin(), name.end());
  std::replace(rest.begin(), rest.end(), '\\', '/');
  base.clear();
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    char drive = static_cast<char>(rest[0] & ~0x20);
    const char* mapped = std::getenv((std::string("SHLVOX_DRIVE_") + drive).c_str());
    if (!mapped || !*mapped) return StatusPathNotFound;
    base = mapped;
    rest.erase(0, 2);
    // Inside the mapped directory: the PC has no other current directory.
    size_t first = rest.find_first_not_of('/');
    rest.erase(0, first == std::string::npos ? rest.size() : first);
  } else if (!rest.empty() && rest[0] == '/') {
    base.assign(1, '/');
  }
  return StatusOk;
}

int ResolveName(std::string_view name, std::string& hostPath) {
  hostPath.clear();
  if (name.empty()) return StatusFileNotFound;
  std::string base, rest;
  if (int status = HostPathOf(name, base, rest)) return status;

  std::vector<std::string> parts;
  for (size_t start = 0; start < rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  bool endsInFile = !parts.empty() && rest.back() != '/';
  size_t directories = parts.size() - (endsInFile ? 1 : 0);

  // Blanks first, so a padded setting is refused the same way whether or
  // not its directories exist. Control codes are refused like blanks: they
  // would become pictures in the name, and a 0 byte a blank.
  auto hasControlCode = [](const std::string& part) {
    return std::any_of(part.begin(), part.end(),
                       [](char c) { return static_cast<uint8_t>(c) < 0x20; });
  };
  for (size_t i = 0; i < directories; ++i)
    if (parts[i].front() == ' ' || parts[i].back() == ' ' || hasControlCode(parts[i]))
      return StatusPathNotFound;
  if (endsInFile && (parts.back().find(' ') != std::string::npos || hasControlCode(parts.back())))
    return StatusFileNotFound;
  // A drive mapped to a directory that is not there is no drive.
  if (!base.empty() && !IsDirectory(base)) return StatusPathNotFound;

  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string entry = Cp437ToUtf8(parts[i]);
    bool isDirectory = i < directories;
    std::optional<std::string> match = MatchEntry(path, entry, isDirectory);
    if (!match) {
      if (isDirectory) return StatusPathNotFound;
      match = entry;  // a new file keeps its name as given
    }
    path = JoinPath(path, *match);
  }
  hostPath = path.empty() ? "." : path;
  return StatusOk;
}

// Why the folder of a name cannot be reached, in words: the first thing in
// the way (an unmapped drive, a drive folder or a folder that is not there,
// a blank at the end of a folder's name, a blank in the file's name).
std::string PathHint(std::string_view name) {
  std::string prefix;  // the folder as the user wrote it, before the parts
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    const char drive = static_cast<char>(name[0] & ~0x20);
    const std::string variable = std::string("SHLVOX_DRIVE_") + drive;
    const char* mapped = std::getenv(variable.c_str());
    if (!mapped || !*mapped)
      return std::string("Drive ") + drive + ": stands for no folder: the environment variable " + variable +
             " is not set. Set it to the folder that " + drive + ": is, for example: export " + variable +
             "=/srv/library";
    if (!IsDirectory(mapped))
      return std::string("Drive ") + drive + ": stands for " + mapped + " (" + variable +
             "), and that folder does not exist. Create it (mkdir -p " + mapped + ") or set " + variable +
             " to the right folder.";
    prefix = std::string(1, drive) + ":\\";
  }
  std::string base, rest;
  if (HostPathOf(name, base, rest) != StatusOk) return "";
  // Written the Linux way (slashes, no backslash): shown the Linux way.
  const bool linuxStyle = prefix.empty() && name.find('\\') == std::string_view::npos;
  const char separator = linuxStyle ? '/' : '\\';
  if (prefix.empty() && !rest.empty() && rest[0] == '/') prefix = std::string(1, separator);

  std::vector<std::string> parts;
  for (size_t start = 0; start < rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  const bool endsInFile = !parts.empty() && rest.back() != '/';
  const size_t directories = parts.size() - (endsInFile ? 1 : 0);
  std::string path = base, shown = prefix;
  for (size_t i = 0; i < directories; ++i) {
    const std::string entry = Cp437ToUtf8(parts[i]);
    shown += entry + separator;
    if (parts[i].front() == ' ' || parts[i].back() == ' ')
      return "The folder name \"" + entry + "\" in " + Cp437ToUtf8(name) +
             " begins or ends with a blank, which a folder name may not.";
    std::optional<std::string> match = MatchEntry(path, entry, true);
    if (!match) {
      std::string all = JoinPath(path, entry);
      for (size_t k = i + 1; k < directories; ++k) all = JoinPath(all, Cp437ToUtf8(parts[k]));
      std::string where = linuxStyle ? "" : " (" + JoinPath(path, entry) + ")";
      return "The folder " + shown + where + " does not exist. Create it, for example: mkdir -p " + all;
    }
    path = JoinPath(path, *match);
  }
  if (endsInFile && parts.back().find(' ') != std::string::npos)
    return "The file name \"" + Cp437ToUtf8(parts.back()) + "\" in " + Cp437ToUtf8(name) +
           " has a blank in it, which a file name may not.";
  return "";
}
