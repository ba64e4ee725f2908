#include "platform/file.h"

#include "platform/file_save.h"
#include "platform/file_state.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace bp {

const uint8_t kFileNoBytes[FILE_VIEW_SLACK] = {};

namespace {

thread_local FileFaults t_faults;
thread_local char t_reason[128];

constexpr int kNotRegular = kSaveNotRegular;  // the seam's own reason, beside the system's numbers

// strerror_r comes in two shapes; either gives the system's words for a number.
[[maybe_unused]] const char* system_words(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* system_words(const char* result, const char*) { return result; }

// Records why the last operation failed: the system's words with the first letter lowered
// (unless it begins an abbreviation), or the seam's own.
void reason_set(int number) {
  if (const char* words = save_words(number)) {
    std::snprintf(t_reason, sizeof t_reason, "%s", words);
    return;
  }
  char buffer[sizeof t_reason];
  std::snprintf(t_reason, sizeof t_reason, "%s", system_words(strerror_r(number, buffer, sizeof buffer), buffer));
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (upper(t_reason[0]) && !upper(t_reason[1])) t_reason[0] = static_cast<char>(t_reason[0] - 'A' + 'a');
}

PlatformFile* refuse(int number) {
  reason_set(number);
  return nullptr;
}

// The kind of file a descriptor or name stands for: 0 for a regular file, else the refusal.
int kind_refusal(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
}

PlatformFile* wrap(int fd, PlatformFile* f, bool writing) {
  f->fd = fd;
  f->writing = writing;
  return f;
}

// O_NONBLOCK stays: it keeps a FIFO from holding the open, and reads of a regular file ignore it.
PlatformFile* open_for_reading(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(file_open_failure(path));
  struct stat st;
  int refusal = fstat(fd, &st) != 0 ? file_last_error() : kind_refusal(st);
  auto* f = refusal == 0 ? new (std::nothrow) PlatformFile : nullptr;
  if (refusal == 0 && !f) refusal = ENOMEM;
  if (refusal != 0) {
    close(fd);
    return refuse(refusal);
  }
  f->length = static_cast<int64_t>(st.st_size);
  return wrap(fd, f, false);
}

PlatformFile* open_for_creating(const char* path) {
  auto* f = new (std::nothrow) PlatformFile;
  if (!f) return refuse(ENOMEM);
  int refusal = 0;
  int fd = save_open(f->save, path, t_faults.before_open, refusal);
  if (fd < 0) {
    delete f;
    return refuse(refusal);
  }
  return wrap(fd, f, true);
}

// Hands both blocks to the system in as few calls as it takes; false (reason recorded) when it
// refuses. `done` counts the bytes of both that went out.
bool write_all(PlatformFile* f, const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
               size_t* done) {
  iovec parts[2] = {{const_cast<uint8_t*>(first), first_size}, {const_cast<uint8_t*>(second), second_size}};
  iovec* part = first_size ? parts : parts + 1;
  int count = (first_size ? 1 : 0) + (second_size ? 1 : 0);
  *done = 0;
  while (count > 0) {
    errno = 0;
    ssize_t n = writev(f->fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    // A stream shared with others (standard output) may be non-blocking: wait until it takes more.
    pollfd ready = {f->fd, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (poll(&ready, 1, -1) >= 0 || errno == EINTR)) continue;
    if (n <= 0) {
      f->failed = true;
      reason_set(file_last_error());
      return false;
    }
    *done += static_cast<size_t>(n);
    file_pieces_advance(part, count, static_cast<size_t>(n));
  }
  return true;
}

// Hands the gathered bytes to the system.
bool flush(PlatformFile* f) {
  size_t done;
  bool ok = write_all(f, f->buffer, f->window_size, nullptr, 0, &done);
  f->window_size = 0;
  return ok;
}

}  // namespace

FileFaults& file_faults_current() { return t_faults; }

void file_reason_set(int number) { reason_set(number); }

size_t file_budget_take(int64_t& budget, size_t count) {
  if (budget < 0) return count;
  size_t allowed = static_cast<size_t>(budget) < count ? static_cast<size_t>(budget) : count;
  budget -= static_cast<int64_t>(allowed);
  return allowed;
}

void file_pieces_advance(iovec*& part, int& count, size_t n) {
  for (size_t left = n; left > 0;) {
    size_t step = std::min(left, part->iov_len);
    part->iov_base = static_cast<uint8_t*>(part->iov_base) + step;
    part->iov_len -= step;
    left -= step;
    if (part->iov_len == 0) ++part, --count;
  }
}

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

PlatformFile* file_open_memory(const void* bytes, size_t size) {
  t_reason[0] = 0;
  if (!bytes && size > 0) return refuse(EFAULT);
  if (size > static_cast<uint64_t>(INT64_MAX) - kFileBlock) return refuse(EFBIG);
  if (t_faults.fail_open) return refuse(t_faults.system_error);
  auto* f = new (std::nothrow) PlatformFile;
  if (!f) return refuse(ENOMEM);
  f->memory = bytes ? static_cast<const uint8_t*>(bytes) : kFileNoBytes;
  f->length = static_cast<int64_t>(size);
  return f;
}

size_t file_write(PlatformFile* f, const void* buffer, size_t count) {
  if (!f || !f->writing || count == 0) return 0;
  size_t allowed = file_budget_take(t_faults.write_budget, count);
  const auto* from = static_cast<const uint8_t*>(buffer);
  size_t written = allowed;
  if (allowed > 0 && f->window_size + allowed <= kFileChunk && file_buffer_reserve(f, kFileChunk, f->window_size)) {
    std::memcpy(f->buffer + f->window_size, from, allowed);
    f->window_size += allowed;
  } else if (allowed > 0) {
    // Too large to gather: out together with what was gathered, in one call where it can.
    size_t gathered = f->window_size, done = 0;
    write_all(f, f->buffer, gathered, from, allowed, &done);
    f->window_size = 0;
    written = done > gathered ? done - gathered : 0;
  }
  if (allowed < count) {
    f->injected_error = true;
    reason_set(t_faults.system_error);
  }
  return written;
}

int64_t file_length(PlatformFile* f) {
  if (!f) return -1;
  if (!f->writing) return f->length;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size) + static_cast<int64_t>(f->window_size);
}

bool file_eof(PlatformFile* f) { return f && !f->injected_error && f->ended; }

bool file_error(PlatformFile* f) { return f && (f->injected_error || f->failed); }

bool file_close(PlatformFile* f) {
  if (!f) return false;
  int failure = 0;
  // A read or write that failed earlier has recorded its reason already.
  bool ok = !file_error(f);
  if (f->writing && f->window_size > 0 && !flush(f) && ok) failure = file_last_error(), ok = false;
  if (f->writing) {
    const SaveFaults faults{t_faults.fail_sync, t_faults.fail_close, t_faults.system_error};
    int finish_failure = 0;
    if (!save_finish(f->save, f->fd, ok, faults, finish_failure)) ok = false;
    if (failure == 0) failure = finish_failure;
  } else {
    errno = 0;
    if (f->fd >= 0 && close(f->fd) != 0 && ok) failure = file_last_error(), ok = false;
    if (t_faults.fail_close && ok) failure = t_faults.system_error, ok = false;
  }
  if (failure != 0) reason_set(failure);
  file_buffer_release(f);
  delete f;
  return ok;
}

void file_abandon(PlatformFile* f) {
  if (!f) return;
  if (f->writing) {
    int failure;
    save_finish(f->save, f->fd, false, SaveFaults{}, failure);
  } else if (f->fd >= 0) {
    close(f->fd);
  }
  file_buffer_release(f);
  delete f;
}

void file_sync_set(bool sync) { save_sync_set(sync); }

void file_batch_begin(void (*report)(const char* name, const char* reason, void* context), void* context) {
  save_batch_begin(report, context);
}

int file_batch_end() { return save_batch_end(); }

void file_remove_temporaries() { save_remove_temporaries(); }

void file_remove_temporaries_on_signals() { save_remove_temporaries_on_signals(); }

int file_folder_make(const char* path) {
  auto fail = [](int number) {
    reason_set(number);
    return number;
  };
  if (!path || !path[0]) return fail(ENOENT);
  const std::string name(path);
  // Each part in turn from the top; a part that exists already must be a folder.
  for (size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
    const std::string part = name.substr(0, end);
    if (part.back() != '/' && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
    if (end == std::string::npos) break;
  }
  struct stat st;
  if (stat(path, &st) != 0) return fail(errno);
  return S_ISDIR(st.st_mode) ? 0 : fail(ENOTDIR);
}

}  // namespace bp
