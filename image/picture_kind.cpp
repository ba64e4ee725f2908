#include "image/picture_kind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "core/runtime_error.h"
#include "image/bmp_read.h"
#include "image/image_buffer.h"
#include "image/picture_reason.h"
#include "image/gif_read.h"
#include "image/jpeg_read.h"
#include "image/png_read.h"
#include "image/raw_image.h"

namespace bp {

namespace {

// The first byte of an open file, as a view (the readers take theirs by offset).
int first_byte(PlatformFile* file) {
  const uint8_t* start;
  return file_view(file, 0, 1, &start) == 1 ? start[0] : -1;
}

bool bmp_matches(const uint8_t* bytes, size_t size) { return size >= 1 && bytes[0] == 'B'; }

int32_t bmp_info(PlatformFile* file, PictureInfo* info) {
  BmpGeometry g;
  if (int32_t e = bmp_read_geometry(file, &g)) return e;
  *info = {PictureKind::bmp, g.width, g.height, g.bits};
  return ERROR_OK;
}

int32_t bmp_read_any(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options) {
  return bmp_read(file, target, options.palette, options.header_flag, options.opaque);
}

bool raw_matches(const uint8_t* bytes, size_t size) { return size >= 1 && (bytes[0] == 0xFE || bytes[0] == 0xFD); }

// The stored header at the payload's start, held to the payload and the file.
int32_t raw_info(PlatformFile* file, PictureInfo* info) {
  ImageGeometry g;
  if (int32_t e = raw_image_header_check(file, first_byte(file), &g)) return e;
  *info = {PictureKind::raw, g.width, g.height, g.bytes_per_pixel * 8};
  return ERROR_OK;
}

int32_t raw_read_any(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options) {
  return raw_image_read(file, first_byte(file), target, options.palette);
}

// A count of bytes in the largest binary unit it reaches: whole ("1 GiB", "300 bytes") or to a
// tenth, rounded up for a need and down for a limit, so that a need over a limit always reads
// as more than it.
void memory_text(uint64_t bytes, bool round_up, char (&text)[32]) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  while (unit < 6 && bytes >> (10 * (unit + 1)) != 0) ++unit;
  const uint64_t size = uint64_t{1} << (10 * unit);
  if (bytes % size == 0) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes / size), kUnits[unit]);
    return;
  }
  const long double tenths = static_cast<long double>(bytes) * 10 / static_cast<long double>(size);
  const long double shown = (round_up ? std::ceil(tenths) : std::floor(tenths)) / 10;
  std::snprintf(text, sizeof text, "%.1Lf %s", shown, kUnits[unit]);
}

const PictureReader kReaders[] = {
    {PictureKind::raw, "raw image file", raw_matches, raw_info, raw_read_any, nullptr, true, false, nullptr},
    {PictureKind::bmp, "BMP", bmp_matches, bmp_info, bmp_read_any, nullptr, true, true,
     "a BMP header that is cut short, damaged or of a kind that is not read"},
    {PictureKind::png, "PNG", png_matches, png_read_info, png_read, png_read_memory, false, false, nullptr},
    {PictureKind::jpeg, "JPEG", jpeg_matches, jpeg_read_info, jpeg_read, jpeg_read_memory, false, false, nullptr},
    {PictureKind::gif, "GIF", gif_matches, gif_read_info, gif_read, gif_read_memory, false, false, nullptr},
};

}  // namespace

std::span<const PictureReader> picture_readers() { return kReaders; }

int32_t picture_memory_check(uint64_t bytes, int64_t max_memory, const char* hint) {
  if (bytes <= static_cast<uint64_t>(std::max<int64_t>(max_memory, 0))) return ERROR_OK;
  char need[32], limit[32];
  memory_text(bytes, true, need);
  memory_text(static_cast<uint64_t>(std::max<int64_t>(max_memory, 0)), false, limit);
  if (hint)
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "needs %s of memory to decode, over the %s limit (%s)",
                           need, limit, hint);
  return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "needs %s of memory to decode, over the %s limit", need,
                         limit);
}

int32_t picture_memory_refusal(int64_t max_memory, const char* hint) {
  char limit[32];
  memory_text(static_cast<uint64_t>(std::max<int64_t>(max_memory, 0)), false, limit);
  if (hint)
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "needs more memory to decode than the %s limit (%s)",
                           limit, hint);
  return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "needs more memory to decode than the %s limit", limit);
}

const PictureReader* picture_reader_find(PlatformFile* file, bool runtime_only, int* first) {
  // The first view reads a chunk ahead: the headers, the palette and the first rows in one call.
  const uint8_t* start;
  const size_t size = file_view(file, 0, PICTURE_SIGNATURE_BYTES, &start, UINT64_MAX);
  *first = size >= 1 ? start[0] : -1;
  for (const PictureReader& reader : kReaders) {
    if ((reader.runtime || !runtime_only) && reader.matches(start, size)) return &reader;
  }
  return nullptr;
}

void picture_reader_fill_first(const PictureReader& reader, PictureTarget& target) {
  if (!reader.fills_what_it_leaves) picture_target_fill_except(target, 0, 0);
}

const char* picture_kind_refusal(PlatformFile* file, int first, bool runtime_only) {
  if (first < 0 && !file_error(file)) return "an empty file";
  const char* runtime = "neither a BMP nor a raw image file";
  if (runtime_only) return runtime;
  // The other kinds of the table, named after the runtime's: ", nor a PNG, JPEG or GIF".
  static const std::string others = [] {
    std::string text;
    size_t count = 0, total = 0;
    for (const PictureReader& reader : kReaders) total += reader.runtime ? 0 : 1;
    for (const PictureReader& reader : kReaders) {
      if (reader.runtime) continue;
      text += count == 0 ? ", nor a " : count + 1 == total ? " or " : ", ";
      text += reader.name;
      ++count;
    }
    return text;
  }();
  static const std::string words = std::string(runtime) + others;
  return words.c_str();
}

}  // namespace bp
