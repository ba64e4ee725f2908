#include "screen/image_put.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/runtime_error.h"
#include "image/image_fit.h"
#include "image/picture_target.h"
#include "screen/graphics_screen.h"

namespace bp {

namespace {

template <int32_t Bytes>
void copy_rows(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t source_pitch,
               int32_t destination_pitch, int32_t, const void*, const void*) {
  const PixelRoutines* r = pixel_routines_for(Bytes);
  for (int32_t row = 0; row < height; ++row) {
    r->copy_pixels(destination, source, width);
    source += source_pitch;
    destination += destination_pitch;
  }
}

// Indexed by bytes per pixel; there is no 3-byte format.
const PutterFn kCopyPutters[5] = {nullptr, copy_rows<1>, copy_rows<2>, nullptr, copy_rows<4>};

// The source rectangle, after corner swap and clamp, and its target position.
struct Blit {
  const uint8_t* source;
  int64_t x, y, w, h;
};

// A header that claims more than its block holds (say, one read from a file) is refused rather
// than read beyond the block. Memory the library did not allocate is taken at its word.
bool source_fits(const ImageBuffer* source, const SourceGeometry& g) {
  if (g.pitch > INT32_MAX) return false;
  if (g.width == 0 || g.height == 0) return true;
  return source_rows_fit(source, IMAGE_CAPACITY_UNKNOWN, g, uint64_t(g.width * g.bytes_per_pixel));
}

// The rectangle about to be written must lie in the target: the screen's page, or the block of
// a target image whose size the library knows.
bool target_holds(const PictureTarget& onto, const Blit& b) {
  if (onto.kind == PictureTargetKind::screen_page) {
    const GraphicsScreen* s = screen_current();
    return b.x + b.w <= s->width && b.y + b.h <= s->height;
  }
  if (onto.pitch < 0) return false;
  const ImageCapacity capacity = image_fit_capacity(onto.buffer, onto.stated_size, CapacityFallback::unknown);
  int64_t start = image_geometry(onto.buffer, 0).header_size + b.y * onto.pitch + b.x * onto.bytes_per_pixel;
  return image_fits(capacity, {uint64_t(start), uint64_t(b.h), uint64_t(onto.pitch),
                               uint64_t(b.w * onto.bytes_per_pixel)});
}

// Halves go away from zero; the sum is formed in double so 0.49999997 stays below one half.
bool round_position(float value, int64_t view_origin, int64_t* pixel) {
  double d = value;
  if (!std::isfinite(d)) return false;
  d = d > 0 ? d + 0.5 : d - 0.5;
  // Far outside any view either way; keeps the later sums inside 64 bits.
  if (d > 0x1p40) d = 0x1p40;
  if (d < -0x1p40) d = -0x1p40;
  *pixel = static_cast<int64_t>(d) + view_origin;
  return true;
}

int64_t clamp64(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

void choose_rectangle(const SourceGeometry& g, int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool whole,
                      Blit* b) {
  b->source = g.first_row;
  if (whole) {
    b->w = g.width;
    b->h = g.height;
    return;
  }
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = clamp64(x1, 0, g.width - 1);
  x2 = clamp64(x2, 0, g.width - 1);
  y1 = clamp64(y1, 0, g.height - 1);
  y2 = clamp64(y2, 0, g.height - 1);
  b->w = x2 - x1 + 1;
  b->h = y2 - y1 + 1;
  b->source += x1 * g.bytes_per_pixel + y1 * g.pitch;
}

// False when nothing of the rectangle is inside the view.
bool clip_to_view(const PictureTarget& onto, const SourceGeometry& g, Blit* b) {
  int64_t vx = onto.clip_x, vy = onto.clip_y, vw = onto.clip_width, vh = onto.clip_height;
  if (b->x + b->w <= vx || b->x >= vx + vw || b->y + b->h <= vy || b->y >= vy + vh) return false;
  if (b->y < vy) {
    b->source += (vy - b->y) * g.pitch;
    b->h -= vy - b->y;
    b->y = vy;
  }
  if (b->y + b->h > vy + vh) b->h = vy + vh - b->y;
  if (b->x < vx) {
    b->source += (vx - b->x) * g.bytes_per_pixel;
    b->w -= vx - b->x;
    b->x = vx;
  }
  if (b->x + b->w > vx + vw) b->w = vx + vw - b->x;
  return true;
}

void put_rectangle(const PictureTarget& onto, const Blit& b, const SourceGeometry& g, PutterFn putter,
                   int32_t alpha, const void* blender, const void* param) {
  ScreenLockGuard lock;
  uint8_t* destination = onto.rows[b.y] + b.x * onto.bytes_per_pixel;
  putter(b.source, destination, static_cast<int32_t>(b.w), static_cast<int32_t>(b.h), static_cast<int32_t>(g.pitch),
         static_cast<int32_t>(onto.pitch), alpha, blender, param);
  if (onto.visible_page) {
    screen_mark_rows(screen_current(), static_cast<int32_t>(b.y), static_cast<int32_t>(b.y + b.h - 1));
  }
}

}  // namespace

void copy_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t source_pitch,
                 int32_t destination_pitch, int32_t alpha, const void* blender, const void* param) {
  DrawTarget* t = draw_target_current();
  if (!t->copy_putter_table) t->copy_putter_table = kCopyPutters;
  int32_t bytes = t->target_bytes_per_pixel;
  PutterFn row_copy = bytes >= 0 && bytes <= 4 ? t->copy_putter_table[bytes] : nullptr;
  if (row_copy) row_copy(source, destination, width, height, source_pitch, destination_pitch, alpha, blender, param);
}

void alpha_channel_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t source_pitch, int32_t destination_pitch, int32_t, const void*, const void*) {
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < width; ++i) {
      uint32_t pixel;
      std::memcpy(&pixel, destination + i * 4, 4);
      pixel = (uint32_t{source[i]} << 24) | (pixel & 0x00FFFFFFu);
      std::memcpy(destination + i * 4, &pixel, 4);
    }
    source += source_pitch;
    destination += destination_pitch;
  }
}

int32_t image_put(ImageBuffer* target, float x, float y, const ImageBuffer* source, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, int32_t coord_mode, int32_t mode, PutterFn putter, int32_t alpha,
                  const void* blender, const void* param) {
  DrawTarget* t = draw_target_current();
  PictureTarget onto = picture_target_resolve(target);
  if (!onto.screen || !source) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  picture_target_select(&onto);

  if (coord_mode < 0 || coord_mode > 3) coord_mode = 0;
  int64_t x2_given = x2, y2_given = y2;
  if (coord_mode & 2) {
    x += t->last_x;
    y += t->last_y;
  }
  if (coord_mode & 1) {
    x2_given += x1;
    y2_given += y1;
  }
  t->last_x = x;
  t->last_y = y;

  Blit b{};
  if (!round_position(x, onto.clip_x, &b.x) || !round_position(y, onto.clip_y, &b.y)) {
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }

  if (!pixel_routines_for(onto.bytes_per_pixel)) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  // A legacy header without a pixel size of its own takes the target's, which is never 0 here.
  SourceGeometry g;
  source_geometry(source, onto.bytes_per_pixel, &g);
  if (g.bytes_per_pixel != onto.bytes_per_pixel) {
    if (mode != 6 || g.bytes_per_pixel != 1 || onto.bytes_per_pixel != 4) {
      char words[96];
      std::snprintf(words, sizeof words, "the image's %d-byte pixels do not match the %s's %d-byte pixels",
                    static_cast<int>(g.bytes_per_pixel), onto.buffer ? "target image" : "screen",
                    static_cast<int>(onto.bytes_per_pixel));
      error_reason_set(words);
      return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
    }
    putter = alpha_channel_putter;
  }
  if (!putter || !source_fits(source, g)) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  if (g.width == 0 || g.height == 0) return error_set(ERROR_OK);

  choose_rectangle(g, x1, y1, x2_given, y2_given, x1 == IMAGE_PUT_WHOLE, &b);
  if (!clip_to_view(onto, g, &b)) return error_set(ERROR_OK);
  if (!target_holds(onto, b)) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  put_rectangle(onto, b, g, putter, alpha, blender, param);
  return error_set(ERROR_OK);
}

}  // namespace bp
