#include "image/jpeg_read.h"

// libjpeg's header needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/convert_plan.h"
#include "image/picture_library_jpeg.h"
#include "image/picture_reason.h"
#include "image/picture_shape.h"

// libjpeg reports a fatal error through error_exit, which must not return. Here it jumps back to
// the setjmp of the step that called libjpeg (jpeg_header_step, jpeg_rows_step): those steps are
// plain C-side functions whose frames, and every frame libjpeg runs in, hold no object with a
// destructor. Buffers a step needs come from libjpeg's own pools, freed by jpeg_destroy.

namespace bp {

namespace {

// The most scans a multi-scan JPEG may have. Encoders write ten or so, and each scan walks the
// whole coefficient buffer, so a small file of endless scans is a bomb: at most 256 scans, and
// for a large picture no more than walk 8 GiB of coefficients in all, but never fewer than 16
// (still above the scans of any encoder's progressive script).
constexpr int kMaxScans = 256;
constexpr int kFewestScansAllowed = 16;
constexpr uint64_t kScanWalkBytes = uint64_t{8} << 30;
// What libjpeg and the reader's state take whatever the picture: tables, pools' slack, the state.
constexpr uint64_t kFixedBytes = uint64_t{256} << 10;
// Bytes of a view libjpeg decodes from before it asks for the next.
constexpr size_t kViewBytes = size_t{64} << 10;
// The largest APP1 segment and so the largest EXIF block looked into.
constexpr size_t kExifBytes = 65533;

constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct Source {
  jpeg_source_mgr manager;
  PlatformFile* file;
  int64_t offset;  // of the next view
  bool ended;      // the file ran out (or could not be read): libjpeg was handed an end marker
};

struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char words[JMSG_LENGTH_MAX];
  const char* own_words;  // the reader's refusal, where it called error_exit itself
};

// Everything one decode holds, plain data. Made by a JpegJob in the caller's frame.
struct JpegState {
  jpeg_decompress_struct decompress;
  ErrorManager error;
  Source source;
  jpeg_progress_mgr progress;
  bool created;
  int32_t orientation;  // from the first EXIF block, 1 when there is none
  uint8_t exif[kExifBytes];

  // What the row step writes: the shown clip and the target's rows.
  int32_t shown_orientation;  // 1 when the stored order is kept
  int64_t shown_width, shown_height, clip_width, clip_height;
  int32_t pixel_bytes;    // 4: B, G, R, 0xFF; 3: B, G, R for a converter
  const ConvertPlan* plan;  // 3-byte rows into the target's pixels (pixel_bytes 3)
  uint8_t* const* rows;
  int64_t rows_present;   // stored rows decoded from data the file holds
  bool multiple_scans;    // the picture was read whole by the start of decompression
  int max_scans;          // the scans the picture may have (watch_scans)
  bool scans_over;        // refused for its scans
};

JpegState* state_of(j_common_ptr common) { return static_cast<JpegState*>(common->client_data); }

void source_init(j_decompress_ptr) {}

// The next view of the file; at its end (or a failed read) an end marker, as libjpeg's own
// sources do, which ends the picture's data.
boolean source_fill(j_decompress_ptr decompress) {
  auto* source = reinterpret_cast<Source*>(decompress->src);
  const uint8_t* bytes = nullptr;
  const size_t got = source->ended ? 0 : file_view(source->file, source->offset, kViewBytes, &bytes, UINT64_MAX);
  if (got == 0) {
    source->ended = true;
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->offset += static_cast<int64_t>(got);
  source->manager.next_input_byte = bytes;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void source_skip(j_decompress_ptr decompress, long count) {
  auto* source = reinterpret_cast<Source*>(decompress->src);
  if (count <= 0) return;
  auto left = static_cast<uint64_t>(count);
  if (left <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += left;
    source->manager.bytes_in_buffer -= left;
    return;
  }
  left -= source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
  if (!source->ended) source->offset += static_cast<int64_t>(left);
}

void source_term(j_decompress_ptr) {}

[[noreturn]] void error_leave(j_common_ptr common) {
  auto* error = reinterpret_cast<ErrorManager*>(common->err);
  if (!error->own_words) (*common->err->format_message)(common, error->words);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt data that libjpeg decodes through) are not printed: the decode goes on as
// libjpeg's own full decode does.
void error_quiet(j_common_ptr, int) {}

// Leaves the step with the reader's own words.
[[noreturn]] void refuse(JpegState* s, const char* words) {
  s->error.own_words = words;
  error_leave(reinterpret_cast<j_common_ptr>(&s->decompress));
}

void watch_scans(j_common_ptr common) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
  JpegState* s = state_of(common);
  if (decompress->input_scan_number > s->max_scans) {
    s->scans_over = true;
    refuse(s, "too many scans");
  }
}

int source_byte(j_decompress_ptr decompress) {
  jpeg_source_mgr* source = decompress->src;
  if (source->bytes_in_buffer == 0) (*source->fill_input_buffer)(decompress);
  --source->bytes_in_buffer;
  return *source->next_input_byte++;
}

uint32_t exif_number(const uint8_t* p, int bytes, bool big_endian) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int at = big_endian ? i : bytes - 1 - i;
    value = (value << 8) | p[at];
  }
  return value;
}

// The orientation tag (0x112, a SHORT of 1 to 8) of the first IFD of an EXIF block; 1 without.
int32_t exif_orientation(const uint8_t* block, size_t size) {
  if (size < 14 || std::memcmp(block, "Exif\0\0", 6) != 0) return 0;
  const uint8_t* tiff = block + 6;
  const size_t length = size - 6;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
  if (exif_number(tiff + 2, 2, big) != 42) return 0;
  const uint32_t ifd = exif_number(tiff + 4, 4, big);
  if (ifd > length || length - ifd < 2) return 0;
  const uint32_t entries = exif_number(tiff + ifd, 2, big);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = size_t{ifd} + 2 + size_t{i} * 12;
    if (at + 12 > length) break;
    if (exif_number(tiff + at, 2, big) != 0x112) continue;
    const uint32_t value = exif_number(tiff + at + 8, 2, big);
    return exif_number(tiff + at + 2, 2, big) == 3 && value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
  }
  return 1;
}

// APP1 segments: the first EXIF block is read into the state's own buffer for its orientation;
// nothing of the segments is kept beyond it.
boolean read_app1(j_decompress_ptr decompress) {
  JpegState* s = state_of(reinterpret_cast<j_common_ptr>(decompress));
  const int high = source_byte(decompress);
  const int length = (high << 8) | source_byte(decompress);
  if (length < 2) return TRUE;
  auto left = static_cast<size_t>(length - 2);
  if (s->orientation != 0) {
    (*decompress->src->skip_input_data)(decompress, static_cast<long>(left));
    return TRUE;
  }
  size_t got = 0;
  while (got < left) {
    jpeg_source_mgr* source = decompress->src;
    if (source->bytes_in_buffer == 0) (*source->fill_input_buffer)(decompress);
    const size_t take = std::min(left - got, source->bytes_in_buffer);
    std::memcpy(s->exif + got, source->next_input_byte, take);
    source->next_input_byte += take;
    source->bytes_in_buffer -= take;
    got += take;
  }
  s->orientation = exif_orientation(s->exif, got);
  return TRUE;
}

// Reads the headers up to the first scan. Returns 0, or 1 after libjpeg's error.
int jpeg_header_step(JpegState* s, PlatformFile* file) {
  if (setjmp(s->error.jump)) return 1;
  s->decompress.err = libjpeg().jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = error_leave;
  s->error.manager.emit_message = error_quiet;
  libjpeg().jpeg_CreateDecompress(&s->decompress, JPEG_LIB_VERSION, sizeof s->decompress);
  s->created = true;
  s->decompress.client_data = s;
  s->source = {{}, file, 0, false};
  s->source.manager.init_source = source_init;
  s->source.manager.fill_input_buffer = source_fill;
  s->source.manager.skip_input_data = source_skip;
  s->source.manager.resync_to_restart = libjpeg().jpeg_resync_to_restart;
  s->source.manager.term_source = source_term;
  s->decompress.src = &s->source.manager;
  s->progress.progress_monitor = watch_scans;
  s->decompress.progress = &s->progress;
  s->max_scans = kMaxScans;
  libjpeg().jpeg_set_marker_processor(&s->decompress, JPEG_APP0 + 1, read_app1);
  libjpeg().jpeg_read_header(&s->decompress, TRUE);
  if (s->orientation == 0) s->orientation = 1;
  return 0;
}

// The bytes of the coefficient buffer a multi-scan picture holds whole: every component's
// blocks, padded to its sampling factors, 64 coefficients of 2 bytes each.
uint64_t coefficient_bytes(const jpeg_decompress_struct& d) {
  uint64_t bytes = 0;
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& k = d.comp_info[c];
    const auto h = static_cast<uint64_t>(std::max(k.h_samp_factor, 1));
    const auto v = static_cast<uint64_t>(std::max(k.v_samp_factor, 1));
    bytes += (k.width_in_blocks + h - 1) / h * h * ((k.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
  }
  return bytes;
}

// What libjpeg's row buffers take for a decode of full width, generously: each component's
// sample rows (a context of 16 row groups at most), the upsampled rows of every component, and a
// spare output row.
uint64_t libjpeg_row_bytes(const jpeg_decompress_struct& d) {
  const uint64_t width = uint64_t{d.image_width} + 2 * DCTSIZE * static_cast<uint64_t>(std::max(d.max_h_samp_factor, 1));
  const uint64_t tall = static_cast<uint64_t>(std::max(d.max_v_samp_factor, 1));
  uint64_t bytes = width * 4;
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& k = d.comp_info[c];
    bytes += (uint64_t{k.width_in_blocks} + 1) * DCTSIZE * static_cast<uint64_t>(std::max(k.v_samp_factor, 1)) * 16;
    bytes += width * tall * DCTSIZE;
  }
  return bytes;
}

// The scans a picture of `coefficients` bytes may have (kMaxScans).
int scans_allowed(uint64_t coefficients) {
  const uint64_t walks = kScanWalkBytes / std::max<uint64_t>(coefficients, 1);
  return static_cast<int>(std::clamp<uint64_t>(walks, kFewestScansAllowed, kMaxScans));
}

// Where shown pixel (x, y) of the shown picture lies in the stored rows, for EXIF orientation 1
// to 8 (2 mirrors, 3 turns a half, 4 flips, 5 transposes, 6 and 8 turn a quarter, 7 transverses).
void stored_position(int32_t orientation, int64_t width, int64_t height, int64_t x, int64_t y, int64_t* sx,
                     int64_t* sy) {
  switch (orientation) {
    case 2: *sx = width - 1 - x; *sy = y; break;
    case 3: *sx = width - 1 - x; *sy = height - 1 - y; break;
    case 4: *sx = x; *sy = height - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = width - 1 - x; break;
    case 7: *sx = height - 1 - y; *sy = width - 1 - x; break;
    case 8: *sx = height - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
  }
}

// CMYK as libjpeg gives it (YCCK already turned to CMYK) into B, G, R (and 0xFF). Adobe's files
// store the inks inverted, so that a stored value is the share of light left.
void cmyk_row(const JOCTET* from, uint8_t* to, JDIMENSION count, bool inverted, int32_t pixel_bytes) {
  for (JDIMENSION x = 0; x < count; ++x, from += 4, to += pixel_bytes) {
    uint32_t c = from[0], m = from[1], y = from[2], k = from[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    to[0] = static_cast<uint8_t>((y * k + 127) / 255);
    to[1] = static_cast<uint8_t>((m * k + 127) / 255);
    to[2] = static_cast<uint8_t>((c * k + 127) / 255);
    if (pixel_bytes == 4) to[3] = 0xFF;
  }
}

void deliver(const JpegState* s, const uint8_t* pixels, uint8_t* row) {
  if (s->pixel_bytes == 4) {
    std::memcpy(row, pixels, static_cast<size_t>(s->clip_width) * 4);
  } else {
    s->plan->convert(pixels, row, static_cast<int32_t>(s->clip_width));
  }
}

// The stored rectangle under the shown clip.
struct StoredRect {
  int64_t left, top, width, height;
};

StoredRect stored_rect(const JpegState* s) {
  int64_t x0, y0, x1, y1;
  stored_position(s->shown_orientation, s->shown_width, s->shown_height, 0, 0, &x0, &y0);
  stored_position(s->shown_orientation, s->shown_width, s->shown_height, s->clip_width - 1, s->clip_height - 1, &x1,
                  &y1);
  const int64_t left = std::min(x0, x1), top = std::min(y0, y1);
  return {left, top, std::max(x0, x1) - left + 1, std::max(y0, y1) - top + 1};
}

// Asks libjpeg for the columns of `stored` only; returns the first column it gives. The columns
// asked for reach an iMCU beyond the clip on both sides where the picture goes on, so that the
// chroma upsampling at the clip's edges sees the same neighbours as a whole decode. Called within
// jpeg_rows_step, whose setjmp takes libjpeg's error.
JDIMENSION crop_columns(j_decompress_ptr d, const StoredRect& stored) {
  const int64_t context = int64_t{d->max_h_samp_factor} * DCTSIZE;
  const int64_t crop_left = std::max<int64_t>(0, stored.left - context);
  const int64_t crop_right = std::min<int64_t>(d->output_width, stored.left + stored.width + context);
  auto crop_x = static_cast<JDIMENSION>(crop_left);
  auto crop_width = static_cast<JDIMENSION>(crop_right - crop_left);
  if (crop_x > 0 || crop_width < d->output_width) libjpeg().jpeg_crop_scanline(d, &crop_x, &crop_width);
  return crop_x;
}

// A turned picture's clip rows, each pixel taken from the stored rectangle `gathered` holds;
// `shown` is one row's room.
void deliver_turned(const JpegState* s, const StoredRect& stored, const uint8_t* gathered, uint8_t* shown) {
  const auto pixel = static_cast<size_t>(s->pixel_bytes);
  for (int64_t y = 0; y < s->clip_height; ++y) {
    for (int64_t x = 0; x < s->clip_width; ++x) {
      int64_t sx, sy;
      stored_position(s->shown_orientation, s->shown_width, s->shown_height, x, y, &sx, &sy);
      std::memcpy(shown + static_cast<size_t>(x) * pixel,
                  gathered + static_cast<size_t>((sy - stored.top) * stored.width + (sx - stored.left)) * pixel, pixel);
    }
    deliver(s, shown, s->rows[y]);
  }
}

// Decodes the stored rows the shown clip needs and writes the clip's rows. Returns 0, 1 after
// libjpeg's error, 2 when the file ended before the rows were whole.
int jpeg_rows_step(JpegState* s) {
  if (setjmp(s->error.jump)) return 1;
  j_decompress_ptr d = &s->decompress;
  const bool cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
  d->out_color_space = cmyk ? JCS_CMYK : s->pixel_bytes == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;
  libjpeg().jpeg_start_decompress(d);
  // A multi-scan picture is read whole by the start; one cut short lacks scans, not rows.
  s->multiple_scans = libjpeg().jpeg_has_multiple_scans(d);
  if (s->source.ended && s->multiple_scans) return 2;

  const StoredRect stored = stored_rect(s);
  const int64_t left = stored.left, top = stored.top, width = stored.width, height = stored.height;
  const JDIMENSION crop_x = crop_columns(d, stored);
  if (top > 0 && libjpeg().jpeg_skip_scanlines(d, static_cast<JDIMENSION>(top)) < static_cast<JDIMENSION>(top)) return 2;
  if (s->source.ended) return 2;

  const auto components = static_cast<size_t>(d->output_components);
  const auto pixel = static_cast<size_t>(s->pixel_bytes);
  const size_t skip = static_cast<size_t>(left) - crop_x;  // columns libjpeg gives left of the clip
  const bool turned = s->shown_orientation != 1;
  const bool direct = !turned && !cmyk && s->pixel_bytes == 4 && d->output_width == static_cast<JDIMENSION>(s->clip_width);
  auto alloc = [d](size_t bytes) {
    return static_cast<uint8_t*>((*d->mem->alloc_large)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, bytes));
  };
  uint8_t* decoded = direct ? nullptr : alloc(size_t{d->output_width} * components + FILE_VIEW_SLACK);
  uint8_t* colours = cmyk ? alloc(static_cast<size_t>(width) * pixel + FILE_VIEW_SLACK) : nullptr;
  // A turned picture gathers its stored rectangle first (as large as the clip).
  uint8_t* gathered = turned ? alloc(static_cast<size_t>(width * height) * pixel + FILE_VIEW_SLACK) : nullptr;

  for (int64_t y = 0; y < height;) {
    if (direct) {
      JSAMPROW* rows = const_cast<JSAMPROW*>(s->rows + y);
      y += libjpeg().jpeg_read_scanlines(d, rows, static_cast<JDIMENSION>(height - y));
    } else {
      JSAMPROW row = decoded;
      libjpeg().jpeg_read_scanlines(d, &row, 1);
      const uint8_t* pixels = decoded + skip * components;
      if (cmyk) {
        cmyk_row(pixels, colours, static_cast<JDIMENSION>(width), d->saw_Adobe_marker, s->pixel_bytes);
        pixels = colours;
      }
      if (turned) {
        std::memcpy(gathered + static_cast<size_t>(y * width) * pixel, pixels, static_cast<size_t>(width) * pixel);
      } else {
        deliver(s, pixels, s->rows[y]);
      }
      ++y;
    }
    if (s->source.ended) return 2;
    s->rows_present = top + y;
  }
  if (turned) deliver_turned(s, stored, gathered, alloc(static_cast<size_t>(s->clip_width) * pixel + FILE_VIEW_SLACK));
  return 0;
}

// A decode's state, in the caller's frame; destroys libjpeg's side at the end.
class JpegJob {
 public:
  JpegJob() : state_(new (std::nothrow) JpegState()) {}
  ~JpegJob() {
    if (state_ && state_->created) libjpeg().jpeg_destroy_decompress(&state_->decompress);
  }
  JpegJob(const JpegJob&) = delete;
  JpegJob& operator=(const JpegJob&) = delete;
  JpegState* get() const { return state_.get(); }

 private:
  std::unique_ptr<JpegState> state_;
};

// libjpeg's refusal in the reader's words; `options` tell the memory limit.
int32_t jpeg_failure(const JpegState& s, const PictureReadOptions& options = {}) {
  if (s.scans_over) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO,
                           "unsupported JPEG: more than %d scans, the most one of %u x %u pixels may have", s.max_scans,
                           s.decompress.image_width, s.decompress.image_height);
  }
  if (s.error.own_words) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "%s", s.error.own_words);
  const int code = s.error.manager.msg_code;
  // A valid file of a kind libjpeg was not built to decode is unsupported, not damaged.
  if (code == JERR_BAD_PRECISION) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported JPEG: %d-bit samples",
                           s.error.manager.msg_parm.i[0]);
  }
  if (code == JERR_SOF_UNSUPPORTED) {
    // SOF3 and SOF11 are lossless; SOF5 to 7 and SOF13 to 15 are the frames of a hierarchical file.
    const int marker = s.error.manager.msg_parm.i[0];
    const char* coding = marker == 0xC3 || marker == 0xCB ? "lossless" : marker == 0xC8 ? "reserved" : "hierarchical";
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported JPEG: %s coding (SOF%d)", coding,
                           marker - 0xC0);
  }
  if (code == JERR_OUT_OF_MEMORY)
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to decode the JPEG");
  // With no backing store, libjpeg refuses a buffer over its memory limit (max_memory_to_use).
  if (code == JERR_NO_BACKING_STORE) return picture_memory_refusal(options.max_memory, options.memory_hint);
  char words[JMSG_LENGTH_MAX];
  std::memcpy(words, s.error.words, sizeof words);
  words[0] = static_cast<char>(words[0] >= 'A' && words[0] <= 'Z' ? words[0] - 'A' + 'a' : words[0]);
  return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged JPEG: %s", words);
}

// The coefficients a picture of several scans holds whole, 0 for one of a single scan.
uint64_t multiple_scan_bytes(JpegState* s) {
  return libjpeg().jpeg_has_multiple_scans(&s->decompress) ? coefficient_bytes(s->decompress) : 0;
}

// What a decode into a target of `shape` takes: the coefficients of a multi-scan picture,
// libjpeg's rows, and the reader's own rows (jpeg_rows_step), of which a turned picture's
// gathered clip is the largest.
uint64_t decode_bytes(JpegState* s, const PictureShape& shape, const PictureReadOptions& options) {
  const jpeg_decompress_struct& d = s->decompress;
  const uint64_t pixel = shape.bytes_per_pixel == 4 ? 4 : 3;
  const bool turned = !options.stored_order && s->orientation != 1;
  const uint64_t clip = static_cast<uint64_t>(shape.clip_width) * static_cast<uint64_t>(shape.clip_height);
  const uint64_t own = (uint64_t{d.image_width} * 4 + FILE_VIEW_SLACK) +
                       2 * (uint64_t{d.image_width} * pixel + FILE_VIEW_SLACK) + (turned ? clip * pixel + FILE_VIEW_SLACK : 0);
  return multiple_scan_bytes(s) + libjpeg_row_bytes(d) + own + kFixedBytes;
}

int32_t read_headers(PlatformFile* file, JpegState* s) {
  if (int32_t e = picture_library_load(PictureKind::jpeg)) return e;
  if (!s) return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory to decode the JPEG");
  file_seek(file, 0, FileOrigin::start);
  if (jpeg_header_step(s, file)) {
    if (s->source.ended && !file_error(file))
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated JPEG header");
    return jpeg_failure(*s);
  }
  // The rows are read as 8-bit samples; a library that reads the headers of other precisions
  // would refuse them only at the rows.
  if (s->decompress.data_precision != 8) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported JPEG: %d-bit samples",
                           s->decompress.data_precision);
  }
  return ERROR_OK;
}

}  // namespace

bool jpeg_matches(const uint8_t* bytes, size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

int32_t jpeg_read_info(PlatformFile* file, PictureInfo* info) {
  JpegJob job;
  JpegState* s = job.get();
  if (int32_t e = read_headers(file, s)) return e;
  *info = {PictureKind::jpeg, s->decompress.image_width, s->decompress.image_height,
           8 * int64_t{s->decompress.num_components}, s->orientation};
  return ERROR_OK;
}

int32_t jpeg_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options) {
  JpegJob job;
  JpegState* s = job.get();
  if (int32_t e = read_headers(file, s)) return e;
  return picture_memory_check(decode_bytes(s, shape, options), options);
}

int32_t jpeg_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options) {
  JpegJob job;
  JpegState* s = job.get();
  if (int32_t e = read_headers(file, s)) return e;
  const PictureInfo info{PictureKind::jpeg, s->decompress.image_width, s->decompress.image_height,
                         8 * int64_t{s->decompress.num_components}, s->orientation};
  int64_t width, height;
  picture_info_shown_size(info, options.stored_order, &width, &height);
  PictureShape shape;
  if (int32_t e = picture_shape_choose(target, options.header_flag, {width, height}, &shape)) {
    return picture_fail(e, "the destination's header or size cannot take the picture");
  }
  picture_target_select(&target);  // stays the thread's target whatever happens next
  if (!target.rows || target.row_count < shape.clip_height) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "the destination's rows cannot be laid out");
  }
  if (int32_t e = convert_plan_check(24, shape.bytes_per_pixel)) {
    return picture_fail(e, "%d-bit pixels do not fit %d-byte pixels", 24, shape.bytes_per_pixel);
  }
  if (shape.clip_width == 0 || shape.clip_height == 0) return ERROR_OK;
  // The bytes of a BMP's 24-bit pixels: blue, green, red.
  const uint32_t bgr[CHANNEL_COUNT] = {0xFF0000, 0xFF00, 0xFF, 0};
  const ConvertPlan plan = convert_plan_make({24}, shape.bytes_per_pixel, bgr, target.palette);
  s->shown_orientation = options.stored_order ? 1 : s->orientation;
  s->shown_width = width;
  s->shown_height = height;
  s->clip_width = shape.clip_width;
  s->clip_height = shape.clip_height;
  s->pixel_bytes = shape.bytes_per_pixel == 4 ? 4 : 3;
  s->plan = &plan;
  s->rows = target.rows;
  s->rows_present = 0;

  if (int32_t e = picture_memory_check(decode_bytes(s, shape, options), options)) return e;
  // libjpeg holds its pools to what is left: with no backing store to spill to, a buffer over
  // that is refused (JERR_NO_BACKING_STORE) rather than made.
  s->decompress.mem->max_memory_to_use =
      static_cast<long>(std::max<int64_t>(options.max_memory - std::max<int64_t>(options.memory_taken, 0), 1));
  s->max_scans = scans_allowed(multiple_scan_bytes(s));

  PictureTargetLock lock(target);
  const int step = jpeg_rows_step(s);
  picture_target_rows_changed(target);
  if (step == 1) return jpeg_failure(*s, options);
  if (step == 2) {
    if (file_error(file)) return picture_fail_as(ErrorCause::io, ERROR_FILE_IO, "the file could not be read");
    if (s->multiple_scans) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: scans cut short");
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: %lld of %lld rows present",
                           static_cast<long long>(s->rows_present), static_cast<long long>(s->decompress.image_height));
  }
  return ERROR_OK;
}

}  // namespace bp
