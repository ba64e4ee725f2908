// Preloaded into the program by cases of cli_test.py: notes the calls that decide what a crash
// leaves of a save (writes, syncs, renames) with the names of the files they touch, then makes
// each call itself. Only names under BP_SHIM_DIR are noted, one line each, in the file
// BP_SHIM_LOG. The calls go straight to the kernel, so no other layer sees them twice.
// A failing disk is played too: FAIL_SYNCFS makes every syncfs fail with EIO, and
// FAIL_FDATASYNC=NAME the fdatasync of every file whose own name contains NAME.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int log_fd = -1;

static void note(const char* what, const char* first, const char* second) {
  const char* dir = getenv("BP_SHIM_DIR");
  const char* log = getenv("BP_SHIM_LOG");
  if (!dir || !log || strncmp(first, dir, strlen(dir)) != 0) return;
  if (log_fd < 0) log_fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  char line[3 * 4096 + 16];
  int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "", second ? second : "");
  if (log_fd >= 0 && n > 0) syscall(SYS_write, log_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void note_fd(const char* what, int fd) {
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, name, sizeof name - 1);
  if (n <= 0) return;
  name[n] = 0;
  note(what, name, NULL);
}

static char* absolute(const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
  } else {
    char cwd[4096];
    if (syscall(SYS_getcwd, cwd, sizeof cwd) <= 0) cwd[0] = 0;
    snprintf(out, size, "%s/%s", cwd, path);
  }
  return out;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  note_fd("write", fd);
  return syscall(SYS_write, fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  note_fd("write", fd);
  return syscall(SYS_writev, fd, parts, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  note_fd("write", fd);
  return syscall(SYS_pwrite64, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

// Whether the file behind `fd` has a name (its last part) that contains `part`.
static int named_with(int fd, const char* part) {
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, name, sizeof name - 1);
  if (n <= 0) return 0;
  name[n] = 0;
  const char* last = strrchr(name, '/');
  return strstr(last ? last + 1 : name, part) != NULL;
}

int fdatasync(int fd) {
  note_fd("sync", fd);
  const char* failing = getenv("FAIL_FDATASYNC");
  if (failing && failing[0] && named_with(fd, failing)) return (errno = EIO, -1);
  return (int)syscall(SYS_fdatasync, fd);
}

int syncfs(int fd) {
  note_fd("syncfs", fd);
  if (getenv("FAIL_SYNCFS")) return (errno = EIO, -1);
  return (int)syscall(SYS_syncfs, fd);
}

int fsync(int fd) {
  note_fd("sync", fd);
  return (int)syscall(SYS_fsync, fd);
}

int rename(const char* from, const char* to) {
  char a[4096], b[4096];
  note("rename", absolute(from, a, sizeof a), absolute(to, b, sizeof b));
  return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}
