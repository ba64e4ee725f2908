// The reading side of the file seam: views into a bounded window of the file, read in large
// chunks, reads from a position, and rows read straight into their targets.
#include "platform/file_state.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace bp {

namespace {

// What one read fetches ahead when the reader says it will go on: an 800 x 600 picture in a few
// calls, a large one in calls whose cost is small beside the copy, and still a bounded buffer.
constexpr size_t kReadAhead = 256 * 1024;
// Reads this small go through the window, larger ones straight into the caller's buffer.
constexpr size_t kDirectRead = 4096;
static_assert(kReadAhead + FILE_VIEW_SLACK <= kFileBlock);
// Rows read straight into their targets: pieces per system call, and the largest gap between two
// rows that is read through (into one scratch block, many times over) rather than ending a call.
constexpr int kPiecesPerCall = IOV_MAX;
constexpr size_t kGapScratch = 4096;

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
      file_reason_set(file_last_error());
      break;
    }
    if (n == 0) {
      f->ended = true;
      break;
    }
    done += static_cast<size_t>(n);
    file_pieces_advance(part, count, static_cast<size_t>(n));
  }
  return done;
}

// Up to `count` bytes from `offset` on; a read that fails records its reason.
size_t read_at(PlatformFile* f, int64_t offset, uint8_t* into, size_t count) {
  iovec whole{into, count};
  return count > 0 ? read_pieces(f, offset, &whole, 1) : 0;
}

// Makes the window start at `offset` and hold `count` bytes if the file has them, reading up to
// `span` bytes; what the old window holds of them is moved rather than read again.
void fill_window(PlatformFile* f, int64_t offset, size_t count, size_t span) {
  const int64_t old_end = f->window_start + static_cast<int64_t>(f->window_size);
  size_t keep = offset >= f->window_start && offset < old_end ? static_cast<size_t>(old_end - offset) : 0;
  if (keep && f->buffer) std::memmove(f->buffer, f->buffer + (offset - f->window_start), keep);
  f->window_start = offset;
  f->window_size = 0;
  if (!file_buffer_reserve(f, span, keep)) {
    // No memory for read-ahead: the bytes asked for alone.
    span = count;
    if (!file_buffer_reserve(f, span, keep)) {
      f->failed = true;
      file_reason_set(ENOMEM);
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
  size_t allowed = file_budget_take(file_faults_current().read_budget, present);
  if (allowed < present) {
    f->injected_error = true;
    file_reason_set(file_faults_current().system_error);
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
  if (file_faults_current().read_budget >= 0) {
    whole = std::min(whole, static_cast<size_t>(file_faults_current().read_budget / row));
    file_faults_current().read_budget -= static_cast<int64_t>(whole) * row;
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

size_t file_view(PlatformFile* f, int64_t offset, size_t count, const uint8_t** bytes, uint64_t ahead) {
  *bytes = kFileNoBytes;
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
    fill_window(f, f->position, allowed, static_cast<size_t>(std::min<int64_t>(kFileChunk, f->length - f->position)));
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

bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin) {
  if (!f || f->writing) return false;
  int64_t to = origin == FileOrigin::start ? offset : f->position + offset;
  if (to < 0) return false;
  f->position = to;
  f->ended = false;
  return true;
}

}  // namespace bp
