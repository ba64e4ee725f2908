/*
 * Encodes a picture source as an 8-bit, non-interlaced PNG and streams it to an open file through
 * libspng. The geometry is checked first; then the pixel size, and for 4-byte pixels a scan of the
 * picture, picks the colour type. That type governs the rest: the size of the single row buffer,
 * whether a palette is set, and how a row is converted before it goes to the encoder. The first
 * error stops the chain and is turned into a runtime error number at the end.
 */
#include "image/png_write.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/bmp_write.h"
#include "image/image_fit.h"
#include "image/picture_library_png.h"
#include "image/picture_reason.h"

namespace bp {

namespace {

constexpr uint8_t kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6;

struct Source {
  // Points into the target's memory and owns nothing; pitch is the byte step from one row to the
  // next.
  const uint8_t* first_row = nullptr;
  int64_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
};

int32_t source_geometry(const PictureTarget& target, const uint32_t* palette, Source* s) {
  SourceGeometry g;
  if (!picture_source_geometry(target, &g)) return ERROR_ILLEGAL_FUNCTION_CALL;
  *s = {g.first_row, g.width, g.height, g.bytes_per_pixel, g.pitch};
  if (target.buffer && !source_rows_fit(target.buffer, target.stated_size, g, uint64_t(s->width * s->bytes_per_pixel))) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  if (!pixel_size_usable(s->bytes_per_pixel)) return ERROR_ILLEGAL_FUNCTION_CALL;
  // 1-byte pixels are indices, so their colours must come from the caller or the target;
  // palette_set relies on one of them being there.
  if (s->bytes_per_pixel == 1 && !palette && !picture_target_has_palette(target)) return ERROR_ILLEGAL_FUNCTION_CALL;
  // What an IHDR can state.
  if (s->width < 1 || s->height < 1 || s->width > INT32_MAX || s->height > INT32_MAX) return ERROR_ILLEGAL_FUNCTION_CALL;
  return ERROR_OK;
}

// libspng's write callback: a nonzero return aborts the encode and comes back from the spng call,
// so a short write ends up in encode_failure as SPNG_IO_ERROR.
int stream_write(spng_ctx*, void* user, void* bytes, size_t length) {
  return file_write(static_cast<PlatformFile*>(user), bytes, length) == length ? 0 : SPNG_IO_ERROR;
}

// The colour type 4-byte pixels need: RGB when every alpha is 0xFF, grey when besides every pixel
// is grey; RGBA otherwise.
uint8_t colour_type_32(const Source& s) {
  bool opaque = true, grey = true;
  for (int64_t y = 0; y < s.height && (opaque || grey); ++y) {
    const uint8_t* p = s.first_row + y * s.pitch;
    for (int64_t x = 0; x < s.width; ++x, p += 4) {
      opaque = opaque && p[3] == 0xFF;
      grey = grey && p[0] == p[1] && p[1] == p[2];
    }
  }
  // Alpha is tested before grey: one translucent pixel in a grey picture still needs RGBA.
  if (!opaque) return kRgba;
  return grey ? kGrey : kRgb;
}

// `to` must hold width x channels_of(colour_type) bytes.
void row_out(const Source& s, uint8_t colour_type, const uint8_t* from, uint8_t* to) {
  if (s.bytes_per_pixel == 1) {
    std::memcpy(to, from, static_cast<size_t>(s.width));
  } else if (s.bytes_per_pixel == 2) {
    for (int64_t x = 0; x < s.width; ++x, to += 3) {
      // The low byte comes first: bytes 00 F8 make 0xF800, which widens to 255, 0, 0.
      const Rgb888 c = rgb565_widen(from[2 * x] | (uint32_t{from[2 * x + 1]} << 8));
      to[0] = c.red;
      to[1] = c.green;
      to[2] = c.blue;
    }
  } else if (colour_type == kGrey) {
    // The scan found blue, green and red equal in each pixel, so the first byte stands for all
    // three.
    for (int64_t x = 0; x < s.width; ++x) to[x] = from[4 * x];
  } else {
    const size_t channels = colour_type == kRgba ? 4 : 3;
    for (int64_t x = 0; x < s.width; ++x, from += 4, to += channels) {
      // Memory holds blue, green, red; PNG wants red first.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      if (channels == 4) to[3] = from[3];
    }
  }
}

size_t channels_of(uint8_t colour_type) { return colour_type == kRgba ? 4 : colour_type == kRgb ? 3 : 1; }

// The palette: a caller's 6-bit entries or the source's own 8-bit ones, up to the last entry that
// is not black or that a pixel uses, so a load gives all 256 back.
int palette_set(spng_ctx* ctx, const Source& s, const uint32_t* palette, const PictureTarget& target) {
  uint32_t entries[256];
  // Shifting by two takes 6-bit values to 8 bits, so 63 becomes 252.
  const int shift = palette ? 2 : 0;
  if (palette) {
    std::memcpy(entries, palette, sizeof entries);
  } else {
    picture_target_palette_copy(target, entries);
  }
  int used = 0;
  for (int64_t y = 0; y < s.height; ++y) {
    const uint8_t* row = s.first_row + y * s.pitch;
    // The count is the highest index plus one: with pixels up to 5 and a last coloured entry at 9,
    // ten entries are written. It is at least 1, as the picture has a pixel, and at most 256.
    for (int64_t x = 0; x < s.width; ++x) used = std::max(used, row[x] + 1);
  }
  for (int i = 0; i < 256; ++i) {
    // The mask leaves out the top byte, which holds no colour.
    if (entries[i] & 0xFFFFFF) used = std::max(used, i + 1);
  }
  spng_plte plte{};
  plte.n_entries = static_cast<uint32_t>(used);
  for (int i = 0; i < used; ++i) {
    const uint32_t v = entries[i];
    plte.entries[i].red = static_cast<uint8_t>((v & 0xFF) << shift);
    plte.entries[i].green = static_cast<uint8_t>(((v >> 8) & 0xFF) << shift);
    plte.entries[i].blue = static_cast<uint8_t>(((v >> 16) & 0xFF) << shift);
  }
  return libspng().spng_set_plte(ctx, &plte);
}

int32_t encode_failure(int e) {
  if (e == SPNG_IO_ERROR) return ERROR_FILE_IO;
  if (e == SPNG_EMEM)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to encode the PNG");
  return picture_fail(ERROR_FILE_IO, "PNG encoder: %s", libspng().spng_strerror(e));
}

}  // namespace

int32_t png_write_check(const PictureTarget& source, const uint32_t* palette) {
  Source s;
  return source_geometry(source, palette, &s);
}

int32_t png_write(PlatformFile* file, const PictureTarget& source, const uint32_t* palette) {
  Source s;
  if (int32_t refusal = source_geometry(source, palette, &s)) return refusal;
  if (int32_t e = picture_library_load(PictureKind::png)) return e;
  SpngContext context(SPNG_CTX_ENCODER);
  spng_ctx* ctx = context.get();
  if (!ctx) return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to encode the PNG");

  // Taken before the colour scan and held until return, so the colour type, palette and rows come
  // from the same pixels.
  PictureTargetLock lock(source);
  const uint8_t colour_type = s.bytes_per_pixel == 1 ? kPalette : s.bytes_per_pixel == 2 ? kRgb : colour_type_32(s);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(s.width);
  ihdr.height = static_cast<uint32_t>(s.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = colour_type;
  const size_t row_bytes = static_cast<size_t>(s.width) * channels_of(colour_type);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_bytes]);
  if (!row) return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for a PNG row");

  int e = libspng().spng_set_png_stream(ctx, stream_write, file);
  if (!e) e = libspng().spng_set_ihdr(ctx, &ihdr);
  if (!e && colour_type == kPalette) e = palette_set(ctx, s, palette, source);
  // With no image and the progressive flag this only starts the encode, so stream, header and
  // palette must be set by now; the finalize flag has libspng end the file after the last row.
  if (!e) e = libspng().spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  for (int64_t y = 0; !e && y < s.height; ++y) {
    row_out(s, colour_type, s.first_row + y * s.pitch, row.get());
    e = libspng().spng_encode_row(ctx, row.get(), row_bytes);
    // libspng answers the last row with SPNG_EOI, which is success; left standing, it would report
    // a complete file as failed.
    if (e == SPNG_EOI) e = 0;
  }
  return e ? encode_failure(e) : ERROR_OK;
}

}  // namespace bp
