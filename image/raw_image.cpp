// Raw image files: a buffer's bytes (header included) or the screen's work page behind a short
// file header. A stored header replaces the destination's, so it is checked against the
// destination's memory before any of it lands there.
//
// Long form (the one written):
//   +0 u8 0xFE   +1 u32 payload length L   +5 L payload bytes   then the palette trailer
// Short form (read only):
//   +0 u8 0xFD   +1 4 bytes, skipped   +5 u16 payload length L   +7 L payload bytes   trailer
// Palette trailer, only behind a screen payload of a screen of 8 bits or less:
//   2^depth entries in index order, 3 bytes each: red, green, blue (6-bit values 0-63)
#include "image/raw_image.h"

#include <algorithm>
#include <cstring>

#include "core/runtime_error.h"
#include "image/byte_order.h"
#include "image/image_fit.h"
#include "image/picture_reason.h"

namespace bp {

namespace {

constexpr size_t kTrailerMax = 3 * 256;

// Bytes of the work page, which a screen payload never passes.
uint64_t page_bytes(const PictureTarget& page) { return uint64_t(page.clip_height) * uint64_t(page.pitch); }

size_t trailer_entries(const PictureTarget& page) {
  return page.screen_depth > 0 && page.screen_depth <= 8 ? size_t{1} << page.screen_depth : 0;
}

// The memory a raw payload may fill: what the caller states and, for a buffer of image_create,
// the size image_info reports for it. That size (32 + height x pitch) is a multiple of 16, as
// the pitch is; what image_capacity adds to it is alignment spare, which no payload may take.
ImageCapacity payload_capacity(const PictureTarget& target) {
  const ImageCapacity capacity =
      image_fit_capacity(target.buffer, target.stated_size, CapacityFallback::present_header);
  if (image_capacity(target.buffer) < 0) return capacity;
  uint64_t made = uint64_t(image_capacity(target.buffer)) & ~uint64_t{15};
  return {true, std::min(capacity.bytes, made)};
}

// Why the header a payload would leave in the buffer (its stored bytes over the present header)
// cannot be taken, or null. The header must be of a known type and pixel size; where the payload
// is shorter than it, the rest comes from the present header, which must then be of the same
// type; and it must describe only memory the buffer has. Legacy rows are spaced by the screen's
// pixel size when drawn into and by the header's when read, so both must fit.
const char* header_refusal(const uint8_t (&header)[32], const uint8_t (&present)[32], size_t stored,
                           ImageCapacity capacity, int32_t screen_bytes) {
  const bool type7 = image_is_type7(header);
  // With nothing stored the present header stays; it is only held against the memory.
  if (stored > 0 && image_read_u32(header, 0) == 0) return "raw image header of no known type";
  if (stored > 0 && stored < (type7 ? 32u : 4u) && type7 != image_is_type7(present)) {
    return "raw payload shorter than the image header it replaces";
  }
  if (type7) {
    const ImageGeometry g = image_geometry(header, 0);
    if (stored > 0 && !pixel_size_usable(g.bytes_per_pixel)) {
      return "raw image header of an unknown pixel size";
    }
    // A short pitch runs the last row past the area. A pitch of 0 fits any height; drawing into
    // it would still build a row table that large.
    if (!image_header_fits(header, capacity, 0) || uint64_t(g.height) > capacity.bytes - 32) {
      return "raw image header describes more than the buffer holds";
    }
    return nullptr;
  }
  uint64_t bytes = legacy_bytes_per_pixel(header);
  if (stored > 0 && !pixel_size_usable(static_cast<int64_t>(bytes))) return "raw image header of an unknown pixel size";
  if (screen_bytes > 0) bytes = std::max<uint64_t>(bytes, uint32_t(screen_bytes));
  if (!image_header_fits(header, capacity, static_cast<int64_t>(bytes))) {
    return "raw image header describes more than the buffer holds";
  }
  return nullptr;
}

// A short read is no failure when the file simply ended.
int32_t short_read_result(PlatformFile* file) { return file_eof(file) ? ERROR_OK : ERROR_FILE_IO; }

int32_t read_into_buffer(PlatformFile* file, const PictureTarget& target, uint64_t length) {
  auto* buffer = static_cast<uint8_t*>(target.writable);
  const ImageCapacity capacity = payload_capacity(target);
  if (length == 0) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "raw image file with an empty payload");
  if (!image_fits(capacity, {length}, UnknownCapacity::refused)) {
    return capacity.known
               ? picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                                 "raw payload of %llu bytes is larger than the buffer (%llu)",
                                 (unsigned long long)length, (unsigned long long)capacity.bytes)
               : picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "raw payload into memory of unknown size");
  }

  // The stored header is read into a copy of the present one, so a file that ends inside it is
  // judged by the mix it would leave behind.
  uint8_t present[32] = {}, header[32];
  std::memcpy(present, buffer, size_t(std::min<uint64_t>(capacity.bytes, sizeof present)));
  std::memcpy(header, present, sizeof header);
  size_t head = size_t(std::min<uint64_t>(length, sizeof header));
  size_t got = file_read(file, header, head);
  if (const char* refusal = header_refusal(header, present, got, capacity, target.screen_bytes_per_pixel)) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, refusal);
  }
  std::memcpy(buffer, header, got);
  if (got < head) return short_read_result(file);

  size_t rest = size_t(length - head);
  if (rest > 0 && file_read(file, buffer + head, rest) < rest) return short_read_result(file);
  return ERROR_OK;
}

// Reads the trailer whole; a file that ends inside it leaves the palette as it was rather than
// filling it with end-of-file values.
int32_t read_trailer(PlatformFile* file, const PictureTarget& page, uint32_t* palette) {
  uint8_t bytes[kTrailerMax];
  uint32_t entries[256];
  size_t count = trailer_entries(page);
  if (file_read(file, bytes, 3 * count) < 3 * count) return short_read_result(file);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = bytes[3 * i] | (uint32_t{bytes[3 * i + 1]} << 8) | (uint32_t{bytes[3 * i + 2]} << 16);
    entries[i] = palette ? v : (v << 2) & 0xFCFCFCu;
  }
  picture_target_palette_deliver(page, entries, int32_t(count), palette);
  return ERROR_OK;
}

int32_t read_into_screen(PlatformFile* file, uint64_t length, const PictureTarget& page, uint32_t* palette) {
  if (!page.screen) return ERROR_ILLEGAL_FUNCTION_CALL;
  PictureTargetLock lock(page);
  size_t n = size_t(std::min(length, page_bytes(page)));
  size_t got = file_read(file, page.work_page, n);
  int32_t result = ERROR_OK;
  bool ended = false;
  if (n == 0) {
    result = picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "raw image file with an empty payload");
  } else if (got < n) {
    ended = file_eof(file);
    result = ended ? ERROR_OK : ERROR_FILE_IO;
  }
  picture_target_rows_changed(page);
  if (!ended && trailer_entries(page) > 0) {
    int32_t trailer = read_trailer(file, page, palette);
    if (result == ERROR_OK) result = trailer;
  }
  return result;
}

int32_t write_screen(PlatformFile* file, const PictureTarget& page, uint32_t size, const uint32_t* palette) {
  uint8_t trailer[kTrailerMax];
  size_t entries = trailer_entries(page);

  bool ok;
  {
    PictureTargetLock lock(page);
    uint32_t device[256];
    if (entries > 0 && !palette) picture_target_palette_copy(page, device);
    size_t n = size_t(std::min<uint64_t>(size, page_bytes(page)));
    ok = n > 0 && file_write(file, page.work_page, n) == n;  // a write of nothing counts as failed
    if (n == 0) picture_fail_as(ErrorCause::bad_argument, ERROR_FILE_IO, "nothing to save: a size of 0 bytes");
    for (size_t i = 0; i < entries; ++i) {
      uint32_t v = palette ? palette[i] : (device[i] >> 2) & 0x3F3F3Fu;
      trailer[3 * i] = uint8_t(v);
      trailer[3 * i + 1] = uint8_t(v >> 8);
      trailer[3 * i + 2] = uint8_t(v >> 16);
    }
  }

  // A failed payload does not stop the trailer, so the file keeps its layout.
  if (entries > 0 && file_write(file, trailer, 3 * entries) != 3 * entries) ok = false;
  return ok ? ERROR_OK : ERROR_FILE_IO;
}

}  // namespace

int32_t raw_image_read_length(PlatformFile* file, int first_byte, uint64_t* length) {
  const uint8_t* field;
  if (first_byte == 0xFE) {
    if (file_view(file, 1, 4, &field) < 4)
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated raw image file header");
    *length = image_read_u32(field, 0);
  } else if (first_byte == 0xFD) {
    if (file_view(file, 1, 6, &field) < 6)
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated raw image file header");
    *length = image_read_u16(field, 4);  // the four bytes before it are skipped
  } else {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "neither a BMP nor a raw image file");
  }
  file_seek(file, first_byte == 0xFE ? 5 : 7, FileOrigin::start);
  return ERROR_OK;
}

int32_t raw_image_header_check(PlatformFile* file, int first_byte, ImageGeometry* geometry) {
  uint64_t length;
  if (int32_t e = raw_image_read_length(file, first_byte, &length)) return e;
  const int64_t start = first_byte == 0xFE ? 5 : 7;
  const int64_t file_bytes = file_length(file);
  if (file_bytes >= 0 && length > uint64_t(std::max<int64_t>(file_bytes - start, 0))) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO,
                           "a raw image file cut short: its header states %llu bytes, it holds %lld",
                           (unsigned long long)length, (long long)std::max<int64_t>(file_bytes - start, 0));
  }
  const uint8_t* head;
  const size_t got = file_view(file, start, size_t(std::min<uint64_t>(length, 32)), &head);
  uint8_t header[32] = {};
  std::memcpy(header, head, got);
  // A type-7 header's geometry ends with its pitch at +16; a legacy header is 4 bytes.
  if (got < (image_is_type7(header) ? 20u : 4u)) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "a raw image file too short to hold its stored header");
  }
  const ImageGeometry g = image_geometry(header, legacy_bytes_per_pixel(header));
  if (!image_is_type7(header) && image_read_u32(header, 0) == 0) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "raw image header of no known type");
  }
  if (!pixel_size_usable(g.bytes_per_pixel)) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "raw image header of an unknown pixel size");
  }
  // Each field is at most 32 bits, so the sums below stay far inside 64.
  const uint64_t row = uint64_t(g.width) * uint64_t(g.bytes_per_pixel);
  if (g.width < 1 || g.height < 1 || uint64_t(g.pitch) < row ||
      uint64_t(g.header_size) + uint64_t(g.height - 1) * uint64_t(g.pitch) + row > length) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO,
                           "raw image header of %lld x %lld pixels describes more than its %llu bytes",
                           (long long)g.width, (long long)g.height, (unsigned long long)length);
  }
  *geometry = g;
  file_seek(file, start, FileOrigin::start);
  return ERROR_OK;
}

int32_t raw_image_read(PlatformFile* file, int first_byte, const PictureTarget& target, uint32_t* palette) {
  uint64_t length;
  if (int32_t e = raw_image_read_length(file, first_byte, &length)) return e;

  if (!target.buffer) return read_into_screen(file, length, target, palette);
  return read_into_buffer(file, target, length);
}

int32_t raw_image_write_check(const PictureTarget& source, uint32_t size) {
  if (!source.buffer) return source.screen ? ERROR_OK : ERROR_ILLEGAL_FUNCTION_CALL;
  const ImageCapacity capacity = image_fit_capacity(source.buffer, source.stated_size, CapacityFallback::unknown);
  return image_fits(capacity, {size}) ? ERROR_OK : ERROR_ILLEGAL_FUNCTION_CALL;
}

int32_t raw_image_write(PlatformFile* file, const PictureTarget& source, uint32_t size, const uint32_t* palette) {
  if (int32_t refusal = raw_image_write_check(source, size)) return refusal;
  if (source.buffer && size == 0) return ERROR_FILE_NOT_FOUND;  // the created file stays empty

  uint8_t header[5] = {0xFE};
  store_le32(header + 1, size);
  if (file_write(file, header, sizeof header) != sizeof header) return ERROR_FILE_IO;
  if (!source.buffer) return write_screen(file, source, size, palette);
  return file_write(file, source.buffer, size) == size ? ERROR_OK : ERROR_FILE_IO;
}

}  // namespace bp
