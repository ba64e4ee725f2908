// Decodes PNG inputs (as given, and with every chunk's CRC made right) in each pixel format, from
// memory and from a file of the same bytes, and loads each into a buffer half the picture's size
// (the clip). Stops unless memory and file give the same result, words, image and palette, or
// unless the clipped load of a picture that decodes whole gives the whole decode's top-left
// pixels. Pictures over 2^22 pixels are refused by the decode's limit and not clipped.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"
#include "decode_agree.h"
#include "fuzz_support.h"
#include "image/picture_load.h"
#include "png_chunks.h"

using namespace bp;

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;
constexpr DecodeLimits kLimits{kMaxPixels};

// The picture in `input` loaded into a buffer of half its width and height: the clipped rows must
// be the whole decode's, whenever the whole picture decodes.
void check_clip(const std::string& input, PixelFormat format, const Decoded& whole) {
  PictureInfo info{};
  if (!picture_info(input, info) || info.width < 1 || info.height < 1 || info.width > kMaxPixels / info.height) return;
  const auto width = static_cast<int32_t>(std::max<int64_t>(1, info.width / 2));
  const auto height = static_cast<int32_t>(std::max<int64_t>(1, info.height / 2));
  Image clip = Image::create(width, height, format);
  if (!clip) return;
  uint32_t palette[256] = {};
  const int32_t e = picture_load_any_native(input.c_str(), clip.get(), {palette, 1, false});
  if (!whole) return;
  if (e != ERROR_OK) {
    fuzz::fail("format %d: the picture decodes whole, but a clip of %d x %d fails with %d (%s)",
               static_cast<int>(format), width, height, e, error_reason());
  }
  for (int32_t y = 0; y < height; ++y) {
    auto kept = clip.row(y);
    auto full = whole.image.row(y);
    if (kept.size() > full.size() || std::memcmp(kept.data(), full.data(), kept.size()) != 0) {
      fuzz::fail("format %d: row %d of a %d x %d clip differs from the whole decode", static_cast<int>(format), y,
                 width, height);
    }
  }
}

void check(const std::vector<uint8_t>& bytes_in) {
  const std::string input = fuzz::work_folder().file("input.png");
  if (!fuzz::write_file(input, bytes_in.data(), bytes_in.size())) return;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(bytes_in.data()), bytes_in.size());
  for (PixelFormat format : fuzz::kDecodeFormats) {
    const Decoded file = fuzz::decode_agree(bytes, input, format, kLimits);
    check_clip(input, format, file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::is_png(data, size)) return 0;
  check(std::vector<uint8_t>(data, data + size));
  std::vector<uint8_t> fixed = fuzz::png_with_crcs(data, size);
  if (!std::equal(fixed.begin(), fixed.end(), data)) check(fixed);
  return 0;
}
