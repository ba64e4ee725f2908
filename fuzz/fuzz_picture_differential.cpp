// Loads every input that starts with "BM" with this system's reader and with an independent
// decoder (stb_image) and stops when they disagree in a way that differential_known.h does not
// explain: one decodes and the other refuses, the sizes differ, or a colour channel differs
// (by more than 1 for channels from 16-bit pixels, at all otherwise). Alpha follows our own
// rules: 0xFF up to 24 bits, 0 for 32-bit pixels without an alpha mask.
#include <stb/stb_image.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/runtime_error.h"
#include "bmp_facts.h"
#include "differential_known.h"
#include "fuzz_support.h"

using namespace bp;

namespace {

using fuzz::Buffer;

// Pictures beyond this are not compared: a fuzzer input must not demand huge memory.
constexpr int64_t kMaxSide = 4096;

struct StbDeleter {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

uint32_t pixel(const ImageBuffer* image, int64_t x, int64_t y) {
  const auto* b = static_cast<const uint8_t*>(image);
  uint32_t bytes = image_read_u32(b, 4), pitch = image_read_u32(b, 16);
  const uint8_t* p = b + 32 + y * pitch + x * bytes;
  return bytes == 1 ? p[0] : image_read_u32(p, 0);
}

// Our load into a type-7 buffer of that size; the outcome must not depend on the buffer's size.
Buffer load_ours(const std::string& input, int64_t width, int64_t height, int32_t depth, int32_t expected) {
  Buffer image(image_create(static_cast<int32_t>(width), static_cast<int32_t>(height), 0x5A5A5A5A, depth, 0));
  if (!image) fuzz::fail("no %" PRId64 " x %" PRId64 " buffer of depth %d", width, height, depth);
  int32_t result = fuzz::load(input, image.get());
  if (result != expected) {
    fuzz::fail("load into a %" PRId64 " x %" PRId64 " buffer of depth %d gave %d, into a small one %d", width,
               height, depth, result, expected);
  }
  return image;
}

void explain_or_fail(fuzz::Disagreement kind, const fuzz::BmpFacts& f, const char* what) {
  if (fuzz::known_difference(kind, f)) return;
  fuzz::fail("%s (info size %u, %" PRId64 " x %" PRId64 ", %u bits, compression %u, offset %u, size %" PRId64 ")",
             what, f.info_size, f.width, f.height, f.bits, f.compression, f.offset_field, f.size);
}

int channel_of(uint32_t argb, fuzz::Channel c) {
  static constexpr int kShift[fuzz::kChannels] = {16, 8, 0, 24};
  return static_cast<int>((argb >> kShift[c]) & 0xFF);
}

// Alpha by our rules alone: opaque up to 24 bits, none (0) for wider pixels without an alpha mask.
void check_alpha_rule(const fuzz::BmpFacts& f, uint32_t ours, int64_t x, int64_t y) {
  int alpha = channel_of(ours, fuzz::kAlpha);
  if (f.bits <= 24 && alpha != 0xFF) fuzz::fail("alpha %d at %" PRId64 ",%" PRId64 " of a %u-bit picture", alpha, x, y, f.bits);
  if (f.bits > 24 && f.masks[fuzz::kAlpha] == 0 && alpha != 0) {
    fuzz::fail("alpha %d at %" PRId64 ",%" PRId64 " without an alpha mask", alpha, x, y);
  }
}

void compare(const fuzz::BmpFacts& f, const ImageBuffer* ours, const ImageBuffer* indices, const stbi_uc* theirs) {
  int64_t width = f.width, height = f.abs_height();
  bool all_zero = true;
  for (int64_t y = 0; y < height && all_zero; ++y) {
    for (int64_t x = 0; x < width && all_zero; ++x) all_zero = (pixel(ours, x, y) >> 24) == 0;
  }
  int tolerance = f.bits == 16 ? 1 : 0;  // channels from 16-bit fields
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      uint32_t mine = pixel(ours, x, y);
      check_alpha_rule(f, mine, x, y);
      const stbi_uc* rgba = theirs + (y * width + x) * 4;
      for (int c = 0; c < fuzz::kChannels; ++c) {
        auto channel = static_cast<fuzz::Channel>(c);
        int a = channel_of(mine, channel), b = rgba[c];
        if (std::abs(a - b) <= (c == fuzz::kAlpha ? 0 : tolerance)) continue;
        fuzz::PixelContext where{channel, indices ? static_cast<int32_t>(pixel(indices, x, y)) : -1, all_zero};
        if (fuzz::known_difference(fuzz::Disagreement::colour, f, where)) continue;
        fuzz::fail("channel %d at %" PRId64 ",%" PRId64 ": ours %d, reference %d (index %d; info size %u, %u bits, "
                   "compression %u, masks %08x %08x %08x %08x)",
                   c, x, y, a, b, where.index, f.info_size, f.bits, f.compression, f.masks[0], f.masks[1], f.masks[2],
                   f.masks[3]);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::BmpFacts f = fuzz::bmp_facts(data, size);
  if (!f.bm || size > INT32_MAX) return 0;
  const std::string input = fuzz::work_folder().file("input.bmp");
  if (!fuzz::write_file(input, data, size)) return 0;

  // Whether we decode does not depend on the buffer, so a small one tells, cheaply.
  int32_t ours = fuzz::load(input, Buffer(image_create(16, 16, 0, 32, 0)).get());
  if (f.needed > f.size) {
    // The reference would read zeros for the missing bytes and is not asked.
    if (ours == ERROR_OK) {
      fuzz::fail("decoded a file of %" PRId64 " bytes whose headers, masks and rows take %" PRId64, f.size, f.needed);
    }
    return 0;
  }
  if (f.width < 0 || f.width > kMaxSide || f.abs_height() > kMaxSide) return 0;

  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbDeleter> theirs(
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4));
  if (ours == ERROR_OK && !theirs) {
    explain_or_fail(fuzz::Disagreement::reference_refuses, f, "the reference refuses a picture we decode");
  }
  if (ours != ERROR_OK && theirs) {
    explain_or_fail(fuzz::Disagreement::we_refuse, f, "we refuse a picture the reference decodes");
  }
  if (ours != ERROR_OK || !theirs) return 0;
  if (width != f.width || height != f.abs_height()) {
    fuzz::fail("size %d x %d from the reference, %" PRId64 " x %" PRId64 " from the header", width, height, f.width,
               f.abs_height());
  }

  Buffer mine = load_ours(input, width, height, 32, ERROR_OK);
  Buffer indices = f.palette ? load_ours(input, width, height, 8, ERROR_OK) : nullptr;
  compare(f, mine.get(), indices.get(), theirs.get());
  return 0;
}
