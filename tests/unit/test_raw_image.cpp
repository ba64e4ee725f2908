// Raw image files: the buffer and screen payloads, the palette trailer, the short form, files
// that end early, failed writes, and stored headers that would describe more than the
// destination's memory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "image/raw_image.h"
#include "platform/file.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"
#include "test_support.h"

namespace bp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::load;
using test::read_file;
using test::save;
using test::ScreenTest;
using test::TempDir;
using test::type7_header;
using test::whole_size;
using test::write_file;
using test::write_file;

// An empty subclass gives the tests on plain buffers a suite name of their own while they keep the
// ScreenTest set-up. Tests that read or write screen pages use RawScreen further down.
class RawImageTest : public ScreenTest {};

// Appends the low byte first, whatever the host's byte order, as the file's length field needs it:
// 0x001D4C20 becomes 20 4C 1D 00.
void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A long-form file: 0xFE, the length field, then the payload bytes given.
Bytes long_form(uint32_t length, const Bytes& payload) {
  // The length is written as given and not checked against the payload, so a case can announce 100
  // bytes and supply 40, or announce 0xFFFFFFFF.
  Bytes b{0xFE};
  put_u32(b, length);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

const uint8_t* bytes_of(const ImageBuffer* image) { return static_cast<const uint8_t*>(image); }

TEST_F(RawImageTest, MainSequenceBufferSavesAs1920037BytesAndLoadsBackExactly) {
  TempDir dir;
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));
  ASSERT_NE(image, nullptr);
  int32_t size = whole_size(image);
  // 32 header bytes plus 600 rows of 800 * 4 = 3200 bytes. The file adds the marker and a 4-byte
  // length, hence 1920037.
  ASSERT_EQ(size, 1920032);

  EXPECT_EQ(save(dir.path("beispiel.bsv"), image, static_cast<uint32_t>(size)), ERROR_OK);
  Bytes file = read_file(dir.path("beispiel.bsv"));
  ASSERT_EQ(file.size(), 1920037u);
  // The marker, the length 0x001D4C20, then the header's words: type 7, 4 bytes a pixel, width
  // 0x320 = 800, height 0x258 = 600, pitch 0xC80 = 3200. That is 5 + 20 = 25 bytes.
  const Bytes start{0xFE, 0x20, 0x4C, 0x1D, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                    0x20, 0x03, 0x00, 0x00, 0x58, 0x02, 0x00, 0x00, 0x80, 0x0C, 0x00, 0x00};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), file.begin()));
  // The last 12 of the 32 header bytes are zero; the pixels begin at file offset 5 + 32 = 37.
  EXPECT_TRUE(std::all_of(file.begin() + 25, file.begin() + 37, [](uint8_t b) { return b == 0; }));
  for (size_t i = 37; i < file.size(); i += 4) ASSERT_EQ(image_read_u32(file.data(), i), 0xFFFF00FFu) << i;

  // Made in another colour than the source, so the comparison below can only succeed if the load
  // really replaced the pixels.
  ImageBuffer* copy = image_create(800, 600, 0x01020304, 32, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(load(dir.path("beispiel.bsv"), copy), ERROR_OK);
  EXPECT_EQ(std::memcmp(copy, image, 1920032), 0);
  image_destroy(copy);
  image_destroy(image);
}

TEST_F(RawImageTest, SmallerPictureLoadsIntoALargerBufferAndTakesItsGeometry) {
  TempDir dir;
  ImageBuffer* small = image_create(100, 100, 0x00ABCDEF, 32, 0);
  ImageBuffer* large = image_create(800, 600, 0, 0, -1);
  ASSERT_TRUE(small && large);
  ASSERT_EQ(save(dir.path("small.bsv"), small, static_cast<uint32_t>(whole_size(small))), ERROR_OK);
  EXPECT_EQ(load(dir.path("small.bsv"), large), ERROR_OK);
  // The small picture's rows lie packed at its own pitch of 400, not spread out at the large
  // buffer's 3200, so header and rows compare as one block.
  EXPECT_EQ(std::memcmp(large, small, 32 + 100 * 400), 0);
  // The size now comes from the loaded header: 40032 bytes, although the memory behind the pointer
  // is still that of an 800 x 600 image.
  EXPECT_EQ(whole_size(large), 32 + 100 * 400);
  image_destroy(small);
  image_destroy(large);
}

// Files read into an 800 x 600 buffer of 4-byte pixels, whose bytes outside what the file
// held must stay as they were.
struct LoadCase {
  // Shown when a case fails. The test names carry only the index, so this text is what identifies
  // the row.
  const char* what;
  Bytes file;
  int32_t result;
  size_t loaded;  // bytes of the file's payload that land at the buffer's start
};

// Consecutive byte values from `first`, wrapping after 255. Starting at 1 keeps short runs
// distinct from zeroed memory: counting(3) is 1, 2, 3.
Bytes counting(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n must not exceed the size of b; the range is taken without a check.
Bytes first(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

std::vector<LoadCase> load_cases() {
  // 16 bytes hold the type, the pixel size, the width and the height, but stop before the pitch.
  // The 0 given here therefore never reaches a file, and a 10 x 5 picture at the buffer's pitch of
  // 3200 still fits.
  Bytes header16 = first(type7_header(4, 10, 5, 0), 16);  // the buffer's own pitch stays
  // A file that ends early is no error once its length field is complete: of 100 announced bytes,
  // the 32 of the header and 8 of pixels arrive and the load succeeds. A length of 0 or an
  // incomplete length field is a file error that loads nothing.
  return {
      {"short form: four skipped bytes, 16-bit length",
       concat({0xFD, 0x00, 0xA0, 0x00, 0x00, 0x10, 0x00}, header16), ERROR_OK, 16},
      {"short form with more bytes than its length", concat(concat({0xFD, 1, 2, 3, 4, 0x10, 0x00}, header16), {9, 9}),
       ERROR_OK, 16},
      {"length 100 with 40 payload bytes", long_form(100, concat(type7_header(4, 2, 2, 16), counting(8))), ERROR_OK, 40},
      {"file ends inside the header", long_form(100, header16), ERROR_OK, 16},
      {"length field only", long_form(100, {}), ERROR_OK, 0},
      {"length 0 is a read of nothing", long_form(0, type7_header(4, 1, 1, 16)), ERROR_FILE_IO, 0},
      {"length field cut short", {0xFE, 0x20, 0x00}, ERROR_FILE_IO, 0},
      {"short-form length cut short", {0xFD, 0, 0, 0, 0, 0x10}, ERROR_FILE_IO, 0},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class RawLoadCases : public ScreenTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RawLoadCases, LoadsWhatTheFileHolds) {
  const LoadCase& c = GetParam();
  TempDir dir;
  write_file(dir.path("picture.bsv"), c.file);
  ImageBuffer* image = image_create(800, 600, 0x5A5A5A5A, 32, 0);
  ASSERT_NE(image, nullptr);
  // Taken before the load and covering header and rows, so that the comparison at the end also
  // catches a write outside the loaded bytes.
  Bytes before(bytes_of(image), bytes_of(image) + 1920032);

  EXPECT_EQ(load(dir.path("picture.bsv"), image), c.result);
  EXPECT_EQ(error_get(), c.result);
  // The short form has the marker, four skipped bytes and a 16-bit length, 7 bytes together; the
  // long form has the marker and a 32-bit length, 5 bytes.
  size_t payload_start = c.file[0] == 0xFD ? 7 : 5;
  Bytes expected = before;
  std::copy_n(c.file.begin() + static_cast<std::ptrdiff_t>(payload_start), c.loaded, expected.begin());
  EXPECT_EQ(std::memcmp(image, expected.data(), expected.size()), 0);
  image_destroy(image);
}

// Names come from the index because the descriptions contain spaces and punctuation, which test
// names may not. A row inserted in the middle renumbers the cases behind it.
INSTANTIATE_TEST_SUITE_P(Table, RawLoadCases, ::testing::ValuesIn(load_cases()),
                         [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

// Payloads an 800 x 600 x 4 buffer cannot take: longer than the buffer, or leaving it a header
// that describes memory it does not have, or no usable header at all.
struct RefusalCase {
  const char* what;
  Bytes file;
  // Not owned: it points to a string literal or to the static buffers of refusal_cases, so the
  // text outlives the call that built the table.
  const char* words;
};

// `capacity` is the size of the allocation with its alignment spare, `whole` the size that the
// header describes. The expected words name the latter, 1920032, even where the length exceeds the
// former.
std::vector<RefusalCase> refusal_cases(int64_t capacity, int32_t whole) {
  auto cap = static_cast<uint32_t>(capacity);
  // The first 16-bit word is width * 8 + bytes per pixel: 0xFFFC = 8191 * 8 + 4. With 100 rows
  // that makes 4 + 8191 * 4 * 100 = 3276404 bytes, more than the buffer's 1920032.
  Bytes legacy_too_big{0xFC, 0xFF, 100, 0};  // 8191 x 100 at 4 bytes
  const char* kTooLong = "raw payload of %u bytes is larger than the buffer (1920032)";
  const char* kBeyond = "raw image header describes more than the buffer holds";
  const char* kPixelSize = "raw image header of an unknown pixel size";
  // Static because the returned cases keep pointers into it. A second call writes the same three
  // buffers again, so tables from calls with different sizes must not be used side by side.
  static char too_long[3][96];
  const uint32_t lengths[3] = {cap + 1, 0xFFFFFFFFu, static_cast<uint32_t>(whole) + 1};
  for (int i = 0; i < 3; ++i) std::snprintf(too_long[i], sizeof too_long[i], kTooLong, lengths[i]);
  // One row too many needs 32 + 601 * 3200 = 1923232 bytes. With width 0 and pitch 0 the product
  // of height and pitch is 0, so the row count needs a bound of its own. In the last row, 41 06
  // over the type word 7 leaves 41 06 00 00: a legacy header 200 wide and 0 high.
  return {
      {"length beyond the buffer", long_form(cap + 1, type7_header(4, 1, 1, 16)), too_long[0]},
      {"largest length", long_form(0xFFFFFFFFu, type7_header(4, 1, 1, 16)), too_long[1]},
      // image_create's alignment spare behind the rows belongs to no image.
      {"length into the alignment spare", long_form(lengths[2], type7_header(4, 1, 1, 16)), too_long[2]},
      {"one row too many", long_form(64, type7_header(4, 800, 601, 3200)), kBeyond},
      {"pitch shorter than a row", long_form(64, type7_header(4, 800, 1, 16)), kBeyond},
      {"fields that overflow 32 bits", long_form(64, type7_header(4, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)), kBeyond},
      {"largest height and pitch", long_form(64, type7_header(1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu)), kBeyond},
      {"empty rows, more of them than the buffer has bytes", long_form(64, type7_header(4, 0, 0x7FFFFFFF, 0)),
       kBeyond},
      {"legacy header beyond the buffer", long_form(8, concat(legacy_too_big, {1, 2, 3, 4})), kBeyond},
      // Only the first 16 stored bytes arrive; with the buffer's own pitch of 3200 they would
      // describe 65535 rows.
      {"file ends inside a header that would not fit", long_form(32, first(type7_header(4, 800, 65535, 0), 16)),
       kBeyond},
      {"first word 0", long_form(32, Bytes(32, 0)), "raw image header of no known type"},
      {"type 7 of 3 bytes per pixel", long_form(32, type7_header(3, 10, 10, 32)), kPixelSize},
      {"type 7 of 0 bytes per pixel", long_form(32, type7_header(0, 10, 10, 16)), kPixelSize},
      {"legacy header of 0 bytes per pixel", long_form(4, {0x50, 0, 2, 0}), kPixelSize},
      {"legacy header of 5 bytes per pixel", long_form(4, {0x55, 0, 2, 0}), kPixelSize},
      // Two bytes over the type word: a legacy header whose height is what was left of it.
      {"payload shorter than the header it replaces", long_form(2, {0x41, 0x06}),
       "raw payload shorter than the image header it replaces"},
  };
}

TEST_F(RawImageTest, PayloadsThatDoNotFitOrLeaveNoUsableHeaderAreRefusedUnread) {
  TempDir dir;
  ImageBuffer* image = image_create(800, 600, 0x5A5A5A5A, 32, 0);
  ASSERT_NE(image, nullptr);
  Bytes before(bytes_of(image), bytes_of(image) + 1920032);
  // The sizes are read once, before the first load. One image serves the whole table because a
  // refused load leaves it untouched.
  for (const RefusalCase& c : refusal_cases(image_capacity(image), whole_size(image))) {
    write_file(dir.path("picture.bsv"), c.file);
    EXPECT_EQ(load(dir.path("picture.bsv"), image), ERROR_FILE_IO) << c.what;
    EXPECT_STREQ(error_reason(), c.words) << c.what;
    // ASSERT rather than EXPECT: once a refused load has changed the header, the cases after it
    // would be measured against the wrong picture.
    ASSERT_EQ(std::memcmp(image, before.data(), before.size()), 0) << c.what;
  }
  // The whole size image_info reports is taken.
  write_file(dir.path("picture.bsv"), long_form(1920032, Bytes(before.begin(), before.end())));
  // Exactly 1920032 bytes pass, while the table above has 1920033 refused.
  EXPECT_EQ(load(dir.path("picture.bsv"), image), ERROR_OK);
  image_destroy(image);
}

// Part of a type-7 header over memory that holds another kind: the rest of it would be pixels.
TEST_F(RawImageTest, PartOfAHeaderOverAHeaderOfAnotherKindIsRefused) {
  TempDir dir;
  Bytes memory(64, 0xEE);
  const Bytes legacy_2x3{0x14, 0x00, 3, 0};
  std::copy(legacy_2x3.begin(), legacy_2x3.end(), memory.begin());
  const Bytes before = memory;
  // The first 16 bytes of a type-7 header, without the pitch. Over a buffer that already holds
  // type 7 such a part is accepted, because the old pitch completes it; here bytes 16 to 19 are
  // 0xEE filler.
  write_file(dir.path("part.bsv"), long_form(16, first(type7_header(4, 1, 1, 16), 16)));
  // The stated 64 bytes leave room for the 16 of the payload, so the refusal comes from the mixed
  // header and not from the size.
  EXPECT_EQ(load(dir.path("part.bsv"), memory.data(), nullptr, 64), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "raw payload shorter than the image header it replaces");
  EXPECT_EQ(memory, before);
}

TEST_F(RawImageTest, LegacyHeadersMustFitAtTheScreensPixelSizeToo) {
  TempDir dir;
  ImageBuffer* image = image_create(100, 100, 0, 32, 0);  // 40,032 bytes
  ASSERT_NE(image, nullptr);
  // 200 x 100 at 1 byte: 20,004 bytes by its own pixel size, 80,004 when drawn into at 4.
  write_file(dir.path("picture.bsv"), long_form(4, {0x41, 0x06, 100, 0}));
  EXPECT_EQ(load(dir.path("picture.bsv"), image), ERROR_FILE_IO);
  // The type word is still 7, so the refused legacy header never reached the buffer.
  EXPECT_EQ(image_read_u32(image, 0), 7u);
  // 100 x 100 at 1 byte fits at 4 too.
  write_file(dir.path("picture.bsv"), long_form(4, {0x21, 0x03, 100, 0}));
  // 4 + 100 * 100 * 4 = 40004 bytes, within the buffer's 40032. The size reported afterwards
  // counts the picture's own 1 byte a pixel.
  EXPECT_EQ(load(dir.path("picture.bsv"), image), ERROR_OK);
  EXPECT_EQ(whole_size(image), 4 + 100 * 100);
  image_destroy(image);
}

// Memory the library did not make: the caller states its size, or its present header is all
// that vouches for it.
TEST_F(RawImageTest, CallersMemoryIsTrustedOnlyAsFarAsStatedOrDescribed) {
  TempDir dir;
  const Bytes legacy_2x3{0x14, 0x00, 3, 0};  // 2 x 3 at 4 bytes: 28 bytes
  Bytes memory(64, 0xEE);

  // The header has to be in memory before the first load: with no size stated, it is what allows
  // 28 bytes.
  std::copy(legacy_2x3.begin(), legacy_2x3.end(), memory.begin());
  write_file(dir.path("fits.bsv"), long_form(28, concat(legacy_2x3, counting(24))));
  write_file(dir.path("longer.bsv"), long_form(29, concat(legacy_2x3, counting(25))));
  EXPECT_EQ(load(dir.path("fits.bsv"), memory.data()), ERROR_OK);
  // Offset 27 is the last byte of the picture and takes the 24th counting value. The byte behind
  // it must stay 0xEE until a size of 29 is stated.
  EXPECT_EQ(memory[27], 24);
  EXPECT_EQ(load(dir.path("longer.bsv"), memory.data()), ERROR_FILE_IO);
  EXPECT_EQ(memory[28], 0xEE);
  EXPECT_EQ(load(dir.path("longer.bsv"), memory.data(), nullptr, 29), ERROR_OK);
  EXPECT_EQ(memory[28], 25);

  // A stated size below what the library knows does not widen it, and vice versa.
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  write_file(dir.path("type7.bsv"), long_form(96, type7_header(4, 4, 4, 16)));
  // The image has 32 + 4 * 16 = 96 bytes, so a stated size of 95 is one short of the payload's
  // length.
  EXPECT_EQ(load(dir.path("type7.bsv"), image, nullptr, 95), ERROR_FILE_IO);
  EXPECT_EQ(load(dir.path("type7.bsv"), image, nullptr, 1 << 20), ERROR_OK);
  image_destroy(image);

  // Memory whose first word is 0 describes nothing.
  Bytes blank(64, 0);
  EXPECT_EQ(load(dir.path("fits.bsv"), blank.data()), ERROR_FILE_IO);
  EXPECT_EQ(blank, Bytes(64, 0));
}

TEST_F(RawImageTest, FailedReadThatIsNotTheEndOfTheFileIsAFileError) {
  TempDir dir;
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(save(dir.path("picture.bsv"), image, 96), ERROR_OK);
  // The file has 5 + 96 = 101 bytes. The budgets run out in the length field, in the header and in
  // the pixels. A file that merely ends at such places behind its length field would load with
  // ERROR_OK.
  for (int64_t budget : {3, 20, 60}) {
    file_faults_set(FileFaults{.read_budget = budget});
    // EXPECT lets the loop go on after a failure, so the clear below still runs and the fault does
    // not leak into later tests.
    EXPECT_EQ(load(dir.path("picture.bsv"), image), ERROR_FILE_IO) << budget;
    file_faults_clear();
  }
  image_destroy(image);
}

TEST_F(RawImageTest, FailedWritesAreFileErrors) {
  TempDir dir;
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  // Nothing written, the length field incomplete, the payload not begun, the payload cut, and one
  // byte missing from the 101.
  for (int64_t budget : {0, 4, 5, 50, 100}) {
    file_faults_set(FileFaults{.write_budget = budget});
    EXPECT_EQ(save(dir.path("picture.bsv"), image, 96), ERROR_FILE_IO) << budget;
    file_faults_clear();
  }
  // 1 + 4 + 96 bytes: the smallest budget with which the save succeeds.
  file_faults_set(FileFaults{.write_budget = 101});
  EXPECT_EQ(save(dir.path("picture.bsv"), image, 96), ERROR_OK);
  file_faults_clear();
  image_destroy(image);
}

// The screen as source and destination.

class RawScreen : public ScreenTest {
 protected:
  // Needs an open screen. It fills page 0 over its full pitch with consecutive values that wrap
  // after 255, and writes the memory directly, without marking rows dirty.
  void fill_page(uint8_t first = 1) {
    GraphicsScreen* s = screen_current();
    size_t n = static_cast<size_t>(s->height) * static_cast<size_t>(s->pitch);
    for (size_t i = 0; i < n; ++i) s->pages[0][i] = static_cast<uint8_t>(first + i);
  }
  // A copy of page 0 whichever page is being drawn on; a test of another page has to read pages[1]
  // itself.
  Bytes page() {
    GraphicsScreen* s = screen_current();
    return Bytes(s->pages[0], s->pages[0] + static_cast<size_t>(s->height) * static_cast<size_t>(s->pitch));
  }
  TempDir dir;
};

TEST_F(RawScreen, SizeBeyondThePageWritesOnePageAndTheTrailerDirectlyBehind) {
  open_screen(4, 3, 8);
  fill_page();
  // Red is the low byte, so this is blue 0xFC, green 0x80, red 0. The low two bits of each part
  // are clear, which lets the colour survive the 6-bit trailer unchanged.
  screen_current()->device_palette[5] = 0x00FC8000;
  ASSERT_EQ(save(dir.path("screen.bsv"), nullptr, 1000), ERROR_OK);
  Bytes file = read_file(dir.path("screen.bsv"));
  ASSERT_EQ(file.size(), 5u + 12 + 768);
  // The length field keeps the 1000 that was asked for, although only the 12 bytes of the page
  // follow. A load has to limit it to the page in the same way to find the trailer at offset 17.
  EXPECT_EQ(image_read_u32(file.data(), 1), 1000u);
  EXPECT_TRUE(std::equal(file.begin() + 5, file.begin() + 17, page().begin()));
  // Entry 5 starts 5 * 3 = 15 bytes into the trailer. Its parts are stored red, green, blue and
  // divided by 4: 0x80 becomes 0x20 and 0xFC becomes 0x3F.
  EXPECT_EQ(Bytes(file.begin() + 17 + 15, file.begin() + 17 + 18), (Bytes{0x00, 0x20, 0x3F}));

  // Loading it back restores page and palette; the page is the visible one, so every row is dirty.
  GraphicsScreen* s = screen_current();
  // Palette entry, page and row marks are cleared first, so the checks below can only pass through
  // the load.
  s->device_palette[5] = 0;
  std::fill_n(s->pages[0], 12, 0);
  std::fill_n(s->dirty_rows, 3, 0);
  EXPECT_EQ(load(dir.path("screen.bsv"), nullptr), ERROR_OK);
  EXPECT_EQ(s->device_palette[5], 0x00FC8000u);
  EXPECT_TRUE(std::equal(file.begin() + 5, file.begin() + 17, page().begin()));
  EXPECT_EQ(Bytes(s->dirty_rows, s->dirty_rows + 3), Bytes(3, 1));
  EXPECT_TRUE(test::screen_lock_free());
}

TEST_F(RawScreen, CallersPaletteArrayIsWrittenAndFilledUnchanged) {
  open_screen(2, 2, 4);
  uint32_t palette[16];
  // Red i, green 2i, blue 3i. The largest part is 3 * 15 = 45, within the trailer's range of 0 to
  // 63.
  for (uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x030201u;
  ASSERT_EQ(save(dir.path("screen.bsv"), nullptr, 4, palette), ERROR_OK);
  Bytes file = read_file(dir.path("screen.bsv"));
  ASSERT_EQ(file.size(), 5u + 4 + 48);
  // 4 page bytes and 16 * 3 palette bytes follow the 5 at the front. Entry 15 is stored as 15, 30,
  // 45: a caller's array holds 6-bit parts already and is not divided by 4 as the device palette
  // is.
  EXPECT_EQ(Bytes(file.begin() + 9 + 3 * 15, file.end()), (Bytes{15, 30, 45}));

  uint32_t loaded[16] = {};
  uint32_t device_before = screen_current()->device_palette[15];
  EXPECT_EQ(load(dir.path("screen.bsv"), nullptr, loaded), ERROR_OK);
  EXPECT_TRUE(std::equal(loaded, loaded + 16, palette));
  // With an array given, the trailer goes there and the device palette stays as it was.
  EXPECT_EQ(screen_current()->device_palette[15], device_before);
}

TEST_F(RawScreen, ScreenOfMoreThan8BitsReadsNoTrailer) {
  open_screen(2, 2, 32);
  Bytes file = long_form(16, concat(counting(16), Bytes(768, 0x3F)));
  write_file(dir.path("screen.bsv"), file);
  EXPECT_EQ(load(dir.path("screen.bsv"), nullptr), ERROR_OK);
  EXPECT_EQ(page(), counting(16));
  // Had the 768 bytes behind the page been taken as a trailer, entry 0 would now be 0x00FCFCFC.
  EXPECT_EQ(screen_current()->device_palette[0], 0u);
  // Nor does it write one.
  ASSERT_EQ(save(dir.path("again.bsv"), nullptr, 16), ERROR_OK);
  EXPECT_EQ(read_file(dir.path("again.bsv")), long_form(16, counting(16)));
}

// An 8-bit 4 x 3 screen loading files that end in different places; palette entry 1 starts as
// 0x00AAAAAA in the device palette (default EGA blue is replaced to make the change visible).
struct ScreenLoadCase {
  const char* what;
  Bytes file;
  int32_t result;
  // Counted from the start of the payload; the rest of the 12-byte page must keep its old content.
  size_t page_bytes;     // payload bytes that reach the page
  uint32_t palette_1;    // device palette entry 1 afterwards
};

std::vector<ScreenLoadCase> screen_load_cases() {
  Bytes trailer(768, 0);
  // Loaded into the device palette, 63 becomes 63 * 4 = 0xFC in the low byte.
  trailer[3] = 0x3F;  // entry 1: red 63
  // The trailer counts whole or not at all: the 6 bytes of the third case contain entry 1
  // completely, yet the device palette keeps 0x00AAAAAA. A length of 0 reports its error only
  // after the trailer has been applied.
  return {
      {"payload and trailer", long_form(12, concat(counting(12), trailer)), ERROR_OK, 12, 0x000000FC},
      {"ends exactly behind the payload", long_form(12, counting(12)), ERROR_OK, 12, 0x00AAAAAA},
      {"ends inside the trailer", long_form(12, concat(counting(12), Bytes(trailer.begin(), trailer.begin() + 6))),
       ERROR_OK, 12, 0x00AAAAAA},
      {"ends inside the payload: no trailer is read", long_form(12, counting(5)), ERROR_OK, 5, 0x00AAAAAA},
      {"length 0: no payload, a file error, but the trailer still follows", long_form(0, trailer), ERROR_FILE_IO, 0,
       0x000000FC},
  };
}

void PrintTo(const ScreenLoadCase& c, std::ostream* os) { *os << c.what; }

class RawScreenLoads : public RawScreen, public ::testing::WithParamInterface<ScreenLoadCase> {};

TEST_P(RawScreenLoads, PageAndPaletteTakeWhatTheFileHolds) {
  const ScreenLoadCase& c = GetParam();
  open_screen(4, 3, 8);
  GraphicsScreen* s = screen_current();
  s->device_palette[1] = 0x00AAAAAA;
  // 0xC0 to 0xCB, values that neither the counting payload nor the trailer contains, so a page
  // byte shows whether the load wrote it.
  fill_page(0xC0);
  Bytes expected = page();
  std::copy_n(c.file.begin() + 5, c.page_bytes, expected.begin());
  write_file(dir.path("screen.bsv"), c.file);

  EXPECT_EQ(load(dir.path("screen.bsv"), nullptr), c.result);
  EXPECT_EQ(page(), expected);
  EXPECT_EQ(s->device_palette[1], c.palette_1);
  // Also checked for the case that returns an error: the lock must be released on that path as
  // well.
  EXPECT_TRUE(test::screen_lock_free());
}

INSTANTIATE_TEST_SUITE_P(Table, RawScreenLoads, ::testing::ValuesIn(screen_load_cases()),
                         [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST_F(RawScreen, HiddenWorkPageIsWrittenWithoutMarkingRows) {
  open_screen(4, 3, 32, 2);
  GraphicsScreen* s = screen_current();
  // Page 1 is drawn on while page 0 stays visible. The load follows the work page, and rows nobody
  // sees need no redraw, so the marks cleared below stay 0.
  draw_target_current()->work_page = 1;
  std::fill_n(s->dirty_rows, 3, 0);
  write_file(dir.path("screen.bsv"), long_form(48, counting(48)));
  EXPECT_EQ(load(dir.path("screen.bsv"), nullptr), ERROR_OK);
  EXPECT_EQ(Bytes(s->pages[1], s->pages[1] + 48), counting(48));
  EXPECT_EQ(Bytes(s->dirty_rows, s->dirty_rows + 3), Bytes(3, 0));
  // The save reads the work page too. Page 0 was never given these bytes, so equal files prove
  // that page 1 was the source.
  ASSERT_EQ(save(dir.path("again.bsv"), nullptr, 48), ERROR_OK);
  EXPECT_EQ(read_file(dir.path("again.bsv")), long_form(48, counting(48)));
  draw_target_current()->work_page = 0;
}

// A file error leaves the file as it was: a save of nothing replaces no file and makes none.
TEST_F(RawScreen, SizeZeroIsAFileErrorThatWritesNothing) {
  open_screen(4, 3, 8);
  EXPECT_EQ(save(dir.path("screen.bsv"), nullptr, 0), ERROR_FILE_IO);
  EXPECT_FALSE(std::filesystem::exists(dir.path("screen.bsv")));
  // The second half needs a file with known content, to show that a refused save does not empty it
  // either.
  write_file(dir.path("screen.bsv"), {7, 8, 9});
  EXPECT_EQ(save(dir.path("screen.bsv"), nullptr, 0), ERROR_FILE_IO);
  EXPECT_EQ(read_file(dir.path("screen.bsv")), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(RawScreen, FailedScreenWriteIsAFileErrorAndUnlocks) {
  open_screen(4, 3, 8);
  // The budget ends 2 bytes into the page, behind the 5 bytes of marker and length, so the write
  // fails while page data is being saved.
  file_faults_set(FileFaults{.write_budget = 7});
  EXPECT_EQ(save(dir.path("screen.bsv"), nullptr, 12), ERROR_FILE_IO);
  file_faults_clear();
  EXPECT_TRUE(test::screen_lock_free());
}

}  // namespace
}  // namespace bp
