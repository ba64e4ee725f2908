// The memory a decode takes beside its picture's buffer is bounded: hostile files (a PNG of one
// row of 2^28 pixels, a progressive JPEG of four components at 16384 x 16384 pixels, JPEGs of
// endless scans) are refused from their headers with words that name the limit, before their
// buffers are made, and an ordinary picture of each kind is refused under a limit it passes and
// decodes with enough.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bildpuffer/bildpuffer.hpp"
#include "image/picture_load.h"
#include "test_support.h"

namespace bp {
namespace {

using Bytes = std::vector<uint8_t>;

std::span<const std::byte> as_bytes(const Bytes& v) { return {reinterpret_cast<const std::byte*>(v.data()), v.size()}; }

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32(png.data() + start, png.size() - start));
}

// A grey PNG of 8 bits whose rows are all zero, in stored (uncompressed) deflate blocks; `rows`
// of them present (fewer than `height`: the image data is cut short).
Bytes grey_png(uint32_t width, uint32_t height, uint32_t rows) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  const Bytes raw(size_t(width + 1) * rows, 0);
  Bytes z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    if (n == 0) break;
  }
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  put32(z, b << 16 | a);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// A progressive JPEG of `components` (1: grey, 4: CMYK) from libjpeg with its own script of
// scans, or, `scans` over 0, with that many: one scan of the DC coefficients and then AC scans
// of one coefficient each, first at the coarsest bit and refined bit by bit.
Bytes progressive_jpeg(int width, int height, int components, int scans = 0) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> script;
  if (scans > 0) {
    script.push_back({components, {0, 1, 2, 3}, 0, 0, 0, 0});
    for (int coefficient = 1; int(script.size()) < scans; ++coefficient) {
      for (int bit = 10; bit >= 0 && int(script.size()) < scans; --bit) {
        script.push_back({1, {0}, coefficient, coefficient, bit == 10 ? 0 : bit + 1, bit});
      }
    }
    c.scan_info = script.data();
    c.num_scans = int(script.size());
  } else {
    jpeg_simple_progression(&c);
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * size_t(components));
  while (c.next_scanline < c.image_height) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + c.next_scanline * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  free(out);
  return bytes;
}

// The file with its frame's stated size changed: the headers say `width` x `height`, the data
// stays the small picture's.
Bytes restated(Bytes jpeg, int width, int height) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no progressive frame";
  return jpeg;
}

const char kOverDefault[] = "needs [0-9.]+ GiB of memory to decode, over the 1 GiB limit";

TEST(DecodeMemory, HostileFilesAreRefusedFromTheirHeadersWithWordsThatNameTheLimit) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* decode_words;  // of a decode of the whole picture
    const char* load_words;    // of a load into 800 x 600 pixels (null: it needs little)
  };
  const Case cases[] = {
      // libspng's rows and the reader's are over 2 GiB for this one row, whatever the clip.
      {"PNG of one row of 2^28 pixels", grey_png(1u << 28, 1, 0), kOverDefault, kOverDefault},
      // The decode's row table alone would be 2 GiB.
      {"PNG of one column of 2^28 pixels", grey_png(1, 1u << 28, 1),
       "needs 2 GiB of memory to decode, over the 1 GiB limit", nullptr},
      // Four components of coefficients at full resolution: 2 GiB, whatever the clip.
      {"progressive CMYK JPEG of 16384 x 16384", restated(progressive_jpeg(16, 16, 4), 16384, 16384), kOverDefault,
       kOverDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded whole = decode(as_bytes(c.bytes));
    EXPECT_EQ(whole.result.error(), ERROR_FILE_IO);
    EXPECT_TRUE(std::regex_match(whole.result.reason(), std::regex(c.decode_words))) << whole.result.reason();
    EXPECT_FALSE(whole.image) << "no buffer made";
    if (!c.load_words) continue;
    test::TempDir dir;
    test::write_file(dir.path("hostile"), c.bytes);
    Image small = Image::create(800, 600, PixelFormat::bgra8888);
    EXPECT_EQ(picture_load_any_native(dir.path("hostile").c_str(), small.get(), {}), ERROR_FILE_IO);
    EXPECT_TRUE(std::regex_match(error_reason(), std::regex(c.load_words))) << error_reason();
  }
}

TEST(DecodeMemory, EndlessScansAreRefusedAtTheirLimit) {
  // A small picture may have 256 scans; the 257th is refused.
  const Bytes fine = progressive_jpeg(24, 16, 1, 256);
  EXPECT_TRUE(decode(as_bytes(fine))) << decode(as_bytes(fine)).result.reason();
  const Bytes endless = progressive_jpeg(24, 16, 1, 400);
  const Decoded refused = decode(as_bytes(endless));
  EXPECT_EQ(refused.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(refused.result.reason(), "unsupported JPEG: more than 256 scans, the most one of 24 x 16 pixels may have");
  // A large one walks its coefficients each scan, whatever the clip: one of 8192 x 8192 grey
  // pixels holds 128 MiB of them and may have 64 scans.
  test::TempDir dir;
  test::write_file(dir.path("large.jpg"), restated(endless, 8192, 8192));
  Image small = Image::create(8, 8, PixelFormat::bgra8888);
  EXPECT_EQ(picture_load_any_native(dir.path("large.jpg").c_str(), small.get(), {}), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "unsupported JPEG: more than 64 scans, the most one of 8192 x 8192 pixels may have");
}

TEST(DecodeMemory, AnOrdinaryPictureIsRefusedUnderALimitItPassesAndDecodesWithEnough) {
  test::TempDir dir;
  Palette palette{};
  ASSERT_TRUE(save(Image::create(300, 20, PixelFormat::indexed8), dir.path("palette.png"), palette));
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t too_little;
    const char* limit;  // as the words name it
    int64_t enough;
  };
  const Case cases[] = {
      {"wide PNG", grey_png(100000, 2, 2), 256 << 10, "256 KiB", 2 << 20},
      {"palette PNG", test::read_file(dir.path("palette.png")), 100000, "97.6 KiB", 1 << 20},
      {"progressive JPEG", progressive_jpeg(1000, 600, 4), 4 << 20, "4 MiB", 16 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeLimits limits;
    limits.max_memory = c.too_little;
    const Decoded refused = decode(as_bytes(c.bytes), PixelFormat::bgra8888, limits);
    EXPECT_EQ(refused.result.error(), ERROR_FILE_IO);
    EXPECT_TRUE(std::regex_match(refused.result.reason(),
                                 std::regex(std::string("needs [0-9.]+ [KM]iB of memory to decode, over the ") +
                                            c.limit + " limit")))
        << refused.result.reason();
    EXPECT_FALSE(refused.image);
    limits.max_memory = c.enough;
    const Decoded decoded = decode(as_bytes(c.bytes), PixelFormat::bgra8888, limits);
    EXPECT_TRUE(decoded) << decoded.result.reason();
  }
}

}  // namespace
}  // namespace bp
