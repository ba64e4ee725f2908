#include "image/gif_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/convert_plan.h"
#include "image/picture_library_gif.h"
#include "image/picture_reason.h"
#include "image/picture_shape.h"

// A GIF: "GIF87a" or "GIF89a", the logical screen (u16 width, u16 height, flags, background
// index, aspect), the global colour table, then records: extensions (0x21; 0xF9 is the graphics
// control block with the transparent index) and images (0x2C: left, top, width, height, flags,
// a local colour table, LZW data), up to the trailer (0x3B).

namespace bp {

namespace {

// giflib reads the file through the seam from its start; `ended` tells a short read, `last` the
// last byte handed over.
struct Stream {
  PlatformFile* file;
  bool ended = false;
  int last = -1;
};

int stream_read(GifFileType* gif, GifByteType* to, int count) {
  auto* stream = static_cast<Stream*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t got = file_read(stream->file, to, static_cast<size_t>(count));
  if (got < static_cast<size_t>(count)) stream->ended = true;
  if (got > 0) stream->last = to[got - 1];
  return static_cast<int>(got);
}

// The most bits an LZW code of a GIF starts with (its minimum code size).
constexpr int kCodeSizeMost = 8;

class Gif {
 public:
  Gif(PlatformFile* file) : stream_{file} {
    file_seek(file, 0, FileOrigin::start);
    gif_ = giflib().DGifOpen(&stream_, stream_read, &open_error_);
  }
  ~Gif() {
    int ignored;
    if (gif_) giflib().DGifCloseFile(gif_, &ignored);
  }
  Gif(const Gif&) = delete;
  Gif& operator=(const Gif&) = delete;
  GifFileType* get() const { return gif_; }
  int open_error() const { return open_error_; }
  const Stream& stream() const { return stream_; }

 private:
  Stream stream_;
  int open_error_ = 0;
  GifFileType* gif_ = nullptr;
};

// giflib's refusal in the reader's words; `line` lines of `lines` arrived before it.
int32_t gif_failure(const Gif& gif, int error, int64_t line, int64_t lines, bool interlaced) {
  if (file_error(gif.stream().file))
    return picture_fail_as(ErrorCause::io, ERROR_FILE_IO, "the file could not be read");
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to decode the GIF");
  if (gif.stream().ended) {
    if (lines == 0) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated GIF header");
    if (interlaced)
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: interlaced image data cut short");
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: %lld of %lld rows present",
                           static_cast<long long>(line), static_cast<long long>(lines));
  }
  // giflib reports a frame's LZW code size it refuses as a failed read: the size is its last byte.
  if (error == D_GIF_ERR_READ_FAILED && gif.stream().last > kCodeSizeMost) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged GIF: an LZW code size of %d bits (at most %d)",
                           gif.stream().last, kCodeSizeMost);
  }
  if (error == D_GIF_ERR_READ_FAILED)
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged GIF: unreadable image data");
  const char* words = giflib().GifErrorString(error);
  char text[80];
  std::snprintf(text, sizeof text, "%s", words ? words : "unknown error");
  if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged GIF: %s", text);
}

int32_t open_checked(const Gif& gif) {
  if (!gif.get()) return gif_failure(gif, gif.open_error(), 0, 0, false);
  if (gif.get()->SWidth <= 0 || gif.get()->SHeight <= 0) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged GIF: a picture of %d x %d pixels",
                           gif.get()->SWidth, gif.get()->SHeight);
  }
  return ERROR_OK;
}

// What comes before the first frame: extensions, of which the last graphics control block tells
// the transparent index (-1: none). 0 once the frame's descriptor is read, else giflib's error.
int frame_find(GifFileType* gif, int* transparent) {
  *transparent = -1;
  for (;;) {
    GifRecordType record;
    if (giflib().DGifGetRecordType(gif, &record) == GIF_ERROR) return gif->Error;
    if (record == IMAGE_DESC_RECORD_TYPE) return giflib().DGifGetImageDesc(gif) == GIF_ERROR ? gif->Error : 0;
    if (record == TERMINATE_RECORD_TYPE) return D_GIF_ERR_NO_IMAG_DSCR;
    if (record != EXTENSION_RECORD_TYPE) return D_GIF_ERR_WRONG_RECORD;
    int code;
    GifByteType* block;
    if (giflib().DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif->Error;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
      *transparent = (block[1] & 1) ? block[4] : -1;
    }
    while (block) {
      if (giflib().DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif->Error;
    }
  }
}

// One frame into the target: its place, its colours and the converter of composed rows.
struct Frame {
  int64_t left, top, width, height;
  int64_t clip_width, clip_height;
  bool indices;              // 1-byte target: rows of indices
  uint32_t colours[256];     // B, G, R, A as a little-endian word, per index
  uint32_t outside;          // an index (indices) or a colour for pixels outside the frame
  const ConvertPlan* plan;
  uint8_t* const* rows;
};

// Row y of the clip from the frame's line (null: a row outside the frame) into the target.
void compose(const Frame& f, const GifPixelType* line, int64_t y, uint8_t* work) {
  const auto count = static_cast<size_t>(f.clip_width);
  const int64_t from = std::min(f.left, f.clip_width), to = std::min(f.left + f.width, f.clip_width);
  if (f.plan->direct) {
    // The target takes the composed colours as they are: they go straight into its row.
    uint8_t* row = f.rows[y];
    const auto inside_from = static_cast<size_t>(line ? from : 0), inside_to = static_cast<size_t>(line ? to : 0);
    for (size_t x = 0; x < inside_from; ++x) store_pixel<4>(row + 4 * x, f.outside);
    for (size_t x = inside_from; x < inside_to; ++x) {
      store_pixel<4>(row + 4 * x, f.colours[line[x - static_cast<size_t>(f.left)]]);
    }
    for (size_t x = inside_to; x < count; ++x) store_pixel<4>(row + 4 * x, f.outside);
    return;
  }
  if (f.indices) {
    std::memset(work, static_cast<int>(f.outside), count);
    if (line && to > from) std::memcpy(work + from, line, static_cast<size_t>(to - from));
  } else {
    auto* pixels = reinterpret_cast<uint32_t*>(work);
    std::fill(pixels, pixels + count, f.outside);
    if (line) {
      for (int64_t x = from; x < to; ++x) pixels[x] = f.colours[line[x - f.left]];
    }
  }
  f.plan->convert(work, f.rows[y], static_cast<int32_t>(f.clip_width));
}

// The interlaced passes: first row and step.
constexpr int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};

int32_t read_lines(const Gif& gif, const Frame& f) {
  GifFileType* g = gif.get();
  const auto width = static_cast<size_t>(f.width);
  std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[width + FILE_VIEW_SLACK]);
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[static_cast<size_t>(f.clip_width) * 4 + FILE_VIEW_SLACK]);
  if (!line || !work)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for a row of %lld pixels",
                           static_cast<long long>(f.width));
  // Rows of the clip that the frame does not reach.
  for (int64_t y = 0; y < f.clip_height; ++y) {
    if (y < f.top || y >= f.top + f.height) compose(f, nullptr, y, work.get());
  }
  const bool interlaced = g->Image.Interlace;
  const int64_t last = std::min(f.clip_height - f.top, f.height);  // frame lines the clip keeps
  int64_t done = 0;
  for (int pass = interlaced ? 0 : 3; pass < 4 && last > 0; ++pass) {
    const int64_t start = interlaced ? kPassStart[pass] : 0, step = interlaced ? kPassStep[pass] : 1;
    for (int64_t ly = start; ly < f.height; ly += step) {
      // The last pass holds the last lines: none behind the clip's is needed.
      if (pass == 3 && ly >= last) return ERROR_OK;
      if (giflib().DGifGetLine(g, line.get(), static_cast<int>(f.width)) == GIF_ERROR) {
        return gif_failure(gif, g->Error, done, f.height, interlaced);
      }
      ++done;
      if (ly < last) compose(f, line.get(), f.top + ly, work.get());
    }
  }
  return ERROR_OK;
}

// What a read takes: giflib's own buffers, a few kilobytes whatever the picture, and the reader's
// line of the frame and composed row of the clip (read_lines).
uint64_t decode_bytes(int64_t frame_width, int64_t clip_width) {
  constexpr uint64_t kFixed = uint64_t{64} << 10;
  return kFixed + static_cast<uint64_t>(frame_width) + static_cast<uint64_t>(clip_width) * 4 + 2 * FILE_VIEW_SLACK;
}

// ERROR_OK when the first frame lies inside the picture.
int32_t frame_inside(const GifFileType& g) {
  const GifImageDesc& image = g.Image;
  if (image.Left < 0 || image.Top < 0 || image.Width <= 0 || image.Height <= 0 ||
      image.Left + image.Width > g.SWidth || image.Top + image.Height > g.SHeight) {
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO,
                           "damaged GIF: the first frame (%d x %d at %d, %d) lies outside the picture", image.Width,
                           image.Height, image.Left, image.Top);
  }
  return ERROR_OK;
}

// What the picture shows outside its first frame: the background's index for index pixels, else
// the background's colour where the global table has it.
uint32_t outside_pixel(const GifFileType& g, bool indices) {
  if (indices) return static_cast<uint32_t>(g.SBackGroundColor) & 0xFF;
  const ColorMapObject* global = g.SColorMap;
  const int background = g.SBackGroundColor;
  if (background > 0 && global && background < global->ColorCount) {
    const GifColorType& c = global->Colors[background];
    return 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
  }
  return background > 0 ? 0xFF000000u : 0;
}

}  // namespace

bool gif_matches(const uint8_t* bytes, size_t size) {
  return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

int32_t gif_read_info(PlatformFile* file, PictureInfo* info) {
  if (int32_t e = picture_library_load(PictureKind::gif)) return e;
  Gif gif(file);
  if (int32_t e = open_checked(gif)) return e;
  const ColorMapObject* map = gif.get()->SColorMap;
  *info = {PictureKind::gif, gif.get()->SWidth, gif.get()->SHeight, map ? map->BitsPerPixel : 8};
  return ERROR_OK;
}

int32_t gif_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options) {
  if (int32_t e = picture_library_load(PictureKind::gif)) return e;
  Gif gif(file);
  if (int32_t e = open_checked(gif)) return e;
  // A frame lies within the picture, so no line is wider than it.
  return picture_memory_check(decode_bytes(gif.get()->SWidth, shape.clip_width), options);
}

int32_t gif_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options) {
  if (int32_t e = picture_library_load(PictureKind::gif)) return e;
  Gif gif(file);
  if (int32_t e = open_checked(gif)) return e;
  GifFileType* g = gif.get();
  PictureShape shape;
  if (int32_t e = picture_shape_choose(target, options.header_flag, {g->SWidth, g->SHeight}, &shape)) {
    return picture_fail(e, "the destination's header or size cannot take the picture");
  }
  picture_target_select(&target);  // stays the thread's target whatever happens next
  if (!target.rows || target.row_count < shape.clip_height) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "the destination's rows cannot be laid out");
  }
  int transparent;
  if (int e = frame_find(g, &transparent)) return gif_failure(gif, e, 0, 0, false);
  if (int32_t e = frame_inside(*g)) return e;
  const GifImageDesc& image = g->Image;
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : g->SColorMap;
  if (!map) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged GIF: no colour table");

  Frame f{};
  f.left = image.Left, f.top = image.Top, f.width = image.Width, f.height = image.Height;
  f.clip_width = shape.clip_width, f.clip_height = shape.clip_height;
  f.indices = shape.bytes_per_pixel == 1;
  f.rows = target.rows;
  uint32_t table[256] = {};
  const int entries = std::clamp(map->ColorCount, 0, 256);
  for (int i = 0; i < entries; ++i) {
    const GifColorType& c = map->Colors[i];
    table[i] = (uint32_t{c.Blue} << 16) | (uint32_t{c.Green} << 8) | c.Red;
    if (i != transparent) f.colours[i] = 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
  }
  f.outside = outside_pixel(*g, f.indices);
  if (!f.indices) {
    if (int32_t e = convert_plan_check(32, shape.bytes_per_pixel)) {
      return picture_fail(e, "GIF pixels do not fit %d-byte pixels", shape.bytes_per_pixel);
    }
  }

  if (int32_t e = picture_memory_check(decode_bytes(f.width, f.clip_width), options)) return e;

  PictureTargetLock lock(target);
  if (f.indices) {
    if (options.palette) {
      for (uint32_t& entry : table) entry = (entry >> 2) & 0x3F3F3F;
    }
    picture_target_palette_deliver(target, table, entries, options.palette);
  }
  // Made once the palette is delivered: index pixels take their colours from it.
  const uint32_t none[CHANNEL_COUNT] = {}, argb[CHANNEL_COUNT] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const ConvertPlan plan = convert_plan_make({f.indices ? 8u : 32u}, shape.bytes_per_pixel, f.indices ? none : argb,
                                             target.palette);
  f.plan = &plan;
  const int32_t result = shape.clip_width > 0 && shape.clip_height > 0 ? read_lines(gif, f) : ERROR_OK;
  picture_target_rows_changed(target);
  return result;
}

}  // namespace bp
