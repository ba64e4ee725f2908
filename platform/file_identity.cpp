/*
 * Decides by stat whether two paths reach one file.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace bp {

bool file_same(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  // Inode numbers repeat across devices.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace bp
