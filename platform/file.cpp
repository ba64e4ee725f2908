#include "platform/file.h"

#include "platform/file_save.h"
#include "platform/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

namespace bp {

struct PlatformFile {
  int fd = -1;
  const uint8_t* memory = nullptr;  // a memory source: `length` bytes read in place, no fd
  bool writing = false;
  bool injected_error = false;
  bool failed = false;     // the system refused a read or a write
  bool ended = false;      // a read came short because the file ended
  int64_t length = 0;      // of a file opened for reading, at the open
  int64_t position = 0;    // where file_read goes on
  // Reading: the window, bytes [window_start, window_start + window_size) of the file.
  // Writing: window_size bytes gathered and not yet handed to the system.
  uint8_t* buffer = nullptr;
  size_t capacity = 0;     // of the buffer, without its FILE_VIEW_SLACK
  int64_t window_start = 0;
  size_t window_size = 0;
  SaveState save;          // where a created file's bytes go, and how they take the target's place
};

namespace {

thread_local FileFaults t_faults;
thread_local char t_reason[128];

constexpr int kNotRegular = kSaveNotRegular;  // the seam's own reason, beside the system's numbers
// What writes gather before they go out: large enough that small writes cost few calls.
constexpr size_t kChunk = 64 * 1024;
// What one read fetches ahead when the reader says it will go on: an 800 x 600 picture in a few
// calls, a large one in calls whose cost is small beside the copy, and still a bounded buffer.
constexpr size_t kReadAhead = 256 * 1024;
// Reads this small go through the window, larger ones straight into the caller's buffer.
constexpr size_t kDirectRead = 4096;
// Rows read straight into their targets: pieces per system call, and the largest gap between two
// rows that is read through (into one scratch block, many times over) rather than ending a call.
constexpr int kPiecesPerCall = IOV_MAX;
constexpr size_t kGapScratch = 4096;
// What a view of nothing points to.
const uint8_t kNoBytes[FILE_VIEW_SLACK] = {};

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

// The errno of a failed call, or EIO where the call left none.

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

// A file's buffer is one block of kBlock bytes (on a huge page where the system has one: every
// fresh small page costs a fault, about 10 us on a virtual machine, and a window of small pages
// would cost a short run more than its reads), or a larger one from the heap for a view that
// does not fit. A closed file leaves its block to the thread's next file.
constexpr size_t kBlock = size_t{2} << 20;
static_assert(kReadAhead + FILE_VIEW_SLACK <= kBlock && kChunk + FILE_VIEW_SLACK <= kBlock);

struct SpareBlock {
  uint8_t* block = nullptr;
  ~SpareBlock() { memory_release(block, kBlock); }
};
thread_local SpareBlock t_spare;

uint8_t* take_block() {
  uint8_t* block = t_spare.block;
  t_spare.block = nullptr;
  return block ? block : static_cast<uint8_t*>(memory_allocate_zeroed(kBlock));
}

void release_buffer(PlatformFile* f) {
  if (f->capacity + FILE_VIEW_SLACK != kBlock) {
    delete[] f->buffer;
  } else if (!t_spare.block) {
    t_spare.block = f->buffer;
  } else {
    memory_release(f->buffer, kBlock);
  }
  f->buffer = nullptr;
  f->capacity = 0;
}

// The buffer holds at least `size` bytes and the slack behind them; its first `keep` bytes stay.
bool reserve(PlatformFile* f, size_t size, size_t keep) {
  if (f->buffer && f->capacity >= size) return true;
  const bool fits_block = size <= kBlock - FILE_VIEW_SLACK;
  uint8_t* bigger = fits_block ? take_block() : new (std::nothrow) uint8_t[size + FILE_VIEW_SLACK]();
  if (!bigger) return false;
  if (keep) std::memcpy(bigger, f->buffer, keep);
  release_buffer(f);
  f->buffer = bigger;
  f->capacity = fits_block ? kBlock - FILE_VIEW_SLACK : size;
  return true;
}

// Moves past the `n` bytes of the pieces that a call took or filled; pieces done drop out.
void pieces_advance(iovec*& part, int& count, size_t n) {
  for (size_t left = n; left > 0;) {
    size_t step = std::min(left, part->iov_len);
    part->iov_base = static_cast<uint8_t*>(part->iov_base) + step;
    part->iov_len -= step;
    left -= step;
    if (part->iov_len == 0) ++part, --count;
  }
}

// Fills the pieces from `offset` on, going on after short reads; returns the bytes that arrived.
// A failure records its reason; an early end means the file is shorter than at the open.
size_t read_pieces(PlatformFile* f, int64_t offset, iovec* part, int count) {
  size_t done = 0;
  if (f->memory) {
    for (; count > 0 && offset + static_cast<int64_t>(done) < f->length; ++part, --count) {
      size_t n = std::min(part->iov_len, static_cast<size_t>(f->length - offset - static_cast<int64_t>(done)));
      std::memcpy(part->iov_base, f->memory + offset + done, n);
      done += n;
    }
    if (count > 0) f->ended = true;
    return done;
  }
  while (count > 0) {
    errno = 0;
    ssize_t n = preadv(f->fd, part, count, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f->failed = true;
      reason_set(file_last_error());
      break;
    }
    if (n == 0) {
      f->ended = true;
      break;
    }
    done += static_cast<size_t>(n);
    pieces_advance(part, count, static_cast<size_t>(n));
  }
  return done;
}

// Up to `count` bytes from `offset` on; a read that fails records its reason.
size_t read_at(PlatformFile* f, int64_t offset, uint8_t* into, size_t count) {
  iovec whole{into, count};
  return count > 0 ? read_pieces(f, offset, &whole, 1) : 0;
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
    if (n <= 0) {
      f->failed = true;
      reason_set(file_last_error());
      return false;
    }
    *done += static_cast<size_t>(n);
    pieces_advance(part, count, static_cast<size_t>(n));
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

// Makes the window start at `offset` and hold `count` bytes if the file has them, reading up to
// `span` bytes; what the old window holds of them is moved rather than read again.
void fill_window(PlatformFile* f, int64_t offset, size_t count, size_t span) {
  const int64_t old_end = f->window_start + static_cast<int64_t>(f->window_size);
  size_t keep = offset >= f->window_start && offset < old_end ? static_cast<size_t>(old_end - offset) : 0;
  if (keep && f->buffer) std::memmove(f->buffer, f->buffer + (offset - f->window_start), keep);
  f->window_start = offset;
  f->window_size = 0;
  if (!reserve(f, span, keep)) {
    // No memory for read-ahead: the bytes asked for alone.
    span = count;
    if (!reserve(f, span, keep)) {
      f->failed = true;
      reason_set(ENOMEM);
      return;
    }
  }
  f->window_size = keep + read_at(f, offset + static_cast<int64_t>(keep), f->buffer + keep, span - keep);
}

// What may be read from `offset` on of `count` bytes asked for: cut at the length and by an
// injected fault.
size_t readable(PlatformFile* f, int64_t offset, size_t count) {
  int64_t left = offset < f->length ? f->length - offset : 0;
  size_t present = static_cast<uint64_t>(left) < count ? static_cast<size_t>(left) : count;
  if (present < count) f->ended = true;
  size_t allowed = budget_take(t_faults.read_budget, present);
  if (allowed < present) {
    f->injected_error = true;
    reason_set(t_faults.system_error);
  }
  return allowed;
}

bool window_holds(const PlatformFile* f, int64_t offset, size_t count) {
  return f->buffer && offset >= f->window_start &&
         offset + static_cast<int64_t>(count) <= f->window_start + static_cast<int64_t>(f->window_size);
}

// Rows of a file_read_rows call that the file's length and the read budget let through, counted
// from the first; the first row cut takes what is left of the budget and records why, as a view
// of it would.
size_t rows_allowed(PlatformFile* f, int64_t offset, int64_t stride, size_t kept, size_t rows) {
  const auto row = static_cast<int64_t>(kept);
  size_t whole = 0;
  if (offset <= f->length - row) {
    whole = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(rows), (f->length - offset - row) / stride + 1));
  }
  if (t_faults.read_budget >= 0) {
    whole = std::min(whole, static_cast<size_t>(t_faults.read_budget / row));
    t_faults.read_budget -= static_cast<int64_t>(whole) * row;
  }
  if (whole < rows) readable(f, offset + static_cast<int64_t>(whole) * stride, kept);
  return whole;
}

// Reads the rows into their targets, as many to one call as the pieces allow (a gap wider than
// the scratch block ends a call); returns how many arrived whole.
size_t read_rows_into(PlatformFile* f, int64_t offset, int64_t stride, size_t kept, uint8_t* const* targets,
                      size_t rows) {
  const size_t gap = static_cast<size_t>(stride) - kept;
  const bool through = gap <= kGapScratch;
  uint8_t scratch[kGapScratch];
  iovec pieces[kPiecesPerCall];
  size_t done = 0;
  // Leading rows that the window holds already are copied from it.
  for (; done < rows && window_holds(f, offset + static_cast<int64_t>(done) * stride, kept); ++done) {
    std::memcpy(targets[done], f->buffer + (offset + static_cast<int64_t>(done) * stride - f->window_start), kept);
  }
  while (done < rows) {
    int count = 0;
    size_t batch = 0;
    while (done + batch < rows && count < kPiecesPerCall) {
      if (batch > 0 && gap > 0) {
        if (!through || count + 2 > kPiecesPerCall) break;
        pieces[count++] = {scratch, gap};
      }
      pieces[count++] = {targets[done + batch], kept};
      ++batch;
    }
    const size_t arrived = read_pieces(f, offset + static_cast<int64_t>(done) * stride, pieces, count);
    const size_t whole = arrived < kept ? 0 : std::min(batch, (arrived - kept) / static_cast<size_t>(stride) + 1);
    done += whole;
    if (whole < batch) break;
  }
  return done;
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

PlatformFile* file_open_memory(const void* bytes, size_t size) {
  t_reason[0] = 0;
  if (!bytes && size > 0) return refuse(EFAULT);
  if (size > static_cast<uint64_t>(INT64_MAX) - kBlock) return refuse(EFBIG);
  if (t_faults.fail_open) return refuse(t_faults.system_error);
  auto* f = new (std::nothrow) PlatformFile;
  if (!f) return refuse(ENOMEM);
  f->memory = bytes ? static_cast<const uint8_t*>(bytes) : kNoBytes;
  f->length = static_cast<int64_t>(size);
  return f;
}

size_t file_view(PlatformFile* f, int64_t offset, size_t count, const uint8_t** bytes, uint64_t ahead) {
  *bytes = kNoBytes;
  if (!f || f->writing || offset < 0 || count == 0) return 0;
  size_t allowed = readable(f, offset, count);
  if (allowed == 0) return 0;
  // Memory is handed out in place where the slack behind the view is the caller's bytes too.
  if (f->memory && offset + static_cast<int64_t>(allowed + FILE_VIEW_SLACK) <= f->length) {
    *bytes = f->memory + offset;
    return allowed;
  }
  if (!window_holds(f, offset, allowed)) {
    uint64_t left = static_cast<uint64_t>(f->length - offset);
    size_t span = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(allowed, std::min<uint64_t>(ahead, kReadAhead)), left));
    fill_window(f, offset, allowed, span);
    if (offset < f->window_start || offset >= f->window_start + static_cast<int64_t>(f->window_size)) return 0;
  }
  *bytes = f->buffer + (offset - f->window_start);
  return std::min(allowed, static_cast<size_t>(f->window_start + static_cast<int64_t>(f->window_size) - offset));
}

size_t file_read_rows(PlatformFile* f, int64_t offset, int64_t stride, size_t kept, uint8_t* const* targets,
                      size_t rows) {
  if (!f || f->writing || offset < 0 || kept == 0 || rows == 0 || stride < static_cast<int64_t>(kept)) return 0;
  return read_rows_into(f, offset, stride, kept, targets, rows_allowed(f, offset, stride, kept, rows));
}

int64_t file_data_from(PlatformFile* f, int64_t offset) {
  if (!f || f->writing || f->memory || offset < 0 || offset >= f->length) return offset;
  off_t data = lseek(f->fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return std::min<int64_t>(data, f->length);
  return errno == ENXIO ? f->length : offset;
}

size_t file_read(PlatformFile* f, void* buffer, size_t count) {
  if (!f || f->writing || count == 0) return 0;
  auto* into = static_cast<uint8_t*>(buffer);
  size_t allowed = readable(f, f->position, count);
  if (allowed == 0) return 0;
  size_t done = 0;
  if (allowed < kDirectRead && !window_holds(f, f->position, allowed)) {
    fill_window(f, f->position, allowed, static_cast<size_t>(std::min<int64_t>(kChunk, f->length - f->position)));
  }
  // What the window holds from the position on is copied, the rest read straight in.
  const int64_t window_end = f->window_start + static_cast<int64_t>(f->window_size);
  if (f->buffer && f->position >= f->window_start && f->position < window_end) {
    done = std::min(allowed, static_cast<size_t>(window_end - f->position));
    std::memcpy(into, f->buffer + (f->position - f->window_start), done);
  }
  if (done < allowed) done += read_at(f, f->position + static_cast<int64_t>(done), into + done, allowed - done);
  f->position += static_cast<int64_t>(done);
  return done;
}

int file_read_byte(PlatformFile* f) {
  unsigned char byte;
  return file_read(f, &byte, 1) == 1 ? byte : -1;
}

size_t file_write(PlatformFile* f, const void* buffer, size_t count) {
  if (!f || !f->writing || count == 0) return 0;
  size_t allowed = budget_take(t_faults.write_budget, count);
  const auto* from = static_cast<const uint8_t*>(buffer);
  size_t written = allowed;
  if (allowed > 0 && f->window_size + allowed <= kChunk && reserve(f, kChunk, f->window_size)) {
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

bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin) {
  if (!f || f->writing) return false;
  int64_t to = origin == FileOrigin::start ? offset : f->position + offset;
  if (to < 0) return false;
  f->position = to;
  f->ended = false;
  return true;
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
  release_buffer(f);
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
  release_buffer(f);
  delete f;
}

void file_sync_set(bool sync) { save_sync_set(sync); }

void file_batch_begin(void (*report)(const char* name, const char* reason, void* context), void* context) {
  save_batch_begin(report, context);
}

int file_batch_end() { return save_batch_end(); }

void file_remove_temporaries() { save_remove_temporaries(); }

void file_remove_temporaries_on_signals() { save_remove_temporaries_on_signals(); }

}  // namespace bp
