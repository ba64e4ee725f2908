#include "image/picture_shape.h"

#include <algorithm>

#include "core/runtime_error.h"
#include "image/byte_order.h"
#include "image/image_fit.h"

namespace bp {

namespace {

constexpr uint64_t kType7HeaderSize = 32;
constexpr uint64_t kLegacyHeaderSize = 4;

// An ImageHeader already there: its pixel size must be one the converters write, and its rows
// must neither overlap nor reach past the memory the buffer is known to have.
int32_t target_type7(const ImageBuffer* destination, ImageCapacity capacity, const PictureSize& h, PictureShape* out) {
  if (!image_fits(capacity, {kType7HeaderSize})) return ERROR_ILLEGAL_FUNCTION_CALL;
  const ImageGeometry g = image_geometry(destination, 0);
  if (!pixel_size_usable(g.bytes_per_pixel)) return ERROR_ILLEGAL_FUNCTION_CALL;
  if (g.pitch == 0 || !image_header_fits(destination, capacity, 0)) return ERROR_ILLEGAL_FUNCTION_CALL;
  *out = {std::min(h.width, g.width), std::min(h.height, g.height), static_cast<int32_t>(g.bytes_per_pixel)};
  return ERROR_OK;
}

// A LegacyImageHeader of 1, 2 or 4 bytes: its rows are spaced by the screen's pixel size, so it
// must have that size.
int32_t target_legacy(const ImageBuffer* destination, ImageCapacity capacity, int32_t screen_bytes,
                      const PictureSize& h, PictureShape* out) {
  const ImageGeometry g = image_geometry(destination, legacy_bytes_per_pixel(destination));
  if (g.bytes_per_pixel != screen_bytes || !image_header_fits(destination, capacity, g.bytes_per_pixel)) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  *out = {std::min(h.width, g.width), std::min(h.height, g.height), static_cast<int32_t>(g.bytes_per_pixel)};
  return ERROR_OK;
}

// A block without a usable header gets one sized by the picture, in the screen's pixel size;
// the block's size must be known and hold the header and every row.
int32_t target_new_header(uint8_t* destination, ImageCapacity capacity, int32_t header_flag, int32_t screen_bytes,
                          const PictureSize& h, PictureShape* out) {
  if (header_flag) {
    int64_t pitch = image_pitch(h.width, screen_bytes);
    if (pitch > UINT32_MAX ||
        !image_fits(capacity, image_rows_span(kType7HeaderSize, h.height, pitch), UnknownCapacity::refused)) {
      return ERROR_ILLEGAL_FUNCTION_CALL;
    }
    store_le32(destination, IMAGE_TYPE_7);
    store_le32(destination + 4, static_cast<uint32_t>(screen_bytes));
    store_le32(destination + 8, static_cast<uint32_t>(h.width));
    store_le32(destination + 12, static_cast<uint32_t>(h.height));
    store_le32(destination + 16, static_cast<uint32_t>(pitch));  // the 12 reserved bytes stay as they are
    *out = {h.width, h.height, screen_bytes};
    return ERROR_OK;
  }
  int64_t width = h.width & 0x1FFF, height = h.height & 0xFFFF;
  if (!image_fits(capacity, image_rows_span(kLegacyHeaderSize, height, width * screen_bytes),
                  UnknownCapacity::refused)) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  auto format = static_cast<uint32_t>(width * 8 + (screen_bytes & 7));
  destination[0] = static_cast<uint8_t>(format);
  destination[1] = static_cast<uint8_t>(format >> 8);
  destination[2] = static_cast<uint8_t>(height);
  destination[3] = static_cast<uint8_t>(height >> 8);
  *out = {width, height, screen_bytes};
  return ERROR_OK;
}

}  // namespace

int32_t picture_shape_choose(const PictureTarget& target, int32_t header_flag, const PictureSize& h, PictureShape* out) {
  if (!target.buffer) {
    *out = {std::min(h.width, target.clip_width), std::min(h.height, target.clip_height), target.bytes_per_pixel};
    return ERROR_OK;
  }
  const ImageCapacity capacity = image_fit_capacity(target.buffer, target.stated_size, CapacityFallback::unknown);
  if (!image_fits(capacity, {kLegacyHeaderSize})) return ERROR_ILLEGAL_FUNCTION_CALL;  // not even a first word
  if (image_is_type7(target.buffer)) return target_type7(target.buffer, capacity, h, out);
  // Without a screen nothing tells how a legacy header's rows are spaced.
  int32_t screen_bytes = target.screen_bytes_per_pixel;
  if (screen_bytes == 0) return ERROR_ILLEGAL_FUNCTION_CALL;
  uint32_t legacy_bytes = legacy_bytes_per_pixel(target.buffer);
  if (pixel_size_usable(legacy_bytes)) {
    return target_legacy(target.buffer, capacity, screen_bytes, h, out);
  }
  return target_new_header(static_cast<uint8_t*>(target.writable), capacity, header_flag, screen_bytes, h, out);
}

}  // namespace bp
