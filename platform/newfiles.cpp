#include "newfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

bool SharedByAGroup(const std::string& folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP);
}

}  // namespace

int OpenCreating(const std::string& path, int flags) {
  // O_EXCL first tells a file made now from one that was there.
  int fd = open(path.c_str(), flags | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) return open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0 || !SharedByAGroup(FolderOf(path))) return fd;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
    const int saved = errno;
    fchmod(fd, (st.st_mode & 07777) | S_IRGRP | S_IWGRP);  // best effort: the file is made all the same
    errno = saved;
  }
  return fd;
}
