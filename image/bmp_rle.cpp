#include "image/bmp_rle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/picture_reason.h"

namespace bp {

namespace {

// Run-length codes, each starting with two bytes (n, v); lines count up from the bottom row:
//   n > 0          run of n pixels: v (RLE8), or v's high and low nibble in turn (RLE4)
//   0, 0           end of line: x = 0 on the next line
//   0, 1           end of bitmap
//   0, 2, dx, dy   delta: x += dx, dy lines further
//   0, v >= 3      absolute: v pixels follow, one a byte (RLE8) or two a byte, high nibble
//                  first (RLE4), padded to an even number of bytes
constexpr int kEndOfLine = 0;
constexpr int kEndOfBitmap = 1;
constexpr int kDelta = 2;

// What one view of the data takes in.
constexpr size_t kChunk = 64 * 1024;
// The longest code: an absolute run of 255 bytes behind its two bytes, and its pad.
constexpr size_t kLongestCode = 2 + 255 + 1;

// Hands out the data's bytes from views of the file a chunk at a time, so the codes are not read
// through one call each.
class ByteSource {
 public:
  ByteSource(PlatformFile* file, int64_t offset) : file_(file), offset_(offset), length_(file_length(file)) {}

  // The next byte, or -1 when the data has ended.
  int next() {
    if (zero_) {
      zero_ = false;
      return 0;
    }
    if (pos_ == end_ && !refill()) return -1;
    return *pos_++;
  }

  // The bytes the view holds from the next one on when at least `count` of them are there (and no
  // zero byte passed over stands before them), else null: codes that lie whole in the view are
  // parsed from it directly.
  const uint8_t* held(size_t count) const {
    return !zero_ && size_t(end_ - pos_) >= count ? pos_ : nullptr;
  }
  // The last byte of held(count)'s view from which `count` bytes are still in it.
  const uint8_t* last_whole(size_t count) const { return end_ - count; }
  // Passes over `count` bytes of those held(count) handed out.
  void consume(size_t count) { pos_ += count; }

  // Passes over `count` bytes without reading them; false when the data ends within them.
  bool skip(uint64_t count) {
    if (count > 0 && zero_) zero_ = false, --count;
    uint64_t held = uint64_t(end_ - pos_);
    if (count <= held) {
      pos_ += count;
      return true;
    }
    pos_ = end_;
    count -= held;
    if (uint64_t(length_ - offset_) < count) {
      offset_ = length_;
      return false;
    }
    offset_ += int64_t(count);
    return true;
  }

  // Passes over the pairs of zero bytes that follow (end-of-line codes), an odd last zero being
  // the first byte of the next code, and returns how many. The holes of a sparse file read as
  // zeros and are passed over without being read.
  uint64_t zero_pairs() {
    uint64_t zeros = 0;
    for (;;) {
      const uint8_t* p = pos_;
      while (p < end_ && *p == 0) ++p;
      zeros += uint64_t(p - pos_);
      pos_ = p;
      if (pos_ < end_) break;
      int64_t data = file_data_from(file_, offset_);
      if (data > offset_) zeros += uint64_t(data - offset_), offset_ = data;
      if (!refill()) break;
    }
    zero_ = (zeros & 1) != 0;
    return zeros / 2;
  }

 private:
  bool refill() {
    if (offset_ >= length_) return false;
    auto want = size_t(std::min<int64_t>(kChunk, length_ - offset_));
    size_t got = file_view(file_, offset_, want, &pos_, want);
    end_ = pos_ + got;
    offset_ += int64_t(got);
    return got > 0;
  }

  PlatformFile* file_;
  int64_t offset_;  // of the first byte behind the view
  int64_t length_;
  const uint8_t* pos_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool zero_ = false;  // a zero byte passed over is the next one
};

// The line being decoded: its indices (clip width of them) and which ones the data has set.
// Set pixels go to the target in spans when the line is left; the others are never written.
class RleLines {
 public:
  RleLines(const BmpRowTarget& target, int64_t height) : target_(target), height_(height) {
    auto width = static_cast<size_t>(std::max(target.clip_width, 1));
    // Converters may load a word at the end of the pixels they are given.
    pixels_.reset(new (std::nothrow) uint8_t[width + FILE_VIEW_SLACK]());
    set_.reset(new (std::nothrow) uint8_t[width]());
    move_to_line(0);
  }
  bool ready() const { return pixels_ && set_; }

  // How many pixels from column x on this line can store: runs stop there instead of walking
  // through pixels that are dropped anyway.
  int64_t room(int64_t x) const { return visible_ ? std::max<int64_t>(target_.clip_width - x, 0) : 0; }

  void put(int64_t x, uint8_t index) {
    if (!visible_ || x >= target_.clip_width) return;
    pixels_[static_cast<size_t>(x)] = index;
    set_[static_cast<size_t>(x)] = 1;
    low_ = std::min(low_, x);
    high_ = std::max(high_, x);
  }

  // Indices that go to the target as `pixels` entries at once, for loads whose converter is a
  // look-up in those same finished pixels (null: every span waits for the line's flush).
  void look_up_in(const uint32_t* pixels) { pixels_of_index_ = pixels; }
  bool looks_up() const { return pixels_of_index_ != nullptr; }

  // RLE8 runs and absolute spans from `code` on, straight into the target row as fill and put
  // would store them, while a whole code lies at or before `last`; returns the first code left
  // (an end of line, delta or end of bitmap, or one that may reach past the view).
  const uint8_t* direct_codes(const uint8_t* code, const uint8_t* last, int64_t& x) {
    switch (target_.bytes_per_pixel) {
      case 4: return direct<4>(code, last, x);
      case 2: return direct<2>(code, last, x);
      default: return direct<1>(code, last, x);
    }
  }

  // A run of one colour goes to the target at once: x only grows within a line, so no pixel is
  // written twice and the run need not wait for the line's other pixels.
  void fill(int64_t x, int64_t count, uint8_t index) {
    if (count <= 0) return;
    uint8_t* row = target_.rows[height_ - 1 - line_];
    row_fill_index(index, row + x * target_.bytes_per_pixel, static_cast<int32_t>(count),
                   target_.plan->tables.index_pixels);
  }

  // Leaves the current line for the one `count` lines further up.
  void advance(int64_t count) {
    if (count == 0) return;
    flush();
    move_to_line(line_ + count);
  }

  void flush() {
    if (low_ > high_) return;
    uint8_t* row = target_.rows[height_ - 1 - line_];
    for (int64_t x = low_; x <= high_;) {
      if (!set_[static_cast<size_t>(x)]) {
        ++x;
        continue;
      }
      int64_t end = x;
      while (end <= high_ && set_[static_cast<size_t>(end)]) ++end;
      target_.plan->convert(pixels_.get() + x, row + x * target_.bytes_per_pixel, static_cast<int32_t>(end - x));
      x = end;
    }
    std::memset(set_.get() + low_, 0, static_cast<size_t>(high_ - low_ + 1));
    low_ = INT64_MAX;
    high_ = -1;
  }

 private:
  void move_to_line(int64_t line) {
    line_ = line;
    // Lines beyond the picture or the clip height are decoded and dropped.
    visible_ = line < height_ && height_ - 1 - line < target_.clip_height;
    row_ = visible_ ? target_.rows[height_ - 1 - line] : nullptr;
  }

  // Short runs take a fixed set of stores that may repeat a pixel (same colour), so their length
  // costs no branch; longer ones 16 bytes a store, the last overlapping the one before it. No
  // store reaches past the run.
  template <int Bytes>
  static void fill_pixels(uint8_t* at, uint32_t pixel, int64_t count) {
    constexpr int64_t kPerStore = 16 / Bytes;
    if (count < 4) {
      store_pixel<Bytes>(at, pixel);
      store_pixel<Bytes>(at + (count - 1) * Bytes, pixel);
      store_pixel<Bytes>(at + (count - 1) / 2 * Bytes, pixel);
      return;
    }
    const uint64_t half = Bytes == 4   ? pixel * 0x0000000100000001ull
                          : Bytes == 2 ? (pixel & 0xFFFF) * 0x0001000100010001ull
                                       : (pixel & 0xFF) * 0x0101010101010101ull;
    if (count < kPerStore) {  // 4 to 15 pixels of 1 byte, 4 to 7 of 2
      if (Bytes == 1 && count < 8) {
        const auto word = static_cast<uint32_t>(half);
        std::memcpy(at, &word, 4);
        std::memcpy(at + count - 4, &word, 4);
      } else if (Bytes == 1) {
        std::memcpy(at, &half, 8);
        std::memcpy(at + count - 8, &half, 8);
      } else {
        std::memcpy(at, &half, 8);
        std::memcpy(at + (count - 4) * Bytes, &half, 8);
      }
      return;
    }
    const uint64_t block[2] = {half, half};
    std::memcpy(at, block, 16);
    std::memcpy(at + (count - kPerStore) * Bytes, block, 16);
    for (int64_t i = kPerStore; i < count - kPerStore; i += kPerStore) std::memcpy(at + i * Bytes, block, 16);
  }

  template <int Bytes>
  const uint8_t* direct(const uint8_t* code, const uint8_t* last, int64_t& x_inout) {
    const uint32_t* pixels = pixels_of_index_;
    uint8_t* const row = row_;
    const int64_t limit = visible_ ? target_.clip_width : 0;  // room(x) is limit - x, at least 0
    int64_t x = x_inout;
    while (code <= last) {
      const int count = code[0], value = code[1];
      if (count > 0) {
        const int64_t stored = std::min<int64_t>(count, limit - x);
        if (stored > 0) fill_pixels<Bytes>(row + x * Bytes, pixels[value], stored);
        code += 2;
        x += count;
      } else if (value > kDelta) {
        const int64_t stored = std::min<int64_t>(value, limit - x);
        for (int64_t i = 0; i < stored; ++i) store_pixel<Bytes>(row + (x + i) * Bytes, pixels[code[2 + i]]);
        code += 2 + value + (value & 1);
        x += value;
      } else {
        break;
      }
    }
    x_inout = x;
    return code;
  }

  const BmpRowTarget& target_;
  int64_t height_;
  int64_t line_ = 0;
  bool visible_ = false;
  uint8_t* row_ = nullptr;  // the target row of a visible line
  const uint32_t* pixels_of_index_ = nullptr;
  int64_t low_ = INT64_MAX, high_ = -1;
  std::unique_ptr<uint8_t[]> pixels_, set_;
};

void put_run(RleLines& lines, int64_t x, int count, int value, bool rle4) {
  int64_t stored = std::min<int64_t>(count, lines.room(x));
  if (!rle4 || value >> 4 == (value & 0x0F)) {
    lines.fill(x, stored, static_cast<uint8_t>(rle4 ? value & 0x0F : value));
    return;
  }
  for (int i = 0; i < stored; ++i) {
    int index = !rle4 ? value : (i & 1) ? value & 0x0F : value >> 4;
    lines.put(x + i, static_cast<uint8_t>(index));
  }
}

// False when the data ends within the run.
bool put_absolute(ByteSource& in, RleLines& lines, int64_t x, int count, bool rle4) {
  int bytes = rle4 ? (count + 1) / 2 : count;
  if (lines.room(x) == 0) {
    if (!in.skip(uint64_t(bytes))) return false;
    if (bytes & 1) in.skip(1);  // pad byte to a 16-bit boundary
    return true;
  }
  for (int i = 0; i < bytes; ++i) {
    int b = in.next();
    if (b < 0) return false;
    if (!rle4) {
      lines.put(x + i, static_cast<uint8_t>(b));
      continue;
    }
    lines.put(x + 2 * i, static_cast<uint8_t>(b >> 4));
    if (2 * i + 1 < count) lines.put(x + 2 * i + 1, static_cast<uint8_t>(b & 0x0F));
  }
  if (bytes & 1) in.next();  // pad byte to a 16-bit boundary
  return true;
}

}  // namespace

int32_t bmp_rle_read(PlatformFile* file, int64_t offset, uint32_t compression, int64_t height,
                     const BmpRowTarget& target) {
  RleLines lines(target, height);
  if (!lines.ready()) return picture_fail_as(ErrorCause::no_memory, ERROR_FILE_IO, "out of memory");
  ByteSource in(file, offset);
  bool rle4 = compression == BMP_BI_RLE4;
  // Index converters store exactly the plan's finished pixels (the plan made them through them).
  const uint32_t* pixels = target.plan->index_pixels();
  if (!rle4 && pixels) lines.look_up_in(pixels);
  int64_t x = 0;
  for (;;) {
    // Runs and absolute spans that lie whole in the view: no call per byte, straight to the row.
    if (const uint8_t* code = lines.looks_up() ? in.held(kLongestCode) : nullptr) {
      const uint8_t* left = lines.direct_codes(code, in.last_whole(kLongestCode), x);
      in.consume(size_t(left - code));
      if (left != code) continue;
    }
    int count = in.next();
    int value = in.next();
    if (value < 0) break;
    if (count > 0) {
      put_run(lines, x, count, value, rle4);
      x += count;
    } else if (value == kEndOfLine) {
      lines.advance(1 + int64_t(in.zero_pairs()));
      x = 0;
    } else if (value == kEndOfBitmap) {
      lines.flush();
      return ERROR_OK;
    } else if (value == kDelta) {
      int dx = in.next();
      int dy = in.next();
      if (dy < 0) break;
      lines.advance(dy);
      x += dx;
    } else {
      if (!put_absolute(in, lines, x, value, rle4)) break;
      x += value;
    }
  }
  lines.flush();  // the pixels decoded before the data ended stay
  return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO,
                         "damaged run-length data: it ends before its end-of-bitmap code");
}

}  // namespace bp
