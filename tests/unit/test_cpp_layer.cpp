// The C++ layer for embedders (bildpuffer/bildpuffer.hpp): who frees a buffer, geometry and
// rows as image_info reports them, results with their words, and the screen for a scope.
#include "bildpuffer/bildpuffer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image/image_buffer.h"
#include "platform/file.h"
#include "test_support.h"

namespace bp {
namespace {

using CppLayer = test::ScreenTest;

// Two Images holding one buffer would each free it, so copying must not compile.
static_assert(!std::is_copy_constructible_v<Image> && !std::is_copy_assignable_v<Image>);
// Moves must not throw, so that a container such as std::vector can move its Images while it grows
// without losing one halfway.
static_assert(std::is_nothrow_move_constructible_v<Image> && std::is_nothrow_move_assignable_v<Image>);

// The library's own record says whether a buffer is still allocated.
bool allocated(const ImageBuffer* buffer) { return image_capacity(buffer) != IMAGE_CAPACITY_UNKNOWN; }

// The raw pointer in `first` outlives each owner, and `allocated` asks the library's record about
// it without reading the buffer, so the test can still ask after the free.
TEST_F(CppLayer, ImageOwnsItsBufferAndMovesIt) {
  const ImageBuffer* first;
  {
    Image a = Image::create(4, 2, PixelFormat::bgra8888);
    first = a.get();
    ASSERT_TRUE(allocated(first));
    Image b = std::move(a);
    // Reading `a` after the move is intended: if it still held the pointer, its destructor would
    // free the buffer a second time.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);

    Image c = Image::create(3, 3, PixelFormat::bgra8888);
    // Taken before the assignment, since `c` no longer gives this pointer afterwards.
    const ImageBuffer* replaced = c.get();
    c = std::move(b);  // the buffer c held is freed, the moved one kept
    EXPECT_FALSE(allocated(replaced));
    EXPECT_EQ(c.get(), first);
    EXPECT_TRUE(allocated(first));
  }
  // The scope's end destroyed all three, but only `c` still held the buffer.
  EXPECT_FALSE(allocated(first));

  Image d = Image::create(2, 2, PixelFormat::bgra8888);
  ImageBuffer* released = d.release();
  EXPECT_FALSE(d);
  EXPECT_TRUE(allocated(released));  // the caller's now
  // After `release` the destructor of `d` frees nothing, so without this call the buffer would
  // leak.
  image_destroy(released);
}

// The numbers come from 10 pixels of 2 bytes: 20 bytes of pixels in a pitch of 32, and rows that
// start 32 bytes into the buffer, which makes 32 + 3 * 32 = 128 bytes in all.
TEST_F(CppLayer, GeometryAndRowsAreImageInfos) {
  Image image = Image::create(10, 3, PixelFormat::rgb565);
  const Geometry g = image.geometry();
  EXPECT_EQ(g.width, 10);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.bytes_per_pixel, 2);
  EXPECT_EQ(g.pitch, 32);
  EXPECT_EQ(g.size, 32 + 3 * 32);

  std::span<uint8_t> row = image.row(2);
  ASSERT_EQ(row.size(), 20u);  // the pixels, not the slack up to the pitch
  EXPECT_EQ(row.data(), static_cast<uint8_t*>(image.get()) + 32 + 2 * 32);
  // The low byte is stored first: 0x1F, then 0xF8. As 5-6-5 that is full red and blue with no
  // green.
  EXPECT_EQ(row[0] | row[1] << 8, 0xF81F);  // the default fill
  std::fill(row.begin(), row.end(), 0x5A);
  // The const reference picks the read-only `row`, which must see the bytes just written through
  // the writable one.
  const Image& seen = image;
  std::span<const uint8_t> again = seen.row(2);
  EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0x5A; }));

  // The rows just outside 0 to 2 give an empty span, not a pointer beyond the pixels.
  for (int32_t outside : {-1, 3}) EXPECT_TRUE(image.row(outside).empty()) << outside;
  const Image none;
  EXPECT_TRUE(none.row(0).empty());
  EXPECT_EQ(none.geometry().size, -1);
}

TEST_F(CppLayer, ResultsCarryNumberTextAndReason) {
  test::TempDir dir;
  Image image = Image::create(5, 4, PixelFormat::bgra8888);
  const Result missing = image.load(dir.path("missing.bmp"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(missing.text(), error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.reason(), "no such file or directory");
  // `message` gives the reason when there is one and the number's own text otherwise, as the
  // successful load at the end of this test shows.
  EXPECT_EQ(missing.message(), missing.reason());

  // An empty image is never taken for the screen, which a null buffer means to the operations.
  Image none;
  for (const Result& r : {none.load(dir.path("x.bsv")), none.save(dir.path("x.bsv"))}) {
    EXPECT_EQ(r.error(), ERROR_ILLEGAL_FUNCTION_CALL);
  }
  // The refused save must not have left any bytes under the name either.
  EXPECT_TRUE(test::read_file(dir.path("x.bsv")).empty());

  // A whole raw save loads back as it was, and tells its geometry before.
  image.row(1)[0] = 0x42;
  ASSERT_TRUE(image.save(dir.path("copy.bsv")).ok());
  PictureInfo info;
  // `picture_info` is given a filesystem path here and the test directory's `path` result below,
  // so both forms are tried.
  EXPECT_TRUE(picture_info(dir.dir() / "copy.bsv", info));
  EXPECT_EQ(info.kind, PictureKind::raw);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 4);
  EXPECT_EQ(picture_info(dir.path("missing.bmp"), info).error(), ERROR_FILE_NOT_FOUND);
  Image copy = Image::create(5, 4, PixelFormat::bgra8888);
  const Result loaded = copy.load(dir.path("copy.bsv"));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(loaded.message(), error_text(ERROR_OK));
  // Row 1 carries the 0x42 written before the save, so the comparison covers a byte that was
  // changed by hand.
  EXPECT_TRUE(std::ranges::equal(copy.row(1), image.row(1)));
}

// Image::save writes the kind its name's extension asks for, and Image::load reads it back.
TEST_F(CppLayer, ImageSavesEachKindItsNameAsksForAndLoadsItBack) {
  struct SaveCase {
    const char* name;
    PictureKind kind;
    // Only the first bytes of the file, enough to tell the kinds in this table apart.
    std::vector<uint8_t> signature;
  };
  const SaveCase cases[] = {
      {"pic.bmp", PictureKind::bmp, {'B', 'M'}},
      {"PIC.BMP", PictureKind::bmp, {'B', 'M'}},
      {"pic.png", PictureKind::png, {0x89, 'P', 'N', 'G'}},
      {"pic.bsv", PictureKind::raw, {0xFE}},
  };
  test::TempDir dir;
  Image image = Image::create(7, 3, PixelFormat::bgra8888);
  // Red grows with x and green with y, so rows or columns that change places show up. No channel
  // carries into the next: the largest pixel, at x = 6 and y = 2, is 0xFFDE826C.
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      const uint32_t pixel = 0xFF000000u | uint32_t(x * 0x250000 + y * 0x4100 + x * y * 9);
      std::memcpy(image.row(y).data() + 4 * x, &pixel, 4);
    }
  }
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(image.save(dir.path(c.name)).ok());
    const std::vector<uint8_t> bytes = test::read_file(dir.path(c.name));
    // Must stop the test on failure: the `std::equal` below reads as many bytes as the signature
    // has, without knowing where the file ends.
    ASSERT_GE(bytes.size(), c.signature.size());
    EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin()));
    PictureInfo info;
    ASSERT_TRUE(picture_info(dir.dir() / c.name, info));
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 3);
    Image copy = Image::create(7, 3, PixelFormat::bgra8888);
    ASSERT_TRUE(copy.load(dir.dir() / c.name).ok());
    for (int32_t y = 0; y < 3; ++y) EXPECT_TRUE(std::ranges::equal(copy.row(y), image.row(y))) << "row " << y;
  }
}

TEST_F(CppLayer, ScreenOpensForItsScopeAndShowsImages) {
  {
    Screen screen(16, 8, 32, PresentationKind::headless);
    ASSERT_TRUE(screen) << screen.result().message();
    Image image = Image::filled(4, 4, 0xFF123456u, PixelFormat::bgra8888);
    EXPECT_TRUE(screen.put(image, 2, 1));
    // The image's top left pixel lands at x = 2, y = 1, which is byte (16 + 2) * 4 = 72 of the
    // framebuffer.
    EXPECT_EQ(image_read_u32(screen_current()->framebuffer, (1 * 16 + 2) * 4), 0xFF123456u);
    EXPECT_EQ(screen.put(Image()).error(), ERROR_ILLEGAL_FUNCTION_CALL);
    Screen moved = std::move(screen);  // the screen closes once, with the last owner
    // Moving the owner must not close the screen. At the scope's end `moved` goes first and closes
    // it, then the emptied `screen` has nothing left to close.
    EXPECT_NE(screen_current(), nullptr);
  }
  EXPECT_EQ(screen_current(), nullptr);

  // A width of 0 is refused without an exception: the object tests false and keeps the error for
  // its owner to ask.
  const Screen refused(0, 8);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.result().error(), ERROR_ILLEGAL_FUNCTION_CALL);
}

TEST_F(CppLayer, AScreensPresentationHoldsForItsOpenOnly) {
  // Sets the shared default to something other than what the Screen below asks for, or the check
  // at the end could not tell a restored setting from an overwritten one.
  screen_presentation_set(PresentationKind::window);
  {
    Screen screen(16, 8, 32, PresentationKind::headless);
    EXPECT_TRUE(screen) << screen.result().message();
  }
  const PresentationKind after = screen_presentation_get();
  screen_presentation_set(PresentationKind::headless);  // for the tests that follow
  EXPECT_EQ(after, PresentationKind::window);
}

TEST_F(CppLayer, PixelsThatDoNotMatchTheScreensAreToldInWords) {
  Screen screen(16, 8, 32, PresentationKind::headless);
  ASSERT_TRUE(screen);
  // An indexed8 pixel has 1 byte and one of a 32-bit screen has 4. `put` refuses the mismatch
  // instead of converting, and the reason names both sizes.
  const Result put = screen.put(Image::create(4, 4, PixelFormat::indexed8));
  EXPECT_EQ(put.error(), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(put.reason(), "the image's 1-byte pixels do not match the screen's 4-byte pixels");
  EXPECT_EQ(put.cause(), ErrorCause::bad_argument);
}

TEST_F(CppLayer, FilledImagesTakeTheirColourInTheirFormat) {
  struct Case {
    PixelFormat format;
    uint32_t colour;
    std::vector<uint8_t> pixel;  // as stored
  };
  // The colour's meaning depends on the format: 0xFF123456 is stored low byte first, 0xFF0000 is
  // reduced to the 5-6-5 value 0xF800 and stored as 00 F8, and 7 is an index stored as it is.
  for (const Case& c : {Case{PixelFormat::bgra8888, 0xFF123456u, {0x56, 0x34, 0x12, 0xFF}},
                        Case{PixelFormat::rgb565, 0xFF0000u, {0x00, 0xF8}},
                        Case{PixelFormat::indexed8, 7u, {7}}}) {
    const Image image = Image::filled(3, 2, c.colour, c.format);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.geometry().bytes_per_pixel, static_cast<int32_t>(c.pixel.size()));
    for (int32_t y = 0; y < 2; ++y) {
      const std::span<const uint8_t> row = image.row(y);
      // Steps by whole pixels. The row's span leaves out the slack up to the pitch, so the last
      // step still has a full pixel to compare.
      for (size_t at = 0; at < row.size(); at += c.pixel.size()) {
        EXPECT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), row.begin() + static_cast<ptrdiff_t>(at)))
            << static_cast<int>(c.format) << " row " << y << " byte " << at;
      }
    }
  }
  // A size without pixels gives an empty image.
  EXPECT_FALSE(Image::filled(0, 2, 0, PixelFormat::bgra8888));
}

// Bytes of any byte-like element decode alike, and text names a file.
TEST_F(CppLayer, DecodeTakesAnyContiguousBytes) {
  test::TempDir dir;
  ASSERT_TRUE(save(Image::filled(5, 3, 0xFF00FF00u, PixelFormat::bgra8888), dir.path("green.png")));
  const std::vector<uint8_t> vector = test::read_file(dir.path("green.png"));
  std::vector<uint8_t> writable = vector;
  const std::span<const uint8_t> span(vector);
  // The same file as a const vector, a writable vector, spans of writable and of const bytes, and
  // a span of std::byte.
  for (const Decoded& d : {decode(vector), decode(writable), decode(std::span(writable)), decode(span),
                           decode(std::as_bytes(span))}) {
    ASSERT_TRUE(d) << d.result.message();
    EXPECT_EQ(d.image.geometry().width, 5);
    // 0xFF00FF00 is stored as 00 FF 00 FF, so byte 1 is the green of the last row's first pixel.
    EXPECT_EQ(d.image.row(2)[1], 0xFF);  // green
  }
  // A string literal is contiguous bytes too. It must be taken as a file name, hence "file not
  // found" and not a complaint about the data.
  const Decoded named = decode("no such picture.png");
  EXPECT_EQ(named.result.error(), ERROR_FILE_NOT_FOUND);
}

// Why a failure happened, beside its number.
TEST_F(CppLayer, ResultsTellTheirCause) {
  test::TempDir dir;
  ASSERT_TRUE(save(Image::filled(64, 64, 0xFF204060u, PixelFormat::bgra8888), dir.path("whole.png")));
  const std::vector<uint8_t> whole = test::read_file(dir.path("whole.png"));
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
  // A 1 x 1 JPEG frame of 12-bit samples, then its first scan's header.
  const std::vector<uint8_t> twelve_bit = {0xFF, 0xD8, 0xFF, 0xC1, 0, 11, 12, 0, 1, 0, 1, 1, 1, 0x11, 0,
                                           0xFF, 0xDA, 0, 8,    1, 1, 0,  0, 63, 0, 0, 0xFF, 0xD9};
  // The picture's 64 x 64 = 4096 pixels are well over the 100 allowed here. The second set of
  // limits leaves the pixel count alone and restricts only the memory.
  DecodeLimits few_pixels;
  few_pixels.max_pixels = 100;
  DecodeLimits little_memory;
  little_memory.max_memory = 1024;
  struct Case {
    const char* what;
    Result result;
    ErrorCause cause;
  };
  // All results are made before the first is checked, and the last one is a success. Each Result
  // must therefore keep its own cause; one that looked up the latest recorded cause would fail
  // here.
  const Case cases[] = {
      {"a cut PNG", decode(cut).result, ErrorCause::damaged},
      {"a 12-bit JPEG", decode(twelve_bit).result, ErrorCause::unsupported},
      {"more pixels than max_pixels", decode(whole, PixelFormat::bgra8888, few_pixels).result, ErrorCause::limit},
      {"more memory than max_memory", decode(whole, PixelFormat::bgra8888, little_memory).result,
       ErrorCause::limit},
      {"a missing file", decode(dir.dir() / "missing.png").result, ErrorCause::io},
      {"a null output",
       Result::recorded(picture_decode_native_with(dir.dir().c_str(), PixelFormat::bgra8888, {}, nullptr, nullptr)),
       ErrorCause::bad_argument},
      {"a folder that is not there", save(Image::create(2, 2, PixelFormat::bgra8888), dir.dir() / "no folder" / "x.png"), ErrorCause::io},
      {"no image", save(Image(), dir.path("x.png")), ErrorCause::bad_argument},
      {"a fine decode", decode(whole).result, ErrorCause::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.cause(), c.cause) << c.what << ": " << c.result.message() << " ("
                                         << error_cause_text(c.result.cause()) << ")";
  }

  // A save the file system refuses: no room, or a read-only place (faults, since root may write
  // anywhere).
  for (FileFaults faults : {FileFaults{.write_budget = 10, .system_error = ENOSPC},
                            FileFaults{.fail_open = true, .system_error = EROFS}}) {
    file_faults_set(faults);
    const Result refused = save(Image::create(8, 8, PixelFormat::bgra8888), dir.path("refused.png"));
    // Lifted before the checks, so that the faults last for this one save and do not reach later
    // file work.
    file_faults_clear();
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.cause(), ErrorCause::io) << refused.message();
  }
  // The cause belongs to the last number, as the words do.
  EXPECT_TRUE(decode(whole));
  // The refused saves above left the cause at io, and the successful decode must have reset it.
  EXPECT_EQ(error_cause(), ErrorCause::none);
}

}  // namespace
}  // namespace bp
