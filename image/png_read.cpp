#include "image/png_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/byte_order.h"
#include "image/convert_plan.h"
#include "image/picture_library_png.h"
#include "image/picture_reason.h"
#include "image/picture_shape.h"

// A PNG: the signature, then chunks of u32 length (big-endian), 4-byte type, data, u32 CRC. The
// first chunk is IHDR: u32 width, u32 height, u8 bit depth, u8 colour type (0 grey, 2 RGB,
// 3 palette, 4 grey + alpha, 6 RGBA), u8 compression, u8 filter, u8 interlace (1: Adam7).

namespace bp {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// What libspng may hold of chunks other than the image data: one chunk, and all it keeps.
constexpr size_t kChunkLimit = size_t{16} << 20;
constexpr size_t kCacheLimit = size_t{64} << 20;
// libspng's own bounds beside those: the chunks of text and suggested palettes it keeps, and the
// size a compressed text may inflate to.
constexpr int64_t kKeptChunksMost = 1000;
constexpr size_t kTextLimit = kChunkLimit / 2;
constexpr uint32_t kDimensionLimit = 0x7FFFFFFF;

int channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
  }
}

bool depth_allowed(uint8_t colour_type, uint8_t depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

struct PngHeader {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour_type = 0, interlace = 0;
};

int32_t read_header(PlatformFile* file, PngHeader* h) {
  const uint8_t* b;
  const size_t got = file_view(file, 0, 33, &b);
  if (got < 8 || std::memcmp(b, kSignature, 8) != 0)
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "not a PNG file");
  if (got < 33) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated PNG header");
  if (load_be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: no IHDR chunk first");
  }
  h->width = load_be32(b + 16);
  h->height = load_be32(b + 20);
  h->depth = b[24];
  h->colour_type = b[25];
  h->interlace = b[28];
  if (h->width == 0 || h->width > kDimensionLimit)
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: width %u", h->width);
  if (h->height == 0 || h->height > kDimensionLimit) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: height %u", h->height);
  }
  if (!depth_allowed(h->colour_type, h->depth)) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: colour type %u with bit depth %u",
                           unsigned{h->colour_type}, unsigned{h->depth});
  }
  if (b[26] != 0 || b[27] != 0 || h->interlace > 1) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO,
                           "damaged PNG: unknown compression, filter or interlace method");
  }
  return ERROR_OK;
}

int bits_of(const PngHeader& h) { return h.depth * channels_of(h.colour_type); }

// libspng reads the file through the seam, from its start on; `taken` counts its bytes.
struct Stream {
  PlatformFile* file;
  int64_t taken = 0;
  // Set where the memory limit left the metadata less than the reader's own limits.
  const PictureReadOptions* memory_cut = nullptr;
};

int stream_read(spng_ctx*, void* user, void* destination, size_t length) {
  auto* stream = static_cast<Stream*>(user);
  const size_t got = file_read(stream->file, destination, length);
  stream->taken += static_cast<int64_t>(got);
  if (got == length) return 0;
  return file_error(stream->file) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// The type of the chunk that the byte before `offset` belongs to: the one whose CRC failed.
void chunk_at(PlatformFile* file, int64_t offset, char (&type)[5]) {
  std::memcpy(type, "?", 2);
  for (int64_t at = 8; at + 8 <= offset;) {
    const uint8_t* b;
    if (file_view(file, at, 8, &b) < 8) return;
    for (int i = 0; i < 4; ++i) {
      const auto c = static_cast<char>(b[4 + i]);
      type[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
    }
    type[4] = 0;
    at += 12 + int64_t{load_be32(b)};
    if (at >= offset) return;
  }
}

// Which of libspng's limits on metadata stopped the read at `offset`, told from the chunks up to
// the one it was reading. What a compressed chunk inflates to no walk can tell: where the chunks
// before it may have filled the cache as well, both limits are named.
int32_t limit_failure(PlatformFile* file, int64_t offset, const PictureReadOptions* memory_cut) {
  int64_t kept = 0;
  uint64_t cache_most = 0;  // what the chunks before the last may have cost at most
  uint64_t last_most = 0;
  char type[5] = "?";
  for (int64_t at = 8; at + 8 <= offset;) {
    const uint8_t* b;
    if (file_view(file, at, 8, &b) < 8) break;
    cache_most += last_most;
    std::memcpy(type, b + 4, 4);
    const uint32_t length = load_be32(b);
    const bool text = std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
    const bool profile = std::memcmp(type, "iCCP", 4) == 0;
    const bool counted = text || std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "sPLT", 4) == 0;
    const bool stored = counted || profile || std::memcmp(type, "eXIf", 4) == 0;
    kept += counted;
    // A chunk over the chunk limit is passed over; any other costs a record beside the bytes it keeps.
    last_most = 256;
    if (stored && length <= kChunkLimit) last_most += length + (text ? kTextLimit : profile ? kChunkLimit : 0);
    at += 12 + int64_t{length};
    if (at >= offset) break;
  }
  if (kept > kKeptChunksMost) {
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                           "PNG metadata over the limit of %lld chunks of text or palettes",
                           static_cast<long long>(kKeptChunksMost));
  }
  if (memory_cut) return picture_memory_refusal(memory_cut->max_memory, memory_cut->memory_hint);
  const auto cache = static_cast<unsigned>(kCacheLimit >> 20);
  const auto chunk = static_cast<unsigned>(kChunkLimit >> 20), text = static_cast<unsigned>(kTextLimit >> 20);
  const bool compressed_text = std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
  const bool may_fill = cache_most + last_most > kCacheLimit;
  if (std::memcmp(type, "iCCP", 4) == 0) {
    if (may_fill) {
      return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                             "PNG metadata over the %u MiB cache limit or the %u MiB chunk limit", cache, chunk);
    }
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                           "PNG metadata over the %u MiB chunk limit (an inflated iCCP)", chunk);
  }
  if (compressed_text && may_fill) {
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                           "PNG metadata over the %u MiB cache limit or the %u MiB limit of an inflated "
                           "text",
                           cache, text);
  }
  if (compressed_text) {
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO,
                           "PNG metadata over the %u MiB limit of an inflated text (%s)", text, type);
  }
  return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "PNG metadata over the %u MiB cache limit", cache);
}

// libspng's refusal in the reader's words; `rows` rows arrived before it.
int32_t png_failure(const Stream& stream, int error, int64_t rows, const PngHeader& h) {
  if (error == SPNG_IO_ERROR) return picture_fail_as(ErrorCause::io, ERROR_FILE_IO, "the file could not be read");
  if (error == SPNG_ECHUNK_CRC) {
    char type[5];
    chunk_at(stream.file, stream.taken, type);
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: CRC mismatch in %s", type);
  }
  if (error == SPNG_IO_EOF || error == SPNG_EIDAT_TOO_SHORT || error == SPNG_EOF) {
    if (h.interlace)
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: interlaced image data cut short");
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: %lld of %u rows present", (long long)rows,
                           h.height);
  }
  if (error == SPNG_EMEM)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to decode the PNG");
  if (error == SPNG_ECHUNK_LIMITS) return limit_failure(stream.file, stream.taken, stream.memory_cut);
  return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged PNG: %s", libspng().spng_strerror(error));
}

// Behind the last row of a whole picture: the image data's last checksums, and the chunks up to
// IEND. A file that ends there (no IEND) keeps its rows; a checksum that fails does not.
int32_t read_end(spng_ctx* ctx, const Stream& stream, const PngHeader& h) {
  const int e = libspng().spng_decode_chunks(ctx);
  if (e == 0 || e == SPNG_IO_EOF || e == SPNG_EOF) return ERROR_OK;
  return png_failure(stream, e, h.height, h);
}

// Adam7: where each pass's pixels lie.
constexpr int kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassXStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Index `x` of a row of palette indices packed `depth` bits each, leftmost in the top bits.
uint8_t packed_index(const uint8_t* row, int64_t x, int depth) {
  if (depth == 8) return row[x];
  const int64_t bit = x * depth;
  return static_cast<uint8_t>((row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1));
}

// One decode: the row format asked of libspng, the row buffer and the converter into the target.
struct Decode {
  const PngHeader* h;
  int format;             // SPNG_FMT_RGBA8, or SPNG_FMT_PNG for palette indices
  size_t row_bytes;       // of a whole-width decoded row
  int64_t clip_width, clip_height;
  int32_t bytes_per_pixel;
  const ConvertPlan* plan;  // a decoded row (or an unpacked one, interlaced) into a target row
  uint8_t* const* rows;
  // Indices onto 2 or 4 bytes where no index converter writes what the colours would give:
  // the finished pixel of every index, looked up here instead of the plan.
  const uint32_t* finished;
};

// `count` indices (packed `depth` bits each where `packed`) into finished pixels of a target row.
void look_up(const Decode& d, const uint8_t* indices, bool packed, uint8_t* target) {
  const auto count = static_cast<size_t>(d.clip_width);
  const int depth = packed ? d.h->depth : 8;
  for (size_t x = 0; x < count; ++x) {
    const uint32_t pixel = d.finished[packed_index(indices, static_cast<int64_t>(x), depth)];
    if (d.bytes_per_pixel == 4) {
      store_pixel<4>(target + 4 * x, pixel);
    } else {
      store_pixel<2>(target + 2 * x, pixel);
    }
  }
}

// A decoded row (packed as the file packs it where `packed`) into target row y.
void put_row(const Decode& d, const uint8_t* row, bool packed, int64_t y) {
  if (d.finished) {
    look_up(d, row, packed, d.rows[y]);
  } else {
    d.plan->convert(row, d.rows[y], static_cast<int32_t>(d.clip_width));
  }
}

// Rows of a file without interlacing, straight from libspng into the converter; decoding ends
// with the last row the clip keeps.
int32_t read_rows(spng_ctx* ctx, const Stream& stream, const Decode& d) {
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[d.row_bytes + FILE_VIEW_SLACK]);
  if (!row)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for a row of %u pixels",
                           d.h->width);
  for (int64_t y = 0; y < d.clip_height; ++y) {
    const int e = libspng().spng_decode_scanline(ctx, row.get(), d.row_bytes);
    if (e != 0 && e != SPNG_EOI) return png_failure(stream, e, y, *d.h);
    put_row(d, row.get(), true, y);
  }
  return d.clip_height == d.h->height ? read_end(ctx, stream, *d.h) : ERROR_OK;
}

// Adam7: the passes' pixels inside the clip are gathered into rows of the clip's width (1-byte
// indices or 4-byte colours), which are converted once the last pass has reached past the clip.
int32_t read_interlaced(spng_ctx* ctx, const Stream& stream, const Decode& d) {
  const size_t pixel = d.format == SPNG_FMT_PNG ? 1 : 4;
  const auto width = static_cast<size_t>(d.clip_width);
  const size_t gathered_bytes = width * static_cast<size_t>(d.clip_height) * pixel;
  std::unique_ptr<uint8_t[]> gathered(new (std::nothrow) uint8_t[gathered_bytes + FILE_VIEW_SLACK]);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[d.row_bytes + FILE_VIEW_SLACK]);
  if (!gathered || !row)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for the interlaced rows");
  std::memset(gathered.get(), 0, gathered_bytes);
  for (;;) {
    spng_row_info info{};
    if (int e = libspng().spng_get_row_info(ctx, &info)) return png_failure(stream, e, 0, *d.h);
    const int e = libspng().spng_decode_scanline(ctx, row.get(), d.row_bytes);
    if (e != 0 && e != SPNG_EOI) return png_failure(stream, e, 0, *d.h);
    const int pass = std::clamp(info.pass, 0, 6);
    if (info.row_num < d.clip_height) {
      uint8_t* to = gathered.get() + info.row_num * width * pixel;
      const auto step = static_cast<size_t>(kPassXStep[pass]);
      size_t i = 0;
      for (auto x = static_cast<size_t>(kPassX[pass]); x < width; x += step, ++i) {
        if (pixel == 1) {
          to[x] = packed_index(row.get(), static_cast<int64_t>(i), d.h->depth);
        } else {
          std::memcpy(to + 4 * x, row.get() + 4 * i, 4);
        }
      }
    }
    // The last pass's rows are the odd ones: the next lies outside the clip.
    if (e == SPNG_EOI) {
      if (int32_t end = read_end(ctx, stream, *d.h)) return end;
      break;
    }
    if (pass == 6 && info.row_num + 2 >= d.clip_height) break;
  }
  for (int64_t y = 0; y < d.clip_height; ++y) {
    put_row(d, gathered.get() + static_cast<size_t>(y) * width * pixel, false, y);
  }
  return ERROR_OK;
}

// The file's palette (PLTE) as 0x00BBGGRR, cut to 6-bit components for a caller's table.
int32_t palette_of(spng_ctx* ctx, bool six_bit, uint32_t (&table)[256]) {
  spng_plte plte{};
  if (libspng().spng_get_plte(ctx, &plte) != 0) return 0;
  const auto count = static_cast<int32_t>(std::min<uint32_t>(plte.n_entries, 256));
  for (int32_t i = 0; i < count; ++i) {
    const spng_plte_entry& c = plte.entries[i];
    const uint32_t entry = (uint32_t{c.blue} << 16) | (uint32_t{c.green} << 8) | c.red;
    table[i] = six_bit ? (entry >> 2) & 0x3F3F3F : entry;
  }
  return count;
}

// What libspng's RGBA8 expansion gives each index of a palette file (with tRNS applied): the
// PLTE colour and the tRNS alpha (255 past tRNS's end, or where libspng kept no valid tRNS),
// opaque black past the palette's end. Little-endian words: red in the low byte.
void palette_rgba(spng_ctx* ctx, uint32_t (&rgba)[256]) {
  spng_plte plte{};
  spng_trns trns{};
  const uint32_t entries = libspng().spng_get_plte(ctx, &plte) == 0 ? std::min<uint32_t>(plte.n_entries, 256) : 0;
  const uint32_t alphas = libspng().spng_get_trns(ctx, &trns) == 0 ? std::min<uint32_t>(trns.n_type3_entries, 256) : 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t alpha = i < alphas ? trns.type3_alpha[i] : 0xFF;
    uint32_t colour = 0;
    if (i < entries) {
      const spng_plte_entry& c = plte.entries[i];
      colour = (uint32_t{c.blue} << 16) | (uint32_t{c.green} << 8) | c.red;
    }
    rgba[i] = alpha << 24 | colour;
  }
}

// A palette file onto 2 or 4 bytes a pixel: libspng hands out indices, which become exactly the
// pixels its RGBA8 rows would have been converted to (`colour`, the plan made for them). Where the
// plan of indices over the file's colours writes those very pixels (no transparency, as in most
// files), it takes the rows (`*index_plan`); else `finished` holds the pixel of each index, looked
// up row by row, and the function returns true.
bool palette_pixels(spng_ctx* ctx, const ConvertPlan& colour, PixelSource source, int32_t bytes,
                    uint32_t (&colours)[256], ConvertPlan* index_plan, uint32_t (&finished)[256]) {
  uint32_t rgba[256];
  palette_rgba(ctx, rgba);
  // The plan's source with the slack behind it that every decoded row has.
  uint8_t from[sizeof rgba + FILE_VIEW_SLACK] = {};
  std::memcpy(from, rgba, sizeof rgba);
  uint8_t pixels[256 * 4];
  colour.convert(from, pixels, 256);
  for (size_t i = 0; i < 256; ++i) {
    uint32_t pixel = 0;
    for (size_t b = 0; b < static_cast<size_t>(bytes); ++b) pixel |= uint32_t{pixels[i * static_cast<size_t>(bytes) + b]} << (8 * b);
    finished[i] = pixel;
    colours[i] = rgba[i] & 0xFFFFFF;
  }
  const uint32_t none[CHANNEL_COUNT] = {};
  *index_plan = convert_plan_make(source, bytes, none, IndexPalette{colours, 0xFF});
  const uint32_t* made = index_plan->index_pixels();
  return !made || !std::equal(finished, finished + 256, made);
}

// What a decode takes, refused before libspng makes any of it: libspng's two scanlines of the
// file's width and its row of the asked format, and the reader's row (and for an interlaced
// file its gathered clip). The chunks libspng keeps get what the limit leaves, up to their own
// limits.
int32_t memory_needed(const PngHeader& h, const PictureShape& shape, const PictureReadOptions& options,
                      uint64_t* chunk_limit, uint64_t* cache_limit) {
  const bool index_rows = h.colour_type == 3;  // a palette file's rows are its indices (png_read)
  const uint64_t width = h.width;
  const uint64_t scanline = (width * static_cast<uint64_t>(bits_of(h)) + 7) / 8 + 1;
  const uint64_t row = index_rows ? (width * h.depth + 7) / 8 : width * 4;
  const uint64_t gathered =
      h.interlace ? static_cast<uint64_t>(shape.clip_width) * static_cast<uint64_t>(shape.clip_height) * 4 : 0;
  // Besides: zlib's window and state, libspng's context and its read buffer.
  constexpr uint64_t kFixed = uint64_t{128} << 10;
  const uint64_t need = 2 * scanline + 2 * (row + FILE_VIEW_SLACK) + gathered + kFixed;
  if (int32_t e = picture_memory_check(need, options)) return e;
  const uint64_t left = static_cast<uint64_t>(options.max_memory - std::max<int64_t>(options.memory_taken, 0)) - need;
  *chunk_limit = std::min<uint64_t>(*chunk_limit, left / 2);
  *cache_limit = std::min<uint64_t>(*cache_limit, left - *chunk_limit);
  return ERROR_OK;
}

// The shape the picture takes in the destination, which becomes the thread's target; an error
// number where the destination cannot take it. Indices only for a palette file into 1-byte
// pixels; colours for everything else, which for a palette file are its indices looked up.
int32_t destination_shape(PictureTarget& target, const PictureReadOptions& options, const PngHeader& h,
                          PictureShape* shape) {
  if (int32_t e = picture_shape_choose(target, options.header_flag, {h.width, h.height}, shape)) {
    return picture_fail(e, "the destination's header or size cannot take the picture");
  }
  picture_target_select(&target);  // stays the thread's target whatever happens next
  if (!target.rows || target.row_count < shape->clip_height) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "the destination's rows cannot be laid out");
  }
  if (shape->bytes_per_pixel == 1 && h.colour_type != 3) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "%d-bit pixels do not fit 1-byte pixels", bits_of(h));
  }
  return ERROR_OK;
}

}  // namespace

bool png_matches(const uint8_t* bytes, size_t size) { return size >= 8 && std::memcmp(bytes, kSignature, 8) == 0; }

int32_t png_read_info(PlatformFile* file, PictureInfo* info) {
  PngHeader h;
  if (int32_t e = read_header(file, &h)) return e;
  *info = {PictureKind::png, h.width, h.height, bits_of(h)};
  return ERROR_OK;
}

int32_t png_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options) {
  PngHeader h;
  if (int32_t e = read_header(file, &h)) return e;
  uint64_t chunk_limit = kChunkLimit, cache_limit = kCacheLimit;
  return memory_needed(h, shape, options, &chunk_limit, &cache_limit);
}

int32_t png_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options) {
  PngHeader h;
  if (int32_t e = read_header(file, &h)) return e;
  PictureShape shape;
  if (int32_t e = destination_shape(target, options, h, &shape)) return e;
  const bool indices = shape.bytes_per_pixel == 1;
  const bool palette_colours = !indices && h.colour_type == 3;
  uint64_t chunk_limit = kChunkLimit, cache_limit = kCacheLimit;
  if (int32_t e = memory_needed(h, shape, options, &chunk_limit, &cache_limit)) return e;

  if (int32_t e = picture_library_load(PictureKind::png)) return e;
  SpngContext context(0);
  spng_ctx* ctx = context.get();
  if (!ctx) return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to decode the PNG");
  file_seek(file, 0, FileOrigin::start);
  Stream stream{file};
  if (chunk_limit < kChunkLimit || cache_limit < kCacheLimit) stream.memory_cut = &options;
  libspng().spng_set_image_limits(ctx, kDimensionLimit, kDimensionLimit);
  libspng().spng_set_chunk_limits(ctx, chunk_limit, cache_limit);
  libspng().spng_set_png_stream(ctx, stream_read, &stream);
  const bool index_rows = indices || palette_colours;
  const int format = index_rows ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
  const int flags = index_rows ? SPNG_DECODE_PROGRESSIVE : SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
  if (int e = libspng().spng_decode_image(ctx, nullptr, 0, format, flags)) {
    return png_failure(stream, e, 0, h);
  }

  uint32_t table[256] = {};
  const int32_t entries = h.colour_type == 3 ? palette_of(ctx, options.palette != nullptr, table) : 0;
  // Packed rows go to the packed converter; gathered interlaced rows are one byte an index.
  // libspng's RGBA bytes are read as a little-endian word: red in the low byte.
  const bool packed = h.depth < 8 && !h.interlace;
  const PixelSource source = index_rows ? PixelSource{packed ? uint32_t{h.depth} : 8u, packed} : PixelSource{32};
  const uint32_t none[CHANNEL_COUNT] = {}, rgba[CHANNEL_COUNT] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  if (int32_t e = convert_plan_check(indices ? source.bits : 32, shape.bytes_per_pixel)) {
    return picture_fail(e, "%d-bit pixels do not fit %d-byte pixels", bits_of(h), shape.bytes_per_pixel);
  }
  ConvertPlan plan;
  uint32_t colours[256], finished[256];
  const uint32_t* look_up_table = nullptr;
  if (palette_colours) {
    const ConvertPlan colour = convert_plan_make(PixelSource{32}, shape.bytes_per_pixel, rgba);
    if (palette_pixels(ctx, colour, source, shape.bytes_per_pixel, colours, &plan, finished)) look_up_table = finished;
  }
  const size_t row_bytes = index_rows ? (size_t{h.width} * h.depth + 7) / 8 : size_t{h.width} * 4;
  const Decode d{&h, format, row_bytes, shape.clip_width, shape.clip_height, shape.bytes_per_pixel,
                 &plan, target.rows, look_up_table};

  PictureTargetLock lock(target);
  picture_target_palette_deliver(target, table, entries, options.palette);
  // Made once the palette is delivered: index pixels onto 1 byte take their colours from it.
  if (!palette_colours) plan = convert_plan_make(source, shape.bytes_per_pixel, indices ? none : rgba, target.palette);
  const int32_t result = h.interlace ? read_interlaced(ctx, stream, d) : read_rows(ctx, stream, d);
  picture_target_rows_changed(target);
  return result;
}

}  // namespace bp
