#include "platform/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace bp {

struct PlatformFile {
  std::FILE* stream = nullptr;
  bool writing = false;
  bool injected_error = false;
  bool replacing = false;  // written under `temporary`, which takes `target`'s place at the close
  char temporary[PATH_MAX];
  char target[PATH_MAX];
};

namespace {

thread_local FileFaults t_faults;
thread_local char t_reason[128];

constexpr int kNotRegular = -1;  // the seam's own reason, beside the system's numbers
constexpr int kMaxLinks = 40;    // as many links as the system follows in one name
constexpr size_t kTagLength = 12;
constexpr size_t kBaseKept = 64;  // of the target's name, in the temporary's

// strerror_r comes in two shapes; either gives the system's words for a number.
[[maybe_unused]] const char* system_words(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* system_words(const char* result, const char*) { return result; }

// Records why the last operation failed: the system's words with the first letter lowered
// (unless it begins an abbreviation), or the seam's own.
void reason_set(int number) {
  if (number == kNotRegular) {
    std::snprintf(t_reason, sizeof t_reason, "not a regular file");
    return;
  }
  char buffer[sizeof t_reason];
  std::snprintf(t_reason, sizeof t_reason, "%s", system_words(strerror_r(number, buffer, sizeof buffer), buffer));
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (upper(t_reason[0]) && !upper(t_reason[1])) t_reason[0] = static_cast<char>(t_reason[0] - 'A' + 'a');
}

// The errno of a failed call, or EIO where the call left none.
int last_error() { return errno ? errno : EIO; }

PlatformFile* refuse(int number) {
  reason_set(number);
  return nullptr;
}

// Takes up to count bytes from a budget; returns how many may pass.
size_t budget_take(int64_t& budget, size_t count) {
  if (budget < 0) return count;
  size_t allowed = static_cast<size_t>(budget) < count ? static_cast<size_t>(budget) : count;
  budget -= static_cast<int64_t>(allowed);
  return allowed;
}

bool copy_name(char (&to)[PATH_MAX], const char* from) {
  size_t length = std::strlen(from);
  if (length >= PATH_MAX) return false;
  std::memcpy(to, from, length + 1);
  return true;
}

// Opened with O_NONBLOCK so that a FIFO cannot hold the open; a regular file reads and writes
// as usual once the flag is gone.
bool make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Why a name that cannot be opened is refused: a socket or a device without a driver answers
// ENXIO, which says less than that it is no file at all.
int open_failure(const char* path) {
  int number = last_error();
  struct stat st;
  if (number == ENXIO && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kNotRegular;
  return number;
}

// The kind of file a descriptor or name stands for: 0 for a regular file, else the refusal.
int kind_refusal(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
}

int fd_refusal(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 ? last_error() : kind_refusal(st);
}

PlatformFile* wrap(int fd, PlatformFile* f, bool writing) {
  f->writing = writing;
  f->stream = fdopen(fd, writing ? "wb" : "rb");
  if (f->stream) return f;
  int number = last_error();
  close(fd);
  if (f->replacing) unlink(f->temporary);
  delete f;
  return refuse(number);
}

PlatformFile* open_for_reading(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(open_failure(path));
  int refusal = fd_refusal(fd);
  if (refusal == 0 && !make_blocking(fd)) refusal = last_error();
  auto* f = refusal == 0 ? new (std::nothrow) PlatformFile : nullptr;
  if (refusal == 0 && !f) refusal = ENOMEM;
  if (refusal != 0) {
    close(fd);
    return refuse(refusal);
  }
  return wrap(fd, f, false);
}

// The file a name finally stands for: each symbolic link is read (a relative one against the
// folder of the link) until a name is no link. A name that does not exist yet ends the walk.
bool resolve_links(const char* path, char (&name)[PATH_MAX]) {
  if (!copy_name(name, path)) return (errno = ENAMETOOLONG, false);
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st;
    if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t n = readlink(name, link, sizeof link);
    if (n < 0) return false;
    if (n >= static_cast<ssize_t>(sizeof link)) return (errno = ENAMETOOLONG, false);
    link[n] = 0;
    const char* slash = std::strrchr(name, '/');
    size_t folder = link[0] == '/' || !slash ? 0 : static_cast<size_t>(slash - name) + 1;
    if (folder + static_cast<size_t>(n) >= PATH_MAX) return (errno = ENAMETOOLONG, false);
    std::memcpy(name + folder, link, static_cast<size_t>(n) + 1);
  }
  return (errno = ELOOP, false);
}

// Twelve letters nobody can guess, so no one can lay a file or link in the temporary's way.
void random_tag(char (&tag)[kTagLength + 1]) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[kTagLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock, the process and a counter still differ per call.
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 12) ^
                 (counter++ * 0x9E3779B97F4A7C15u);
    for (uint8_t& b : bytes) {
      x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9u + 0x9E3779B97F4A7C15u;
      b = uint8_t(x >> 56);
    }
  }
  for (size_t i = 0; i < kTagLength; ++i) tag[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  tag[kTagLength] = 0;
}

// A new, empty file ".<name>.<tag>" in the target's folder, created exclusively with the usual
// 0666 less the umask; -1 with errno when the folder takes none.
int create_beside(const char* target, char (&temporary)[PATH_MAX]) {
  const char* slash = std::strrchr(target, '/');
  int folder = slash ? static_cast<int>(slash - target) + 1 : 0;
  int base = static_cast<int>(std::min(std::strlen(target + folder), kBaseKept));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[kTagLength + 1];
    random_tag(tag);
    int n = std::snprintf(temporary, PATH_MAX, "%.*s.%.*s.%s", folder, target, base, target + folder, tag);
    if (n < 0 || n >= PATH_MAX) return (errno = ENAMETOOLONG, -1);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return (errno = EEXIST, -1);
}

// Whether a file system is mounted onto the file's name (a bind mount of a single file): the
// kernel says so where it can, else the folder lies on another device.
bool mounted_over(const char* target, const struct stat& file) {
  struct statx sx;
  if (statx(AT_FDCWD, target, 0, STATX_BASIC_STATS, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  char folder[PATH_MAX];
  const char* slash = std::strrchr(target, '/');
  size_t length = slash ? static_cast<size_t>(slash - target) + 1 : 0;
  if (length + 2 > sizeof folder) return false;
  std::memcpy(folder, target, length);
  std::memcpy(folder + length, ".", 2);
  struct stat st;
  return stat(folder, &st) == 0 && st.st_dev != file.st_dev;
}

// The file itself, emptied, where its folder takes no temporary: a save as it always was.
// Returns the descriptor, or -1 with the refusal in `refusal`.
int open_in_place(const char* target, int present, int& refusal) {
  if (present >= 0) {
    if (ftruncate(present, 0) == 0 && make_blocking(present)) return present;
    return (refusal = last_error(), -1);
  }
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return (refusal = open_failure(target), -1);
  if ((refusal = fd_refusal(fd)) == 0 && !make_blocking(fd)) refusal = last_error();
  if (refusal == 0) return fd;
  close(fd);
  return -1;
}

// Opens what a save writes to: a temporary beside the target, or the target itself. Returns
// the descriptor, or -1 with the refusal in `refusal`.
int open_save(PlatformFile& f, const char* path, int& refusal) {
  const size_t length = std::strlen(path);
  if (length == 0) return (refusal = ENOENT, -1);
  if (path[length - 1] == '/') return (refusal = EISDIR, -1);
  if (!resolve_links(path, f.target)) return (refusal = last_error(), -1);

  // An existing target must be a regular file that this process may write, as it had to be when
  // it was opened for writing directly; it is opened to learn that, never emptied here.
  struct stat st;
  int present = -1;
  bool exists = stat(f.target, &st) == 0;
  if (!exists && errno != ENOENT) return (refusal = last_error(), -1);
  if (exists && (refusal = kind_refusal(st)) != 0) return -1;
  if (exists) {
    present = open(f.target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (present < 0) return (refusal = open_failure(f.target), -1);
    if ((refusal = fd_refusal(present)) != 0) return (close(present), -1);
  }

  // A file mounted over its own name (a bind mount) cannot be replaced by a rename: it is
  // written in place, as where its folder takes no new file.
  bool in_place = exists && mounted_over(f.target, st);
  int fd = in_place ? -1 : create_beside(f.target, f.temporary);
  if (fd >= 0) {
    f.replacing = true;
    if (present >= 0) close(present);
    if (!exists || fchmod(fd, st.st_mode & 07777) == 0) return fd;
    refusal = last_error();
    close(fd);
    unlink(f.temporary);
    return -1;
  }
  if (!in_place && errno != EACCES && errno != EPERM) {
    refusal = last_error();
  } else if ((fd = open_in_place(f.target, present, refusal)) >= 0) {
    return fd;
  }
  if (present >= 0) close(present);
  return -1;
}

PlatformFile* open_for_creating(const char* path) {
  auto* f = new (std::nothrow) PlatformFile;
  if (!f) return refuse(ENOMEM);
  int refusal = 0;
  int fd = open_save(*f, path, refusal);
  if (fd < 0) {
    delete f;
    return refuse(refusal);
  }
  return wrap(fd, f, true);
}

}  // namespace

void file_faults_set(const FileFaults& faults) { t_faults = faults; }
void file_faults_clear() { t_faults = FileFaults{}; }

const char* file_reason() { return t_reason; }

void file_size_limit_as_error() { std::signal(SIGXFSZ, SIG_IGN); }

PlatformFile* file_open(const char* path, FileMode mode) {
  t_reason[0] = 0;
  if (!path) return refuse(ENOENT);
  if (t_faults.fail_open) return refuse(t_faults.system_error);
  return mode == FileMode::read ? open_for_reading(path) : open_for_creating(path);
}

size_t file_read(PlatformFile* f, void* buffer, size_t count) {
  if (!f || count == 0) return 0;
  size_t allowed = budget_take(t_faults.read_budget, count);
  errno = 0;
  size_t n = std::fread(buffer, 1, allowed, f->stream);
  if (n < allowed && std::ferror(f->stream)) reason_set(last_error());
  if (allowed < count && n == allowed) {
    f->injected_error = true;
    reason_set(t_faults.system_error);
  }
  return n;
}

int file_read_byte(PlatformFile* f) {
  unsigned char byte;
  return file_read(f, &byte, 1) == 1 ? byte : -1;
}

size_t file_write(PlatformFile* f, const void* buffer, size_t count) {
  if (!f || count == 0) return 0;
  size_t allowed = budget_take(t_faults.write_budget, count);
  errno = 0;
  size_t n = std::fwrite(buffer, 1, allowed, f->stream);
  if (n < allowed) reason_set(last_error());
  if (allowed < count) {
    f->injected_error = true;
    reason_set(t_faults.system_error);
  }
  return n;
}

// A seek in a regular file fails only on an offset a damaged picture gave: no system reason.
bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin) {
  if (!f) return false;
  return fseeko(f->stream, static_cast<off_t>(offset), origin == FileOrigin::start ? SEEK_SET : SEEK_CUR) == 0;
}

int64_t file_length(PlatformFile* f) {
  if (!f) return -1;
  struct stat st;
  if (fstat(fileno(f->stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_eof(PlatformFile* f) { return f && !f->injected_error && std::feof(f->stream); }

bool file_error(PlatformFile* f) { return f && (f->injected_error || std::ferror(f->stream)); }

bool file_close(PlatformFile* f) {
  if (!f) return false;
  int failure = 0;
  errno = 0;
  if (f->writing && std::fflush(f->stream) != 0) failure = last_error();
  // A read or write that failed earlier has recorded its reason already.
  bool ok = failure == 0 && !file_error(f);
  if (std::fclose(f->stream) != 0 && ok) failure = last_error(), ok = false;
  if (t_faults.fail_close && ok) failure = t_faults.system_error, ok = false;
  if (f->replacing) {
    if (ok && std::rename(f->temporary, f->target) != 0) failure = last_error(), ok = false;
    if (!ok) unlink(f->temporary);
  }
  if (failure != 0) reason_set(failure);
  delete f;
  return ok;
}

void file_abandon(PlatformFile* f) {
  if (!f) return;
  std::fclose(f->stream);
  if (f->replacing) unlink(f->temporary);
  delete f;
}

}  // namespace bp
