// JPEG decoding: pictures of every kind, written at test time with libjpeg, decode exactly as
// libjpeg's own full decode gives them (colours into 4-byte pixels, and into 2-byte pixels as
// the same colours from a 24-bit BMP); EXIF orientations turn them, a clip gives exactly the
// part of the whole, and cut or damaged files give their words.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <climits>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime_error.h"
#include "bildpuffer/bildpuffer.hpp"
#include "bmp_fixture.h"
#include "fuzz/jpeg_reference.h"
#include "image/picture_load.h"
#include "test_support.h"

namespace bp {
namespace {

// Builds JPEG bytes in memory, runs them through the library's decoder and compares whole pictures
// pixel by pixel. The encoder takes its colours from a fixed formula, so a failure repeats
// exactly. The bytes then go two ways, to a reference decode and to the code under test, and both
// results are brought into the same Pixels form so that a plain equality settles the matter.
// Expected pictures for turns and clips are derived from the reference with simple, separate pixel
// loops. The damage tests cut or hand-build byte streams and check the error, its text and the
// rows that survive.
struct JpegKind {
  const char* name;
  J_COLOR_SPACE stored;  // JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK
  int luma_h, luma_v;    // the first component's sampling (2, 2: 4:2:0)
  bool progressive;
  bool adobe;            // an Adobe marker (CMYK: inverted inks)
  int width, height;
};

// Each size leaves a partly filled coding unit at the right and bottom edges. 37 x 29 in 4:2:0
// uses 16 x 16 units, so 5 columns and 13 rows remain. Keep that when adding a kind, and keep the
// name usable as a file name.
const JpegKind kKinds[] = {
    {"grey", JCS_GRAYSCALE, 1, 1, false, false, 37, 29},
    {"ycbcr-420", JCS_YCbCr, 2, 2, false, false, 37, 29},
    {"ycbcr-444", JCS_YCbCr, 1, 1, false, false, 37, 29},
    {"ycbcr-422", JCS_YCbCr, 2, 1, false, false, 33, 18},
    {"progressive-420", JCS_YCbCr, 2, 2, true, false, 41, 35},
    {"progressive-grey", JCS_GRAYSCALE, 1, 1, true, false, 19, 23},
    {"cmyk-adobe", JCS_CMYK, 1, 1, false, true, 21, 17},
    {"cmyk-plain", JCS_CMYK, 1, 1, false, false, 21, 17},
    {"ycck", JCS_YCCK, 2, 2, false, true, 26, 19},
    {"wide-420", JCS_YCbCr, 2, 2, false, false, 300, 40},
};

// The span only borrows the vector's memory. A temporary vector is fine inside the decode call
// itself, since it lives until that full expression ends, but the span must not be stored.
std::span<const std::byte> as_bytes(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

// A photo-like sample: gradients, a soft bump and some noise, different in every channel.
uint8_t sample(int x, int y, int c) {
  // Unsigned arithmetic wraps by definition, and the shift keeps the top five bits, so the noise
  // is 0 to 31.
  const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u) >> 27;
  // A quarter of the squared distance from (15, 12). At (25, 12) it is 100 / 4 = 25, so the bump
  // adds 80 - 25 = 55; once it passes 80 nothing is added.
  const int bump = ((x - 15) * (x - 15) + (y - 12) * (y - 12)) / 4;
  // The sum may pass 255 and wraps, which puts hard edges among the gradients. At (15, 12) in
  // channel 0 it is 75 + 36 + 0 + 80 = 191 before the noise.
  return static_cast<uint8_t>((x * 5 + y * 3 * (c + 1) + c * 60 + (bump > 80 ? 0 : 80 - bump) + int(noise)) & 0xFF);
}

// An EXIF block holding only the orientation, big-endian for odd values and little-endian else.
std::vector<uint8_t> exif_block(int orientation) {
  const bool big = orientation % 2 == 1;
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  // Appends the low bytes of v in the block's byte order: put(0x10F, 2) gives 01 0F when
  // big-endian and 0F 01 when little-endian.
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (big ? bytes - 1 - i : i))));
  };
  // The byte-order mark, MM or II. Offsets in the block count from here, not from the Exif prefix
  // before it.
  b.push_back(big ? 'M' : 'I');
  b.push_back(big ? 'M' : 'I');
  put(42, 2);
  // The directory starts 8 bytes after the byte-order mark, right behind this header of 2 + 2 + 4
  // bytes.
  put(8, 4);
  put(2, 2);  // two entries: another tag first
  put(0x10F, 2), put(2, 2), put(1, 4), put(0, 4);
  // A 16-bit value sits in the first two bytes of its four-byte field, so it is written as two and
  // two. Written as one big-endian 4-byte number, orientation 3 would be read back as 0.
  put(0x112, 2), put(3, 2), put(1, 4), put(uint32_t(orientation), 2), put(0, 2);
  // A next-directory offset of 0 ends the chain.
  put(0, 4);
  return b;
}

// Orientation 0 writes no EXIF block at all. The standard error manager ends the process on a
// libjpeg error, so a bad JpegKind stops the test program instead of failing one test.
std::vector<uint8_t> encode(const JpegKind& k, int orientation = 0) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  // The error manager must be in place before the create call, which already reports through it.
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates the buffer itself and leaves it to the
  // caller to free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(k.width);
  c.image_height = JDIMENSION(k.height);
  const bool cmyk = k.stored == JCS_CMYK || k.stored == JCS_YCCK;
  c.input_components = k.stored == JCS_GRAYSCALE ? 1 : cmyk ? 4 : 3;
  // YCCK is fed as CMYK, and libjpeg converts it while encoding.
  c.in_color_space = k.stored == JCS_GRAYSCALE ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on the input colour space set above. This call and the next overwrite
  // markers and sampling factors, so the kind's own settings have to follow them.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, k.stored);
  // Choosing CMYK or YCCK switches the Adobe marker on, so cmyk-plain needs it switched off
  // explicitly.
  c.write_Adobe_marker = k.adobe ? TRUE : FALSE;
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = k.luma_h;
  c.comp_info[0].v_samp_factor = k.luma_v;
  // The other components get 1 x 1 sampling. For YCCK this also lowers the black channel, which
  // libjpeg would otherwise sample 2 x 2 like the first.
  for (int i = 1; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  // The scan script is built from the component count and colour space, so both must be final by
  // now.
  if (k.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (orientation) {
    const std::vector<uint8_t> exif = exif_block(orientation);
    // Extra markers are accepted only between the start of compression and the first scanline.
    // libjpeg adds the marker code and length itself.
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  }
  std::vector<uint8_t> row(size_t(k.width) * size_t(c.input_components));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < k.width; ++x) {
      for (int ch = 0; ch < c.input_components; ++ch) {
        row[size_t(x * c.input_components + ch)] = sample(x, int(c.next_scanline), ch);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing flushes the last data and sets out and size to their final values, so the copy below
  // must come after it.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

// A picture as rows of 0xAARRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> p;
  // No bounds check: callers keep x and y inside the picture. With width 37, at(3, 2) reads p[77].
  uint32_t at(int x, int y) const { return p[size_t(y) * size_t(width) + size_t(x)]; }
  bool operator==(const Pixels&) const = default;
};

// libjpeg's own decode of the whole picture (fuzz/jpeg_reference.h).
Pixels reference(const std::vector<uint8_t>& bytes) {
  fuzz::JpegPixels whole;
  if (!fuzz::jpeg_reference(bytes.data(), bytes.size(), INT64_MAX, whole)) {
    // ADD_FAILURE records the failure without leaving the function, which has to return a value;
    // the caller goes on with an empty picture.
    ADD_FAILURE() << "libjpeg refuses the picture";
    return {};
  }
  return {int(whole.width), int(whole.height), std::move(whole.argb)};
}

// Expects 4-byte pixels. Going through row() keeps any padding between rows out of the comparison,
// and memcpy reads each pixel without relying on alignment.
Pixels pixels_of(const Image& image) {
  const Geometry g = image.geometry();
  Pixels out{g.width, g.height, {}};
  for (int y = 0; y < g.height; ++y) {
    auto row = image.row(y);
    for (int x = 0; x < g.width; ++x) {
      uint32_t v;
      std::memcpy(&v, row.data() + 4 * x, 4);
      out.p.push_back(v);
    }
  }
  return out;
}

// The shown picture for an EXIF orientation, made of mirrors, flips and a transpose.
Pixels turned(const Pixels& s, int orientation) {
  auto mirror = [](const Pixels& a) {
    Pixels b = a;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) b.p[size_t(y * a.width + x)] = a.at(a.width - 1 - x, y);
    return b;
  };
  auto flip = [](const Pixels& a) {
    Pixels b = a;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) b.p[size_t(y * a.width + x)] = a.at(x, a.height - 1 - y);
    return b;
  };
  auto transpose = [](const Pixels& a) {
    // Width and height swap, so 37 x 29 becomes 29 x 37, and the copy cannot start from a as in
    // the two helpers above.
    Pixels b{a.height, a.width, std::vector<uint32_t>(a.p.size())};
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) b.p[size_t(y * b.width + x)] = a.at(y, x);
    return b;
  };
  switch (orientation) {
    case 2: return mirror(s);
    case 3: return mirror(flip(s));
    case 4: return flip(s);
    case 5: return transpose(s);
    // The transpose has to come first. Mirroring afterwards brings the stored bottom left to the
    // top left, a clockwise quarter turn; mirroring before it would give orientation 8 instead.
    case 6: return mirror(transpose(s));
    case 7: return mirror(flip(transpose(s)));
    case 8: return flip(transpose(s));
    default: return s;
  }
}

// The requested size must fit inside s, because at() checks nothing; callers clamp it first.
Pixels top_left(const Pixels& s, int width, int height) {
  Pixels out{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.p.push_back(s.at(x, y));
  return out;
}

TEST(JpegRead, EveryKindDecodesAsLibjpegsOwnFullDecode) {
  test::TempDir dir;
  for (const JpegKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> bytes = encode(k);
    const Pixels expected = reference(bytes);
    const Decoded from_memory = decode(as_bytes(bytes));
    ASSERT_EQ(from_memory.result.error(), ERROR_OK) << from_memory.result.reason();
    EXPECT_TRUE(pixels_of(from_memory.image) == expected);

    const std::string path = dir.path(std::string(k.name) + ".jpg");
    test::write_file(path, bytes);
    const Decoded from_file = decode(path);
    EXPECT_TRUE(pixels_of(from_file.image) == expected);
    PictureInfo info;
    ASSERT_EQ(picture_info_native(path.c_str(), &info), ERROR_OK);
    EXPECT_EQ(info.kind, PictureKind::jpeg);
    EXPECT_EQ(info.width, k.width);
    EXPECT_EQ(info.height, k.height);
    // Eight bits for each stored component: one for grey, three for YCbCr, four for both ink
    // kinds.
    EXPECT_EQ(info.bits, k.stored == JCS_GRAYSCALE ? 8 : k.stored == JCS_YCbCr ? 24 : 32);
    EXPECT_EQ(info.orientation, 1);

    // 2-byte pixels as the same colours give them from a 24-bit BMP; 1-byte pixels refused.
    std::vector<std::vector<uint32_t>> rows(size_t(expected.height));
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x) rows[size_t(y)].push_back(expected.at(x, y) & 0xFFFFFF);
    test::BmpFields bmp;
    bmp.width = expected.width;
    bmp.height = expected.height;
    bmp.pixels = test::bmp_rows(24, rows);
    // The expected 2-byte pixels come from the library's own BMP path, so this shows that the two
    // formats agree, not that the conversion itself is right.
    const Decoded as_bmp = decode(as_bytes(test::bmp_bytes(bmp)), PixelFormat::rgb565);
    const Decoded as_565 = decode(as_bytes(bytes), PixelFormat::rgb565);
    ASSERT_EQ(as_565.result.error(), ERROR_OK);
    for (int y = 0; y < expected.height; ++y) {
      ASSERT_TRUE(std::ranges::equal(as_565.image.row(y), as_bmp.image.row(y))) << "row " << y;
    }
    EXPECT_EQ(decode(as_bytes(bytes), PixelFormat::indexed8).result.error(), ERROR_ILLEGAL_FUNCTION_CALL);
  }
}

TEST(JpegRead, CmykInksBecomeTheirColours) {
  // Adobe's inverted inks: cyan alone (stored 0 in C, 255 elsewhere) is cyan; no black ink is white.
  JpegKind k{"cmyk", JCS_CMYK, 1, 1, false, true, 16, 16};
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // Quality 100 keeps rounding small, and the colour change at x = 8 falls on a block border, so
  // every 8 x 8 block is flat and no ringing blurs the result.
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(64);
  for (int x = 0; x < 16; ++x) {
    const uint8_t inks[4] = {uint8_t(x < 8 ? 0 : 255), 255, 255, 255};
    std::memcpy(&row[size_t(x) * 4], inks, 4);
  }
  while (c.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  const Decoded d = decode(as_bytes(bytes));
  ASSERT_EQ(d.result.error(), ERROR_OK) << d.result.reason();
  const Pixels p = pixels_of(d.image);
  // Compares the four bytes separately, alpha included, and allows a difference of 3 in each for
  // coding loss.
  auto near = [](uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8)
      if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
    return true;
  };
  EXPECT_TRUE(near(p.at(2, 8), 0xFF00FFFF)) << std::hex << p.at(2, 8);
  EXPECT_TRUE(near(p.at(13, 8), 0xFFFFFFFF)) << std::hex << p.at(13, 8);
  (void)k;
}

TEST(JpegRead, OrientationsTurnThePictureUnlessTheStoredOrderIsKept) {
  test::TempDir dir;
  // Unequal sides make a missing quarter turn show up in the size, and the partly filled edge
  // units become the first rows or columns in some turns.
  const JpegKind k{"ycbcr-420", JCS_YCbCr, 2, 2, false, false, 37, 29};
  const JpegKind p{"progressive", JCS_YCbCr, 2, 2, true, false, 37, 29};
  for (const JpegKind* kind : {&k, &p}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(kind->name) + " orientation " + std::to_string(orientation));
      const std::vector<uint8_t> bytes = encode(*kind, orientation);
      const Pixels stored = reference(bytes);
      const Pixels shown = turned(stored, orientation);
      const std::string path = dir.path("o.jpg");
      test::write_file(path, bytes);
      PictureInfo info;
      ASSERT_EQ(picture_info_native(path.c_str(), &info), ERROR_OK);
      EXPECT_EQ(info.orientation, orientation);
      // Holds for orientations 5 to 8 too, although the picture shown is then 29 wide.
      EXPECT_EQ(info.width, 37);  // as stored

      const Decoded d = decode(path);
      ASSERT_EQ(d.result.error(), ERROR_OK) << d.result.reason();
      EXPECT_TRUE(pixels_of(d.image) == shown);
      // The final true asks for the stored order, so the EXIF turn must not be applied.
      const Decoded kept = decode(as_bytes(bytes), PixelFormat::bgra8888, {int64_t{1} << 28, true});
      EXPECT_TRUE(pixels_of(kept.image) == stored);

      // A buffer smaller than the picture takes exactly the top left of what is shown: rows
      // skipped and columns cropped by libjpeg where the turn puts them.
      for (auto [w, h] : {std::pair{20, 13}, std::pair{9, 27}, std::pair{31, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image small = Image::create(w, h, PixelFormat::bgra8888);
        ASSERT_EQ(picture_load_any_native(path.c_str(), small.get(), {nullptr, 1, false}), ERROR_OK) << error_reason();
        // After a quarter turn the picture is 29 wide, so the 31 x 5 buffer is wider than it. Only
        // the overlap is compared; the buffer's last two columns are not checked.
        const int kept_w = std::min(w, shown.width), kept_h = std::min(h, shown.height);
        EXPECT_TRUE(top_left(pixels_of(small), kept_w, kept_h) == top_left(shown, kept_w, kept_h));
      }
    }
  }
}

TEST(JpegRead, CutAndDamagedFilesGiveTheirWords) {
  const JpegKind baseline{"baseline", JCS_YCbCr, 2, 2, false, false, 64, 96};
  const JpegKind progressive{"progressive", JCS_YCbCr, 2, 2, true, false, 64, 96};
  const std::vector<uint8_t> whole = encode(baseline);
  const Pixels expected = reference(whole);

  // Sixty percent of the bytes keeps the headers and some of the six 16-row bands, so the decode
  // yields both an error and a partial picture.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
  const Decoded d = decode(as_bytes(cut));
  EXPECT_EQ(d.result.error(), ERROR_FILE_IO);
  std::smatch m;
  // The match results point into this string, so it must be a named variable that outlives m.
  const std::string reason = d.result.reason();
  ASSERT_TRUE(std::regex_match(reason, m, std::regex("truncated: (\\d+) of 96 rows present"))) << reason;
  const int present = std::stoi(m[1]);
  EXPECT_GT(present, 16);
  EXPECT_LT(present, 96);
  // The rows called present are the whole picture's.
  const Pixels got = pixels_of(d.image);
  EXPECT_TRUE(top_left(got, 64, present) == top_left(expected, 64, present));

  // A buffer that keeps only rows the file holds loads them without a word.
  test::TempDir dir;
  test::write_file(dir.path("cut.jpg"), cut);
  // Eight rows lie within the first 16-row band, and the check above has shown that more than 16
  // rows are present.
  Image top = Image::create(64, 8, PixelFormat::bgra8888);
  EXPECT_EQ(picture_load_any_native(dir.path("cut.jpg").c_str(), top.get(), {nullptr, 1, false}), ERROR_OK);
  EXPECT_TRUE(pixels_of(top) == top_left(expected, 64, 8));

  const std::vector<uint8_t> scans = encode(progressive);
  const std::vector<uint8_t> cut_scans(scans.begin(), scans.begin() + long(scans.size() / 2));
  // Progressive scans each refine the picture as a whole, so the message names scans and gives no
  // row count.
  EXPECT_EQ(decode(as_bytes(cut_scans)).result.reason(), "truncated: scans cut short");

  struct Case {
    std::vector<uint8_t> bytes;
    const char* words;
  };
  std::vector<uint8_t> no_frame = {0xFF, 0xD8, 0xFF, 0xD9};
  // Forty bytes end inside the first quantization table: the start marker and JFIF segment take
  // 20, and the table's segment runs 69 more.
  std::vector<uint8_t> header_cut(whole.begin(), whole.begin() + 40);
  std::vector<uint8_t> bad_marker = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01};  // a length below its own 2 bytes
  // The zero padding makes the bad length the fault that is met, not the end of the data.
  bad_marker.resize(64);
  // Valid headers of kinds libjpeg does not decode: a frame (of 1 x 1 pixels, one component) with
  // the given start-of-frame marker and sample precision, then the first scan's header.
  auto frame = [](uint8_t marker, uint8_t precision) {
    // The frame length 11 is 2 for itself, 1 precision, 2 height, 2 width, 1 count and 3 for the
    // component; the scan length 8 is 2 + 1 + 2 + 3.
    return std::vector<uint8_t>{0xFF, 0xD8, 0xFF, marker, 0, 11, precision, 0, 1, 0, 1, 1, 1, 0x11, 0,
                                0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9};
  };
  // The words are regular expressions matched against the whole reason, hence the escaped
  // parentheses; .* leaves the detail after the prefix open.
  for (const Case& c : {Case{no_frame, "damaged JPEG: .*"}, Case{header_cut, "truncated JPEG header"},
                        Case{bad_marker, "damaged JPEG: .*"},
                        Case{frame(0xC1, 12), "unsupported JPEG: 12-bit samples"},
                        Case{frame(0xC3, 8), "unsupported JPEG: lossless coding \\(SOF3\\)"},
                        Case{frame(0xC5, 8), "unsupported JPEG: hierarchical coding \\(SOF5\\)"}}) {
    const Decoded bad = decode(as_bytes(c.bytes));
    EXPECT_EQ(bad.result.error(), ERROR_FILE_IO);
    EXPECT_TRUE(std::regex_match(bad.result.reason(), std::regex(c.words))) << bad.result.reason();
    // Unlike the cut picture above, a file that fails at its headers gives no image at all.
    EXPECT_FALSE(bad.image);
  }
}

}  // namespace
}  // namespace bp
